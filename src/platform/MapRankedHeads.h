// MapRankedHeads.h: the heads of a keyed map's occupied buckets, packed in bucket order
// and found by the rank of the bucket's bit in its group's bitmap.
//
// Most buckets of most maps stay empty (a region's lists are sized for the whole
// catalogue), so an empty bucket here costs a bit and a half: the buckets come in groups
// of 64, each with an occupancy bitmap and the number of occupied buckets in all earlier
// groups. Only an occupied bucket has a head, in one array of heads in bucket order: the
// head of bucket 64 g + b is heads[before[g] + the bits of bitmap g below b]. The counts
// lie in an array of their own after the bitmaps, so that a new head counts one more in
// every later group with a few vector additions (placing servers into a region adds
// many heads).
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
    groups_.reset(new uint32_t[3 * size_t(GroupCount(bucketCount))]());
    before_ = groups_.get() + 2 * size_t(GroupCount(bucketCount));
    bucketCount_ = bucketCount;
  }

  // Frees the buckets and the heads, for a map that keeps its heads elsewhere from now on.
  void Release() {
    groups_.reset();
    before_ = nullptr;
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
  void Prefetch(uint32_t bucket) const { PrefetchMemory(&groups_[2 * (bucket / kGroupSize)]); }

  // Gives bucket the head `head` and returns it. REQUIRES: IsCreated(), bucket has no head,
  // and Size() < Capacity(), so that nothing is allocated.
  uint32_t* Add(uint32_t bucket, uint32_t head) {
    const uint32_t group = bucket / kGroupSize;
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint32_t position = Before(group) + CountBits(Occupied(group) & (bit - 1));
    heads_.insert(heads_.begin() + position, head);
    SetOccupied(group, Occupied(group) | bit);
    for (uint32_t g = group + 1, groups = GroupCount(bucketCount_); g < groups; ++g) ++before_[g];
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
      Before(g) = write;
      uint64_t kept = Occupied(g);
      for (uint64_t bits = kept; bits != 0; bits &= bits - 1) {
        const uint32_t head = heads_[read++];
        if (head == empty) {
          kept &= ~(bits & (~bits + 1));
        } else {
          heads_[write++] = head;
        }
      }
      SetOccupied(g, kept);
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
      for (uint64_t bits = Occupied(g); bits != 0; bits &= bits - 1) {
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
      if (Before(g) != occupied) {
        return "CMap: a group's count of earlier heads is not the sum of the bitmaps before it";
      }
      occupied += CountBits(Occupied(g));
    }
    if (occupied != heads_.size()) return "CMap: the heads are not as many as the occupied buckets";
    const uint32_t used = bucketCount_ % kGroupSize;
    if (used != 0 && (Occupied(groups - 1) >> used) != 0) {
      return "CMap: a bucket past the bucket count has a head";
    }
    return nullptr;
  }

 private:
  friend class MapTestPeer;

  static constexpr uint32_t kNoHead = 0xFFFFFFFF;

  // Bit b of group g's occupancy bitmap: bucket 64 g + b has a head. Kept as two 32-bit
  // halves, so that a group takes twelve bytes with its count, not sixteen.
  uint64_t Occupied(uint32_t g) const {
    return uint64_t(groups_[2 * size_t(g) + 1]) << 32 | groups_[2 * size_t(g)];
  }
  void SetOccupied(uint32_t g, uint64_t bits) {
    groups_[2 * size_t(g)] = static_cast<uint32_t>(bits);
    groups_[2 * size_t(g) + 1] = static_cast<uint32_t>(bits >> 32);
  }
  // The bits set in all groups before g.
  uint32_t& Before(uint32_t g) { return before_[g]; }
  uint32_t Before(uint32_t g) const { return before_[g]; }

  // Where the head of bucket is in heads_, or kNoHead.
  uint32_t PositionOf(uint32_t bucket) const {
    if (groups_ == nullptr) return kNoHead;
    const uint32_t group = bucket / kGroupSize;
    const uint64_t bit = uint64_t(1) << (bucket % kGroupSize);
    const uint64_t occupied = Occupied(group);
    if ((occupied & bit) == 0) return kNoHead;
    return Before(group) + CountBits(occupied & (bit - 1));
  }

  static uint32_t GroupCount(uint32_t buckets) { return (buckets + kGroupSize - 1) / kGroupSize; }

  // The bitmaps of every group, two words each, then the groups' counts of earlier heads,
  // one word each; null until Create.
  std::unique_ptr<uint32_t[]> groups_;
  uint32_t* before_ = nullptr;   // the counts, in groups_
  std::vector<uint32_t> heads_;  // one per bit set in groups_, in bucket order
  uint32_t bucketCount_ = 0;     // while created
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPRANKEDHEADS_H
