/*
 * Runs the same operations on the real server list center and on a model of it, and stops at the
 * first difference. RunSeeded and RunBytes hand a byte source to Step, which decodes one operation
 * with its arguments; the operation's method calls Begin, drives both sides and goes on to Finish.
 * Finish starts with CheckWritten, which ties items the model wrote to the addresses the component
 * uses for them, because the later comparisons identify items by address. CompareAll adds the
 * costly checks at intervals. The first failure text is kept and blocks further steps, and
 * ShortestFailingPrefix replays a seed with denser comparisons to find where it began.
 */
#include "reliability/ModelHarness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <type_traits>
#include <unordered_map>

#include "support/Printf.h"
#include "support/SplitMix.h"

namespace reliability {

using model::kNoItem;
using model::ListId;

namespace {

// Whole seconds cut to 32 bits, the form in which Begin and CheckWritten bracket the UpdateTime of
// a server item.
uint32_t Now() { return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))); }

using testtext::Printf;

// Identifier pools: a few values each, both ends of the range among them, and the same
// values for kinds and for the other half of a pair key, so that swapped halves meet.
constexpr uint16_t kTypeIds[] = {0, 1, 2, 3, 0xFFFF};
constexpr uint16_t kKindIds[] = {0, 1, 2, 3, 0xFFFF};
constexpr uint16_t kSecondIds[] = {0, 1, 2, 0xFFFF};
constexpr uint16_t kRegionIds[] = {0, 1, 0xFFFF};
// 0x10000 and 0x10001 share their low 16 bits with 0 and 1, so ids cut to 16 bits anywhere would
// collide and show up as a difference from the model.
constexpr uint32_t kLobbyIds[] = {0, 1, 0x10000, 0x10001, 0xFFFFFFFF};

// Takes exactly one byte whatever the pool size. The remainder favours the front slightly: in a
// pool of five, byte 255 maps to index 0, which gets 52 of the 256 values while the others get 51.
// Adding or moving a pool entry changes what a recorded seed or input replays.
template <class T, size_t N>
T Pick(ByteSource& in, const T (&pool)[N]) {
  return pool[in.Byte() % N];
}

// Online counts: small ones, any 32-bit value, and values close to the top of the range
// and to its middle, so that totals wrap around often.
uint32_t PickOnline(ByteSource& in) {
  // The low two bits choose the form, then one more byte, or four for the full range, gives the
  // value. Two counts of the last form already exceed 32 bits together: 0x80000000 + 0x80000005
  // leaves 5.
  switch (in.Byte() & 3) {
    case 0: return in.Byte();
    case 1: return in.Long();
    case 2: return 0xFFFFFFFFu - in.Byte();
    default: return 0x80000000u + in.Byte();
  }
}

uint32_t PickOverdue(ByteSource& in) {
  // Three draws in four give 0, 1 or 2 and use up only this byte, so zero and the values next to
  // it come up often; the fourth reads four more bytes for an arbitrary value.
  switch (in.Byte() & 3) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    default: return in.Long();
  }
}

// Fills a record with bytes that follow from one input byte and the step, so that every
// byte of a record, padding and host data included, is exercised.
void FillBytes(ByteSource& in, uint64_t salt, void* data, size_t size) {
  // The input byte sits in the top eight bits and is XORed with the salt, so one byte is enough
  // for a record of any size, and the same byte gives other contents under another salt.
  uint64_t state = (static_cast<uint64_t>(in.Byte()) << 56) ^ salt;
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < size; i += 8) {
    uint64_t value = SplitMix(state);
    // The last block may be short: a 20-byte record is written as 8, 8 and 4 bytes. Without the
    // min the copy would run past the end of the record.
    std::memcpy(bytes + i, &value, std::min<size_t>(8, size - i));
  }
}

// The Make functions fill the whole record first and set the meaningful fields afterwards, because
// the fill would overwrite them. Each draw is a statement of its own, which fixes the order in
// which a record uses up its bytes.
void MakeType(ByteSource& in, uint64_t salt, tagGameType& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.TypeID = Pick(in, kTypeIds);
}
void MakeKind(ByteSource& in, uint64_t salt, tagGameKind& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.KindID = Pick(in, kKindIds);
  r.OnlineCount = PickOnline(in);
}
void MakeServer(ByteSource& in, uint64_t salt, tagGameServer& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.KindID = Pick(in, kKindIds);
  r.ServerID = Pick(in, kSecondIds);
  r.OnlineCount = PickOnline(in);
  // Most names end inside the field; a few fill it without a NUL.
  const uint8_t nul = in.Byte();
  // Values 240 to 255, 16 of 256, leave the name just as FillBytes made it. For the others the
  // remainder keeps the index inside the field whatever its size.
  if (nul < 240) r.ServerName[nul % sizeof r.ServerName] = '\0';
}
void MakeStation(ByteSource& in, uint64_t salt, tagGameStation& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.KindID = Pick(in, kKindIds);
  r.StationID = Pick(in, kSecondIds);
}
void MakeRoom(ByteSource& in, uint64_t salt, tagUserBuyRoom& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.KindID = Pick(in, kKindIds);
  r.RoomID = Pick(in, kSecondIds);
  r.Overdue = PickOverdue(in);
}
void MakeLobbys(ByteSource& in, uint64_t salt, tagLobbys& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.LobbysID = Pick(in, kLobbyIds);
}
void MakeRegion(ByteSource& in, uint64_t salt, tagRegion& r) {
  FillBytes(in, salt, &r, sizeof r);
  r.RegionID = Pick(in, kRegionIds);
}
// Fills the link as a whole, then its region id, then lets make build the descriptor inside it.
// The descriptor has to come last, since the fill covers its bytes too. It gets salt + 1, so that
// equal fill bytes for link and descriptor do not produce the same contents twice.
template <class Link, class Descriptor>
void MakeLink(ByteSource& in, uint64_t salt, Link& link, Descriptor Link::*descriptor,
              void (*make)(ByteSource&, uint64_t, Descriptor&)) {
  FillBytes(in, salt, &link, sizeof link);
  link.RegionID = Pick(in, kRegionIds);
  make(in, salt + 1, link.*descriptor);
}

// One in 32 records is passed as null.
template <class Record>
const Record* MaybeNull(ByteSource& in, const Record& record) {
  return in.Byte() < 8 ? nullptr : &record;
}

// Binds the descriptor member and its Make function as template arguments. DecodeInsert takes a
// plain function pointer of three parameters, which has no room to carry them at run time.
template <class Link, class Descriptor, Descriptor Link::*field,
          void (*make)(ByteSource&, uint64_t, Descriptor&)>
void MakeLinkOf(ByteSource& in, uint64_t salt, Link& link) {
  MakeLink(in, salt, link, field, make);
}

// Decodes a record and passes it, or one time in 32 null, to the harness's insert.
template <class Record>
bool DecodeInsert(ModelHarness& harness, ByteSource& in, uint64_t salt,
                  void (*make)(ByteSource&, uint64_t, Record&),
                  bool (ModelHarness::*insert)(const Record*)) {
  Record record;
  // The record is decoded before the null draw, so a null insert uses up as many bytes as a real
  // one would have, and the steps after it decode alike. The record is a local that ends with this
  // call, so its address means nothing to either side afterwards.
  make(in, salt, record);
  return (harness.*insert)(MaybeNull(in, record));
}

// The same for the insert of the region registered under key.
template <class Record>
bool DecodeInsert(ModelHarness& harness, ByteSource& in, uint64_t salt,
                  void (*make)(ByteSource&, uint64_t, Record&),
                  bool (ModelHarness::*insert)(uint16_t, const Record*), uint16_t key) {
  Record record;
  make(in, salt, record);
  return (harness.*insert)(key, MaybeNull(in, record));
}

// The Describe overloads accept null because RunInsert and RunRegionInsert describe the argument
// before passing it on, and some arguments are null on purpose.
std::string Describe(const tagGameType* r) {
  return r == nullptr ? "null" : Printf("type %u", r->TypeID);
}
std::string Describe(const tagGameKind* r) {
  return r == nullptr ? "null" : Printf("kind %u online %u", r->KindID, r->OnlineCount);
}
std::string Describe(const tagGameServer* r) {
  return r == nullptr
             ? "null"
             : Printf("kind %u server %u online %u", r->KindID, r->ServerID, r->OnlineCount);
}
std::string Describe(const tagGameStation* r) {
  return r == nullptr ? "null" : Printf("kind %u station %u", r->KindID, r->StationID);
}
std::string Describe(const tagUserBuyRoom* r) {
  return r == nullptr ? "null"
                      : Printf("kind %u room %u overdue %u", r->KindID, r->RoomID, r->Overdue);
}
std::string Describe(const tagLobbys* r) {
  return r == nullptr ? "null" : Printf("lobby 0x%x", r->LobbysID);
}
std::string Describe(const tagRegion* r) {
  return r == nullptr ? "null" : Printf("region %u", r->RegionID);
}
// The member's address is formed only after the null test. The overloads for the bare descriptors
// stand above this template so that the unqualified Describe call finds them.
template <class Link, class Descriptor>
std::string DescribeLink(const Link* link, const Descriptor Link::*descriptor) {
  return link == nullptr
             ? "null"
             : Printf("region %u %s", link->RegionID, Describe(&(link->*descriptor)).c_str());
}
std::string Describe(const tagRegionGameType* link) {
  return DescribeLink(link, &tagRegionGameType::GameType);
}
std::string Describe(const tagRegionGameKind* link) {
  return DescribeLink(link, &tagRegionGameKind::GameKind);
}
std::string Describe(const tagRegionGameStation* link) {
  return DescribeLink(link, &tagRegionGameStation::GameStation);
}
std::string Describe(const tagRegionGameServer* link) {
  return DescribeLink(link, &tagRegionGameServer::GameServer);
}
std::string Describe(const tagRegionUserBuyRoom* link) {
  return DescribeLink(link, &tagRegionUserBuyRoom::UserBuyRoom);
}

