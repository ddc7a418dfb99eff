// MapDirectHeads.h: a head for every bucket of a keyed map, each with a copy of its
// chain's first two entries.
//
// A map whose buckets are mostly occupied gains nothing from ranking them (see
// MapRankedHeads.h): it gives every bucket a head instead, 32 bytes a bucket for 16- or
// 32-bit keys and pointer values, and keeps in it a copy of the key and the value of the
// bucket's first two entries, and a tag of the keys after them: one bit of 32 for each,
// chosen by the key (the map's TagBit). A lookup whose key is one of the first two, or
// whose bit is not in the tag (every miss in a bucket of one or two keys, most misses in a
// bucket of a few), ends at the head: one cache line read after the bucket is known, and
// the choice between the two copies needs no branch, so that which of them a key is does
// not have to be guessed. Any other lookup goes on from the entries. The head of a bucket
// that has become a table keeps, in the copies' place, a key that no lookup in the bucket
// can match, where the table's slots are and their shape (MapOverflowTable.h), so that a
// lookup goes from the head straight to the slots, which hold the values too.
//
// The head word (`first`) means what the map says; the copies are the map's to keep right.
// Costs: every access O(1); Create and the walk O(buckets). Only Create allocates.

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
  // A lookup compares its key with key and key2 before it asks what `first` names, so
  // a head never answers wrongly for a key of its bucket: an empty bucket's values are
  // null, a one-entry chain's value2 is null, and a table's head holds, in key and key2,
  // a key of another bucket (the map chooses it) and, in the values' place, where the
  // table's slots are and their shape.
  struct Head {
    KEY key;         // the first entry's key
    uint32_t first;  // the head word
    KEY key2;        // the second entry's key, when value2 is set
    uint32_t tag;    // the tag bits of the keys of every entry after the second (see the map)
    union {
      VALUE value;                       // the first entry's value
      const OverflowTable::Slot* slots;  // for a table, its slots
    };
    union {
      VALUE value2;     // the second entry's value; null when the chain has no second entry
      uintptr_t shape;  // for a table, its shape
    };
  };

  bool IsCreated() const { return !heads_.empty(); }

  // Gives each of bucketCount buckets the head word `empty`. Throws std::bad_alloc, with
  // nothing made. REQUIRES: !IsCreated(), bucketCount >= 1.
  void Create(uint32_t bucketCount, uint32_t empty) {
    Head head{};
    head.first = empty;
    heads_.assign(bucketCount, head);
  }

  // REQUIRES: IsCreated(), bucket below the bucket count.
  Head& operator[](uint32_t bucket) { return heads_[bucket]; }
  const Head& operator[](uint32_t bucket) const { return heads_[bucket]; }

  void Prefetch(uint32_t bucket) const { PrefetchMemory(&heads_[bucket]); }

  // Sets the copies of bucket's first entry and of its second (value2 null when there is
  // none), and the tag of the entries after them.
  void Mirror(uint32_t bucket, KEY key, VALUE value, KEY key2, VALUE value2, uint32_t tag) {
    Head& head = heads_[bucket];
    head.key = key;
    head.value = value;
    head.key2 = key2;
    head.value2 = value2;
    head.tag = tag;
  }

  // Sets where bucket's table is: tag is the tag that sends every lookup on to it, and
  // foreign a key of another bucket, which no lookup in this one can match.
  void MirrorTable(uint32_t bucket, const OverflowTable& table, uint32_t tag, KEY foreign) {
    Head& head = heads_[bucket];
    head.key = foreign;
    head.key2 = foreign;
    head.tag = tag;
    head.slots = table.Slots();
    head.shape = table.Shape();
  }

  // Sets the head of a bucket that has become empty.
  void MirrorEmpty(uint32_t bucket) {
    Head& head = heads_[bucket];
    head.tag = 0;
    head.value = VALUE();
    head.value2 = VALUE();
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

  static_assert(sizeof(KEY) > 4 || sizeof(VALUE) > 8 || sizeof(Head) <= 32,
                "a head holds its copies of the first two entries in 32 bytes");
  std::vector<Head> heads_;  // one per bucket once created
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPDIRECTHEADS_H
