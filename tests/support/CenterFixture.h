// CenterFixture.h: a list center made through the factory, with its internals at hand.

#ifndef SERVERLISTCENTER_TESTS_CENTERFIXTURE_H
#define SERVERLISTCENTER_TESTS_CENTERFIXTURE_H

#include <memory>
#include <set>
#include <vector>

#include "center/ServerListCenter.h"
#include "library/Factory.h"
#include "support/Walk.h"

struct CenterRelease {
  void operator()(CServerListCenter* center) const {
    if (center != nullptr) center->Release();
  }
};
using CenterPtr = std::unique_ptr<CServerListCenter, CenterRelease>;

// A new center, made as a host makes one.
inline CenterPtr MakeCenter() {
  void* granted = CreateServerListCenter(IID_IServerListCenter, VER_IServerListCenter);
  return CenterPtr(static_cast<CServerListCenter*>(static_cast<IServerListCenter*>(granted)));
}

// True when no item of the list is both listed and spare, and none is held twice.
template <class List>
bool EveryItemInOnePlace(const List& list) {
  std::set<const void*> places;
  size_t held = 0;
  list.ForEach([&](const auto& item) {
    places.insert(&item);
    ++held;
  });
  for (int32_t i = 0; i < list.Store().GetCount(); ++i) {
    places.insert(list.Store().GetAt(i));
    ++held;
  }
  return places.size() == held;
}

#endif  // SERVERLISTCENTER_TESTS_CENTERFIXTURE_H