// The keys of a walk of the component's list, as long as it goes on for at most limit
// entries; the model refuses a walk that does not match its list.
template <class Next>
std::vector<uint32_t> WalkKeys(Next next, size_t limit) {
  std::vector<uint32_t> keys;
  EnumPosition cursor = nullptr;
  // The bound lets one key more than limit through, so a walk that is too long stays recognisable
  // as such, while one that never ends still stops: limit 4 yields at most 5 keys.
  while (keys.size() <= limit) {
    const auto* item = next(cursor);
    if (item == nullptr) break;
    keys.push_back(model::KeyOf(model::RecordOf(*item)));
    // A null cursor after an entry marks the last one. Since a null cursor also starts a walk,
    // another call would begin again at the front.
    if (cursor == nullptr) break;
  }
  return keys;
}

// The operations that Step draws, with their shares of 256.
enum class Op : uint8_t {
  kInsertGameType,
  kInsertGameKind,
  kInsertGameServer,
  kInsertGameStation,
  kInsertUserBuyRoom,
  kInsertRegion,
  kInsertRegionGameType,
  kInsertRegionGameKind,
  kInsertRegionGameStation,
  kInsertRegionGameServer,
  kInsertRegionUserBuyRoom,
  kInsertLobbys,
  kDeleteGameType,
  kDeleteGameKind,
  kDeleteGameServer,
  kDeleteGameStation,
  kSearch,
  kIsUserBuyRoomOverdue,
  kGetOverdueRoomCount,
  kWalkCenterLists,
  kResetServerList,
  kClearGameServers,
  kUpdateServerOnline,
  kRecountKindOnline,
  kAddServersOnlineToKinds,
  kPlaceGameServer,
  kPlaceServersInRegions,
  kSetTraceSink,
  kWriteVersions,
  kRegionOperation,
};

// A weight counts values of the first byte of a step, so 26 means 26 in 256, about one step in
// ten.
struct Share {
  Op op;
  int weight;
};

// The weights add up to 256, so each byte value has an operation. Entries claim values in the
// order given here: kInsertGameType takes 0 to 9, kInsertGameKind 10 to 21, kInsertGameServer 22
// to 47, and kRegionOperation the last 30, 226 to 255. Changing a weight or the order gives
// recorded seeds and inputs another meaning; the order of the enumerators in Op has no such
// effect.
constexpr Share kShares[] = {
    {Op::kInsertGameType, 10},
    {Op::kInsertGameKind, 12},
    {Op::kInsertGameServer, 26},
    {Op::kInsertGameStation, 8},
    {Op::kInsertUserBuyRoom, 8},
    {Op::kInsertRegion, 8},
    {Op::kInsertRegionGameType, 5},
    {Op::kInsertRegionGameKind, 14},
    {Op::kInsertRegionGameStation, 5},
    {Op::kInsertRegionGameServer, 5},
    {Op::kInsertRegionUserBuyRoom, 5},
    {Op::kInsertLobbys, 5},
    {Op::kDeleteGameType, 6},
    {Op::kDeleteGameKind, 8},
    {Op::kDeleteGameServer, 18},
    {Op::kDeleteGameStation, 6},
    {Op::kSearch, 12},
    {Op::kIsUserBuyRoomOverdue, 5},
    {Op::kGetOverdueRoomCount, 3},
    {Op::kWalkCenterLists, 8},
    {Op::kResetServerList, 3},
    {Op::kClearGameServers, 3},
    {Op::kUpdateServerOnline, 24},
    {Op::kRecountKindOnline, 4},
    {Op::kAddServersOnlineToKinds, 3},
    {Op::kPlaceGameServer, 3},
    {Op::kPlaceServersInRegions, 3},
    {Op::kSetTraceSink, 4},
    {Op::kWriteVersions, 2},
    {Op::kRegionOperation, 30},
};

// Spreads the shares over all 256 byte values once, so that Step finds its operation with a single
// lookup.
struct OperationTable {
  Op byByte[256];
  OperationTable() {
    int next = 0;
    for (const Share& share : kShares) {
      // The bound on next keeps weights that add up to more than 256 from writing past the table;
      // the entries at the end of kShares would then lose part of their share.
      for (int i = 0; i < share.weight && next < 256; ++i) byByte[next++] = share.op;
    }
    // Covers weights that add up to less than 256, so that no byte is left with an indeterminate
    // operation.
    for (; next < 256; ++next) byByte[next] = Op::kWalkCenterLists;
  }
};

const OperationTable kOperations;

}  // namespace

// Low byte first. The reads are separate statements because the operands of | may be evaluated in
// either order, which would let the compiler decide what an input means.
uint16_t ByteSource::Word() {
  uint16_t low = Byte();
  uint16_t high = Byte();
  return static_cast<uint16_t>(low | (high << 8));
}

// Low half first, so the bytes 01 02 03 04 give 0x04030201.
uint32_t ByteSource::Long() {
  uint32_t low = Word();
  uint32_t high = Word();
  return low | (high << 16);
}

// Hands out each 64-bit value of the generator as eight bytes, lowest first, and draws the next
// value only when those are used up. Shifting instead of reading memory gives the same sequence on
// machines of either byte order.
uint8_t SeededBytes::Byte() {
  if (left_ == 0) {
    buffer_ = SplitMix(state_);
    left_ = 8;
  }
  uint8_t byte = static_cast<uint8_t>(buffer_);
  buffer_ >>= 8;
  --left_;
  return byte;
}

// The cast goes through the interface type before it goes down to the class, so that the compiler
// can apply any offset between the two. Harness methods need the class itself for operations
// called directly on center_ and for access through CenterPeer.
ModelHarness::ModelHarness(model::Fault fault)
    : center_(static_cast<CServerListCenter*>(static_cast<IServerListCenter*>(
          CreateServerListCenter(IID_IServerListCenter, VER_IServerListCenter)))),
      model_(fault),
      hosts_{TraceRecorder(VER_ITraceSink), TraceRecorder(VER_ITraceSink),
             TraceRecorder(0x01010000 /* implements sub version 0 only */)},
      regionVersionAddress_(nullptr),
      lobbysVersionAddress_(nullptr) {
  // With failure_ set, Step and CompareAll return before they touch center_, so the run ends with
  // this message instead of using a null pointer.
  if (center_ == nullptr) {
    failure_ = "CreateServerListCenter gave no center";
    return;
  }
  // Remembered once for the whole run; CompareVersions demands that the component keeps giving out
  // these same addresses.
  regionVersionAddress_ = center_->GetRegionVersion();
  lobbysVersionAddress_ = center_->GetLobbysVersion();
}

// The body runs before the members are destroyed, so the center is released while the trace
// recorders in hosts_, which it may still point to, exist.
ModelHarness::~ModelHarness() {
  if (center_ != nullptr) center_->Release();
}

// Keeps only the first failure, since later ones are mostly consequences of it, but returns the
// condition itself, so callers can chain it with &&. The model's half of an operation often runs
// inside the argument, which is evaluated whatever the component answered.
bool ModelHarness::Expect(bool condition, const std::string& what) {
  if (!condition && failure_.empty()) failure_ = operation_ + ": " + what;
  return condition;
}

// Must come before the component is called: the time taken here is the lower bound that
// CheckWritten sets for UpdateTime. The text is copied into operation_, which is why callers may
// pass c_str() of a temporary string.
void ModelHarness::Begin(const char* operation) {
  operation_ = operation;
  stampFloor_ = Now();
}

// The checks made after each operation, cheap enough to repeat every time. CheckWritten has to run
// first: it records the addresses of new items and regions and takes over the component's time
// stamps, and the comparisons behind it rely on both. Because Ok() is tested, an earlier recorded
// failure makes the answer false too.
bool ModelHarness::Finish() {
  return Ok() && CheckWritten() && CompareCounts() && CompareKinds() && CompareRegionServers() &&
         CompareTrace() && CompareVersions();
}

// realAddress holds the address of the CRegionInfo part as an untyped pointer. The cast therefore
// goes back to CRegionInfo first and only then to the derived class; going there directly would
// skip the offset between the two, if there is one.
const slc::RegionInfo* ModelHarness::RegionPlaying(size_t id) const {
  return static_cast<const slc::RegionInfo*>(
      static_cast<const CRegionInfo*>(model_.regions.realAddress[id]));
}

