// ModelHarness.h: the list center and the reference model, run side by side.
//
// Every operation goes to both. The harness compares the answers, then the state that
// any operation can touch: every count, every kind (its OnlineCount included), every
// region's servers, the trace lines each host object received, the version numbers, and
// each item the operation wrote: a new item must be memory the center did not hold
// before, a reused one exactly the spare the model names, its bytes those of the record
// and its time stamp taken during the call. CompareAll goes further: every list of the
// center and of every region, listed and spare, is compared byte for byte, in the order
// of each store, and no item may be held twice. Enumerations are compared as sets, since
// the walk order of a map is the map's own.
//
// Step decodes one operation and its records from a ByteSource, so that a seeded
// generator and a fuzzer's input drive exactly the same code. Identifiers come from
// small pools, so duplicates, absent keys, re-inserts, resets and clears are frequent.
// The first divergence stops the harness: every later call answers false, and Failure
// says what differed.

#ifndef SERVERLISTCENTER_TESTS_RELIABILITY_MODELHARNESS_H
#define SERVERLISTCENTER_TESTS_RELIABILITY_MODELHARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "center/ServerListCenter.h"
#include "library/Factory.h"
#include "reliability/ReferenceModel.h"
#include "support/CenterPeer.h"
#include "support/Printf.h"
#include "support/TraceRecorder.h"

namespace reliability {

// Where operations come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint8_t Byte() = 0;
  virtual bool Exhausted() const = 0;
  uint16_t Word();
  uint32_t Long();
};

// The bytes of a seeded generator: a seed always gives the same sequence.
class SeededBytes final : public ByteSource {
 public:
  explicit SeededBytes(uint64_t seed) : state_(seed) {}
  uint8_t Byte() override;
  bool Exhausted() const override { return false; }

 private:
  uint64_t state_;
  uint64_t buffer_ = 0;
  int left_ = 0;  // bytes of buffer_ not yet handed out
};

