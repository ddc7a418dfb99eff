// CMap.h: the keyed hash map behind every list of the catalogue.
//
// Keys are unsigned integers (16 or 32 bits); a key's bucket is the key modulo the bucket
// count (computed with a reciprocal rather than a division). The owner sets the count
// once and it never changes, also not when the map is emptied: the map never rehashes.
//
// Most buckets of most maps stay empty (a region's lists are sized for the whole
// catalogue), so an empty bucket costs a bit and a half: the buckets come in groups of 64, each
// with an occupancy bitmap and the number of occupied buckets before the group. Only an
// occupied bucket has a head, in one array of heads packed in bucket order; the rank of
// a bucket's bit within its group's bitmap finds it. A bucket that empties keeps its head
// until the heads' room runs out, when one pass drops every empty head, so that servers
// coming and going do not move the heads about. A map whose heads would fill half its
// buckets gives every bucket a head instead (24 bytes a bucket, holding a copy of the
// chain's first entry), so that its lookups skip the rank and most end at the head.
//
// Collisions: a head starts a chain of entries. A chain that grows past kChainLimit
// entries turns into a small open-addressed table of its own (linear probing over a
// second hash of the key), which doubles as the bucket grows, so that a lookup costs
// the same however many keys share a bucket. It stays a table until the map is destroyed.
//
// The entries themselves lie in one dense array, indexed by 32-bit numbers: a walk runs
// over it in order, and a removal fills its hole with the last entry. So a walk costs one
// step per entry however entries have come and gone.
//
// Memory: the dense array and the heads grow by a quarter, the bucket tables double, when
// full and never shrink, so a map that has held n entries can hold n again without
// allocating. Everything that can allocate happens in Reserve, before anything changes.
//
// A walk: GetStartPosition gives the position of the first entry (null when the map is
// empty); each GetNextAssoc yields the entry at the position and moves the position to
// the next entry, or to null after the last. A position is valid only while the map is
// unchanged; after an insert or removal, start a new walk.

#ifndef SERVERLISTCENTER_PLATFORM_CMAP_H
#define SERVERLISTCENTER_PLATFORM_CMAP_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/Invariant.h"
#include "platform/Platform.h"

// A walk position: opaque and pointer-sized, the same type as the host's EnumPosition,
// so that a list hands its host's cursor straight to its map.
typedef void* MapPosition;

