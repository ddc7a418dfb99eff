// MapOverflowTable.h: the open-addressed table of one bucket of a keyed map whose keys
// outgrew a chain.
//
// The table holds, for each key of its bucket, the key beside the index of the key's
// entry in the map's entry array and a copy of the entry's value, so that a lookup reads
// only the table and never the entry. A key's home slot
// is taken from a second hash of the key (the bucket's keys differ by multiples of the
// bucket count, which the map's own hash leaves alike); collisions probe on to the next
// slots (linear probing). The table is never more than half full: Grow doubles it first.
// A deletion leaves no tombstone: the later slots of the probe run move back into the hole
// when their home allows it (backward-shift deletion), so that lookups stay short however
// keys come and go.
//
// Two placements, so that no choice of keys can make a table slow:
//   - fixed: the key times the golden ratio, which spreads the runs of numbers that a
//     catalogue's keys mostly are more evenly than chance would. Anyone can compute it,
//     so keys can be chosen to crowd one run of slots; a fixed table therefore keeps
//     every run of occupied slots at most kLongestFixedRun long (which bounds every
//     lookup, found or not), and a key that would make a run longer makes it seeded.
//   - seeded: a mix of the key with the map's seed (TableHash), drawn at run time from a
//     source that outside input cannot foresee; keys chosen without it spread like any
//     keys, however well the chooser knows this code. A table stays seeded.
//
// Costs: Find, Add and Erase O(run) (at most kLongestFixedRun in a fixed table, O(1)
// expected in a seeded one); KeepsRunsShort O(kLongestFixedRun); Clear O(slots) for a
// table that holds keys and O(1) for an empty one; Grow and Reseed O(slots). Only the
// constructor, Grow and Reseed allocate.

#ifndef SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H
#define SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H

#include <cstdint>
#include <memory>

#include "platform/Platform.h"

namespace slc {

class MapTestPeer;

// The seeded hash of one map's tables.
class TableHash {
 public:
  // A new seed, which nothing outside the process can foresee. Never allocates.
  TableHash() : flip_(RandomSeed()), multiplier_(RandomSeed() | 1) {}

  // A 64-bit mix of key and the seed; a table takes its top bits. A seeded multiplication
  // alone would keep the shape of a bucket's keys (a run of multiples of the bucket count
  // becomes a run of multiples of one step, which for some seeds falls into a few
  // clusters); folding its top half into the bottom and multiplying again by a constant
  // with well-spread bits breaks that shape.
  uint64_t operator()(uint32_t key) const {
    uint64_t mixed = (key ^ flip_) * multiplier_;
    mixed ^= mixed >> 32;
    return mixed * 0x9E3779B97F4A7C15u;
  }

 private:
  uint64_t flip_;        // the seed: what the key is xored with,
  uint64_t multiplier_;  // and the odd number it is multiplied by
};

// The operations that place keys take the map's TableHash; a table must always be given
// the same one.
class OverflowTable {
 public:
  // The index of an empty slot; also what the map means by "no entry".
  static constexpr uint32_t kNoIndex = 0x7FFFFFFF;
  // The longest run of occupied slots a fixed table allows.
  static constexpr uint32_t kLongestFixedRun = 16;
  // A table's shape, all that a lookup needs to know of it besides its slots: the log2
  // of its slot count, plus kSeededShape when it places keys by the seeded hash. The map
  // keeps a copy beside the slots' address in the bucket's head, so that a lookup goes
  // from the head straight to the slots.
  static constexpr uint32_t kSeededShape = 0x100;

  struct Slot {
    uint32_t key;
    uint32_t index;   // of the key's entry; kNoIndex: empty
    uintptr_t value;  // the entry's value, as a number; 0 in an empty slot
  };