// The bytes of a buffer, then zeros; exhausted once every byte has been read.
class BufferBytes final : public ByteSource {
 public:
  BufferBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() override { return position_ < size_ ? data_[position_++] : 0; }
  bool Exhausted() const override { return position_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class ModelHarness {
 public:
  // The host objects that SetTraceSink can be given: null, two that grant the trace
  // interface, and one that implements an older version and refuses it.
  enum TraceHost { kNullHost = 0, kFirstSink = 1, kSecondSink = 2, kRefusingHost = 3 };

  explicit ModelHarness(model::Fault fault = model::Fault::kNone);
  ~ModelHarness();
  ModelHarness(const ModelHarness&) = delete;
  ModelHarness& operator=(const ModelHarness&) = delete;

  // Decodes one operation from source and runs it on both sides, with the checks above.
  bool Step(ByteSource& source);

  // Compares everything; see the file comment.
  bool CompareAll();

  bool Ok() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  const std::string& LastOperation() const { return operation_; }
  uint64_t Steps() const { return steps_; }

  // The host's operations and the center's internal ones, each run on both sides and
  // checked. Region operations name the region by the key it is registered under.
  bool SetTraceSink(TraceHost host);
  bool InsertGameType(const tagGameType* record);
  bool InsertGameKind(const tagGameKind* record);
  bool InsertGameServer(const tagGameServer* record);
  bool InsertGameStation(const tagGameStation* record);
  bool InsertUserBuyRoom(const tagUserBuyRoom* record);
  bool InsertRegion(const tagRegion* record);
  bool InsertRegionGameType(const tagRegionGameType* link);
  bool InsertRegionGameKind(const tagRegionGameKind* link);
  bool InsertRegionGameStation(const tagRegionGameStation* link);
  bool InsertRegionGameServer(const tagRegionGameServer* link);
  bool InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link);
  bool InsertLobbys(const tagLobbys* record);
  bool DeleteGameType(uint16_t typeId);
  bool DeleteGameKind(uint16_t kindId);
  bool DeleteGameServer(uint16_t kindId, uint16_t serverId);
  bool DeleteGameStation(uint16_t kindId, uint16_t stationId);
  bool SearchGameType(uint16_t typeId);
  bool SearchGameKind(uint16_t kindId);
  bool SearchGameServer(uint16_t kindId, uint16_t serverId);
  bool SearchGameStation(uint16_t kindId, uint16_t stationId);
  bool IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId);
  bool GetOverdueRoomCount();
  bool ResetServerList();
  bool ClearGameServers();
  bool UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount);
  bool RecountKindOnline(uint16_t kindId);
  bool AddServersOnlineToKinds();
  bool PlaceGameServer(const tagGameServer& record);
  bool PlaceServersInRegions();
  bool WriteVersions(uint32_t regionVersion, uint32_t lobbysVersion);
  bool RegionInsertGameType(uint16_t region, const tagGameType* record);
  bool RegionInsertGameKind(uint16_t region, const tagGameKind* record);
  bool RegionInsertGameServer(uint16_t region, const tagGameServer* record);
  bool RegionInsertGameStation(uint16_t region, const tagGameStation* record);
  bool RegionInsertUserBuyRoom(uint16_t region, const tagUserBuyRoom* record);
  bool ResetRegion(uint16_t region);
  bool SetRegionInfo(uint16_t region, const tagRegion& descriptor);
  bool ReadRegion(uint16_t region);  // descriptor, every list and count, compared
  bool WalkCenterLists();            // every enumeration of the center, compared

  // For tests that run an operation on the component alone (for instance with an
  // allocation made to fail) and then apply its documented outcome to the model: Begin
  // before the call, then the model's side, then Finish, which makes the checks.
  void Begin(const char* operation);
  bool Finish();
  bool Expect(bool condition, const std::string& what);

  CServerListCenter& Component() { return *center_; }
  IServerListCenter& Interface() { return *center_; }
  model::Center& Model() { return model_; }
  TraceRecorder& HostObject(TraceHost host) { return hosts_[host - 1]; }
  // The component's region registered under key, or null.
  slc::RegionInfo* ComponentRegion(uint16_t key) const {
    return CenterPeer::Regions(*center_).Find(key);
  }

  // The component's walk orders, which the model's bulk operations follow.
  model::ResetWalk ResetWalkOfComponent();
  std::vector<uint32_t> ServerWalkOfComponent();
  model::RegionWalk RegionWalkOfComponent(const CRegionInfo& region);

 private:
  // Names what a comparison looks at; formatted only when it fails.
  struct Where {
    const char* owner;  // "center", "region", ...
    long number;        // the region's key or index; -1 for none
    const char* list;   // "types", "kinds", ...; may be empty
    std::string Text() const;
  };
  bool Fail(const Where& where, const char* format, ...) SLC_PRINTF_LIKE(3, 4);

  // One insert of the center, or of the region under key, on both sides.
  template <class Record>
  bool RunInsert(const char* name, const Record* record,
                 bool (IServerListCenter::*component)(const Record*),
                 bool (model::Center::*model)(const Record*));
  template <class Record>
  bool RunRegionInsert(const char* name, uint16_t key, const Record* record,
                       bool (CRegionInfo::*component)(const Record*),
                       bool (model::Center::*model)(size_t, const Record*));

  template <class F>
  void ForList(size_t region, model::ListId list, F&& f);
  template <class Key, class Item, class RealItem>
  bool CheckPlayedBy(const Where& where, uint32_t key, model::List<Key, Item>& list, size_t id,
                     const RealItem* real, bool made);
  template <class Key, class Item, class Next>
  bool CompareWalk(const Where& where, const model::List<Key, Item>& list, uint32_t count,
                   Next next);
  template <class Key, class Item, class RealList>
  bool CompareStore(const Where& where, const model::List<Key, Item>& list, const RealList& real);
  template <class Key, class Item, class RealItem>
  bool CompareFound(const Where& where, const model::List<Key, Item>& list, Key key,
                    const RealItem* real);
  bool CheckWritten();
  bool CompareCounts();
  bool CompareKinds();
  bool CompareRegionServers();
  bool CompareTrace();
  bool CompareVersions();
  bool CompareRegionObject(const char* owner, long number, size_t id, const slc::RegionInfo& real);
  bool CompareRegions();
  bool CompareOwnership();
  const slc::RegionInfo* RegionPlaying(size_t id) const;
  uint16_t KeyOfRegionPlayedBy(const CRegionInfo* region);
  // The model's region for key, after checking that both sides agree it is registered.
  // kNoItem (with Ok() still true) when neither has it.
  size_t PairedRegion(uint16_t key, slc::RegionInfo*& real);

  CServerListCenter* center_;
  model::Center model_;
  TraceRecorder hosts_[3];
  const uint32_t* regionVersionAddress_;
  const uint32_t* lobbysVersionAddress_;
  std::unordered_set<const void*> known_;  // every item and region the center has shown
  std::vector<bool> seen_;                 // CompareWalk's marks, kept to save allocations
  std::string failure_;
  std::string operation_;
  uint32_t stampFloor_ = 0;  // the clock when the current operation began
  uint64_t steps_ = 0;
};

// A seeded run: its length, where it first diverged (0: it did not) and why, and the
// operations that led there.
struct RunResult {
  uint64_t seed = 0;
  uint64_t ran = 0;
  uint64_t failedAt = 0;
  std::string failure;
  std::vector<std::string> lastOperations;  // oldest first, up to RunOptions::keepLast
  model::Tally tally;                       // what the run reached
};

struct RunOptions {
  uint64_t fullEvery = 64;         // CompareAll after every this many operations ...
  uint64_t fullFrom = UINT64_MAX;  // ... after every one from this one on, and at the end
  model::Fault fault = model::Fault::kNone;
  size_t keepLast = 0;
};

// Runs `operations` operations decoded from the seeded generator.
RunResult RunSeeded(uint64_t seed, uint64_t operations, const RunOptions& options);

// Given a run that first diverged at failedAt, the shortest prefix of the same seed that
// diverges: the run is replayed with everything compared after every operation since the
// last full comparison that held, so the answer is the first operation after which any
// difference shows.
RunResult ShortestFailingPrefix(uint64_t seed, uint64_t failedAt, const RunOptions& options);

// Runs the operations that the bytes decode to, as the fuzz target does: everything
// compared after every 16 operations and after the last. failedAt is 0 when all held.
RunResult RunBytes(const uint8_t* data, size_t size);

// What a person needs to see and reproduce a divergence.
std::string DescribeDivergence(const RunResult& found, const RunResult& shortest);

}  // namespace reliability

#endif  // SERVERLISTCENTER_TESTS_RELIABILITY_MODELHARNESS_H
