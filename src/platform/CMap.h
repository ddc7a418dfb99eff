// CMap.h: the keyed hash map behind every list of the catalogue.
//
// Keys are unsigned integers (16 or 32 bits), values are pointers. A key's bucket is the
// key modulo the bucket count (MapBucketModulo.h). The owner sets the count once and it
// never changes, also not when the map is emptied: the map never rehashes.
//
// Each bucket has a chain of entries, which starts at the bucket's head. The heads come
// in one of two forms (MapRankedHeads.h, MapDirectHeads.h): while few buckets are in use,
// only an occupied bucket has a head, packed among the others and found by the rank of
// the bucket's bit in a bitmap; once the heads' room (see ReserveHeads) would reach half
// the bucket count, every bucket gets a head of its own, with a copy of its chain's first
// two entries and a tag of the keys after them, which answers most lookups from the head. A chain
// that would grow past kChainLimit entries becomes an open-addressed table of the
// bucket's own (MapOverflowTable.h), so that a lookup costs the same however many keys
// share a bucket; it stays a table until the map is destroyed. A table places keys by a
// fixed hash while that keeps its runs of slots short, and otherwise by a hash with a
// seed of the map's own, drawn at run time when the map is made, so that keys chosen
// from outside cannot make a table slow.
//
// The entries themselves lie in one dense array: a walk runs over it in order, and a
// removal fills its hole with the last entry, so a walk costs one step per entry however
// entries have come and gone.
//
// Layout, as a pseudo-struct of every field (for 32-bit keys and pointer values):
//
//   struct CMap {
//     BucketModulo buckets;          // the bucket count and its reciprocal
//     enum { none, ranked, direct } layout;  // none: no buckets made yet
//     RankedHeads ranked {           // while ranked
//       struct { uint32 low, high; } //   occupancy bitmap of buckets 64 g .. 64 g + 63
//         bitmaps[G = ceil(count / 64)];
//       uint32 before[G];            //   heads of all groups before g
//       uint32 heads[];              //   one head word per occupied bucket, in bucket order
//     };
//     struct { KEY key; uint32 first; KEY key2; uint32 tag; VALUE value, value2; }
//       direct[count];               // once direct: a head word, copies of its first two
//                                    //   entries and a tag bit (TagBit) of each later key;
//                                    //   for a table, a key of another bucket (in key and
//                                    //   key2), its slots (in value) and shape (in value2)
//     struct { KEY key; uint32 next; VALUE value; }
//       entries[];                   // dense, in walk order; next: the chain's next entry
//     OverflowTable tables[];        // tables[t]: {slots[2^k] of {uint32 key, index; VALUE
//                                    //   value}, count, bucket, shape}, at most half full
//     TableHash tableHash;           // {uint64 flip, multiplier}: the tables' seed
//   };
//
//   A head word (a head, a chain link `next`, a table slot's index) is one of:
//     0 .. 0x7FFFFFFE     kNone > i: the index of an entry in entries
//     0x7FFFFFFF          kNone: no entry (an empty chain, a chain's end, an empty slot)
//     0x80000000 | t      kTableFlag | t, heads only: the bucket's keys are in tables[t]
//
// Costs, for n entries and a chain or a table's probe run of length r (r <= kChainLimit
// for a chain; in a table at most OverflowTable::kLongestFixedRun while it is fixed, and
// O(1) expected once seeded):
//   Find, Reserve (when nothing grows), RemoveKey: O(r).
//   SetReserved: O(1), plus, in a ranked map, the first head of a bucket moves every later
//     head up one place and counts one more in every later group: O(heads + buckets / 64).
//   Reserve when something grows: the entries and the heads by a quarter, O(n); the heads
//     turned direct, O(buckets); a chain turned table, a table doubled or seeded,
//     O(its slots);
//     the heads compacted when their room runs out, O(heads + buckets / 64).
//   RemoveAll: O(heads, or buckets once direct, + the slots of the tables that hold keys).
//   GetNextAssoc, GetCount: O(1). CheckInvariants: see there.
//
// Memory: the entries and the ranked heads grow by a quarter, the tables double, when
// full, and nothing shrinks, so a map that has held n entries can hold n again without
// allocating. Everything that can allocate happens in Reserve, before anything changes.
//
// Its rules are written down once, in CheckInvariants; builds that check invariants
// (SLC_CHECK_INVARIANTS) check them after every change.
//
// A walk: GetStartPosition gives the position of the first entry (null when the map is
// empty); each GetNextAssoc yields the entry at the position and moves the position to
// the next entry, or to null after the last. A position is valid only while the map is
// unchanged; after an insert or removal, start a new walk.