  // The slot of slots, a table of the given shape, that holds key, or the empty slot
  // where it would go.
  static uint32_t FindIn(const Slot* slots, uint32_t shape, uint32_t key, const TableHash& hash) {
    const uint32_t mask = (uint32_t(2) << ((shape & (kSeededShape - 1)) - 1)) - 1;
    uint32_t position = HomeIn(shape, key, hash);
    while (slots[position].index != kNoIndex && slots[position].key != key) {
      position = (position + 1) & mask;
    }
    return position;
  }

  // An empty table of `slots` slots for the keys of bucket, fixed or seeded. Throws
  // std::bad_alloc. REQUIRES: slots is a power of two, at least 2.
  OverflowTable(uint32_t bucket, uint32_t slots, bool seeded = false)
      : slots_(new Slot[slots]),
        mask_(slots - 1),
        bucket_(bucket),
        shape_(BitsOf(slots) | (seeded ? kSeededShape : 0)) {
    ClearSlots(slots_.get(), slots);
  }

  uint32_t Bucket() const { return bucket_; }
  uint32_t Count() const { return count_; }
  uint32_t SlotCount() const { return mask_ + 1; }
  bool Seeded() const { return (shape_ & kSeededShape) != 0; }
  const Slot* Slots() const { return slots_.get(); }
  uint32_t Shape() const { return shape_; }

  // True when one more key leaves the table at most half full.
  bool HasRoomForOne() const { return 2 * (count_ + 1) <= mask_ + 1; }

  // The slot that holds key, or the empty slot where it would go.
  uint32_t Find(uint32_t key, const TableHash& hash) const {
    return FindIn(slots_.get(), shape_, key, hash);
  }

  // The entry index in slot, or kNoIndex when the slot is empty.
  uint32_t IndexAt(uint32_t slot) const { return slots_[slot].index; }
  // The value in slot, or 0 when the slot is empty.
  uintptr_t ValueAt(uint32_t slot) const { return slots_[slot].value; }

  // Makes the key in slot name entry index instead. REQUIRES: the slot holds a key.
  void SetIndexAt(uint32_t slot, uint32_t index) { slots_[slot].index = index; }

  // False when adding key would make a run of a fixed table longer than
  // kLongestFixedRun. REQUIRES: key is absent and HasRoomForOne().
  bool KeepsRunsShort(uint32_t key, const TableHash& hash) const {
    if (Seeded()) return true;
    const uint32_t slot = Find(key, hash);
    uint32_t run = 1;  // the new key's slot, and the occupied slots on either side
    for (uint32_t p = (slot - 1) & mask_; run <= kLongestFixedRun && Used(p); p = (p - 1) & mask_) {
      ++run;
    }
    for (uint32_t p = (slot + 1) & mask_; run <= kLongestFixedRun && Used(p); p = (p + 1) & mask_) {
      ++run;
    }
    return run <= kLongestFixedRun;
  }

  // Lists key with the entry index and the entry's value. REQUIRES: key is absent,
  // HasRoomForOne() and KeepsRunsShort(key, hash).
  void Add(uint32_t key, uint32_t index, const TableHash& hash, uintptr_t value) {
    slots_[Find(key, hash)] = Slot{key, index, value};
    ++count_;
  }

  // Empties the slot `hole` and moves later slots of its probe run back into it, each
  // that the hole does not take past its home, so that no tombstone is left.
  // REQUIRES: the slot holds a key.
  void Erase(uint32_t hole, const TableHash& hash) {
    for (uint32_t position = (hole + 1) & mask_; Used(position);
         position = (position + 1) & mask_) {
      const uint32_t home = Home(slots_[position].key, hash);
      if (((position - home) & mask_) >= ((position - hole) & mask_)) {
        slots_[hole] = slots_[position];
        hole = position;
      }
    }
    slots_[hole] = Slot{0, kNoIndex, 0};
    --count_;
  }

  // Empties every slot, keeping the slots and the placement.
  void Clear() {
    if (count_ != 0) ClearSlots(slots_.get(), mask_ + 1);
    count_ = 0;
  }

