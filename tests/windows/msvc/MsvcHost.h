// MsvcHost.h: what the hosts in this directory share. They are built as a host built by
// MSVC is (clang-cl for the MSVC target of the build, x64 or x86, MSVC's C++ ABI) but
// without MSVC's runtime: no C runtime start-up, no C++ library, no exceptions and no
// RTTI. They call the system's kernel32 and msvcrt through the C declarations below,
// include the public headers through the small shim next to this file, and run under
// wine against the installed DLLs of the MinGW build.
//
// A host's checks go through HOST_CHECK, which prints every failure with its line; the
// host ends through HostExit, whose status is the number of failed checks.

#ifndef SERVERLISTCENTER_TESTS_MSVCHOST_H
#define SERVERLISTCENTER_TESTS_MSVCHOST_H

#include "IServerListCenter.h"
#include "MsvcHostPaths.h"  // generated: SLC_CENTER_PATH, SLC_CORVATH_PATH

extern "C" {
// kernel32
typedef void* HostModule;
__declspec(dllimport) HostModule __stdcall LoadLibraryA(const char* path);
__declspec(dllimport) HostModule
    __stdcall LoadLibraryExA(const char* path, void* file, unsigned long flags);
__declspec(dllimport) void* __stdcall GetProcAddress(HostModule module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(HostModule module);
__declspec(dllimport) unsigned long __stdcall GetProcessHeaps(unsigned long count, void** heaps);
__declspec(dllimport) int __stdcall HeapValidate(void* heap, unsigned long flags,
                                                 const void* block);
// msvcrt
int printf(const char* format, ...);
int fflush(void* stream);
int strcmp(const char* a, const char* b);
const char* strstr(const char* text, const char* part);
char* strncpy(char* to, const char* from, size_t size);
void* memset(void* to, int value, size_t size);
__declspec(noreturn) void exit(int status);
}

namespace host {

inline int checks = 0;
inline int failures = 0;

inline void Check(bool held, int line, const char* what) {
  ++checks;
  if (held) return;
  ++failures;
  printf("check failed at line %d: %s\n", line, what);
  fflush(nullptr);  // seen even if a later call brings the host down
}

#define HOST_CHECK(condition) host::Check((condition), __LINE__, #condition)

// Ends the host: status 0 when every check held, otherwise the number that failed.
[[noreturn]] inline void Exit(const char* name) {
  printf("%s: %d of %d checks failed\n", name, failures, checks);
  exit(failures);
}

// Loads a DLL of the installation by its full path. The x64 DLLs need nothing but the
// system, so the plain call serves. The x86 ones need the runtime DLLs installed beside
// them, which the system finds only when asked to look in the loaded DLL's directory
// (the host's own directory is searched anyway), the way the center loads Corvath.dll.
inline HostModule LoadInstalled(const char* path) {
#if defined(_M_IX86)
  const unsigned long kSearchDllLoadDir = 0x100;    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
  const unsigned long kSearchDefaultDirs = 0x1000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
  return LoadLibraryExA(path, nullptr, kSearchDllLoadDir | kSearchDefaultDirs);
#else
  return LoadLibraryA(path);
#endif
}

// The list center's factory, from the installed ServerListCenter.dll, which finds
// Corvath.dll beside itself. Ends the host when the DLL or the factory is missing.
inline ComponentFactory LoadCenterFactory() {
  HostModule module = LoadInstalled(SLC_CENTER_PATH);
  void* factory =
      module != nullptr ? GetProcAddress(module, SERVERLISTCENTER_FACTORY_NAME) : nullptr;
  if (factory == nullptr) {
    printf("cannot load %s or find its factory\n", SLC_CENTER_PATH);
    exit(100);
  }
  return reinterpret_cast<ComponentFactory>(factory);
}

inline IServerListCenter* CreateCenter(ComponentFactory factory) {
  return static_cast<IServerListCenter*>(factory(IID_IServerListCenter, VER_IServerListCenter));
}

// True when block is the start of a block allocated (and not freed) in one of the
// process's heaps: the C runtime that the DLLs allocate from keeps its heap among them.
inline bool IsAllocatedBlock(const void* block) {
  void* heaps[64];
  unsigned long count = GetProcessHeaps(64, heaps);
  for (unsigned long i = 0; i < count && i < 64; ++i) {
    if (HeapValidate(heaps[i], 0, block)) return true;
  }
  return false;
}

// The calling convention of member functions, for calling a table's entries through plain
// function pointers: on x86 the object goes in ECX (__thiscall); on x64 a member function
// takes it as its first argument, like any other function.
#if defined(_M_IX86)
#define HOST_MEMBER_CALL __thiscall
#else
#define HOST_MEMBER_CALL
#endif

// The table of an object with virtual operations, as an array of entries.
typedef void* const* Table;
inline Table TableOf(const void* object) { return *static_cast<const Table*>(object); }

}  // namespace host

#endif  // SERVERLISTCENTER_TESTS_MSVCHOST_H