#ifndef SERVERLISTCENTER_PLATFORM_CMAP_H
#define SERVERLISTCENTER_PLATFORM_CMAP_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/Invariant.h"
#include "platform/MapBucketModulo.h"
#include "platform/MapDirectHeads.h"
#include "platform/MapOverflowTable.h"
#include "platform/MapRankedHeads.h"
#include "platform/Platform.h"
#include "platform/Processor.h"

// A walk position: opaque and pointer-sized, the same type as the host's EnumPosition,
// so that a list hands its host's cursor straight to its map.
typedef void* MapPosition;

template <class KEY, class VALUE>
class CMap : public CObject {
  static_assert(std::is_unsigned<KEY>::value && sizeof(KEY) <= 4,
                "CMap keys are unsigned integers of at most 32 bits");
  static_assert(std::is_pointer<VALUE>::value, "CMap values are pointers");

 public:
  // The bucket count a map has until InitHashTable sets another.
  static constexpr uint32_t kDefaultHashTableSize = 17;
  // A bucket's chain longer than this becomes a table of its own.
  static constexpr uint32_t kChainLimit = 8;

  CMap() = default;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;
  ~CMap() override = default;

  // Sets the bucket count; with allocateNow the buckets are created at once, otherwise
  // on the first insertion. REQUIRES: no buckets made yet (the map has never held an
  // entry, and no earlier call made them).
  void InitHashTable(uint32_t bucketCount, bool allocateNow = true) {
    if (layout_ != Layout::kNoBuckets || bucketCount == 0) {
      throw CInvalidArgException("CMap::InitHashTable on a map in use");
    }
    buckets_ = slc::BucketModulo(bucketCount);
    if (allocateNow) MakeBuckets();
  }

  uint32_t GetHashTableSize() const { return buckets_.Count(); }
  uint32_t GetCount() const { return static_cast<uint32_t>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }

  // The value listed under key, or null when the key is absent.
  VALUE Find(KEY key) const {
    const uint32_t bucket = buckets_.Of(key);
    const uint32_t* head;
    // The big lists, whose lookups are the busiest, have direct heads.
    if (SLC_LIKELY(layout_ == Layout::kDirect)) {
      // The head answers for its first two entries, and for every key whose bit its tag
      // lacks: every key of an empty bucket or of a chain of one or two, whose tag is 0,
      // and most keys that a chain of a few lacks; never for a table, whose tag is ~0 and
      // whose copies hold a key of another bucket. Whether the key is either copy's is one
      // product (each difference is below 2^32, so it is 0 only when one of them is), and
      // which one is taken by masks: compilers keep both free of branches, where a || or
      // a ?: becomes one, so that which of the two a key is need not be guessed.
      const DirectHead& direct = direct_[bucket];
      const uint64_t offFirst = static_cast<uint32_t>(direct.key ^ key);
      const uint64_t offSecond = static_cast<uint32_t>(direct.key2 ^ key);
      if (SLC_LIKELY(offFirst * offSecond == 0)) {
        // Both are the key's only in an empty bucket, whose values are null, or in a
        // one-entry chain, whose value2 is.
        const uintptr_t isFirst = uintptr_t(0) - (offFirst == 0);
        const uintptr_t isSecond = uintptr_t(0) - (offSecond == 0);
        return ValueOf((NumberOf(direct.value) & isFirst) | (NumberOf(direct.value2) & isSecond));
      }
      if (SLC_LIKELY((direct.tag & TagBit(key)) == 0)) return nullptr;
      if (direct.first < kNone) {
        // A tagged key lies past the second entry.
        const uint32_t second = entries_[direct.first].next;
        for (uint32_t index = entries_[second].next; index != kNone; index = entries_[index].next) {
          if (entries_[index].key == key) return entries_[index].value;
        }
        return nullptr;
      }
      // A table, whose slots the head names and whose slots hold the values.
      const uint32_t slot =
          slc::OverflowTable::FindIn(direct.slots, uint32_t(direct.shape), key, tableHash_);
      return ValueOf(direct.slots[slot].value);
    } else {
      head = ranked_.Find(bucket);
      if (head == nullptr) return nullptr;
    }
    const uint32_t index = IndexUnder(*head, key);
    return index == kNone ? nullptr : entries_[index].value;
  }

