// A library that uses the module loader, as the list center does, from a directory of
// its own: what it loads by plain name is looked for beside it first.

#include <cstdio>

#include "TestComponent.h"
#include "database/ModuleLoader.h"

extern "C" SLC_EXPORT bool LoaderHostCreate(const char* moduleFileName, uint32_t* generation,
                                            char* errorText, size_t size) {
  CTempldateHelper<ITestComponent> loader(TEST_FACTORY_NAME, moduleFileName, IID_ITestComponent,
                                          VER_ITestComponent);
  bool created = loader.CreateInstance();
  if (created) *generation = loader.GetInterface()->Generation();
  std::snprintf(errorText, size, "%s", loader.GetErrorText());
  return created;
}
