// Loads.h: LoadServerList as a test assertion. A load that answers false fails with the
// center's own reason (ILoadStatus), not only "false".

#ifndef SERVERLISTCENTER_TESTS_LOADS_H
#define SERVERLISTCENTER_TESTS_LOADS_H

#include <gtest/gtest.h>

#include <string>

#include "ILoadStatus.h"
#include "IServerListCenter.h"

// Why center's last load failed, as it says; a note when it grants no ILoadStatus.
inline std::string LastLoadFailure(IServerListCenter& center) {
  auto* status = static_cast<ILoadStatus*>(center.QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
  if (status == nullptr) return "(the center grants no ILoadStatus)";
  return status->GetLastLoadFailure();
}

// ASSERT_TRUE(Loads(*center, info)): success when LoadServerList answers true.
inline ::testing::AssertionResult Loads(IServerListCenter& center, const tagDataBaseInfo& info) {
  if (center.LoadServerList(&info)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "LoadServerList answered false: " << LastLoadFailure(center);
}

#endif  // SERVERLISTCENTER_TESTS_LOADS_H