// Calls f with the model's list and the component's list of the same kind, taken from the center
// when region is kNoItem and from that region otherwise. The lists have different types, so f has
// to be generic. Combinations that do not exist, such as lobbys in a region, return without
// calling f; the list of regions is left out as well, and CheckWritten handles it itself.
template <class F>
void ModelHarness::ForList(size_t region, ListId list, F&& f) {
  if (region == kNoItem) {
    switch (list) {
      case ListId::kTypes: f(model_.types, CenterPeer::GameTypes(*center_)); return;
      case ListId::kKinds: f(model_.kinds, CenterPeer::GameKinds(*center_)); return;
      case ListId::kServers: f(model_.servers, CenterPeer::GameServers(*center_)); return;
      case ListId::kStations: f(model_.stations, CenterPeer::GameStations(*center_)); return;
      case ListId::kRooms: f(model_.rooms, CenterPeer::UserBuyRooms(*center_)); return;
      case ListId::kLobbys: f(model_.lobbys, CenterPeer::Lobbys(*center_)); return;
      case ListId::kRegions: return;
    }
    return;
  }
  model::Region& m = model_.regions.items[region];
  const slc::RegionInfo& real = *RegionPlaying(region);
  switch (list) {
    case ListId::kTypes: f(m.types, real.GameTypes()); return;
    case ListId::kKinds: f(m.kinds, real.GameKinds()); return;
    case ListId::kServers: f(m.servers, real.GameServers()); return;
    case ListId::kStations: f(m.stations, real.GameStations()); return;
    case ListId::kRooms: f(m.rooms, real.UserBuyRooms()); return;
    case ListId::kRegions:
    case ListId::kLobbys: return;
  }
}

// Gives texts such as "region 1 servers" or "center kinds". A negative number and an empty list
// name are left out.
std::string ModelHarness::Where::Text() const {
  std::string text = owner;
  if (number >= 0) text += Printf(" %ld", number);
  if (list[0] != '\0') text += std::string(" ") + list;
  return text;
}

// Returns false in all cases, so a check can end in return Fail(...). As in Expect, the first
// failure stays and later ones are dropped without being formatted.
bool ModelHarness::Fail(const Where& where, const char* format, ...) {
  if (!failure_.empty()) return false;
  va_list arguments;
  va_start(arguments, format);
  const std::string detail = testtext::VPrintf(format, arguments);
  va_end(arguments);
  failure_ = operation_ + ": " + where.Text() + ": " + detail;
  return false;
}

// Ties the model's item id to the component's object for the same key. If the model made a new
// item, the component must present an address not seen before, which is then recorded for id. If
// the model used an item it already had, the component must use the object recorded for that id.
// Together the two cases check that items are recycled exactly as in the model, not only that the
// contents agree.
template <class Key, class Item, class RealItem>
bool ModelHarness::CheckPlayedBy(const Where& where, uint32_t key, model::List<Key, Item>& list,
                                 size_t id, const RealItem* real, bool made) {
  if (real == nullptr) return Fail(where, "key 0x%x is not listed by the component", key);
  const void* address = real;
  if (made) {
    list.realAddress[id] = address;
    // insert reports false for an address that is already known, which means the component took an
    // existing item where the model had to make one.
    if (!known_.insert(address).second) {
      return Fail(where, "key 0x%x: a new item was expected, the component reused one it holds",
                  key);
    }
    return true;
  }
  if (list.realAddress[id] != address) {
    return Fail(where, "key 0x%x: the component took another item than the spare given back last",
                key);
  }
  return true;
}

// Goes through the writes the model noted during the operation and checks that the component holds
// each of them, on the expected object and with the expected bytes.
bool ModelHarness::CheckWritten() {
  std::vector<model::Written> written;
  // The swap empties the model's log before any check, so each write is examined once and the next
  // operation starts with an empty log.
  written.swap(model_.written);
  const uint32_t ceiling = Now();
  for (const model::Written& w : written) {
    const Where where{w.region == kNoItem ? "center" : "region object",
                      w.region == kNoItem ? -1 : static_cast<long>(w.region),
                      model::ListName(w.list)};
    // A region is an object with lists of its own rather than a block of bytes, so it is compared
    // through CompareRegionObject. CheckPlayedBy stands first because it rejects null, and real is
    // dereferenced only after it has passed.
    if (w.list == ListId::kRegions) {
      const slc::RegionInfo* real =
          CenterPeer::Regions(*center_).Find(static_cast<uint16_t>(w.key));
      if (!CheckPlayedBy(where, w.key, model_.regions, w.id, static_cast<const CRegionInfo*>(real),
                         w.made) ||
          !CompareRegionObject("region", static_cast<long>(w.key), w.id, *real)) {
        return false;
      }
      continue;
    }
    bool ok = true;
    ForList(w.region, w.list, [&](auto& list, const auto& real) {
      using Key = typename std::decay_t<decltype(list.listed)>::key_type;
      using Item = typename std::decay_t<decltype(list.items)>::value_type;
      // The log stores every key as 32 bits; the cast narrows it to the key type of the list at
      // hand, 16 bits for a region id for example.
      const auto* found = real.Find(static_cast<Key>(w.key));
      ok = CheckPlayedBy(where, w.key, list, w.id, found, w.made);
      if (!ok) return;
      Item& item = list.items[w.id];
      if constexpr (std::is_same<Item, tagGameServerItem>::value) {
        // The clock may move on while the component runs, so the exact value is unknown and a
        // window is accepted: a call begun at second 100 and checked at second 101 may have
        // stamped either.
        if (found->UpdateTime < stampFloor_ || found->UpdateTime > ceiling) {
          ok = Fail(where, "key 0x%x: UpdateTime %u was not taken during the call [%u, %u]", w.key,
                    found->UpdateTime, stampFloor_, ceiling);
          return;
        }
        // The model cannot know the stamp, so it takes over the one just found plausible. From
        // here on the whole item, time included, can be compared byte for byte, and a stamp that
        // changes later without a write is a difference.
        item.UpdateTime = found->UpdateTime;
      }
      // Compares all bytes of the item, with padding and fields neither side interprets. This
      // holds only because the model's item has the same layout as the component's.
      if (std::memcmp(found, &item, sizeof item) != 0) {
        ok = Fail(where, "key 0x%x: the item's bytes differ from the record's", w.key);
      }
    });
    if (!ok) return false;
  }
  return true;
}

// Checks that a walk yields each listed item once, on the right object, with the right bytes.
// Order is not compared, as the model does not prescribe it. The walk takes exactly as many calls
// as there are listed entries, and no entry may be unknown or repeated, so a walk that passes
// cannot have left one out.
template <class Key, class Item, class Next>
bool ModelHarness::CompareWalk(const Where& where, const model::List<Key, Item>& list,
                               uint32_t count, Next next) {
  const size_t listed = list.listed.size();
  if (count != listed) return Fail(where, "count %u, the model lists %zu", count, listed);
  EnumPosition cursor = nullptr;
  if (listed == 0) {
    // On an empty list the first call has to give null and leave the cursor null.
    if (next(cursor) != nullptr || cursor != nullptr) {
      return Fail(where, "the walk of an empty list yields an entry");
    }
    return true;
  }
  // Indexed by item id, so it needs room for all items of the model's list, spares included, and
  // not just for the listed ones.
  seen_.assign(list.items.size(), false);
  for (size_t call = 1; call <= listed; ++call) {
    const Item* item = next(cursor);
    if (item == nullptr)
      return Fail(where, "the walk ended after %zu of %zu entries", call - 1, listed);
    const Key key = model::KeyOf(model::RecordOf(*item));
    const size_t id = list.IdOf(key);
    // The test for kNoItem comes first, since that value is no index into seen_.
    if (id == kNoItem || seen_[id]) {
      return Fail(where,
                  "the walk yields key 0x%x, which the model does not list or which came "
                  "before",
                  static_cast<unsigned>(key));
    }
    if (list.realAddress[id] != item) {
      return Fail(where, "key 0x%x is listed on another item", static_cast<unsigned>(key));
    }
    if (std::memcmp(item, &list.items[id], sizeof(Item)) != 0) {
      return Fail(where, "key 0x%x: the bytes differ", static_cast<unsigned>(key));
    }
    // With three entries the cursor must be set after the first and second call and null after the
    // third. Null too early would end a caller's loop before the last entry; null too late would
    // cost it another call.
    if ((cursor == nullptr) != (call == listed)) {
      return Fail(where, "the cursor is not null exactly after the last entry");
    }
    seen_[id] = true;
  }
  return true;
}

// Compares the spare items position by position. The order matters because it decides which spare
// the next insert takes, which CheckPlayedBy then insists on. A spare must also keep the bytes it
// had when it was given back.
template <class Key, class Item, class RealList>
bool ModelHarness::CompareStore(const Where& where, const model::List<Key, Item>& list,
                                const RealList& real) {
  const auto& store = real.Store();
  if (static_cast<size_t>(store.GetCount()) != list.spares.size()) {
    return Fail(where, "the store holds %d spares, the model %zu", store.GetCount(),
                list.spares.size());
  }
  for (int32_t i = 0; i < store.GetCount(); ++i) {
    const auto* item = store.GetAt(i);
    const size_t id = list.spares[static_cast<size_t>(i)];
    if (list.realAddress[id] != item) {
      return Fail(where, "spare %d is another item than the model's", i);
    }
    if (std::memcmp(item, &list.items[id], sizeof(Item)) != 0) {
      return Fail(where, "spare %d has lost its contents", i);
    }
  }
  return true;
}

// Judges the result of a lookup. A key the model does not list must give null; a listed one must
// give the recorded object with equal bytes, so a copy with the right contents still fails.
template <class Key, class Item, class RealItem>
bool ModelHarness::CompareFound(const Where& where, const model::List<Key, Item>& list, Key key,
                                const RealItem* real) {
  const size_t id = list.IdOf(key);
  // Widened for the %x of the messages, as Key may be a 16-bit type.
  const unsigned shown = key;
  if (id == kNoItem) {
    return real == nullptr || Fail(where, "key 0x%x found, the model lists nothing", shown);
  }
  if (real == nullptr) return Fail(where, "key 0x%x not found, the model lists it", shown);
  if (list.realAddress[id] != real) return Fail(where, "key 0x%x: another item", shown);
  if (std::memcmp(real, &list.items[id], sizeof(Item)) != 0) {
    return Fail(where, "key 0x%x: the bytes differ", shown);
  }
  return true;
}