  // Makes sure that SetReserved(key, ...) cannot fail: everything that inserting key
  // needs is allocated. False, with nothing done, when key is listed already. Throws
  // std::bad_alloc, leaving the map's entries as they were, when memory is short.
  // When the dense array must grow, it grows to at least room() entries: a caller that
  // knows how many entries are coming makes it grow once instead of step by step. room
  // is called only then.
  template <class Room>
  bool Reserve(KEY key, Room&& room) {
    const uint32_t bucket = buckets_.Of(key);
    uint32_t length = 0;  // of the key's chain, when its bucket has one
    if (const uint32_t* head = HeadOf(bucket)) {
      if ((*head & kTableFlag) != 0) {
        const slc::OverflowTable& table = tables_[*head & ~kTableFlag];
        if (table.IndexAt(SlotIn(bucket, table, key)) != kNone) return false;
      } else {
        for (uint32_t index = *head; index != kNone; index = entries_[index].next, ++length) {
          if (entries_[index].key == key) return false;
        }
      }
    }
    if (layout_ == Layout::kNoBuckets) MakeBuckets();
    if (entries_.size() == entries_.capacity()) {
      if (entries_.size() >= kNone) throw std::bad_alloc();
      const uint32_t grown = Grown(entries_.capacity(), 4);
      const uint32_t wanted = room();
      entries_.reserve(wanted > grown && wanted < kNone ? wanted : grown);
    }
    ReserveHeads();
    uint32_t* head = HeadOf(bucket);  // again: making room may have moved the heads
    if (head == nullptr) {
      if (ranked_.Size() == ranked_.Capacity()) ranked_.Compact(kNone);
    } else if ((*head & kTableFlag) == 0 && length >= kChainLimit) {
      MakeTable(bucket, *head, length);
      if (layout_ == Layout::kDirect) MirrorHead(bucket);
    }
    if (head != nullptr && (*head & kTableFlag) != 0) {
      slc::OverflowTable& table = tables_[*head & ~kTableFlag];
      if (!table.HasRoomForOne()) table.Grow(tableHash_);
      if (!table.KeepsRunsShort(key, tableHash_)) table.Reseed(tableHash_);
      if (layout_ == Layout::kDirect) MirrorHead(bucket);  // its slots may have moved
    }
    CheckAfterChange(bucket);
    return true;
  }

  bool Reserve(KEY key) {
    return Reserve(key, [] { return uint32_t(0); });
  }

  // Starts fetching what a lookup of key and the next SetAt will touch: the key's bucket
  // group or head, and the next free entry. Changes nothing.
  void Prefetch(KEY key) const {
    if (SLC_LIKELY(layout_ == Layout::kDirect)) {
      direct_.Prefetch(buckets_.Of(key));
    } else if (layout_ == Layout::kRanked) {
      ranked_.Prefetch(buckets_.Of(key));
    }
    if (entries_.size() < entries_.capacity()) {
      slc::PrefetchMemory(entries_.data() + entries_.size());
    }
  }

  // Lists value under key. REQUIRES: key is absent. Throws std::bad_alloc, leaving the
  // map unchanged, when memory is short.
  void SetAt(KEY key, VALUE value) {
    Reserve(key);
    SetReserved(key, value);
  }