  // Doubles the slots, keeping the keys and the placement. Doubling never lengthens a
  // fixed table's runs: the keys of a run of the doubled table had homes twice as close
  // together before, so they crowded a run at least as long. Throws std::bad_alloc, with
  // the table unchanged.
  void Grow(const TableHash& hash) { *this = Placed(2 * (mask_ + 1), Seeded(), hash); }

  // Places the keys again by the seeded hash, in as many slots. Throws std::bad_alloc,
  // with the table unchanged.
  void Reseed(const TableHash& hash) { *this = Placed(mask_ + 1, true, hash); }

  // Calls visit(key, index, value) for every key, in slot order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t i = 0; i <= mask_; ++i) {
      if (Used(i)) visit(slots_[i].key, slots_[i].index, slots_[i].value);
    }
  }

  // The first of these rules that does not hold, or null: the count is the slots in use;
  // the table is at most half full; every key is found from its home, with no empty slot
  // between (which also makes every key appear once); a fixed table has no run longer
  // than kLongestFixedRun. Costs O(slots).
  const char* CheckInvariants(const TableHash& hash) const {
    uint32_t used = 0;
    for (uint32_t i = 0; i <= mask_; ++i) {
      if (!Used(i)) continue;
      ++used;
      if (Find(slots_[i].key, hash) != i)
        return "CMap: a table's key is not found from its home slot";
    }
    if (used != count_) return "CMap: a table's count is not the slots it uses";
    if (2 * count_ > mask_ + 1) return "CMap: a table is more than half full";
    if (!Seeded() && LongestRun() > kLongestFixedRun) {
      return "CMap: a fixed table has a run longer than kLongestFixedRun";
    }
    return nullptr;
  }

 private:
  friend class MapTestPeer;

  bool Used(uint32_t slot) const { return slots_[slot].index != kNoIndex; }

  // Key's home slot in a table of the given shape: the top bits of the fixed or the
  // seeded hash.
  static uint32_t HomeIn(uint32_t shape, uint32_t key, const TableHash& hash) {
    const uint64_t mixed =
        (shape & kSeededShape) != 0 ? hash(key) : uint64_t(key * 0x9E3779B1u) << 32;
    return static_cast<uint32_t>(mixed >> (64 - (shape & (kSeededShape - 1))));
  }
  uint32_t Home(uint32_t key, const TableHash& hash) const { return HomeIn(shape_, key, hash); }

  // A table of `slots` slots, fixed or seeded, holding this table's keys.
  OverflowTable Placed(uint32_t slots, bool seeded, const TableHash& hash) const {
    OverflowTable placed(bucket_, slots, seeded);
    ForEach([&](uint32_t key, uint32_t index, uintptr_t value) {
      placed.Add(key, index, hash, value);
    });
    return placed;
  }

  // The longest run of occupied slots, wrapping around the end. Costs O(slots).
  uint32_t LongestRun() const {
    if (count_ == mask_ + 1) return count_;
    uint32_t start = 0;
    while (Used(start)) ++start;  // an empty slot, so that no run is cut in two
    uint32_t longest = 0, run = 0;
    for (uint32_t i = 1; i <= mask_ + 1; ++i) {
      run = Used((start + i) & mask_) ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    return longest;
  }

  static uint32_t BitsOf(uint32_t slots) {
    uint32_t bits = 0;
    while ((uint64_t(1) << bits) < slots) ++bits;
    return bits;
  }

  static void ClearSlots(Slot* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) slots[i] = Slot{0, kNoIndex, 0};
  }

  std::unique_ptr<Slot[]> slots_;  // mask_ + 1 slots, a power of two; at most half in use
  uint32_t mask_;                  // the slot count - 1
  uint32_t count_ = 0;             // the slots in use
  uint32_t bucket_;                // the bucket whose keys the table holds
  uint32_t shape_;                 // log2(slots): a key's home is that many top bits of its
                                   //   hash; plus kSeededShape when the hash is the seeded one
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H