// Sizes only, for the center and then for each listed region. A lost or surplus entry shows up
// here right after the operation that caused it, without walking the lists.
bool ModelHarness::CompareCounts() {
  const IServerListCenter& host = *center_;
  const struct {
    const char* list;
    uint32_t count;
    size_t expected;
  } counts[] = {
      {"types", host.GetGameTypeCount(), model_.types.listed.size()},
      {"kinds", host.GetGameKindCount(), model_.kinds.listed.size()},
      {"servers", host.GetGameServerCount(), model_.servers.listed.size()},
      {"stations", host.GetGameStationCount(), model_.stations.listed.size()},
      {"rooms", host.GetUserBuyRoomCount(), model_.rooms.listed.size()},
      {"regions", host.GetRegionCount(), model_.regions.listed.size()},
      {"lobbys", host.GetLobbysCount(), model_.lobbys.listed.size()},
  };
  for (const auto& c : counts) {
    if (c.count != c.expected) {
      return Fail(Where{"center", -1, c.list}, "count %u, the model %zu", c.count, c.expected);
    }
  }
  // entry.first is the key the region is registered under, entry.second the id that leads to both
  // the model's region and the component's object.
  for (const auto& entry : model_.regions.listed) {
    const CRegionInfo& region = *RegionPlaying(entry.second);
    const model::Region& m = model_.regions.items[entry.second];
    if (region.GetGameTypeCount() != m.types.listed.size() ||
        region.GetGameKindCount() != m.kinds.listed.size() ||
        region.GetGameServerCount() != m.servers.listed.size() ||
        region.GetGameStationCount() != m.stations.listed.size() ||
        region.GetUserBuyRoomCount() != m.rooms.listed.size()) {
      return Fail(Where{"region", entry.first, ""}, "a count differs");
    }
  }
  return true;
}

// Looks up each kind the model lists and compares it as a whole, OnlineCount included, so a wrong
// total is reported at the operation that produced it instead of at the next full comparison.
// Surplus kinds are caught by CompareCounts.
bool ModelHarness::CompareKinds() {
  const IServerListCenter& host = *center_;
  for (const auto& entry : model_.kinds.listed) {
    if (!CompareFound(Where{"center", -1, "kinds"}, model_.kinds, entry.first,
                      host.SearchGameKind(entry.first))) {
      return false;
    }
  }
  return true;
}

// The servers are the one region list walked in full after each operation; the other region lists
// are only counted here and wait for a region or full comparison.
bool ModelHarness::CompareRegionServers() {
  for (const auto& entry : model_.regions.listed) {
    const CRegionInfo& region = *RegionPlaying(entry.second);
    if (!CompareWalk(Where{"region", entry.first, "servers"},
                     model_.regions.items[entry.second].servers, region.GetGameServerCount(),
                     [&region](EnumPosition& p) { return region.EnumGameServer(p); })) {
      return false;
    }
  }
  return true;
}

// Compares the lines each of the three recorders received with those the model expects there:
// text, level and order must all match. Both sides are emptied afterwards, so each call covers
// only what was traced since the previous one.
bool ModelHarness::CompareTrace() {
  std::vector<std::pair<std::string, uint32_t>> expected[3];
  for (const model::TraceLine& line : model_.trace) {
    // Sinks are numbered from 1 in the model and the recorders from 0, so a line for sink 1
    // belongs to hosts_[0].
    expected[line.sink - 1].emplace_back(line.text, line.level);
  }
  model_.trace.clear();
  for (int h = 0; h < 3; ++h) {
    auto& lines = hosts_[h].lines;
    if (lines != expected[h]) {
      std::string detail =
          Printf("received %zu lines, the model %zu", lines.size(), expected[h].size());
      if (!lines.empty()) detail += "; first received: " + lines.front().first;
      if (!expected[h].empty()) detail += "; first expected: " + expected[h].front().first;
      // The detail goes in as an argument, not as the format, since trace lines may contain
      // percent signs.
      return Fail(Where{"trace host", h + 1, ""}, "%s", detail.c_str());
    }
    lines.clear();
  }
  return true;
}

// Addresses are checked before values, because the values are then read through the remembered
// addresses, which is only sound while the component still uses them.
bool ModelHarness::CompareVersions() {
  const IServerListCenter& host = *center_;
  const Where where{"center", -1, "versions"};
  if (host.GetRegionVersion() != regionVersionAddress_ ||
      host.GetLobbysVersion() != lobbysVersionAddress_) {
    return Fail(where, "a version number moved");
  }
  if (*regionVersionAddress_ != model_.regionVersion ||
      *lobbysVersionAddress_ != model_.lobbysVersion) {
    return Fail(where, "a version number differs");
  }
  return true;
}

// Compares one region object with the model's region of the given id: descriptor, a walk of each
// list, then each list's spares. It serves listed and spare regions alike, so owner and number
// only label the messages. The walks go through the base class that a host uses; the stores can be
// reached only through the derived one.
bool ModelHarness::CompareRegionObject(const char* owner, long number, size_t id,
                                       const slc::RegionInfo& real) {
  const model::Region& m = model_.regions.items[id];
  const CRegionInfo& host = real;
  const tagRegion* descriptor = host.GetRegionInfo();
  // The second call checks that GetRegionInfo keeps giving the same address, not a fresh copy each
  // time.
  if (descriptor != host.GetRegionInfo() ||
      std::memcmp(descriptor, &m.descriptor, sizeof m.descriptor) != 0) {
    return Fail(Where{owner, number, ""}, "the descriptor differs");
  }
  return CompareWalk(Where{owner, number, "types"}, m.types, host.GetGameTypeCount(),
                     [&host](EnumPosition& p) { return host.EnumGameType(p); }) &&
         CompareWalk(Where{owner, number, "kinds"}, m.kinds, host.GetGameKindCount(),
                     [&host](EnumPosition& p) { return host.EnumGameKind(p); }) &&
         CompareWalk(Where{owner, number, "servers"}, m.servers, host.GetGameServerCount(),
                     [&host](EnumPosition& p) { return host.EnumGameServer(p); }) &&
         CompareWalk(Where{owner, number, "stations"}, m.stations, host.GetGameStationCount(),
                     [&host](EnumPosition& p) { return host.EnumGameStation(p); }) &&
         CompareWalk(Where{owner, number, "rooms"}, m.rooms, host.GetUserBuyRoomCount(),
                     [&host](EnumPosition& p) { return host.EnumUserBuyRoom(p); }) &&
         CompareStore(Where{owner, number, "type store"}, m.types, real.GameTypes()) &&
         CompareStore(Where{owner, number, "kind store"}, m.kinds, real.GameKinds()) &&
         CompareStore(Where{owner, number, "server store"}, m.servers, real.GameServers()) &&
         CompareStore(Where{owner, number, "station store"}, m.stations, real.GameStations()) &&
         CompareStore(Where{owner, number, "room store"}, m.rooms, real.UserBuyRooms());
}

// Does for regions what CompareWalk and CompareStore do for plain items, with CompareRegionObject
// in place of a byte comparison.
bool ModelHarness::CompareRegions() {
  IServerListCenter& host = *center_;
  const auto& regions = model_.regions;
  const Where where{"center", -1, "regions"};
  const size_t listed = regions.listed.size();
  if (host.GetRegionCount() != listed) return Fail(where, "the count differs");
  // Regions are recognised by address, not by the id in their descriptor, since SetRegionInfo can
  // give a region a descriptor whose id differs from the key it is registered under.
  std::unordered_map<const void*, uint16_t> keyOf;
  for (const auto& entry : regions.listed) keyOf[regions.realAddress[entry.second]] = entry.first;
  EnumPosition cursor = nullptr;
  if (listed == 0 && (host.EnumRegion(cursor) != nullptr || cursor != nullptr)) {
    return Fail(where, "EnumRegion yields a region, the model lists none");
  }
  for (size_t call = 1; call <= listed; ++call) {
    const CRegionInfo* region = host.EnumRegion(cursor);
    auto it = keyOf.find(region);
    // Regions already visited have been erased from the map, so a repeated one fails here just
    // like an unknown one or a null.
    if (it == keyOf.end()) {
      return Fail(where, "EnumRegion yields a region the model does not list, or twice");
    }
    if ((cursor == nullptr) != (call == listed)) {
      return Fail(where, "EnumRegion: the cursor is not null exactly after the last region");
    }
    // The key is copied before erase, which invalidates the iterator.
    const uint16_t key = it->second;
    keyOf.erase(it);
    // The walk has shown that the region is listed; this lookup shows that it is listed under the
    // key the model has for it.
    if (CenterPeer::Regions(*center_).Find(key) != region) {
      return Fail(where, "region %u is registered under another key", key);
    }
    if (!CompareRegionObject("region", key, regions.IdOf(key),
                             *static_cast<const slc::RegionInfo*>(region))) {
      return false;
    }
  }
  const auto& store = CenterPeer::Regions(*center_).Store();
  if (static_cast<size_t>(store.GetCount()) != regions.spares.size()) {
    return Fail(where, "the region store holds %d regions, the model %zu", store.GetCount(),
                regions.spares.size());
  }
  // Spare regions are compared by position, like spare items, and then in full, since a region
  // given back still has lists and stores of its own.
  for (int32_t i = 0; i < store.GetCount(); ++i) {
    const size_t id = regions.spares[static_cast<size_t>(i)];
    if (regions.realAddress[id] != static_cast<const CRegionInfo*>(store.GetAt(i))) {
      return Fail(where, "spare region %d is another object than the model's", i);
    }
    if (!CompareRegionObject("spare region", i, id, *store.GetAt(i))) return false;
  }
  return true;
}

