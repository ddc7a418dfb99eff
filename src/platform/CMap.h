// CMap.h: the keyed hash map behind every list of the catalogue.
//
// Keys are unsigned integers (16 or 32 bits); a key's bucket is the key modulo the bucket
// count (computed with a reciprocal rather than a division). The owner sets the count
// once and it never changes, also not when the map is emptied: the map never rehashes.
// Collisions are chained: each bucket holds a singly linked chain of entries. Besides its
// chain, every entry sits in one doubly linked list of all entries, in insertion order,
// so that a walk costs one step per entry however many buckets are empty, and removing
// an entry costs no walk.
//
// Entries come from a pool that grows in blocks of a fixed number of entries (10 unless
// the owner says otherwise). A removed entry returns to the pool's free list and the
// blocks are kept until the map is destroyed, so a map that has held n entries can hold
// n again without allocating.
//
// A walk: GetStartPosition gives a position that means "before the first entry" (null
// when the map is empty); each GetNextAssoc yields the entry at the position and moves
// the position to the next entry, or to null after the last. A position is valid only
// while the map is unchanged; after an insert or removal, start a new walk.

#ifndef SERVERLISTCENTER_PLATFORM_CMAP_H
#define SERVERLISTCENTER_PLATFORM_CMAP_H

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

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

template <class KEY, class VALUE>
class CMap : public CObject {
  static_assert(std::is_unsigned<KEY>::value, "CMap keys are unsigned integers");

 public:
  // The bucket count a map has until InitHashTable sets another.
  static constexpr uint32_t kDefaultHashTableSize = 17;

  explicit CMap(uint32_t blockSize = 10) : blockSize_(blockSize == 0 ? 1 : blockSize) {}

  ~CMap() override {
    delete[] buckets_;
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
  }

  // Sets the bucket count; with allocateNow the bucket array is created and zeroed at
  // once, otherwise on the first insertion. REQUIRES: the map has never held an entry.
  void InitHashTable(uint32_t bucketCount, bool allocateNow = true) {
    if (count_ != 0 || buckets_ != nullptr || bucketCount == 0) {
      throw CInvalidArgException("CMap::InitHashTable on a map in use");
    }
    bucketCount_ = bucketCount;
    bucketReciprocal_ = ReciprocalOf(bucketCount);
    if (allocateNow) AllocateBuckets();
  }

  uint32_t GetHashTableSize() const { return bucketCount_; }
  uint32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // The value listed under key, or null when the key is absent. (VALUE is a pointer.)
  VALUE Find(KEY key) const {
    if (buckets_ == nullptr) return nullptr;
    for (Assoc* assoc = buckets_[BucketOf(key)]; assoc != nullptr; assoc = assoc->nextInBucket) {
      if (assoc->key == key) return assoc->value;
    }
    return nullptr;
  }

  // Makes sure that the next SetAt cannot fail: the bucket array exists and a free entry
  // is at hand. Throws std::bad_alloc, leaving the map unchanged, when memory is short.
  void Reserve() {
    if (buckets_ == nullptr) AllocateBuckets();
    if (freeList_ == nullptr) AllocateBlock();
  }

  // Starts fetching what a lookup of key and the next SetAt will touch: the key's bucket
  // and the next free entry. Changes nothing.
  void Prefetch(KEY key) const {
    if (buckets_ != nullptr) PrefetchMemory(&buckets_[BucketOf(key)]);
    if (freeList_ != nullptr) PrefetchMemory(freeList_);
  }

  // Lists value under key. REQUIRES: key is absent. Throws std::bad_alloc, leaving the
  // map unchanged, when memory is short and Reserve was not called before.
  void SetAt(KEY key, VALUE value) {
    SLC_INVARIANT(Find(key) == nullptr, "CMap::SetAt on a key that is listed already");
    Reserve();
    Assoc* assoc = freeList_;
    freeList_ = assoc->nextInBucket;
    uint32_t bucket = BucketOf(key);
    assoc->key = key;
    assoc->value = value;
    assoc->nextInBucket = buckets_[bucket];
    buckets_[bucket] = assoc;
    assoc->previous = last_;
    assoc->next = nullptr;
    (last_ != nullptr ? last_->next : first_) = assoc;
    last_ = assoc;
    ++count_;
  }

  // Removes the entry listed under key and gives its value; false, with value left as it
  // is, when there is none.
  bool RemoveKey(KEY key, VALUE& value) {
    if (buckets_ == nullptr) return false;
    for (Assoc** link = &buckets_[BucketOf(key)]; *link != nullptr; link = &(*link)->nextInBucket) {
      Assoc* assoc = *link;
      if (assoc->key != key) continue;
      value = assoc->value;
      *link = assoc->nextInBucket;
      (assoc->previous != nullptr ? assoc->previous->next : first_) = assoc->next;
      (assoc->next != nullptr ? assoc->next->previous : last_) = assoc->previous;
      assoc->nextInBucket = freeList_;
      freeList_ = assoc;
      --count_;
      return true;
    }
    return false;
  }

