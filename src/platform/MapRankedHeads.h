// MapRankedHeads.h: the heads of a keyed map's occupied buckets, packed in bucket order
// and found by the rank of the bucket's bit in its group's bitmap.
//
// Most buckets of most maps stay empty (a region's lists are sized for the whole
// catalogue), so an empty bucket here costs a bit and a half: the buckets come in groups
// of 64, each with an occupancy bitmap and the number of occupied buckets in all earlier
// groups. Only an occupied bucket has a head, in one array of heads in bucket order: the
// head of bucket 64 g + b is heads[groups[g].before + the bits of groups[g] below b].
//
// A head is a 32-bit word whose meaning is the map's; these heads only keep it. A bucket
// whose chain has emptied keeps its head (the map's empty word) until Compact drops every
// such head in one pass, which the map does only when the heads' room runs out, so that
// keys coming and going do not move the heads about.
//
// Costs: Find O(1): one bitmap and one count of bits. Add O(heads + groups): the later
// heads move up one place and the later groups count one more. Compact and the walks
// O(heads + groups). Only Create and Reserve allocate.

#ifndef SERVERLISTCENTER_PLATFORM_MAPRANKEDHEADS_H
#define SERVERLISTCENTER_PLATFORM_MAPRANKEDHEADS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Processor.h"

namespace slc {

class MapTestPeer;

class RankedHeads {
 public:
  static constexpr uint32_t kGroupSize = 64;

  // True once Create has made the buckets (and until Release).
  bool IsCreated() const { return groups_ != nullptr; }

  // Makes bucketCount buckets, none of them with a head. Throws std::bad_alloc, with
  // nothing made. REQUIRES: !IsCreated(), bucketCount >= 1.
  void Create(uint32_t bucketCount) {
    groups_.reset(new Group[GroupCount(bucketCount)]());
    bucketCount_ = bucketCount;
  }

  // Frees the buckets and the heads, for a map that keeps its heads elsewhere from now on.
  void Release() {
    groups_.reset();
    std::vector<uint32_t>().swap(heads_);
    bucketCount_ = 0;
  }

  // The head of bucket, or null while it has none or no buckets exist.
  const uint32_t* Find(uint32_t bucket) const {
    const uint32_t position = PositionOf(bucket);
    return position == kNoHead ? nullptr : heads_.data() + position;
  }
  uint32_t* Find(uint32_t bucket) {
    const uint32_t position = PositionOf(bucket);
    return position == kNoHead ? nullptr : heads_.data() + position;
  }

  // Starts fetching the group of bucket. REQUIRES: IsCreated().
  void Prefetch(uint32_t bucket) const { PrefetchMemory(&groups_[bucket / kGroupSize]); }

  // Gives bucket the head `head` and returns it. REQUIRES: IsCreated(), bucket has no head,
  // and Size() < Capacity(), so that nothing is allocated.
  uint32_t* Add(uint32_t bucket, uint32_t head) {
    const uint32_t groupIndex = bucket / kGroupSize;
    Group& group = groups_[groupIndex];
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint32_t position = group.before + CountBits(group.Occupied() & (bit - 1));
    heads_.insert(heads_.begin() + position, head);
    group.SetOccupied(group.Occupied() | bit);
    const uint32_t groups = GroupCount(bucketCount_);
    for (uint32_t g = groupIndex + 1; g < groups; ++g) ++groups_[g].before;
    return heads_.data() + position;
  }

  size_t Size() const { return heads_.size(); }
  size_t Capacity() const { return heads_.capacity(); }

  // Makes room for `heads` heads in all. Throws std::bad_alloc with the heads unchanged.
  void Reserve(size_t heads) { heads_.reserve(heads); }

  // Drops the head of every bucket whose head is `empty`: those buckets have no head
  // afterwards. Never allocates.
  void Compact(uint32_t empty) {
    uint32_t read = 0, write = 0;
    const uint32_t groups = GroupCount(bucketCount_);
    for (uint32_t g = 0; g < groups; ++g) {
      Group& group = groups_[g];
      group.before = write;
      uint64_t kept = group.Occupied();
      for (uint64_t bits = kept; bits != 0; bits &= bits - 1) {
        const uint32_t head = heads_[read++];
        if (head == empty) {
          kept &= ~(bits & (~bits + 1));
        } else {
          heads_[write++] = head;
        }
      }
      group.SetOccupied(kept);
    }
    heads_.resize(write);
  }

  // Calls visit(uint32_t& head) for every head, in bucket order.
  template <class Visit>
  void ForEachHead(Visit&& visit) {
    for (uint32_t& head : heads_) visit(head);
  }

  // Calls visit(bucket, head) for every head, in bucket order.
  template <class Visit>
  void ForEachBucket(Visit&& visit) const {
    uint32_t read = 0;
    const uint32_t groups = GroupCount(bucketCount_);
    for (uint32_t g = 0; g < groups; ++g) {
      for (uint64_t bits = groups_[g].Occupied(); bits != 0; bits &= bits - 1) {
        visit(g * kGroupSize + CountBits((bits & (~bits + 1)) - 1), heads_[read++]);
      }
    }
  }

  // The first of these rules that does not hold, or null: each group's count of earlier
  // heads is the sum of the bits of the groups before it; there are as many heads as
  // occupied buckets; no bit stands for a bucket past the count. Costs O(groups).
  const char* CheckInvariants() const {
    if (groups_ == nullptr) {
      return heads_.empty() ? nullptr : "CMap: heads without buckets";
    }
    const uint32_t groups = GroupCount(bucketCount_);
    size_t occupied = 0;
    for (uint32_t g = 0; g < groups; ++g) {
      if (groups_[g].before != occupied) {
        return "CMap: a group's count of earlier heads is not the sum of the bitmaps before it";
      }
      occupied += CountBits(groups_[g].Occupied());
    }
    if (occupied != heads_.size()) return "CMap: the heads are not as many as the occupied buckets";
    const uint32_t used = bucketCount_ % kGroupSize;
    if (used != 0 && (groups_[groups - 1].Occupied() >> used) != 0) {
      return "CMap: a bucket past the bucket count has a head";
    }
    return nullptr;
  }

 private:
  friend class MapTestPeer;

  struct Group {
    // Bit b of the occupancy bitmap: bucket 64 g + b has a head. Kept as two halves, so
    // that a group takes twelve bytes, not sixteen.
    uint32_t low = 0, high = 0;
    uint32_t before = 0;  // the bits set in all earlier groups
    uint64_t Occupied() const { return uint64_t(high) << 32 | low; }
    void SetOccupied(uint64_t bits) {
      low = static_cast<uint32_t>(bits);
      high = static_cast<uint32_t>(bits >> 32);
    }
  };

  static constexpr uint32_t kNoHead = 0xFFFFFFFF;

  // Where the head of bucket is in heads_, or kNoHead.
  uint32_t PositionOf(uint32_t bucket) const {
    if (groups_ == nullptr) return kNoHead;
    const Group& group = groups_[bucket / kGroupSize];
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint64_t occupied = group.Occupied();
    if ((occupied & bit) == 0) return kNoHead;
    return group.before + CountBits(occupied & (bit - 1));
  }

  static uint32_t GroupCount(uint32_t buckets) { return (buckets + kGroupSize - 1) / kGroupSize; }

  std::unique_ptr<Group[]> groups_;  // GroupCount(bucketCount_) groups; null until Create
  std::vector<uint32_t> heads_;      // one per bit set in groups_, in bucket order
  uint32_t bucketCount_ = 0;         // while created
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPRANKEDHEADS_H