// Collects the address of each item the component holds, listed or spare, in the center and in all
// its regions, and checks that none occurs twice. An item in two places would later be changed
// through one of them behind the other's back, and could be given back or freed twice.
bool ModelHarness::CompareOwnership() {
  std::unordered_set<const void*> held;
  size_t total = 0;
  auto add = [&](const void* item) {
    ++total;
    held.insert(item);
  };
  auto addList = [&](const auto& list) {
    list.ForEach([&](const auto& item) { add(&item); });
    for (int32_t i = 0; i < list.Store().GetCount(); ++i) add(list.Store().GetAt(i));
  };
  auto addRegion = [&](const slc::RegionInfo& region) {
    // Taken as CRegionInfo, the form in which realAddress and known_ hold region addresses.
    add(static_cast<const CRegionInfo*>(&region));
    addList(region.GameTypes());
    addList(region.GameKinds());
    addList(region.GameServers());
    addList(region.GameStations());
    addList(region.UserBuyRooms());
  };
  addList(CenterPeer::GameTypes(*center_));
  addList(CenterPeer::GameKinds(*center_));
  addList(CenterPeer::GameServers(*center_));
  addList(CenterPeer::GameStations(*center_));
  addList(CenterPeer::UserBuyRooms(*center_));
  addList(CenterPeer::Lobbys(*center_));
  CenterPeer::Regions(*center_).ForEach(addRegion);
  const auto& regionStore = CenterPeer::Regions(*center_).Store();
  for (int32_t i = 0; i < regionStore.GetCount(); ++i) addRegion(*regionStore.GetAt(i));
  // total counts every entry, held only distinct addresses: ten entries with nine addresses mean
  // that one item is held twice.
  if (held.size() != total) {
    return Fail(Where{"center", -1, ""}, "%zu items are held in more than one place",
                total - held.size());
  }
  return true;
}

// The full comparison, with a cost that grows with everything both sides hold, so it runs at
// intervals and after operations that touch many items at once. It expects Finish to have run
// since the last operation, because new items have no recorded address before that. CompareTrace
// near the end also catches trace lines caused by the reads made here, which the model does not
// expect.
bool ModelHarness::CompareAll() {
  if (!Ok()) return false;
  const IServerListCenter& host = *center_;
  const CServerListCenter& center = *center_;
  if (!CompareCounts() ||
      !CompareWalk(Where{"center", -1, "types"}, model_.types, host.GetGameTypeCount(),
                   [&host](EnumPosition& p) { return host.EnumGameType(p); }) ||
      !CompareWalk(Where{"center", -1, "kinds"}, model_.kinds, host.GetGameKindCount(),
                   [&host](EnumPosition& p) { return host.EnumGameKind(p); }) ||
      !CompareWalk(Where{"center", -1, "servers"}, model_.servers, host.GetGameServerCount(),
                   [&host](EnumPosition& p) { return host.EnumGameServer(p); }) ||
      !CompareWalk(Where{"center", -1, "stations"}, model_.stations, host.GetGameStationCount(),
                   [&host](EnumPosition& p) { return host.EnumGameStation(p); }) ||
      !CompareWalk(Where{"center", -1, "lobbys"}, model_.lobbys, host.GetLobbysCount(),
                   [&host](EnumPosition& p) { return host.EnumLobbys(p); }) ||
      !CompareWalk(
          Where{"center", -1, "rooms"}, model_.rooms, host.GetUserBuyRoomCount(),
          [&center](EnumPosition& p) { return CenterPeer::UserBuyRooms(center).Enum(p); }) ||
      !CompareStore(Where{"center", -1, "type store"}, model_.types,
                    CenterPeer::GameTypes(center)) ||
      !CompareStore(Where{"center", -1, "kind store"}, model_.kinds,
                    CenterPeer::GameKinds(center)) ||
      !CompareStore(Where{"center", -1, "server store"}, model_.servers,
                    CenterPeer::GameServers(center)) ||
      !CompareStore(Where{"center", -1, "station store"}, model_.stations,
                    CenterPeer::GameStations(center)) ||
      !CompareStore(Where{"center", -1, "room store"}, model_.rooms,
                    CenterPeer::UserBuyRooms(center)) ||
      !CompareStore(Where{"center", -1, "lobby store"}, model_.lobbys,
                    CenterPeer::Lobbys(*center_)) ||
      !CompareRegions() || !CompareOwnership() || !CompareTrace() || !CompareVersions()) {
    return false;
  }
  const Where rooms{"center", -1, "rooms"};
  const uint32_t overdue = host.GetOverdueRoomCount();
  if (overdue != model_.GetOverdueRoomCount()) {
    return Fail(rooms, "GetOverdueRoomCount %u, the model %u", overdue,
                model_.GetOverdueRoomCount());
  }
  // Each room the model lists is asked about singly as well, so a count that is right by chance,
  // with one room wrongly overdue and another wrongly not, is still found out.
  for (const auto& entry : model_.rooms.listed) {
    const tagUserBuyRoom& room = model_.rooms.items[entry.second].UserBuyRoom;
    if (host.IsUserBuyRoomOverdue(room.KindID, room.RoomID) !=
        model_.IsUserBuyRoomOverdue(room.KindID, room.RoomID)) {
      return Fail(rooms, "IsUserBuyRoomOverdue(%u, %u) differs", room.KindID, room.RoomID);
    }
  }
  return true;
}

// Searches by address from the component's object back to the model's key, the reverse of
// RegionPlaying.
uint16_t ModelHarness::KeyOfRegionPlayedBy(const CRegionInfo* region) {
  for (const auto& entry : model_.regions.listed) {
    if (model_.regions.realAddress[entry.second] == region) return entry.first;
  }
  return 0;
}

// Records the order in which the region yields its entries. The model does not fix that order, yet
// it needs it for a reset, after which the order of the spares is compared.
model::RegionWalk ModelHarness::RegionWalkOfComponent(const CRegionInfo& region) {
  model::RegionWalk walk;
  // A fixed bound that only serves to end a walk that would otherwise go round for ever.
  const size_t limit = 1u << 20;
  walk.types = WalkKeys([&](EnumPosition& p) { return region.EnumGameType(p); }, limit);
  walk.kinds = WalkKeys([&](EnumPosition& p) { return region.EnumGameKind(p); }, limit);
  walk.servers = WalkKeys([&](EnumPosition& p) { return region.EnumGameServer(p); }, limit);
  walk.stations = WalkKeys([&](EnumPosition& p) { return region.EnumGameStation(p); }, limit);
  walk.rooms = WalkKeys([&](EnumPosition& p) { return region.EnumUserBuyRoom(p); }, limit);
  return walk;
}

// The bound is a little above the number of servers in the model, so a walk with surplus entries
// is returned too long for the model to accept it, rather than cut to a length that fits.
std::vector<uint32_t> ModelHarness::ServerWalkOfComponent() {
  IServerListCenter& host = *center_;
  return WalkKeys([&](EnumPosition& p) { return host.EnumGameServer(p); },
                  model_.servers.listed.size() + 1);
}

// Has to be called before the component resets, as the lists it walks are empty afterwards.
model::ResetWalk ModelHarness::ResetWalkOfComponent() {
  IServerListCenter& host = *center_;
  model::ResetWalk walk;
  walk.types = WalkKeys([&](EnumPosition& p) { return host.EnumGameType(p); },
                        model_.types.listed.size() + 1);
  walk.kinds = WalkKeys([&](EnumPosition& p) { return host.EnumGameKind(p); },
                        model_.kinds.listed.size() + 1);
  walk.stations = WalkKeys([&](EnumPosition& p) { return host.EnumGameStation(p); },
                           model_.stations.listed.size() + 1);
  walk.rooms = WalkKeys([&](EnumPosition& p) { return CenterPeer::UserBuyRooms(*center_).Enum(p); },
                        model_.rooms.listed.size() + 1);
  EnumPosition cursor = nullptr;
  // Allows one region more than the model lists, so a surplus one is recorded while an endless
  // walk still stops. Each region visited adds its own walk under its key.
  while (walk.regions.size() <= model_.regions.listed.size()) {
    const CRegionInfo* region = host.EnumRegion(cursor);
    if (region == nullptr) break;
    const uint16_t key = KeyOfRegionPlayedBy(region);
    walk.regions.push_back(key);
    walk.regionLists[key] = RegionWalkOfComponent(*region);
    if (cursor == nullptr) break;
  }
  return walk;
}

// Finds the region registered under key on both sides. It returns kNoItem in two situations:
// neither side has the region, which is no failure, or the sides disagree, which is recorded.
// Callers answer both with Finish(), which is true in the first case and false in the second,
// because Ok() has turned false. For any other result real is not null.
size_t ModelHarness::PairedRegion(uint16_t key, slc::RegionInfo*& real) {
  real = CenterPeer::Regions(*center_).Find(key);
  const size_t id = model_.regions.IdOf(key);
  if (id == kNoItem) {
    if (real != nullptr) Fail(Where{"region", key, ""}, "registered by the component only");
    return kNoItem;
  }
  if (real == nullptr || RegionPlaying(id) != real) {
    Fail(Where{"region", key, ""}, "the component holds another object, or none");
    return kNoItem;
  }
  return id;
}