// Asks the processor to start fetching the cache line at address; changes nothing.
inline void PrefetchMemory(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The number of bits set in bits.
inline uint32_t CountBits(uint64_t bits) {
#if defined(__GNUC__) && (defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__)))
  return static_cast<uint32_t>(__builtin_popcountll(bits));
#else
  // Without the processor's instruction: add bits pairwise, then nibbles, then bytes.
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((bits * 0x0101010101010101u) >> 56);
#endif
}

template <class KEY, class VALUE>
class CMap : public CObject {
  static_assert(std::is_unsigned<KEY>::value && sizeof(KEY) <= 4,
                "CMap keys are unsigned integers of at most 32 bits");

 public:
  // The bucket count a map has until InitHashTable sets another.
  static constexpr uint32_t kDefaultHashTableSize = 17;
  // A bucket's chain longer than this becomes a table of its own.
  static constexpr uint32_t kChainLimit = 8;

  CMap() = default;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  ~CMap() override {
    for (Table& table : tables_) delete[] table.slots;
  }

  // Sets the bucket count; with allocateNow the buckets are created at once, otherwise
  // on the first insertion. REQUIRES: the map has never held an entry.
  void InitHashTable(uint32_t bucketCount, bool allocateNow = true) {
    if (count_ != 0 || groups_ != nullptr || bucketCount == 0) {
      throw CInvalidArgException("CMap::InitHashTable on a map in use");
    }
    bucketCount_ = bucketCount;
    bucketReciprocal_ = ReciprocalOf(bucketCount);
    if (allocateNow) AllocateGroups();
  }

  uint32_t GetHashTableSize() const { return bucketCount_; }
  uint32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // The value listed under key, or null when the key is absent. (VALUE is a pointer.)
  VALUE Find(KEY key) const {
    const uint32_t bucket = BucketOf(key);
    const uint32_t* head;
    if (direct_) {
      // The first entry of the bucket answers from its head alone.
      const DirectHead& direct = directHeads_[bucket];
      if (direct.first < kNone) {
        if (direct.key == key) return direct.value;
        if (direct.alone) return nullptr;
      }
      head = &direct.first;
    } else {
      head = HeadOf(bucket);
      if (head == nullptr) return nullptr;
    }
    if ((*head & kTableFlag) != 0) {
      const Table& table = tables_[*head & ~kTableFlag];
      const Slot* slot = table.slots + TableFind(table, key);
      return slot->index == kNone ? nullptr : entries_[slot->index].value;
    }
    for (uint32_t index = *head; index != kNone; index = entries_[index].next) {
      if (entries_[index].key == key) return entries_[index].value;
    }
    return nullptr;
  }

  // Makes sure that SetReserved(key, ...) cannot fail: everything that inserting key
  // needs is allocated. False, with nothing done, when key is listed already. Throws
  // std::bad_alloc, leaving the map's entries as they were, when memory is short.
  // When the dense array must grow, it grows to at least room() entries: a caller that
  // knows how many entries are coming makes it grow once instead of step by step. room
  // is called only then.
  template <class Room>
  bool Reserve(KEY key, Room&& room) {
    const uint32_t bucket = BucketOf(key);
    uint32_t length = 0;  // of the key's chain, when its bucket has one
    if (const uint32_t* head = HeadOf(bucket)) {
      if ((*head & kTableFlag) != 0) {
        const Table& table = tables_[*head & ~kTableFlag];
        if (table.slots[TableFind(table, key)].index != kNone) return false;
      } else {
        for (uint32_t index = *head; index != kNone; index = entries_[index].next, ++length) {
          if (entries_[index].key == key) return false;
        }
      }
    }
    if (groups_ == nullptr) AllocateGroups();
    if (entries_.size() == entries_.capacity()) {
      if (entries_.size() >= kNone) throw std::bad_alloc();
      const uint32_t grown = Grown(entries_.capacity(), 4);
      const uint32_t wanted = room();
      entries_.reserve(wanted > grown && wanted < kNone ? wanted : grown);
    }
    ReserveHeads();
    uint32_t* head = HeadOf(bucket);  // again: making room may have moved the heads
    if (head == nullptr) {
      if (heads_.size() == heads_.capacity()) CompactHeads();
    } else if ((*head & kTableFlag) != 0) {
      Table& table = tables_[*head & ~kTableFlag];
      if (2 * (table.count + 1) > table.mask + 1) Rebuild(table, 2 * (table.mask + 1));
    } else if (length >= kChainLimit) {
      MakeTable(*head, length);
    }
    return true;
  }

  bool Reserve(KEY key) {
    return Reserve(key, [] { return uint32_t(0); });
  }

  // Starts fetching what a lookup of key and the next SetAt will touch: the key's bucket
  // group and the next free entry. Changes nothing.
  void Prefetch(KEY key) const {
    if (direct_) {
      PrefetchMemory(&directHeads_[BucketOf(key)]);
    } else if (groups_ != nullptr) {
      PrefetchMemory(&groups_[BucketOf(key) / kGroupSize]);
    }
    if (entries_.size() < entries_.capacity()) PrefetchMemory(entries_.data() + entries_.size());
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
    const uint32_t bucket = BucketOf(key);
    uint32_t* head = HeadOf(bucket);
    if (head == nullptr) head = AddHead(bucket);
    const uint32_t index = count_;
    entries_.push_back(Entry{key, kNone, value});
    if ((*head & kTableFlag) != 0) {
      TableAdd(tables_[*head & ~kTableFlag], key, index);
    } else {
      entries_[index].next = *head;
      *head = index;
      if (direct_) CopyFirstIntoHead(bucket);
    }
    ++count_;
  }

  // Removes the entry listed under key and gives its value; false, with value left as it
  // is, when there is none.
  bool RemoveKey(KEY key, VALUE& value) {
    const uint32_t bucket = BucketOf(key);
    uint32_t* head = HeadOf(bucket);
    if (head == nullptr) return false;
    uint32_t index;
    if ((*head & kTableFlag) != 0) {
      Table& table = tables_[*head & ~kTableFlag];
      const uint32_t position = TableFind(table, key);
      index = table.slots[position].index;
      if (index == kNone) return false;
      TableErase(table, position);
    } else {
      uint32_t* link = head;
      while (*link != kNone && entries_[*link].key != key) link = &entries_[*link].next;
      if (*link == kNone) return false;
      index = *link;
      *link = entries_[index].next;
    }
    if (direct_) CopyFirstIntoHead(bucket);
    value = entries_[index].value;
    // The last entry fills the hole, so that the dense array stays dense.
    const uint32_t last = count_ - 1;
    if (index != last) {
      *LinkTo(entries_[last].key, last) = index;
      entries_[index] = entries_[last];  // a head's copy of it stays right
    }
    entries_.pop_back();
    --count_;
    return true;
  }

  // Removes every entry. The values are left alone; the buckets, their heads, their
  // tables and the dense array's room are kept, so that refilling allocates nothing.
  // Costs what the map has held, not what its buckets could hold.
  void RemoveAll() {
    if (count_ == 0) return;
    auto empty = [this](uint32_t& head) {
      if ((head & kTableFlag) == 0) {
        head = kNone;
      } else {
        Table& table = tables_[head & ~kTableFlag];
        if (table.count != 0) ClearSlots(table.slots, table.mask + 1);
        table.count = 0;
      }
    };
    // The heads stay, empty: a reload mostly fills the same buckets again.
    if (direct_) {
      for (DirectHead& head : directHeads_) empty(head.first);
    } else {
      for (uint32_t& head : heads_) empty(head);
    }
    entries_.clear();
    count_ = 0;
  }

  // The start of a walk: the first entry, or null for an empty map.
  MapPosition GetStartPosition() const { return count_ == 0 ? nullptr : PositionOf(0); }

  // Yields the entry at position and moves position on (null after the last entry).
  // REQUIRES: position came from this map's walk and the map has not changed since.
  void GetNextAssoc(MapPosition& position, KEY& key, VALUE& value) const {
    if (position == nullptr || groups_ == nullptr) {
      throw CInvalidArgException("CMap::GetNextAssoc without a position");
    }
    const uintptr_t index = reinterpret_cast<uintptr_t>(position) - 1;
    if (index >= count_) throw CInvalidArgException("CMap::GetNextAssoc past the last entry");
    key = entries_[index].key;
    value = entries_[index].value;
    position = index + 1 < count_ ? PositionOf(index + 1) : nullptr;
  }

  // Calls visit(key, value) for every entry, in walk order. visit must not change the map.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t index = 0; index < count_; ++index) {
      visit(entries_[index].key, entries_[index].value);
    }
  }

 private:
  static constexpr uint32_t kGroupSize = 64;
  static constexpr uint32_t kNone = 0x7FFFFFFF;       // no entry: a chain's end, an empty slot
  static constexpr uint32_t kTableFlag = 0x80000000;  // a head holding a bucket's own table

  struct Entry {
    KEY key;
    uint32_t next;  // the next entry of the bucket's chain (kNone at the end); unused in a table
    VALUE value;
  };
  // A head of a map with a head for every bucket, with a copy of the chain's first entry
  // so that a lookup that finds it there reads nothing else.
  struct DirectHead {
    KEY key;         // the first entry's key, while first is an entry
    uint32_t first;  // the head: the chain's first entry, kNone, or kTableFlag | table
    bool alone;      // the first entry is the chain's only one, while first is an entry
    VALUE value;     // the first entry's value, while first is an entry
  };
  struct Group {
    // Bit b of the occupancy bitmap: bucket 64 g + b has a head. Kept as two halves, so
    // that a group takes twelve bytes, not sixteen.
    uint32_t low = 0, high = 0;
    uint32_t before = 0;  // heads of the buckets of all earlier groups
    uint64_t Occupied() const { return uint64_t(high) << 32 | low; }
    void SetOccupied(uint64_t bits) {
      low = static_cast<uint32_t>(bits);
      high = static_cast<uint32_t>(bits >> 32);
    }
  };
  // A slot of a bucket's own table: the key beside its entry, so that probing reads
  // only the table.
  struct Slot {
    uint32_t key;
    uint32_t index;  // kNone: empty
  };
  struct Table {
    Slot* slots;  // mask + 1 slots, a power of two; at most half of them used
    uint32_t mask;
    uint32_t shift;  // 32 - log2(mask + 1): a key's first slot is its spread >> shift
    uint32_t count;  // slots in use
  };

  static MapPosition PositionOf(uintptr_t index) {
    return reinterpret_cast<MapPosition>(index + 1);
  }

  // For BucketOf: 2^64 / count, rounded up (0 for a count of 1).
  static constexpr uint64_t ReciprocalOf(uint32_t count) { return ~uint64_t(0) / count + 1; }

  // key % bucketCount_, exact for every 32-bit key and count, from the reciprocal taken
  // once: the fractional part of key / count, scaled by count. Two multiplications cost
  // less than the division that every lookup would otherwise make.
  uint32_t BucketOf(KEY key) const {
    const uint64_t fraction = bucketReciprocal_ * static_cast<uint32_t>(key);
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;  // one multiplication instead of two
    return static_cast<uint32_t>((static_cast<Wide>(fraction) * bucketCount_) >> 64);
#else
    const uint64_t high = (fraction >> 32) * bucketCount_;
    const uint64_t low = (fraction & 0xFFFFFFFFu) * bucketCount_;
    return static_cast<uint32_t>((high + (low >> 32)) >> 32);
#endif
  }

  // The keys of one bucket differ by multiples of the bucket count; multiplying by the
  // golden ratio spreads such runs evenly over a table's slots.
  static uint32_t Spread(uint32_t key) { return key * 0x9E3779B1u; }

  // A quarter more: small lists (a region's, mostly) waste little, and growth stays
  // geometric, so that long lists copy each entry a few times in all.
  static uint32_t Grown(size_t capacity, uint32_t least) {
    const size_t grown = capacity + capacity / 4;
    return static_cast<uint32_t>(grown < least ? least : grown > kNone ? kNone : grown);
  }

  // The head of bucket, or null while the bucket has none.
  uint32_t* HeadOf(uint32_t bucket) const {
    if (direct_) return const_cast<uint32_t*>(&directHeads_[bucket].first);
    if (groups_ == nullptr) return nullptr;
    const Group& group = groups_[bucket / kGroupSize];
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint64_t occupied = group.Occupied();
    if ((occupied & bit) == 0) return nullptr;
    return const_cast<uint32_t*>(heads_.data()) + group.before + CountBits(occupied & (bit - 1));
  }

  // Gives bucket an empty head. REQUIRES: it has none, and heads_ has room for one.
  uint32_t* AddHead(uint32_t bucket) {
    const uint32_t groupIndex = bucket / kGroupSize;
    Group& group = groups_[groupIndex];
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint32_t position = group.before + CountBits(group.Occupied() & (bit - 1));
    heads_.insert(heads_.begin() + position, kNone);
    group.SetOccupied(group.Occupied() | bit);
    const uint32_t groups = GroupCount();
    for (uint32_t g = groupIndex + 1; g < groups; ++g) ++groups_[g].before;
    return heads_.data() + position;
  }

  // Keeps room for more heads than can be in use: a head in use has an entry or a table,
  // so with room for a quarter more than the entries' room and the tables, CompactHeads
  // always frees room, and servers coming and going never allocate heads.
  // A map whose heads would fill half its buckets gives every bucket a head instead: a
  // few bytes more a bucket, for lookups that skip the rank and mostly end at the head.
  void ReserveHeads() {
    if (direct_) return;
    const size_t entries = entries_.capacity();
    const size_t wanted = entries + entries / 4 + tables_.size() + 1;
    if (wanted >= bucketCount_ / 2) {
      MakeHeadsDirect();
    } else if (heads_.capacity() < wanted) {
      heads_.reserve(wanted);
    }
  }

  void MakeHeadsDirect() {
    std::vector<DirectHead> direct(bucketCount_, DirectHead{KEY(), kNone, true, VALUE()});
    uint32_t read = 0;
    const uint32_t groups = GroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
      for (uint64_t bits = groups_[g].Occupied(); bits != 0; bits &= bits - 1) {
        direct[g * kGroupSize + CountBits((bits & (~bits + 1)) - 1)].first = heads_[read++];
      }
    }
    directHeads_.swap(direct);
    direct_ = true;
    std::vector<uint32_t>().swap(heads_);
    for (uint32_t bucket = 0; bucket < bucketCount_; ++bucket) CopyFirstIntoHead(bucket);
  }

  // After bucket's chain has changed: the head's copy of its first entry.
  // REQUIRES: direct heads.
  void CopyFirstIntoHead(uint32_t bucket) {
    DirectHead& head = directHeads_[bucket];
    if (head.first < kNone) {
      head.key = entries_[head.first].key;
      head.alone = entries_[head.first].next == kNone;
      head.value = entries_[head.first].value;
    }
  }

  // Drops the heads of the buckets whose chain is empty, in one pass over the groups.
  void CompactHeads() {
    uint32_t read = 0, write = 0;
    const uint32_t groups = GroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
      Group& group = groups_[g];
      group.before = write;
      uint64_t kept = group.Occupied();
      for (uint64_t bits = kept; bits != 0; bits &= bits - 1) {
        const uint32_t head = heads_[read++];
        if (head == kNone) {
          kept &= ~(bits & (~bits + 1));
        } else {
          heads_[write++] = head;
        }
      }
      group.SetOccupied(kept);
    }
    heads_.resize(write);
  }

  // The link that holds index, the entry listed under key: its head, the chain link
  // before it, or its table slot's index.
  uint32_t* LinkTo(KEY key, uint32_t index) {
    uint32_t* link = HeadOf(BucketOf(key));
    if ((*link & kTableFlag) != 0) {
      Table& table = tables_[*link & ~kTableFlag];
      return &table.slots[TableFind(table, key)].index;
    }
    while (*link != index) link = &entries_[*link].next;
    return link;
  }

  uint32_t GroupCount() const { return (bucketCount_ + kGroupSize - 1) / kGroupSize; }

  void AllocateGroups() { groups_.reset(new Group[GroupCount()]()); }

  static void ClearSlots(Slot* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) slots[i].index = kNone;
  }

  // The slot of key in table, or the empty slot where it would go.
  static uint32_t TableFind(const Table& table, KEY key) {
    uint32_t position = Spread(key) >> table.shift;
    while (table.slots[position].index != kNone && table.slots[position].key != key) {
      position = (position + 1) & table.mask;
    }
    return position;
  }

  // REQUIRES: key is absent and the table has room (at most half full afterwards).
  static void TableAdd(Table& table, KEY key, uint32_t index) {
    Slot& slot = table.slots[TableFind(table, key)];
    slot.key = key;
    slot.index = index;
    ++table.count;
  }

  // Empties the slot at position and moves later slots of its probe run back into the
  // hole, so that no tombstone is left and lookups stay short under churn.
  static void TableErase(Table& table, uint32_t hole) {
    for (uint32_t position = (hole + 1) & table.mask; table.slots[position].index != kNone;
         position = (position + 1) & table.mask) {
      const uint32_t home = Spread(table.slots[position].key) >> table.shift;
      if (((position - home) & table.mask) >= ((position - hole) & table.mask)) {
        table.slots[hole] = table.slots[position];
        hole = position;
      }
    }
    table.slots[hole].index = kNone;
    --table.count;
  }

  static uint32_t ShiftFor(uint32_t slots) {
    uint32_t shift = 32;
    while ((uint32_t(1) << (32 - shift)) < slots) --shift;
    return shift;
  }

  // Gives table `slots` slots (a power of two) and lists its entries again.
  void Rebuild(Table& table, uint32_t slots) {
    Slot* fresh = new Slot[slots];
    ClearSlots(fresh, slots);
    Table grown{fresh, slots - 1, ShiftFor(slots), 0};
    for (uint32_t i = 0; i <= table.mask; ++i) {
      if (table.slots[i].index != kNone) TableAdd(grown, table.slots[i].key, table.slots[i].index);
    }
    delete[] table.slots;
    table = grown;
  }

  // Turns the chain that starts at head, of length entries, into a table with room for
  // twice as many.
  void MakeTable(uint32_t& head, uint32_t length) {
    if (tables_.size() == tables_.capacity()) tables_.reserve(Grown(tables_.capacity(), 4));
    uint32_t slots = 16;
    while (slots < 4 * length) slots *= 2;
    Table table{new Slot[slots], slots - 1, ShiftFor(slots), 0};
    ClearSlots(table.slots, slots);
    for (uint32_t index = head; index != kNone; index = entries_[index].next) {
      TableAdd(table, entries_[index].key, index);
    }
    tables_.push_back(table);
    head = kTableFlag | static_cast<uint32_t>(tables_.size() - 1);
  }

  std::unique_ptr<Group[]> groups_;               // the buckets, 64 a group; null until created
  std::vector<uint32_t> heads_;                   // of the occupied buckets, in bucket order
  bool direct_ = false;                           // directHeads_ instead of groups_ and heads_
  std::vector<DirectHead> directHeads_;           // one a bucket, once direct_
  std::vector<Entry> entries_;                    // the listed entries, dense, in walk order
  std::vector<Table> tables_;                     // the buckets that outgrew a chain
  uint32_t bucketCount_ = kDefaultHashTableSize;  // fixed once set
  uint64_t bucketReciprocal_ = ReciprocalOf(kDefaultHashTableSize);  // of bucketCount_
  uint32_t count_ = 0;  // listed entries: entries_.size()
};

#endif  // SERVERLISTCENTER_PLATFORM_CMAP_H
