// The library's entry: the one exported factory, CreateServerListCenter. It builds a
// center and hands out the interface asked for; a failure of either step leaves nothing
// behind and answers null.

#include <new>

#include "center/ServerListCenter.h"
#include "library/Factory.h"

namespace {

// Raised inside the factory with its failure text; never leaves it.
struct FactoryFailure {
  const char* text;
};

}  // namespace

extern "C" SLC_EXPORT void* CreateServerListCenter(const GUID& interfaceId, uint32_t version) {
  CServerListCenter* center = nullptr;
  try {
    // A constructor that throws has its built members torn down and its memory freed by
    // the new-expression itself.
    center = new (std::nothrow) CServerListCenter();
    if (center == nullptr) throw FactoryFailure{"\xB4\xB4\xBD\xA8\xCA\xA7\xB0\xDC"};  // 创建失败
    void* granted = center->QueryInterface(interfaceId, version);
    if (granted == nullptr) {
      throw FactoryFailure{"\xBD\xD3\xBF\xDA\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC"};  // 接口查询失败
    }
    return granted;
  } catch (...) {
    if (center != nullptr) center->Release();
    return nullptr;
  }
}
