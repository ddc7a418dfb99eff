// ILoadStatus.h: why the list center's last load failed, for the host.
//
// LoadServerList answers with a boolean alone, and sends a trace line only for a database
// error. ILoadStatus is the list center's second interface, which says why a load that
// answered false failed, whatever the cause: a database component that cannot be found
// or made, a refused connection, a database error. The host asks the center for it with
// QueryInterface(IID_ILoadStatus, VER_ILoadStatus); it belongs to the same object as the
// center's IServerListCenter, so the center's one Release (through either interface)
// ends both, and it is never released on its own.
//
//   auto* status = static_cast<ILoadStatus*>(
//       center->QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
//   if (!center->LoadServerList(&database) && status != nullptr)
//     Report(status->GetLastLoadFailure());  // one GBK line
//
// This header needs nothing but the C++ standard library (and, on Windows, the system's
// GUID definition). Its table holds no destructor, so every compiler lays it out alike.

#ifndef SERVERLISTCENTER_ILOADSTATUS_H
#define SERVERLISTCENTER_ILOADSTATUS_H

#include <cstdint>

#include "ComponentModel.h"

// {2BBAC8C5-972D-47DC-9337-5D85F9DEF3B7}, version 1.1.1
inline constexpr GUID IID_ILoadStatus = {
    0x2BBAC8C5, 0x972D, 0x47DC, {0x93, 0x37, 0x5D, 0x85, 0xF9, 0xDE, 0xF3, 0xB7}};
inline constexpr uint32_t VER_ILoadStatus = 0x01010100;

class ILoadStatus : public IUnknownEx {
 public:
  // Why the last LoadServerList failed: one NUL-terminated line of GBK text, like the
  // trace lines. After a load that answered false it names the cause: the database
  // component's library and where it was looked for, the factory that refused, the
  // database component's own reason for a refused connection, or the database error
  // that the load traced. It never holds a password. After a load that answered true,
  // and before any load, it is empty. The text belongs to the center and stays valid
  // until its next load or its release.
  virtual const char* GetLastLoadFailure() = 0;

 protected:
  ~ILoadStatus() = default;
};

#endif  // SERVERLISTCENTER_ILOADSTATUS_H
