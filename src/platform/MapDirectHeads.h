// MapDirectHeads.h: a head for every bucket of a keyed map, each with a copy of its
// chain's first entry.
//
// A map whose buckets are mostly occupied gains nothing from ranking them (see
// MapRankedHeads.h): it gives every bucket a head instead, 24 bytes a bucket for 16- or
// 32-bit keys and pointer values, and keeps in it a copy of the key, the value and the
// chain link of the bucket's first entry, and a tag of the keys after it: one bit of 32
// for each, chosen by the key (the map's TagBit). A lookup whose key is the first entry's,
// or whose bit is not in the tag (every miss in a bucket of one key, most misses in a
// bucket of a few), ends at the head: one cache line read after the bucket is known; any
// other goes on from the copied link, straight to the chain's second entry. The head of a
// bucket that has become a table keeps, in the copy's place, where the table's slots are
// and their shape (MapOverflowTable.h), so that a lookup goes from the head straight to
// the slots, which hold the values too.
//
// The head word (`first`) means what the map says; the copy is the map's to keep right
// (it is read only while `first` names an entry). Costs: every access O(1); Create and
// the walk O(buckets). Only Create allocates.

#ifndef SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H
#define SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H

#include <cstdint>
#include <vector>

#include "platform/MapOverflowTable.h"
#include "platform/Processor.h"

namespace slc {

class MapTestPeer;

template <class KEY, class VALUE>
class DirectHeads {
 public:
  // key, next and value are read only while `first` names an entry; next and slots,
  // only while it names a table.
  struct Head {
    KEY key;         // the first entry's key
    uint32_t first;  // the head word
    uint32_t next;   // the first entry's chain link: the second entry, or the map's kNone;
                     //   for a table, its shape
    uint32_t tag;    // the tag bits of the keys of every entry after the first (see the map)
    union {
      VALUE value;                       // the first entry's value
      const OverflowTable::Slot* slots;  // for a table, its slots
    };
  };

  bool IsCreated() const { return !heads_.empty(); }

  // Gives each of bucketCount buckets the head word `empty`. Throws std::bad_alloc, with
  // nothing made. REQUIRES: !IsCreated(), bucketCount >= 1.
  void Create(uint32_t bucketCount, uint32_t empty) {
    heads_.assign(bucketCount, Head{KEY(), empty, empty, 0, {VALUE()}});
  }

  // REQUIRES: IsCreated(), bucket below the bucket count.
  Head& operator[](uint32_t bucket) { return heads_[bucket]; }
  const Head& operator[](uint32_t bucket) const { return heads_[bucket]; }

  void Prefetch(uint32_t bucket) const { PrefetchMemory(&heads_[bucket]); }

  // Sets the copy of bucket's first entry.
  void Mirror(uint32_t bucket, KEY key, VALUE value, uint32_t next, uint32_t tag) {
    Head& head = heads_[bucket];
    head.key = key;
    head.next = next;
    head.tag = tag;
    head.value = value;
  }

  // Sets where bucket's table is: tag is the tag that sends every lookup on to it.
  void MirrorTable(uint32_t bucket, const OverflowTable& table, uint32_t tag) {
    Head& head = heads_[bucket];
    head.key = KEY();
    head.next = table.Shape();
    head.tag = tag;
    head.slots = table.Slots();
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

  static_assert(sizeof(KEY) > 4 || sizeof(VALUE) > 8 || sizeof(Head) <= 24,
                "a head holds its copy of the first entry in 24 bytes");
  std::vector<Head> heads_;  // one per bucket once created
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H
