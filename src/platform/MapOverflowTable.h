// MapOverflowTable.h: the open-addressed table of one bucket of a keyed map whose keys
// outgrew a chain.
//
// The table holds, for each key of its bucket, the key beside the index of the key's
// entry in the map's entry array, so that probing reads only the table. A key's home slot
// is taken from a second hash of the key (the bucket's keys differ by multiples of the
// bucket count, which the map's own hash leaves alike); collisions probe on to the next
// slots (linear probing). The table is never more than half full: Grow doubles it first.
// A deletion leaves no tombstone: the later slots of the probe run move back into the hole
// when their home allows it (backward-shift deletion), so that lookups stay short however
// keys come and go.
//
// Costs: Find, Add and Erase O(1) expected (the length of a probe run); Clear O(slots)
// for a table that holds keys and O(1) for an empty one; Grow O(slots). Only the
// constructor and Grow allocate.

#ifndef SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H
#define SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H

#include <cstdint>
#include <memory>

namespace slc {

class MapTestPeer;

class OverflowTable {
 public:
  // The index of an empty slot; also what the map means by "no entry".
  static constexpr uint32_t kNoIndex = 0x7FFFFFFF;

  // An empty table of `slots` slots for the keys of bucket. Throws std::bad_alloc.
  // REQUIRES: slots is a power of two, at least 2.
  OverflowTable(uint32_t bucket, uint32_t slots)
      : slots_(new Slot[slots]), mask_(slots - 1), shift_(ShiftFor(slots)), bucket_(bucket) {
    ClearSlots(slots_.get(), slots);
  }

  uint32_t Bucket() const { return bucket_; }
  uint32_t Count() const { return count_; }
  uint32_t SlotCount() const { return mask_ + 1; }

  // True when one more key leaves the table at most half full.
  bool HasRoomForOne() const { return 2 * (count_ + 1) <= mask_ + 1; }

  // The slot that holds key, or the empty slot where it would go.
  uint32_t Find(uint32_t key) const {
    uint32_t position = Home(key);
    while (slots_[position].index != kNoIndex && slots_[position].key != key) {
      position = (position + 1) & mask_;
    }
    return position;
  }

  // The entry index in slot, or kNoIndex when the slot is empty.
  uint32_t IndexAt(uint32_t slot) const { return slots_[slot].index; }

  // Makes the key in slot name entry index instead. REQUIRES: the slot holds a key.
  void SetIndexAt(uint32_t slot, uint32_t index) { slots_[slot].index = index; }

  // Lists key with the entry index. REQUIRES: key is absent and HasRoomForOne().
  void Add(uint32_t key, uint32_t index) {
    Slot& slot = slots_[Find(key)];
    slot.key = key;
    slot.index = index;
    ++count_;
  }

  // Empties the slot `hole` and moves later slots of its probe run back into it, each
  // that the hole does not take past its home, so that no tombstone is left.
  // REQUIRES: the slot holds a key.
  void Erase(uint32_t hole) {
    for (uint32_t position = (hole + 1) & mask_; slots_[position].index != kNoIndex;
         position = (position + 1) & mask_) {
      const uint32_t home = Home(slots_[position].key);
      if (((position - home) & mask_) >= ((position - hole) & mask_)) {
        slots_[hole] = slots_[position];
        hole = position;
      }
    }
    slots_[hole].index = kNoIndex;
    --count_;
  }

  // Empties every slot, keeping the slots.
  void Clear() {
    if (count_ != 0) ClearSlots(slots_.get(), mask_ + 1);
    count_ = 0;
  }

  // Doubles the slots, keeping the keys. Throws std::bad_alloc, with the table unchanged.
  void Grow() {
    OverflowTable grown(bucket_, 2 * (mask_ + 1));
    ForEach([&grown](uint32_t key, uint32_t index) { grown.Add(key, index); });
    *this = std::move(grown);
  }

  // Calls visit(key, index) for every key, in slot order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t i = 0; i <= mask_; ++i) {
      if (slots_[i].index != kNoIndex) visit(slots_[i].key, slots_[i].index);
    }
  }

  // The first of these rules that does not hold, or null: the count is the slots in use;
  // the table is at most half full; every key is found from its home, with no empty slot
  // between (which also makes every key appear once). Costs O(slots).
  const char* CheckInvariants() const {
    uint32_t used = 0;
    for (uint32_t i = 0; i <= mask_; ++i) {
      if (slots_[i].index == kNoIndex) continue;
      ++used;
      if (Find(slots_[i].key) != i) return "CMap: a table's key is not found from its home slot";
    }
    if (used != count_) return "CMap: a table's count is not the slots it uses";
    if (2 * count_ > mask_ + 1) return "CMap: a table is more than half full";
    return nullptr;
  }

 private:
  friend class MapTestPeer;

  struct Slot {
    uint32_t key;
    uint32_t index;  // of the key's entry; kNoIndex: empty
  };

  // The keys of one bucket differ by multiples of the bucket count; multiplying by the
  // golden ratio spreads such runs evenly over the slots.
  static uint32_t Spread(uint32_t key) { return key * 0x9E3779B1u; }

  uint32_t Home(uint32_t key) const { return Spread(key) >> shift_; }

  static uint32_t ShiftFor(uint32_t slots) {
    uint32_t shift = 32;
    while ((uint32_t(1) << (32 - shift)) < slots) --shift;
    return shift;
  }

  static void ClearSlots(Slot* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) slots[i].index = kNoIndex;
  }

  std::unique_ptr<Slot[]> slots_;  // mask_ + 1 slots, a power of two; at most half in use
  uint32_t mask_;                  // the slot count - 1
  uint32_t shift_;                 // 32 - log2(slots): a key's home is Spread(key) >> shift_
  uint32_t count_ = 0;             // the slots in use
  uint32_t bucket_;                // the bucket whose keys the table holds
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPOVERFLOWTABLE_H
