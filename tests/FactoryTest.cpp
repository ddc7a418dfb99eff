// The component's front door, met as a host meets it: the shipped library loaded by
// path, its factory found by name, interfaces granted by identifier and version.

#include <gtest/gtest.h>

#include <cstring>

#include "IServerListCenter.h"
#include "support/ComponentLibrary.h"
#include "support/TraceRecorder.h"

namespace {

// Each test gets its own loaded library, and a failed load or factory lookup in the setup keeps
// the test body from running. The tests then ask the factory for objects by identifier and
// version, cast the returned pointer to the interface asked for, and call Release last on what
// they were granted. Between them they pin down which versions and identifiers are refused with
// null, and when a center writes to its trace sink.
class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Loaded()) << SLC_LIBRARY_PATH;
    ASSERT_NE(library_.Factory(), nullptr);
  }
  void* Create(const GUID& id, uint32_t version) { return library_.Factory()(id, version); }

  ComponentLibrary library_{SLC_LIBRARY_PATH, SERVERLISTCENTER_FACTORY_NAME};
};

// Product is the top byte, main the next, then sub; the lowest byte does not count. Against
// 0x01020100, 0x010201FF is granted because its sub is still 1, while 0x01020200 asks for sub 2
// and is refused.
TEST_F(Factory, GrantsOnlyMatchingProductAndMainWithSubNotGreater) {
  const struct {
    uint32_t version;
    bool granted;
  } cases[] = {
      {0x01020100, true},  {0x01020000, true},  {0x010201FF, true},
      {0x01020142, true},  {0x01020200, false}, {0x01030100, false},
      {0x02020100, false}, {0x01010100, false}, {0x00020100, false},
  };
  for (const auto& c : cases) {
    void* center = Create(IID_IServerListCenter, c.version);
    EXPECT_EQ(center != nullptr, c.granted) << std::hex << c.version;
    if (center != nullptr) {
      auto* list = static_cast<IServerListCenter*>(center);
      EXPECT_TRUE(list->IsValid());
      EXPECT_EQ(list->GetGameKindCount(), 0u);
      EXPECT_TRUE(list->Release());
    }
  }
}

TEST_F(Factory, BaseInterfaceAndListInterfaceAreTheSameObject) {
  void* base = Create(IID_IUnknownEx, VER_IUnknownEx);
  ASSERT_NE(base, nullptr);
  auto* unknown = static_cast<IUnknownEx*>(base);
  void* list = unknown->QueryInterface(IID_IServerListCenter, VER_IServerListCenter);
  EXPECT_EQ(list, base);
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknownEx, VER_IUnknownEx), base);
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknownEx, 0x01010200), nullptr);
  // A version refused for the list interface is not granted as the base one either.
  EXPECT_EQ(unknown->QueryInterface(IID_IServerListCenter, 0x01020200), nullptr);
  EXPECT_TRUE(unknown->Release());

  EXPECT_EQ(Create(IID_IUnknownEx, 0x01010200), nullptr);
  // The trace interface is one the host implements, so the factory has no object to give for it.
  EXPECT_EQ(Create(IID_ITraceSink, VER_ITraceSink), nullptr);
}

TEST_F(Factory, AnIdentifierOneByteOffIsRefused) {
  for (const GUID& id : {IID_IServerListCenter, IID_IUnknownEx}) {
    uint32_t version = &id == &IID_IUnknownEx ? VER_IUnknownEx : VER_IServerListCenter;
    for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
      GUID wrong = id;
      // The flip is made in a fresh copy, so exactly one byte differs from the real identifier on
      // each turn.
      reinterpret_cast<uint8_t*>(&wrong)[byte] ^= 0x01;
      EXPECT_EQ(Create(wrong, version), nullptr) << "byte " << byte;
    }
  }
}

TEST_F(Factory, TraceLinesGoOnlyToASinkThatGrantsTheTraceInterface) {
  auto* center =
      static_cast<IServerListCenter*>(Create(IID_IServerListCenter, VER_IServerListCenter));
  ASSERT_NE(center, nullptr);
  tagGameServer server{};
  server.KindID = 1;
  std::strcpy(server.ServerName, "Room");

  // The center's request carries sub version 1, which is greater than the 0 this recorder
  // implements, so its QueryInterface refuses.
  TraceRecorder granting, refusing(0x01010000 /* implements sub version 0 only */);
  EXPECT_TRUE(center->SetTraceSink(&granting));
  server.ServerID = 1;
  ASSERT_TRUE(center->InsertGameServer(&server));
  EXPECT_EQ(granting.lines.size(), 1u);

  // A host object that refuses clears the sink set before.
  EXPECT_FALSE(center->SetTraceSink(&refusing));
  EXPECT_EQ(refusing.queries, 1);
  server.ServerID = 2;
  ASSERT_TRUE(center->InsertGameServer(&server));
  EXPECT_EQ(granting.lines.size(), 1u);
  EXPECT_TRUE(refusing.lines.empty());

  // The sink is set again first so that the null below has something to clear; null returns false
  // but still ends tracing.
  EXPECT_TRUE(center->SetTraceSink(&granting));
  EXPECT_FALSE(center->SetTraceSink(nullptr));
  server.ServerID = 3;
  ASSERT_TRUE(center->InsertGameServer(&server));
  EXPECT_EQ(granting.lines.size(), 1u);
  // All three inserts counted, traced or not.
  EXPECT_EQ(center->GetGameServerCount(), 3u);

  // Ending the center never calls the sink.
  EXPECT_TRUE(center->SetTraceSink(&granting));
  EXPECT_TRUE(center->Release());
  EXPECT_EQ(granting.lines.size(), 1u);
}

}  // namespace
