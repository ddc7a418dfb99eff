// ItemList.h: one list of the catalogue, as the list center and every region hold it.
//
// A list is a keyed map of its live entries and a store of spare items. Items are
// allocated only while the list grows beyond anything it held before; removed items wait
// in the store and are reused last-in, first-out, and every item is freed only when the
// list is destroyed. An item gets its slot in the store when it is first allocated, so
// the store always has room for every item the list owns: removals and emptying never
// allocate and never throw. Only Insert can run out of memory; it makes room first and
// changes the list only once nothing can fail any more, so a failure leaves the list as
// it was.

#ifndef SERVERLISTCENTER_STORE_ITEMLIST_H
#define SERVERLISTCENTER_STORE_ITEMLIST_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "IServerListCenter.h"
#include "platform/CMap.h"
#include "platform/Invariant.h"
#include "platform/Processor.h"
#include "store/CArrayTemplate.h"
#include "store/PrimeRule.h"

namespace slc {

static_assert(std::is_same<EnumPosition, MapPosition>::value,
              "a list hands the host's cursor to its map as it is");

template <class Key, class Item>
class ItemList {
 public:
  // The map gets the largest prime not above nominalSize as its bucket count, with the
  // buckets created at once. A nominalSize of 0 sets no size: the map keeps its default
  // count and creates its buckets on the first insert.
  explicit ItemList(uint32_t nominalSize) {
    if (nominalSize != 0) map_.InitHashTable(LargestPrimeNotAbove(nominalSize), true);
  }

  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  // Frees every item, listed or spare.
  ~ItemList() {
    CheckEveryItemInOnePlace();
    map_.ForEach([](Key, Item* item) { delete item; });
    for (int32_t i = 0; i < store_.GetCount(); ++i) delete store_.GetAt(i);
  }

  // The item listed under key, or null.
  Item* Find(Key key) const { return map_.Find(key); }

  uint32_t Count() const { return map_.GetCount(); }

  // Lists a new entry under key and returns its item: the spare given back last, or a
  // newly allocated item, filled by fill(Item&), which must not throw. Null when the key
  // is listed already; the listed item is left as it is. Throws when memory is short,
  // with the list unchanged.
  template <class Fill>
  Item* Insert(Key key, Fill&& fill) {
    return Insert(key, std::forward<Fill>(fill), [] { return uint32_t(0); });
  }

  // The same, for a caller that knows that about room() items will be listed: where the
  // map or the store must grow, they grow to that many at once (room is called only
  // then), so that filling a list allocates little more than its new items.
  template <class Fill, class Room>
  Item* Insert(Key key, Fill&& fill, Room&& room) {
    if (!map_.Reserve(key, room)) return nullptr;  // listed already
    Item* item = TakeSpare();
    if (item == nullptr) {
      // The store is empty here, so room for every listed item and the new one is room
      // for every item the list will own.
      const uint32_t least = map_.GetCount() + 1;
      const uint32_t wanted = store_.GetCapacity() < static_cast<int32_t>(least) ? room() : 0;
      store_.ReserveForAdds(
          static_cast<int32_t>(wanted > least && wanted < kMaxRoom ? wanted : least));
      item = new Item();
    }
    std::forward<Fill>(fill)(*item);
    map_.SetReserved(key, item);
    CheckStoreHasRoom();
    return item;
  }

  // Starts fetching what an Insert under key will touch (the key's bucket, the next free
  // entry and the spare that would be reused), so that inserts into many lists in turn
  // overlap their waits for memory. Changes nothing.
  void PrefetchInsert(Key key) const {
    map_.Prefetch(key);
    const int32_t spares = store_.GetCount();
    if (spares > 0) PrefetchMemory(store_.GetAt(spares - 1));
  }

  // Takes the entry listed under key out of the map and gives its item to the store.
  // Returns the item, which keeps its contents, or null when nothing is listed under key.
  // Never allocates: the item's slot in the store was made when it was allocated.
  Item* Remove(Key key) noexcept {
    CheckStoreHasRoom();
    Item* item = nullptr;
    if (!map_.RemoveKey(key, item)) return nullptr;
    store_.Add(item);
    return item;
  }

  // Moves every listed item into the store, in walk order, after calling prepare(Item&)
  // on each; prepare must not throw. Never allocates.
  template <class Prepare>
  void EmptyIntoStore(Prepare&& prepare) noexcept {
    CheckStoreHasRoom();
    map_.ForEach([this, &prepare](Key, Item* item) {
      prepare(*item);
      store_.Add(item);
    });
    map_.RemoveAll();
  }

  void EmptyIntoStore() noexcept {
    EmptyIntoStore([](Item&) {});
  }

  // One step of a walk; see EnumPosition. Null, with the cursor left null, when the list
  // is empty.
  Item* Enum(EnumPosition& position) const {
    if (position == nullptr) {
      position = map_.GetStartPosition();
      if (position == nullptr) return nullptr;
    }
    Key key;
    Item* item;
    map_.GetNextAssoc(position, key, item);
    return item;
  }

  // Calls visit(Item&) for every listed item, in walk order. visit must not change the
  // list.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    map_.ForEach([&visit](Key, Item* item) { visit(*item); });
  }

  // For tests and diagnostics.
  uint32_t BucketCount() const { return map_.GetHashTableSize(); }
  const CArrayTemplate<Item*, Item* const&>& Store() const { return store_; }

 private:
  static constexpr uint32_t kMaxRoom = 0x7FFFFFFF;  // a store's slots are counted in int32_t

  // The spare given back last, taken out of the store, or null when there is none.
  Item* TakeSpare() {
    const int32_t count = store_.GetCount();
    if (count == 0) return nullptr;
    Item* item = store_.GetAt(count - 1);
    store_.RemoveAt(count - 1);
    return item;
  }

  // The store has a slot for every item the list owns, so that giving all of them back
  // cannot grow it.
  void CheckStoreHasRoom() const {
    SLC_INVARIANT(store_.GetCapacity() - store_.GetCount() >= static_cast<int32_t>(map_.GetCount()),
                  "a list's store lacks a slot for a listed item");
  }

  // Every item listed or spare, never both and never twice. Checked when the list ends,
  // over all its items at once; skipped when there is no memory for the check.
  void CheckEveryItemInOnePlace() const {
#if defined(SLC_CHECK_INVARIANTS)
    const size_t owned = map_.GetCount() + static_cast<size_t>(store_.GetCount());
    std::unique_ptr<Item*[]> items(new (std::nothrow) Item*[owned == 0 ? 1 : owned]);
    if (items == nullptr) return;
    size_t n = 0;
    map_.ForEach([&items, &n](Key, Item* item) { items[n++] = item; });
    for (int32_t i = 0; i < store_.GetCount(); ++i) items[n++] = store_.GetAt(i);
    std::sort(items.get(), items.get() + n);
    SLC_INVARIANT(std::adjacent_find(items.get(), items.get() + n) == items.get() + n,
                  "an item is both listed and spare, or in one place twice");
#endif
  }

  // An item is in map_ or in store_, never both and never twice.
  CMap<Key, Item*> map_;                       // the live entries
  CArrayTemplate<Item*, Item* const&> store_;  // the spares, reused last-in, first-out
};

}  // namespace slc

#endif  // SERVERLISTCENTER_STORE_ITEMLIST_H
