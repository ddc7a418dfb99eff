// DestructorEntryHost.cpp: the entries of the two tables that the destructor touches,
// called by their numbers, the way an MSVC-built host's compiled code reaches them. The
// 46th entry of IServerListCenter is GetOverdueRoomCount, right after the one entry of
// the destructor; CRegionInfo's operations follow its destructor entry one place each.
// The destructor entry destroys the object and frees its memory only when the lowest
// bit of its flags asks for it, and answers the object's address.
//
// Entries are called through plain function pointers of the member functions' calling
// convention (HOST_MEMBER_CALL), the object as their first argument.

#include "MsvcHost.h"

namespace {

// Entries as the tables hold them, counted from 0.
constexpr int kCenterDestructor = 44;        // the 45th entry
constexpr int kCenterOverdueRoomCount = 45;  // the 46th entry
constexpr int kRegionDestructor = 0;
constexpr int kRegionGetRegionInfo = 2;
constexpr int kRegionUserBuyRoomCount = 18;  // the last of 19

constexpr uint32_t kFreeMemory = 1;  // the flag that asks the destructor to free

typedef void*(HOST_MEMBER_CALL* DestructorEntry)(void* object, uint32_t flags);
typedef uint32_t(HOST_MEMBER_CALL* CountEntry)(const void* object);
typedef const tagRegion*(HOST_MEMBER_CALL* DescriptorEntry)(const void* object);

tagUserBuyRoom Room(uint16_t kindId, uint16_t roomId, uint32_t overdue) {
  tagUserBuyRoom room;
  memset(&room, 0, sizeof room);
  room.KindID = kindId;
  room.RoomID = roomId;
  room.Overdue = overdue;
  return room;
}

void OverdueRoomCountIsTheEntryAfterTheDestructor(ComponentFactory factory) {
  IServerListCenter* center = host::CreateCenter(factory);
  HOST_CHECK(center != nullptr);
  if (center == nullptr) return;
  const uint32_t overdue[] = {1, 0, 1, 2};  // exactly 1 is overdue: two of four
  for (uint16_t i = 0; i < 4; ++i) {
    tagUserBuyRoom room = Room(201, uint16_t(i + 1), overdue[i]);
    HOST_CHECK(center->InsertUserBuyRoom(&room));
  }
  CountEntry entry46 = reinterpret_cast<CountEntry>(host::TableOf(center)[kCenterOverdueRoomCount]);
  HOST_CHECK(entry46(center) == 2);
  HOST_CHECK(center->GetOverdueRoomCount() == 2);
  HOST_CHECK(center->GetUserBuyRoomCount() == 4);
  HOST_CHECK(center->Release());
}

// A center holding one kind, whose item is a heap block of its own.
IServerListCenter* CenterWithKind(ComponentFactory factory, const void** item) {
  IServerListCenter* center = host::CreateCenter(factory);
  tagGameKind kind;
  memset(&kind, 0, sizeof kind);
  kind.KindID = 101;
  *item =
      center != nullptr && center->InsertGameKind(&kind) ? center->SearchGameKind(101) : nullptr;
  HOST_CHECK(*item != nullptr);
  HOST_CHECK(host::IsAllocatedBlock(center) && host::IsAllocatedBlock(*item));
  return center;
}

void CenterDestructorEntryFreesOnlyWhenAsked(ComponentFactory factory) {
  const void* item = nullptr;
  IServerListCenter* kept = CenterWithKind(factory, &item);
  if (kept == nullptr) return;
  void* destructor = host::TableOf(kept)[kCenterDestructor];
  HOST_CHECK(reinterpret_cast<DestructorEntry>(destructor)(kept, 0) == kept);
  HOST_CHECK(!host::IsAllocatedBlock(item));  // destroyed: its items are freed
  HOST_CHECK(host::IsAllocatedBlock(kept));   // but not asked to free itself
  // The destroyed center's memory stays allocated; it is the DLL's to free, so the host
  // leaves it for the process's end.

  IServerListCenter* freed = CenterWithKind(factory, &item);
  if (freed == nullptr) return;
  HOST_CHECK(host::TableOf(freed)[kCenterDestructor] == destructor);
  HOST_CHECK(reinterpret_cast<DestructorEntry>(destructor)(freed, kFreeMemory) == freed);
  HOST_CHECK(!host::IsAllocatedBlock(item));
  HOST_CHECK(!host::IsAllocatedBlock(freed));
}

// The region of a new center, with its descriptor and one bought room of its own.
CRegionInfo* RegionOfNewCenter(ComponentFactory factory, const void** room) {
  IServerListCenter* center = host::CreateCenter(factory);
  if (center == nullptr) return nullptr;
  tagRegion region;
  memset(&region, 0, sizeof region);
  region.RegionID = 7;
  tagRegionUserBuyRoom link;
  memset(&link, 0, sizeof link);
  link.RegionID = 7;
  link.UserBuyRoom = Room(201, 1, 1);
  HOST_CHECK(center->InsertRegion(&region) && center->InsertRegionUserBuyRoom(&link));
  EnumPosition position = nullptr;
  CRegionInfo* regionInfo = center->EnumRegion(position);
  HOST_CHECK(regionInfo != nullptr);
  if (regionInfo == nullptr) return nullptr;
  position = nullptr;
  *room = regionInfo->EnumUserBuyRoom(position);
  HOST_CHECK(*room != nullptr && host::IsAllocatedBlock(*room));
  HOST_CHECK(host::IsAllocatedBlock(regionInfo));
  return regionInfo;
}

// The center that owns a region destroyed this way can no longer be destroyed itself, so
// the host leaves it for the process's end; a real host never calls this entry.
void RegionEntriesFollowItsDestructorEntry(ComponentFactory factory) {
  const void* room = nullptr;
  CRegionInfo* kept = RegionOfNewCenter(factory, &room);
  if (kept == nullptr) return;
  host::Table table = host::TableOf(kept);
  auto getRegionInfo = reinterpret_cast<DescriptorEntry>(table[kRegionGetRegionInfo]);
  const tagRegion* descriptor = getRegionInfo(kept);
  HOST_CHECK(descriptor == kept->GetRegionInfo() && descriptor->RegionID == 7);
  HOST_CHECK(reinterpret_cast<CountEntry>(table[kRegionUserBuyRoomCount])(kept) == 1);

  void* destructor = table[kRegionDestructor];
  HOST_CHECK(reinterpret_cast<DestructorEntry>(destructor)(kept, 0) == kept);
  HOST_CHECK(!host::IsAllocatedBlock(room));  // destroyed: its copies are freed
  HOST_CHECK(descriptor->RegionID == 0);      // and its descriptor zeroed
  HOST_CHECK(host::IsAllocatedBlock(kept));   // but not asked to free itself

  CRegionInfo* freed = RegionOfNewCenter(factory, &room);
  if (freed == nullptr) return;
  HOST_CHECK(reinterpret_cast<DestructorEntry>(destructor)(freed, kFreeMemory) == freed);
  HOST_CHECK(!host::IsAllocatedBlock(room));
  HOST_CHECK(!host::IsAllocatedBlock(freed));
}

}  // namespace

extern "C" void HostMain() {
  ComponentFactory factory = host::LoadCenterFactory();
  OverdueRoomCountIsTheEntryAfterTheDestructor(factory);
  CenterDestructorEntryFreesOnlyWhenAsked(factory);
  RegionEntriesFollowItsDestructorEntry(factory);
  host::Exit("destructor entry host");
}
