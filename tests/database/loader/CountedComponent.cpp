// A library whose factory works: it grants ITestComponent by the usual rule and logs the
// library's load and unload and each component's creation and release.

#include "TestComponent.h"

namespace {

LibraryLifeRecorder life;
uint32_t created = 0;  // components made by this load of the library

class CountedComponent final : public ITestComponent {
 public:
  explicit CountedComponent(uint32_t generation) : generation_(generation) {}
  bool IsValid() override { return true; }
  bool Release() override {
    LoaderEventRecord(TEST_LIBRARY_NAME ":release");
    delete this;
    return true;
  }
  void* QueryInterface(const GUID& id, uint32_t version) override {
    if (IsInterfaceGranted(id, version, IID_ITestComponent, VER_ITestComponent)) {
      return static_cast<ITestComponent*>(this);
    }
    return nullptr;
  }
  uint32_t Generation() override { return generation_; }

 private:
  uint32_t generation_;
};

}  // namespace

extern "C" SLC_EXPORT void* CreateTestComponent(const GUID& id, uint32_t version) {
  if (LoaderEventTakeRefusal()) return nullptr;
  if (!IsInterfaceGranted(id, version, IID_ITestComponent, VER_ITestComponent)) return nullptr;
  LoaderEventRecord(TEST_LIBRARY_NAME ":create");
  return static_cast<ITestComponent*>(new CountedComponent(++created));
}