// The operations. Each runs on the component as the host would (through the interface
// and the region objects), then on the model, and compares.

bool ModelHarness::SetTraceSink(TraceHost which) {
  Begin(Printf("SetTraceSink host %d", which).c_str());
  // which counts the recorders from 1, so host 1 is hosts_[0]; the null host has no recorder and
  // must be tested before the index is formed.
  IUnknownEx* object = which == kNullHost ? nullptr : &hosts_[which - 1];
  const bool real = Interface().SetTraceSink(object);
  // The model has no host object to question, so it is told whether this host is the one that
  // refuses.
  return Expect(real == model_.SetTraceSink(which, which != kRefusingHost), "answer differs") &&
         Finish();
}

// Runs one insert on both sides. The two member pointers must name the same operation, as nothing
// else ties them together. A null record goes to both sides like any other, and they have to agree
// on the answer to it.
template <class Record>
bool ModelHarness::RunInsert(const char* name, const Record* record,
                             bool (IServerListCenter::*component)(const Record*),
                             bool (model::Center::*model)(const Record*)) {
  Begin((std::string(name) + " " + Describe(record)).c_str());
  const bool real = (Interface().*component)(record);
  return Expect(real == (model_.*model)(record), "the answers differ") && Finish();
}

bool ModelHarness::InsertGameType(const tagGameType* r) {
  return RunInsert("InsertGameType", r, &IServerListCenter::InsertGameType,
                   &model::Center::InsertGameType);
}
bool ModelHarness::InsertGameKind(const tagGameKind* r) {
  return RunInsert("InsertGameKind", r, &IServerListCenter::InsertGameKind,
                   &model::Center::InsertGameKind);
}
bool ModelHarness::InsertGameServer(const tagGameServer* r) {
  return RunInsert("InsertGameServer", r, &IServerListCenter::InsertGameServer,
                   &model::Center::InsertGameServer);
}
bool ModelHarness::InsertGameStation(const tagGameStation* r) {
  return RunInsert("InsertGameStation", r, &IServerListCenter::InsertGameStation,
                   &model::Center::InsertGameStation);
}
bool ModelHarness::InsertUserBuyRoom(const tagUserBuyRoom* r) {
  return RunInsert("InsertUserBuyRoom", r, &IServerListCenter::InsertUserBuyRoom,
                   &model::Center::InsertUserBuyRoom);
}
bool ModelHarness::InsertRegion(const tagRegion* r) {
  return RunInsert("InsertRegion", r, &IServerListCenter::InsertRegion,
                   &model::Center::InsertRegion);
}
bool ModelHarness::InsertLobbys(const tagLobbys* r) {
  return RunInsert("InsertLobbys", r, &IServerListCenter::InsertLobbys,
                   &model::Center::InsertLobbys);
}
bool ModelHarness::InsertRegionGameType(const tagRegionGameType* link) {
  return RunInsert("InsertRegionGameType", link, &IServerListCenter::InsertRegionGameType,
                   &model::Center::InsertRegionGameType);
}
bool ModelHarness::InsertRegionGameKind(const tagRegionGameKind* link) {
  return RunInsert("InsertRegionGameKind", link, &IServerListCenter::InsertRegionGameKind,
                   &model::Center::InsertRegionGameKind);
}
bool ModelHarness::InsertRegionGameStation(const tagRegionGameStation* link) {
  return RunInsert("InsertRegionGameStation", link, &IServerListCenter::InsertRegionGameStation,
                   &model::Center::InsertRegionGameStation);
}
bool ModelHarness::InsertRegionGameServer(const tagRegionGameServer* link) {
  return RunInsert("InsertRegionGameServer", link, &IServerListCenter::InsertRegionGameServer,
                   &model::Center::InsertRegionGameServer);
}
bool ModelHarness::InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link) {
  return RunInsert("InsertRegionUserBuyRoom", link, &IServerListCenter::InsertRegionUserBuyRoom,
                   &model::Center::InsertRegionUserBuyRoom);
}

bool ModelHarness::DeleteGameType(uint16_t typeId) {
  Begin(Printf("DeleteGameType %u", typeId).c_str());
  const bool real = Interface().DeleteGameType(typeId);
  return Expect(real == model_.DeleteGameType(typeId), "answer differs") && Finish();
}

bool ModelHarness::DeleteGameKind(uint16_t kindId) {
  Begin(Printf("DeleteGameKind %u", kindId).c_str());
  const bool real = Interface().DeleteGameKind(kindId);
  return Expect(real == model_.DeleteGameKind(kindId), "answer differs") && Finish();
}

bool ModelHarness::DeleteGameServer(uint16_t kindId, uint16_t serverId) {
  Begin(Printf("DeleteGameServer kind %u server %u", kindId, serverId).c_str());
  const bool real = Interface().DeleteGameServer(kindId, serverId);
  return Expect(real == model_.DeleteGameServer(kindId, serverId), "answer differs") && Finish();
}

bool ModelHarness::DeleteGameStation(uint16_t kindId, uint16_t stationId) {
  Begin(Printf("DeleteGameStation kind %u station %u", kindId, stationId).c_str());
  const bool real = Interface().DeleteGameStation(kindId, stationId);
  return Expect(real == model_.DeleteGameStation(kindId, stationId), "answer differs") && Finish();
}

bool ModelHarness::SearchGameType(uint16_t typeId) {
  Begin(Printf("SearchGameType %u", typeId).c_str());
  return CompareFound(Where{"answer", -1, ""}, model_.types, typeId,
                      Interface().SearchGameType(typeId)) &&
         Finish();
}

bool ModelHarness::SearchGameKind(uint16_t kindId) {
  Begin(Printf("SearchGameKind %u", kindId).c_str());
  return CompareFound(Where{"answer", -1, ""}, model_.kinds, kindId,
                      Interface().SearchGameKind(kindId)) &&
         Finish();
}

bool ModelHarness::SearchGameServer(uint16_t kindId, uint16_t serverId) {
  Begin(Printf("SearchGameServer kind %u server %u", kindId, serverId).c_str());
  // PairKey takes the second id before the kind, the reverse of the argument order of the search.
  // Swapping them here would look up server 1 of kind 2 as server 2 of kind 1.
  return CompareFound(Where{"answer", -1, ""}, model_.servers, model::PairKey(serverId, kindId),
                      Interface().SearchGameServer(kindId, serverId)) &&
         Finish();
}

bool ModelHarness::SearchGameStation(uint16_t kindId, uint16_t stationId) {
  Begin(Printf("SearchGameStation kind %u station %u", kindId, stationId).c_str());
  // The station id comes before the kind in the key, as for servers.
  return CompareFound(Where{"answer", -1, ""}, model_.stations, model::PairKey(stationId, kindId),
                      Interface().SearchGameStation(kindId, stationId)) &&
         Finish();
}

bool ModelHarness::IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) {
  Begin(Printf("IsUserBuyRoomOverdue kind %u room %u", kindId, roomId).c_str());
  return Expect(Interface().IsUserBuyRoomOverdue(kindId, roomId) ==
                    model_.IsUserBuyRoomOverdue(kindId, roomId),
                "answer differs") &&
         Finish();
}

bool ModelHarness::GetOverdueRoomCount() {
  Begin("GetOverdueRoomCount");
  const uint32_t real = Interface().GetOverdueRoomCount();
  const uint32_t expected = model_.GetOverdueRoomCount();
  return Expect(real == expected, Printf("answer %u, the model %u", real, expected)) && Finish();
}

bool ModelHarness::ResetServerList() {
  Begin("ResetServerList");
  // Taken before the reset, since it cannot be had afterwards. The model replays its own reset in
  // this order, so that its spares line up with the component's.
  const model::ResetWalk walk = ResetWalkOfComponent();
  Interface().ResetServerList();
  // The model checks that the walk matches its lists before relying on it. As nearly everything
  // moves in a reset, a full comparison follows at once instead of at the next interval.
  return Expect(model_.ResetServerList(walk),
                "the component's walk orders are not walks of the model's lists") &&
         Finish() && CompareAll();
}

bool ModelHarness::ClearGameServers() {
  Begin("ClearGameServers");
  // Recorded while the servers are still listed, for the same reason as in ResetServerList.
  const std::vector<uint32_t> walk = ServerWalkOfComponent();
  Interface().ClearGameServers();
  return Expect(model_.ClearGameServers(walk),
                "the component's server walk is not a walk of the model's servers") &&
         Finish() && CompareAll();
}

bool ModelHarness::UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount) {
  Begin(Printf("UpdateServerOnline kind %u server %u online %u", kindId, serverId, onlineCount)
            .c_str());
  const bool real = Interface().UpdateServerOnline(kindId, serverId, onlineCount);
  return Expect(real == model_.UpdateServerOnline(kindId, serverId, onlineCount),
                "answer differs") &&
         Finish();
}

bool ModelHarness::RecountKindOnline(uint16_t kindId) {
  Begin(Printf("RecountKindOnline %u", kindId).c_str());
  // There is no answer to compare, so Finish alone judges the effect, chiefly through
  // CompareKinds.
  center_->RecountKindOnline(kindId);
  model_.RecountKindOnline(kindId);
  return Finish();
}