  // Lists value under key; cannot fail. REQUIRES: key is absent, and Reserve(key) was
  // called with no change to the map since.
  void SetReserved(KEY key, VALUE value) {
    SLC_INVARIANT(Find(key) == nullptr, "CMap::SetAt on a key that is listed already");
    const uint32_t bucket = buckets_.Of(key);
    uint32_t* head = HeadOf(bucket);
    if (head == nullptr) head = ranked_.Add(bucket, kNone);
    const uint32_t index = static_cast<uint32_t>(entries_.size());
    if ((*head & kTableFlag) != 0) {
      entries_.emplace_back(key, kNone, value);
      tables_[*head & ~kTableFlag].Add(key, index, tableHash_, NumberOf(value));
    } else {
      const uint32_t next = *head;
      entries_.emplace_back(key, next, value);
      *head = index;
      if (layout_ == Layout::kDirect) {
        // The new entry goes first and the old first one second: the old second one, if
        // any, joins the tagged rest.
        const DirectHead& before = direct_[bucket];
        if (next == kNone) {
          direct_.Mirror(bucket, key, value, KEY(), VALUE(), 0);
        } else {
          const uint32_t tag = entries_[next].next == kNone ? 0 : before.tag | TagBit(before.key2);
          direct_.Mirror(bucket, key, value, before.key, before.value, tag);
        }
      }
    }
    CheckAfterChange(bucket);
  }

  // Removes the entry listed under key and gives its value; false, with value left as it
  // is, when there is none.
  bool RemoveKey(KEY key, VALUE& value) {
    const uint32_t bucket = buckets_.Of(key);
    uint32_t* head = HeadOf(bucket);
    if (head == nullptr) return false;
    uint32_t index;
    if ((*head & kTableFlag) != 0) {
      slc::OverflowTable& table = tables_[*head & ~kTableFlag];
      const uint32_t slot = SlotIn(bucket, table, key);
      index = table.IndexAt(slot);
      if (index == kNone) return false;
      value = ValueOf(table.ValueAt(slot));  // not from the entry, which is further away
      table.Erase(slot, tableHash_);
    } else {
      uint32_t* link = head;
      while (*link != kNone && entries_[*link].key != key) link = &entries_[*link].next;
      if (*link == kNone) return false;
      index = *link;
      *link = entries_[index].next;
      value = entries_[index].value;
    }
    if (layout_ == Layout::kDirect) MirrorHead(bucket);
    // The last entry fills the hole, so that the dense array stays dense.
    const uint32_t last = static_cast<uint32_t>(entries_.size() - 1);
    if (index != last) {
      const KEY moved = entries_[last].key;
      Relink(moved, last, index);
      entries_[index] = entries_[last];
    }
    entries_.pop_back();
    CheckAfterChange(bucket);
    return true;
  }

  // Removes every entry. The values are left alone; the buckets, their heads, their
  // tables and the dense array's room are kept, so that refilling allocates nothing.
  // Costs what the map has held, not what its buckets could hold.
  void RemoveAll() {
    if (entries_.empty()) return;
    auto empty = [this](uint32_t& head) {
      if ((head & kTableFlag) == 0) {
        head = kNone;
      } else {
        tables_[head & ~kTableFlag].Clear();
      }
    };
    // The heads stay, empty: a reload mostly fills the same buckets again.
    if (layout_ == Layout::kDirect) {
      direct_.ForEach([&](uint32_t bucket, DirectHead& head) {
        empty(head.first);
        if (head.first == kNone) direct_.MirrorEmpty(bucket);
      });
    } else {
      ranked_.ForEachHead(empty);
    }
    entries_.clear();
    CheckAfterChange(0);
  }

  // The start of a walk: the first entry, or null for an empty map.
  MapPosition GetStartPosition() const { return entries_.empty() ? nullptr : PositionOf(0); }

