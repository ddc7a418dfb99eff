// MapDirectHeads.h: a head for every bucket of a keyed map, each with a copy of its
// chain's first entry.
//
// A map whose buckets are mostly occupied gains nothing from ranking them (see
// MapRankedHeads.h): it gives every bucket a head instead, 24 bytes a bucket for 32-bit
// keys and pointer values, and keeps in it a copy of the key and value of the bucket's
// first entry and whether that entry is the only one. A lookup whose key is the first
// entry's, or whose bucket holds one other key, ends at the head: one cache line read
// after the bucket is known.
//
// The head word (`first`) means what the map says; the copy is the map's to keep right
// (it is read only while `first` names an entry). Costs: every access O(1); Create and
// the walk O(buckets). Only Create allocates.

#ifndef SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H
#define SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H

#include <cstdint>
#include <vector>

#include "platform/Processor.h"

namespace slc {

class MapTestPeer;

template <class KEY, class VALUE>
class DirectHeads {
 public:
  struct Head {
    KEY key;         // the first entry's key, while first names an entry
    uint32_t first;  // the head word
    bool alone;      // the first entry is the chain's only one, while first names an entry
    VALUE value;     // the first entry's value, while first names an entry
  };

  bool IsCreated() const { return !heads_.empty(); }

  // Gives each of bucketCount buckets the head word `empty`. Throws std::bad_alloc, with
  // nothing made. REQUIRES: !IsCreated(), bucketCount >= 1.
  void Create(uint32_t bucketCount, uint32_t empty) {
    heads_.assign(bucketCount, Head{KEY(), empty, true, VALUE()});
  }

  // REQUIRES: IsCreated(), bucket below the bucket count.
  Head& operator[](uint32_t bucket) { return heads_[bucket]; }
  const Head& operator[](uint32_t bucket) const { return heads_[bucket]; }

  void Prefetch(uint32_t bucket) const { PrefetchMemory(&heads_[bucket]); }

  // Sets the copy of bucket's first entry.
  void Mirror(uint32_t bucket, KEY key, VALUE value, bool alone) {
    Head& head = heads_[bucket];
    head.key = key;
    head.alone = alone;
    head.value = value;
  }

  // Calls visit(bucket, Head&) for every bucket, in order.
  template <class Visit>
  void ForEach(Visit&& visit) {
    for (uint32_t bucket = 0; bucket < heads_.size(); ++bucket) visit(bucket, heads_[bucket]);
  }
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (uint32_t bucket = 0; bucket < heads_.size(); ++bucket) visit(bucket, heads_[bucket]);
  }

  uint32_t BucketCount() const { return static_cast<uint32_t>(heads_.size()); }

 private:
  friend class MapTestPeer;

  std::vector<Head> heads_;  // one per bucket once created
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H