bool ModelHarness::AddServersOnlineToKinds() {
  Begin("AddServersOnlineToKinds");
  center_->AddServersOnlineToKinds();
  model_.AddServersOnlineToKinds();
  return Finish();
}

bool ModelHarness::PlaceGameServer(const tagGameServer& record) {
  Begin(("PlaceGameServer " + Describe(&record)).c_str());
  center_->PlaceGameServer(record);
  model_.PlaceGameServer(record);
  return Finish();
}

bool ModelHarness::PlaceServersInRegions() {
  Begin("PlaceServersInRegions");
  // The walk tells the model in which order the component will come upon the servers, so that both
  // place them in the regions in the same sequence.
  const std::vector<uint32_t> walk = ServerWalkOfComponent();
  center_->PlaceServersInRegions();
  return Expect(model_.PlaceServersInRegions(walk),
                "the component's server walk is not a walk of the model's servers") &&
         Finish() && CompareAll();
}

bool ModelHarness::WriteVersions(uint32_t regionVersion, uint32_t lobbysVersion) {
  Begin(Printf("WriteVersions region %u lobbys %u", regionVersion, lobbysVersion).c_str());
  // Written straight into the component's fields and into the model, so that later operations
  // count on from arbitrary values, including ones near the top of the range. Finish reads them
  // back through the addresses remembered by the constructor, which shows that those still refer
  // to the live fields.
  CenterPeer::RegionVersion(*center_) = regionVersion;
  CenterPeer::LobbysVersion(*center_) = lobbysVersion;
  model_.regionVersion = regionVersion;
  model_.lobbysVersion = lobbysVersion;
  return Finish();
}

// The counterpart of RunInsert for a region's own methods. The component is called on the object
// found under key, the model by the id of the same region.
template <class Record>
bool ModelHarness::RunRegionInsert(const char* name, uint16_t key, const Record* record,
                                   bool (CRegionInfo::*component)(const Record*),
                                   bool (model::Center::*model)(size_t, const Record*)) {
  Begin(Printf("region %u %s %s", key, name, Describe(record).c_str()).c_str());
  slc::RegionInfo* real = nullptr;
  const size_t id = PairedRegion(key, real);
  // With no region under this key on either side there is nothing to call, and the step passes as
  // one without effect.
  if (id == kNoItem) return Finish();
  const bool answer = (static_cast<CRegionInfo*>(real)->*component)(record);
  return Expect(answer == (model_.*model)(id, record), "the answers differ") && Finish();
}

bool ModelHarness::RegionInsertGameType(uint16_t key, const tagGameType* r) {
  return RunRegionInsert("InsertGameType", key, r, &CRegionInfo::InsertGameType,
                         &model::Center::RegionInsertGameType);
}
bool ModelHarness::RegionInsertGameKind(uint16_t key, const tagGameKind* r) {
  return RunRegionInsert("InsertGameKind", key, r, &CRegionInfo::InsertGameKind,
                         &model::Center::RegionInsertGameKind);
}
bool ModelHarness::RegionInsertGameServer(uint16_t key, const tagGameServer* r) {
  return RunRegionInsert("InsertGameServer", key, r, &CRegionInfo::InsertGameServer,
                         &model::Center::RegionInsertGameServer);
}
bool ModelHarness::RegionInsertGameStation(uint16_t key, const tagGameStation* r) {
  return RunRegionInsert("InsertGameStation", key, r, &CRegionInfo::InsertGameStation,
                         &model::Center::RegionInsertGameStation);
}
bool ModelHarness::RegionInsertUserBuyRoom(uint16_t key, const tagUserBuyRoom* r) {
  return RunRegionInsert("InsertUserBuyRoom", key, r, &CRegionInfo::InsertUserBuyRoom,
                         &model::Center::RegionInsertUserBuyRoom);
}

bool ModelHarness::ResetRegion(uint16_t key) {
  Begin(Printf("region %u ResetRegion", key).c_str());
  slc::RegionInfo* real = nullptr;
  const size_t id = PairedRegion(key, real);
  if (id == kNoItem) return Finish();
  CRegionInfo& region = *real;
  // Read before the reset empties the lists, and handed to the model as in ResetServerList.
  const model::RegionWalk walk = RegionWalkOfComponent(region);
  return Expect(region.ResetRegion(), "ResetRegion answered false") &&
         Expect(model_.ResetRegion(id, walk),
                "the region's walk orders are not walks of the model's lists") &&
         Finish() && CompareRegionObject("region", key, id, *real);
}

// The descriptor may carry another id than key, as Step draws the two independently. The region
// stays registered under key on the model's side, and the comparison at the end goes by key as
// well.
bool ModelHarness::SetRegionInfo(uint16_t key, const tagRegion& descriptor) {
  Begin(Printf("region %u SetRegionInfo %s", key, Describe(&descriptor).c_str()).c_str());
  slc::RegionInfo* real = nullptr;
  const size_t id = PairedRegion(key, real);
  if (id == kNoItem) return Finish();
  const bool answer = static_cast<CRegionInfo*>(real)->SetRegionInfo(&descriptor);
  model_.SetRegionInfo(id, descriptor);
  return Expect(answer, "SetRegionInfo answered false") && Finish() &&
         CompareRegionObject("region", key, id, *real);
}

bool ModelHarness::ReadRegion(uint16_t key) {
  Begin(Printf("region %u read", key).c_str());
  slc::RegionInfo* real = nullptr;
  const size_t id = PairedRegion(key, real);
  if (id == kNoItem) return Finish();
  // A region is compared in full without being changed; Finish then confirms that reading had no
  // side effects on counts, kinds, traces or versions.
  return CompareRegionObject("region", key, id, *real) && Finish();
}

// Uses the walks a host can make, as an operation of its own, so that reading is mixed in among
// the changes. Each Where carries the name of the method, which puts it into the failure message.
bool ModelHarness::WalkCenterLists() {
  Begin("walk every list of the center");
  const IServerListCenter& host = *center_;
  return CompareWalk(Where{"EnumGameType", -1, ""}, model_.types, host.GetGameTypeCount(),
                     [&host](EnumPosition& p) { return host.EnumGameType(p); }) &&
         CompareWalk(Where{"EnumGameKind", -1, ""}, model_.kinds, host.GetGameKindCount(),
                     [&host](EnumPosition& p) { return host.EnumGameKind(p); }) &&
         CompareWalk(Where{"EnumGameServer", -1, ""}, model_.servers, host.GetGameServerCount(),
                     [&host](EnumPosition& p) { return host.EnumGameServer(p); }) &&
         CompareWalk(Where{"EnumGameStation", -1, ""}, model_.stations, host.GetGameStationCount(),
                     [&host](EnumPosition& p) { return host.EnumGameStation(p); }) &&
         CompareWalk(Where{"EnumLobbys", -1, ""}, model_.lobbys, host.GetLobbysCount(),
                     [&host](EnumPosition& p) { return host.EnumLobbys(p); }) &&
         CompareRegions() && Finish();
}