  // Yields the entry at position and moves position on (null after the last entry).
  // REQUIRES: position came from this map's walk and the map has not changed since.
  void GetNextAssoc(MapPosition& position, KEY& key, VALUE& value) const {
    // One test for both faults: a null position is index -1, and a map without buckets
    // has no entries.
    const uintptr_t index = reinterpret_cast<uintptr_t>(position) - 1;
    if (index >= entries_.size()) {
      slc::ThrowInvalidArg(position == nullptr ? "CMap::GetNextAssoc without a position"
                                               : "CMap::GetNextAssoc past the last entry");
    }
    key = entries_[index].key;
    value = entries_[index].value;
    position = index + 1 < entries_.size() ? PositionOf(index + 1) : nullptr;
  }

  // Calls visit(key, value) for every entry, in walk order. visit must not change the map.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Entry& entry : entries_) visit(entry.key, entry.value);
  }

  // For tests and diagnostics: how many buckets have outgrown a chain.
  uint32_t GetTableCount() const { return static_cast<uint32_t>(tables_.size()); }

  // The first of the map's rules that does not hold, as a sentence, or null when all
  // hold. Besides the rules of its heads and tables: every head word names an entry,
  // nothing, or a table of its own bucket, and every table belongs to exactly one head;
  // every entry is reached from exactly its own bucket's head, and is found there under its
  // key, and a table's slot holds its entry's value; a chain holds at most kChainLimit
  // entries; a direct head mirrors its chain's first two entries (an empty bucket's and a
  // missing second entry's values are null) and the tag of the entries after them, or
  // holds a key of another bucket, its table's slots and shape; the ranked heads have room beyond
  // every head that can be in use. Costs O(buckets / 64 + heads + entries + the tables' slots);
  // allocates nothing.
  const char* CheckInvariants() const {
    const char* broken = nullptr;
    size_t reached = 0;     // entries reached from the heads
    size_t tableHeads = 0;  // heads that name a table
    auto checkBucket = [&](uint32_t bucket, uint32_t head) {
      if (broken == nullptr) broken = CheckHead(bucket, head, reached, tableHeads);
    };
    switch (layout_) {
      case Layout::kNoBuckets:
        if (!entries_.empty() || !tables_.empty() || ranked_.IsCreated() || direct_.IsCreated()) {
          return "CMap: entries, heads or tables without buckets";
        }
        return nullptr;
      case Layout::kRanked: {
        if (direct_.IsCreated()) return "CMap: ranked heads beside direct ones";
        if (const char* heads = ranked_.CheckInvariants()) return heads;
        const size_t room = entries_.capacity() + entries_.capacity() / 4 + tables_.size();
        if (ranked_.Capacity() < room) {
          return "CMap: the heads lack room for a head of every entry and table";
        }
        ranked_.ForEachBucket(checkBucket);
        break;
      }
      case Layout::kDirect:
        if (ranked_.IsCreated()) return "CMap: ranked heads beside direct ones";
        if (direct_.BucketCount() != buckets_.Count()) {
          return "CMap: the direct heads are not one per bucket";
        }
        direct_.ForEach(
            [&](uint32_t bucket, const DirectHead& head) { checkBucket(bucket, head.first); });
        break;
    }
    if (broken != nullptr) return broken;
    if (tableHeads != tables_.size()) return "CMap: a table belongs to no bucket, or to two";
    if (reached != entries_.size())
      return "CMap: the heads reach more or fewer entries than listed";
    for (uint32_t index = 0; index < entries_.size(); ++index) {
      const uint32_t* head = HeadOf(buckets_.Of(entries_[index].key));
      if (head == nullptr || IndexUnder(*head, entries_[index].key) != index) {
        return "CMap: an entry is not found under its key";
      }
    }
    // Last, since a copy is right only of chains that are.
    if (layout_ == Layout::kDirect) {
      direct_.ForEach([&](uint32_t bucket, const DirectHead& head) {
        if (broken == nullptr && !MirrorsHead(bucket, head)) {
          broken = "CMap: a direct head does not mirror its chain's first two entries";
        }
      });
    }
    return broken;
  }

 private:
  friend class slc::MapTestPeer;

  static constexpr uint32_t kNone = slc::OverflowTable::kNoIndex;
  static constexpr uint32_t kTableFlag = 0x80000000;
  static_assert((kNone & kTableFlag) == 0, "an entry index never looks like a table");

  // Which heads the map has: none before its buckets are made, then ranked, and direct
  // once they would fill half the buckets; never back.
  enum class Layout : uint8_t { kNoBuckets, kRanked, kDirect };

  struct Entry {
    // Made in place (emplace_back), not copied in from a temporary whose parts a 16-byte
    // copy would have to wait for.
    Entry(KEY k, uint32_t n, VALUE v) : key(k), next(n), value(v) {}
    KEY key;
    uint32_t next;  // the next entry of the bucket's chain (kNone at the end); unused in a table
    VALUE value;
  };
  using DirectHead = typename slc::DirectHeads<KEY, VALUE>::Head;

  // A value as a table's slot holds it, and back.
  static uintptr_t NumberOf(VALUE value) { return reinterpret_cast<uintptr_t>(value); }
  static VALUE ValueOf(uintptr_t number) { return reinterpret_cast<VALUE>(number); }

  static MapPosition PositionOf(uintptr_t index) {
    return reinterpret_cast<MapPosition>(index + 1);
  }

  // A quarter more: small lists (a region's, mostly) waste little, and growth stays
  // geometric, so that long lists copy each entry a few times in all.
  static uint32_t Grown(size_t capacity, uint32_t least) {
    const size_t grown = capacity + capacity / 4;
    return static_cast<uint32_t>(grown < least ? least : grown > kNone ? kNone : grown);
  }

  // The head of bucket, or null while the bucket has none.
  const uint32_t* HeadOf(uint32_t bucket) const {
    return layout_ == Layout::kDirect ? &direct_[bucket].first : ranked_.Find(bucket);
  }
  uint32_t* HeadOf(uint32_t bucket) {
    return layout_ == Layout::kDirect ? &direct_[bucket].first : ranked_.Find(bucket);
  }

  // The slot of key in table, bucket's table: found through the direct head's copy of
  // where the table's slots are, when there is one, so that probing need not wait for the
  // table itself to be read.
  uint32_t SlotIn(uint32_t bucket, const slc::OverflowTable& table, KEY key) const {
    if (layout_ == Layout::kDirect) {
      const DirectHead& head = direct_[bucket];
      return slc::OverflowTable::FindIn(head.slots, uint32_t(head.shape), key, tableHash_);
    }
    return table.Find(key, tableHash_);
  }

  // The index of key's entry under the head word head, or kNone.
  uint32_t IndexUnder(uint32_t head, KEY key) const {
    if ((head & kTableFlag) != 0) {
      const slc::OverflowTable& table = tables_[head & ~kTableFlag];
      return table.IndexAt(table.Find(key, tableHash_));
    }
    for (uint32_t index = head; index != kNone; index = entries_[index].next) {
      if (entries_[index].key == key) return index;
    }
    return kNone;
  }

  void MakeBuckets() {
    ranked_.Create(buckets_.Count());
    layout_ = Layout::kRanked;
  }

  // Keeps room for more heads than can be in use: a head in use has an entry or a table,
  // so with room for a quarter more than the entries' room and the tables, compacting
  // always frees room, and keys coming and going never allocate heads. A map whose heads'
  // room would reach half its bucket count gives every bucket a head instead: a few bytes
  // more a bucket, for lookups that skip the rank and mostly end at the head.
  void ReserveHeads() {
    if (layout_ == Layout::kDirect) return;
    const size_t entries = entries_.capacity();
    const size_t wanted = entries + entries / 4 + tables_.size() + 1;
    // A map of one bucket has no key of another bucket for a table's head: it stays ranked.
    if (wanted >= buckets_.Count() / 2 && buckets_.Count() >= 2) {
      MakeHeadsDirect();
    } else if (ranked_.Capacity() < wanted) {
      ranked_.Reserve(wanted);
    }
  }

  void MakeHeadsDirect() {
    direct_.Create(buckets_.Count(), kNone);
    ranked_.ForEachBucket([this](uint32_t bucket, uint32_t head) { direct_[bucket].first = head; });
    ranked_.Release();
    layout_ = Layout::kDirect;
    for (uint32_t bucket = 0; bucket < buckets_.Count(); ++bucket) MirrorHead(bucket);
  }

  // The bit of key in a direct head's tag: one of 32, by the top bits of a multiplicative
  // hash, so that the keys of one bucket (which share their remainder) spread over them.
  static uint32_t TagBit(KEY key) {
    return uint32_t(1) << ((static_cast<uint32_t>(key) * 0x9E3779B1u) >> 27);
  }

  // The tag of the chain that goes on at entry index: the bits of its keys.
  uint32_t TagFrom(uint32_t index) const {
    uint32_t tag = 0;
    for (; index != kNone; index = entries_[index].next) tag |= TagBit(entries_[index].key);
    return tag;
  }

  // A key that belongs to another bucket than bucket: what a direct head of a table holds
  // in its keys' place. REQUIRES: at least two buckets.
  static KEY ForeignKey(uint32_t bucket) { return bucket == 0 ? KEY(1) : KEY(0); }

  // The tag of a direct head whose bucket is a table: every bit, so that the head answers
  // no lookup and sends each on to the table. (An empty bucket's tag is 0.)
  static constexpr uint32_t kTableTag = ~uint32_t(0);

  // After bucket's chain has changed, or its table has been made or moved: the direct
  // head's copies of its first two entries and the tag of the rest, or where its table is.
  // REQUIRES: direct heads.
  void MirrorHead(uint32_t bucket) {
    DirectHead& head = direct_[bucket];
    if (head.first < kNone) {
      const Entry& entry = entries_[head.first];
      if (entry.next == kNone) {
        direct_.Mirror(bucket, entry.key, entry.value, KEY(), VALUE(), 0);
      } else {
        const Entry& second = entries_[entry.next];
        direct_.Mirror(bucket, entry.key, entry.value, second.key, second.value,
                       TagFrom(second.next));
      }
    } else if ((head.first & kTableFlag) != 0) {
      direct_.MirrorTable(bucket, tables_[head.first & ~kTableFlag], kTableTag, ForeignKey(bucket));
    } else {
      direct_.MirrorEmpty(bucket);
    }
  }

  bool MirrorsHead(uint32_t bucket, const DirectHead& head) const {
    if ((head.first & kTableFlag) != 0) {
      const slc::OverflowTable& table = tables_[head.first & ~kTableFlag];
      return head.tag == kTableTag && head.shape == table.Shape() && head.slots == table.Slots() &&
             head.key == ForeignKey(bucket) && head.key2 == ForeignKey(bucket);
    }
    if (head.first >= kNone) {
      return head.tag == 0 && head.value == VALUE() && head.value2 == VALUE();
    }
    const Entry& entry = entries_[head.first];
    if (head.key != entry.key || head.value != entry.value) return false;
    if (entry.next == kNone) return head.value2 == VALUE() && head.tag == 0;
    const Entry& second = entries_[entry.next];
    return head.key2 == second.key && head.value2 == second.value &&
           head.tag == TagFrom(second.next);
  }

  // Makes the link that names entry `from`, listed under key, name entry `to` instead:
  // its head, the chain link before it, or its table slot.
  void Relink(KEY key, uint32_t from, uint32_t to) {
    uint32_t* link = HeadOf(buckets_.Of(key));
    if ((*link & kTableFlag) != 0) {
      slc::OverflowTable& table = tables_[*link & ~kTableFlag];
      table.SetIndexAt(table.Find(key, tableHash_), to);
      return;
    }
    while (*link != from) link = &entries_[*link].next;
    *link = to;
  }

  // Turns bucket's chain, which starts at head and holds length entries, into a table
  // with room for twice as many.
  void MakeTable(uint32_t bucket, uint32_t& head, uint32_t length) {
    if (tables_.size() == tables_.capacity()) tables_.reserve(Grown(tables_.capacity(), 4));
    uint32_t slots = 16;
    while (slots < 4 * length) slots *= 2;
    slc::OverflowTable table(bucket, slots);
    for (uint32_t index = head; index != kNone; index = entries_[index].next) {
      table.Add(entries_[index].key, index, tableHash_, NumberOf(entries_[index].value));
    }
    tables_.push_back(std::move(table));
    head = kTableFlag | static_cast<uint32_t>(tables_.size() - 1);
  }

  // The rules of one bucket with the head word head: a table of its own, or a chain of
  // at most kChainLimit entries, all of this bucket. Adds the entries it reaches to
  // reached and a table to tableHeads.
  const char* CheckHead(uint32_t bucket, uint32_t head, size_t& reached, size_t& tableHeads) const {
    if ((head & kTableFlag) != 0) {
      const uint32_t t = head & ~kTableFlag;
      if (t >= tables_.size() || tables_[t].Bucket() != bucket) {
        return "CMap: a head names a table of another bucket";
      }
      ++tableHeads;
      const slc::OverflowTable& table = tables_[t];
      if (const char* broken = table.CheckInvariants(tableHash_)) return broken;
      const char* broken = nullptr;
      table.ForEach([&](uint32_t key, uint32_t index, uintptr_t value) {
        if (broken != nullptr) return;
        if (index >= entries_.size() || entries_[index].key != key) {
          broken = "CMap: a table's slot names another entry";
        } else if (value != NumberOf(entries_[index].value)) {
          broken = "CMap: a table's slot holds another value than its entry";
        } else if (buckets_.Of(key) != bucket) {
          broken = "CMap: an entry is reached from another bucket's head";
        }
      });
      reached += table.Count();
      return broken;
    }
    uint32_t length = 0;
    for (uint32_t index = head; index != kNone; index = entries_[index].next) {
      if (index >= entries_.size()) return "CMap: a chain names an entry past the last";
      if (++length > kChainLimit) return "CMap: a chain is longer than kChainLimit";
      if (buckets_.Of(entries_[index].key) != bucket) {
        return "CMap: an entry is reached from another bucket's head";
      }
    }
    reached += length;
    return nullptr;
  }

  // Builds that check invariants check them after every change: the changed bucket's
  // chain or table size at once, and the whole map once the changes since its last whole
  // check reach a sixteenth of what that check costs, so that every change pays a
  // constant share and a map of any size is checked through and through.
  void CheckAfterChange([[maybe_unused]] uint32_t bucket) {
#if defined(SLC_CHECK_INVARIANTS)
    if (const uint32_t* head = HeadOf(bucket)) {
      if ((*head & kTableFlag) != 0) {
        SLC_INVARIANT(
            tables_[*head & ~kTableFlag].Count() * 2 <= tables_[*head & ~kTableFlag].SlotCount(),
            "CMap: a table is more than half full");
      } else {
        size_t reached = 0, tableHeads = 0;
        SLC_RULES_HOLD(CheckHead(bucket, *head, reached, tableHeads));
      }
    }
    if (changesBeforeWholeCheck_ > 0) {
      --changesBeforeWholeCheck_;
      return;
    }
    SLC_RULES_HOLD(CheckInvariants());
    size_t cost =
        (buckets_.Count() + 63) / 64 + ranked_.Size() + direct_.BucketCount() + entries_.size();
    for (const slc::OverflowTable& table : tables_) cost += table.SlotCount();
    changesBeforeWholeCheck_ = cost / 16;
#endif
  }

  slc::BucketModulo buckets_{kDefaultHashTableSize};  // fixed once set
  Layout layout_ = Layout::kNoBuckets;                // which of the heads below are in use
  slc::RankedHeads ranked_;                           // while ranked
  slc::DirectHeads<KEY, VALUE> direct_;               // once direct
  std::vector<Entry> entries_;                        // the listed entries, dense, in walk order
  std::vector<slc::OverflowTable> tables_;            // the buckets that outgrew a chain
  slc::TableHash tableHash_;                          // where tables_ place keys: seeded
#if defined(SLC_CHECK_INVARIANTS)
  size_t changesBeforeWholeCheck_ = 0;  // changes until the next check of the whole map
#endif
};

#endif  // SERVERLISTCENTER_PLATFORM_CMAP_H