  // Removes every entry. The values are left alone; buckets and entry blocks are kept.
  // A map that holds few entries for its buckets (a region's lists, mostly) clears the
  // buckets of its entries one by one instead of the whole array, so that emptying costs
  // what the map holds, not what it could hold.
  void RemoveAll() {
    if (count_ == 0) return;
    const bool sparse = count_ < bucketCount_ / kSparseRatio;
    if (!sparse) std::memset(buckets_, 0, sizeof(Assoc*) * bucketCount_);
    for (Assoc* assoc = first_; assoc != nullptr;) {
      Assoc* next = assoc->next;
      if (sparse) buckets_[BucketOf(assoc->key)] = nullptr;
      assoc->nextInBucket = freeList_;
      freeList_ = assoc;
      assoc = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
  }

  // The start of a walk: "before the first entry", or null for an empty map.
  MapPosition GetStartPosition() const { return count_ == 0 ? nullptr : BeforeStart(); }

  // Yields the entry at position and moves position on (null after the last entry).
  // REQUIRES: position came from this map's walk and the map has not changed since.
  void GetNextAssoc(MapPosition& position, KEY& key, VALUE& value) const {
    if (position == nullptr || buckets_ == nullptr) {
      throw CInvalidArgException("CMap::GetNextAssoc without a position");
    }
    const Assoc* assoc = position == BeforeStart() ? first_ : static_cast<const Assoc*>(position);
    if (assoc == nullptr) throw CInvalidArgException("CMap::GetNextAssoc on an empty map");
    key = assoc->key;
    value = assoc->value;
    position = assoc->next;
  }

  // Calls visit(key, value) for every entry, in walk order. visit must not change the map.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Assoc* assoc = first_; assoc != nullptr; assoc = assoc->next) {
      visit(assoc->key, assoc->value);
    }
  }

 private:
  // A chain step reads nextInBucket and key, which therefore stand together.
  struct Assoc {
    Assoc* nextInBucket;  // the bucket's chain while listed; the free list while pooled
    KEY key;
    VALUE value;
    Assoc* previous;  // all listed entries, in insertion order
    Assoc* next;
  };
  struct Block {
    Block* next;  // every block the map has allocated, freed only by the destructor
  };

  // Below one entry per kSparseRatio buckets, RemoveAll clears bucket by bucket.
  static constexpr uint32_t kSparseRatio = 8;

  static MapPosition BeforeStart() { return reinterpret_cast<MapPosition>(~uintptr_t(0)); }

  // For BucketOf: 2^64 / count, rounded up (0 for a count of 1).
  static constexpr uint64_t ReciprocalOf(uint32_t count) { return ~uint64_t(0) / count + 1; }

  // key % bucketCount_, exact for every 32-bit key and count, from the reciprocal taken
  // once: the fractional part of key / count, scaled by count. Two multiplications cost
  // less than the division that every lookup would otherwise make.
  uint32_t BucketOf(KEY key) const {
    const uint64_t fraction = bucketReciprocal_ * static_cast<uint32_t>(key);
    const uint64_t high = (fraction >> 32) * bucketCount_;
    const uint64_t low = (fraction & 0xFFFFFFFFu) * bucketCount_;
    return static_cast<uint32_t>((high + (low >> 32)) >> 32);
  }

  void AllocateBuckets() {
    buckets_ = new Assoc*[bucketCount_]();
  }

  void AllocateBlock() {
    void* memory = ::operator new(sizeof(Block) + sizeof(Assoc) * blockSize_);
    Block* block = static_cast<Block*>(memory);
    block->next = blocks_;
    blocks_ = block;
    Assoc* assocs = reinterpret_cast<Assoc*>(block + 1);
    for (uint32_t i = blockSize_; i-- > 0;) {
      assocs[i].nextInBucket = freeList_;
      freeList_ = &assocs[i];
    }
  }

  Assoc** buckets_ = nullptr;                       // bucketCount_ chains; null until created
  uint32_t bucketCount_ = kDefaultHashTableSize;    // fixed once set
  uint64_t bucketReciprocal_ = ReciprocalOf(kDefaultHashTableSize);  // of bucketCount_
  uint32_t count_ = 0;                              // listed entries
  Assoc* first_ = nullptr;                          // oldest listed entry
  Assoc* last_ = nullptr;                           // newest listed entry
  Assoc* freeList_ = nullptr;                       // pooled entries, ready for SetAt
  Block* blocks_ = nullptr;                         // every block allocated
  const uint32_t blockSize_;                        // entries per block
};

#endif  // SERVERLISTCENTER_PLATFORM_CMAP_H