// Decodes and runs one operation. After a failure it returns false without reading a byte, so the
// last operation and the failure text stay as they were.
bool ModelHarness::Step(ByteSource& in) {
  if (!Ok()) return false;
  // The multiplier is odd, so no two steps share a salt until the 64-bit counter wraps. The same
  // input bytes therefore give different record contents at different steps, and an insert that
  // fails to overwrite old bytes is noticed.
  const uint64_t salt = ++steps_ * 0x9E3779B97F4A7C15ull;
  // Every byte is read in its own statement: the order of reads must not depend on the
  // order in which a compiler evaluates arguments.
  switch (kOperations.byByte[in.Byte()]) {
    case Op::kInsertGameType:
      return DecodeInsert(*this, in, salt, MakeType, &ModelHarness::InsertGameType);
    case Op::kInsertGameKind:
      return DecodeInsert(*this, in, salt, MakeKind, &ModelHarness::InsertGameKind);
    case Op::kInsertGameServer:
      return DecodeInsert(*this, in, salt, MakeServer, &ModelHarness::InsertGameServer);
    case Op::kInsertGameStation:
      return DecodeInsert(*this, in, salt, MakeStation, &ModelHarness::InsertGameStation);
    case Op::kInsertUserBuyRoom:
      return DecodeInsert(*this, in, salt, MakeRoom, &ModelHarness::InsertUserBuyRoom);
    case Op::kInsertRegion:
      return DecodeInsert(*this, in, salt, MakeRegion, &ModelHarness::InsertRegion);
    case Op::kInsertRegionGameType:
      return DecodeInsert(
          *this, in, salt,
          MakeLinkOf<tagRegionGameType, tagGameType, &tagRegionGameType::GameType, MakeType>,
          &ModelHarness::InsertRegionGameType);
    case Op::kInsertRegionGameKind:
      return DecodeInsert(
          *this, in, salt,
          MakeLinkOf<tagRegionGameKind, tagGameKind, &tagRegionGameKind::GameKind, MakeKind>,
          &ModelHarness::InsertRegionGameKind);
    case Op::kInsertRegionGameStation:
      return DecodeInsert(*this, in, salt,
                          MakeLinkOf<tagRegionGameStation, tagGameStation,
                                     &tagRegionGameStation::GameStation, MakeStation>,
                          &ModelHarness::InsertRegionGameStation);
    case Op::kInsertRegionGameServer:
      return DecodeInsert(*this, in, salt,
                          MakeLinkOf<tagRegionGameServer, tagGameServer,
                                     &tagRegionGameServer::GameServer, MakeServer>,
                          &ModelHarness::InsertRegionGameServer);
    case Op::kInsertRegionUserBuyRoom:
      return DecodeInsert(*this, in, salt,
                          MakeLinkOf<tagRegionUserBuyRoom, tagUserBuyRoom,
                                     &tagRegionUserBuyRoom::UserBuyRoom, MakeRoom>,
                          &ModelHarness::InsertRegionUserBuyRoom);
    case Op::kInsertLobbys:
      return DecodeInsert(*this, in, salt, MakeLobbys, &ModelHarness::InsertLobbys);
    case Op::kDeleteGameType: return DeleteGameType(Pick(in, kTypeIds));
    case Op::kDeleteGameKind: return DeleteGameKind(Pick(in, kKindIds));
    case Op::kDeleteGameServer: {
      const uint16_t kind = Pick(in, kKindIds);
      const uint16_t server = Pick(in, kSecondIds);
      return DeleteGameServer(kind, server);
    }
    case Op::kDeleteGameStation: {
      const uint16_t kind = Pick(in, kKindIds);
      const uint16_t station = Pick(in, kSecondIds);
      return DeleteGameStation(kind, station);
    }
    case Op::kSearch: {
      const uint8_t which = in.Byte() & 3;
      const uint16_t first = which == 0 ? Pick(in, kTypeIds) : Pick(in, kKindIds);
      // Read even for type and kind searches, which do not use it, so that a search takes three
      // bytes after the operation byte whatever it looks for.
      const uint16_t second = Pick(in, kSecondIds);
      switch (which) {
        case 0: return SearchGameType(first);
        case 1: return SearchGameKind(first);
        case 2: return SearchGameServer(first, second);
        default: return SearchGameStation(first, second);
      }
    }
    case Op::kIsUserBuyRoomOverdue: {
      const uint16_t kind = Pick(in, kKindIds);
      const uint16_t room = Pick(in, kSecondIds);
      return IsUserBuyRoomOverdue(kind, room);
    }
    case Op::kGetOverdueRoomCount: return GetOverdueRoomCount();
    case Op::kWalkCenterLists: return WalkCenterLists();
    case Op::kResetServerList: return ResetServerList();
    case Op::kClearGameServers: return ClearGameServers();
    case Op::kUpdateServerOnline: {
      const uint16_t kind = Pick(in, kKindIds);
      const uint16_t server = Pick(in, kSecondIds);
      const uint32_t online = PickOnline(in);
      return UpdateServerOnline(kind, server, online);
    }
    case Op::kRecountKindOnline: return RecountKindOnline(Pick(in, kKindIds));
    case Op::kAddServersOnlineToKinds: return AddServersOnlineToKinds();
    case Op::kPlaceGameServer: {
      tagGameServer r;
      MakeServer(in, salt, r);
      return PlaceGameServer(r);
    }
    case Op::kPlaceServersInRegions: return PlaceServersInRegions();
    // The two bits cover the four choices, the null host and the three recorders.
    case Op::kSetTraceSink: return SetTraceSink(static_cast<TraceHost>(in.Byte() & 3));
    case Op::kWriteVersions: {
      const uint32_t region = in.Long();
      const uint32_t lobbys = in.Long();
      return WriteVersions(region, lobbys);
    }
    case Op::kRegionOperation: {
      const uint16_t key = Pick(in, kRegionIds);
      // Sixteen equal parts: two for types, three for kinds, three for servers, two each for
      // stations and rooms, one for a reset, one for a new descriptor, and 14 and 15 for reading.
      // A reset stays rare enough for the lists to fill up in between.
      switch (in.Byte() & 15) {
        case 0:
        case 1:
          return DecodeInsert(*this, in, salt, MakeType, &ModelHarness::RegionInsertGameType, key);
        case 2:
        case 3:
        case 4:
          return DecodeInsert(*this, in, salt, MakeKind, &ModelHarness::RegionInsertGameKind, key);
        case 5:
        case 6:
        case 7:
          return DecodeInsert(*this, in, salt, MakeServer, &ModelHarness::RegionInsertGameServer,
                              key);
        case 8:
        case 9:
          return DecodeInsert(*this, in, salt, MakeStation, &ModelHarness::RegionInsertGameStation,
                              key);
        case 10:
        case 11:
          return DecodeInsert(*this, in, salt, MakeRoom, &ModelHarness::RegionInsertUserBuyRoom,
                              key);
        case 12: return ResetRegion(key);
        case 13: {
          tagRegion r;
          MakeRegion(in, salt, r);
          return SetRegionInfo(key, r);
        }
        default: return ReadRegion(key);
      }
    }
  }
  // Each case returns, so this is reached only when an operation in kShares has no case above; the
  // run then fails instead of quietly skipping it.
  return Expect(false, "an operation code without a case");
}

// Runs up to operations steps drawn from the seed and stops at the first failure. Steps are
// counted from 1, which leaves failedAt 0 to mean that nothing failed. options.fullEvery must not
// be 0, as it is used as a divisor.
RunResult RunSeeded(uint64_t seed, uint64_t operations, const RunOptions& options) {
  RunResult result;
  result.seed = seed;
  ModelHarness harness(options.fault);
  SeededBytes source(seed);
  std::deque<std::string> last;
  for (uint64_t step = 1; step <= operations; ++step) {
    bool ok = harness.Step(source);
    // Recorded after the step and before the failure is examined, so the failing operation is the
    // last one in the list. With keepLast 0 the texts are not built at all.
    if (options.keepLast != 0) {
      last.push_back(Printf("#%llu %s", static_cast<unsigned long long>(step),
                            harness.LastOperation().c_str()));
      if (last.size() > options.keepLast) last.pop_front();
    }
    // Full comparisons come at multiples of fullEvery, at every step from fullFrom on, and after
    // the last step, so that a difference made late in the run is not missed.
    if (ok && (step % options.fullEvery == 0 || step >= options.fullFrom || step == operations)) {
      ok = harness.CompareAll();
    }
    result.ran = step;
    if (!ok) {
      result.failedAt = step;
      result.failure = harness.Failure();
      break;
    }
  }
  result.lastOperations.assign(last.begin(), last.end());
  result.tally = harness.Model().tally;
  return result;
}

// Like RunSeeded, but the input decides the length: steps run until its bytes are used up. The
// intervals are fixed, so the same bytes are always compared at the same steps.
RunResult RunBytes(const uint8_t* data, size_t size) {
  constexpr uint64_t kFullEvery = 16;
  constexpr size_t kKeepLast = 12;
  RunResult result;
  ModelHarness harness;
  BufferBytes source(data, size);
  std::deque<std::string> last;
  while (!source.Exhausted()) {
    bool ok = harness.Step(source);
    last.push_back(Printf("#%llu %s", static_cast<unsigned long long>(harness.Steps()),
                          harness.LastOperation().c_str()));
    if (last.size() > kKeepLast) last.pop_front();
    // The second condition makes the step that uses up the input end in a full comparison,
    // whatever its number.
    if (ok && (harness.Steps() % kFullEvery == 0 || source.Exhausted())) ok = harness.CompareAll();
    result.ran = harness.Steps();
    if (!ok) {
      result.failedAt = harness.Steps();
      result.failure = harness.Failure();
      break;
    }
  }
  result.lastOperations.assign(last.begin(), last.end());
  result.tally = harness.Model().tally;
  return result;
}

RunResult ShortestFailingPrefix(uint64_t seed, uint64_t failedAt, const RunOptions& options) {
  // Everything was compared, and held, after the last multiple of fullEvery before the
  // failure; from there on every operation is followed by a full comparison.
  RunOptions replay = options;
  // With failedAt 40 and fullEvery 16 this gives 39 / 16 * 16 + 1 = 33, so a difference that arose
  // at step 35 and was noticed only at 40 is now reported at 35. Subtracting 1 first matters when
  // the failure falls on a multiple: 32 gives 17, not 33, which would lie behind the failure.
  // failedAt must be at least 1, or the subtraction wraps around.
  replay.fullFrom = (failedAt - 1) / options.fullEvery * options.fullEvery + 1;
  // Keeps at least twelve operations for the report, even if the first run kept none.
  replay.keepLast = std::max<size_t>(options.keepLast, 12);
  // Replaying no further than failedAt is enough, since the last step is always compared in full.
  return RunSeeded(seed, failedAt, replay);
}

std::string DescribeDivergence(const RunResult& found, const RunResult& shortest) {
  std::string text = Printf("seed %llu diverged after %llu operations: %s\n",
                            static_cast<unsigned long long>(found.seed),
                            static_cast<unsigned long long>(found.failedAt), found.failure.c_str());
  // A replay can pass where the first run failed, since not everything follows from the seed: the
  // time stamps come from the clock, for example.
  if (shortest.failedAt == 0) {
    return text + "the replay did not diverge again: the failure does not follow from the seed\n";
  }
  text += Printf("shortest failing prefix: %llu operations: %s\nits last operations:\n",
                 static_cast<unsigned long long>(shortest.failedAt), shortest.failure.c_str());
  for (const std::string& operation : shortest.lastOperations) text += "  " + operation + "\n";
  // Names the length of the shortest prefix, not that of the first run, so reproducing stops right
  // at the operation that caused the difference.
  text += Printf("reproduce with SLC_MODEL_SEED=%llu SLC_MODEL_OPS=%llu\n",
                 static_cast<unsigned long long>(found.seed),
                 static_cast<unsigned long long>(shortest.failedAt));
  return text;
}

}  // namespace reliability
