#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s, the system's random source, before anything includes stdlib.h
#endif

#include "platform/Platform.h"
#include "platform/Invariant.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/random.h>
#endif
#endif

namespace slc {

void ThrowInvalidArg(const char* what) { throw CInvalidArgException(what); }

bool IsValidAddress(const void* address, size_t size, bool writable) {
  (void)size;
  (void)writable;
  return address != nullptr;
}

uint32_t CurrentTimeStamp() {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
}

namespace {
// 64 bits from the system's random source; where it gives none, the clock and the
// addresses the process was loaded at, which differ from run to run.
uint64_t SystemEntropy() {
  uint64_t value = 0;
#if defined(_WIN32)
  unsigned int low = 0, high = 0;
  if (rand_s(&low) == 0 && rand_s(&high) == 0) return uint64_t(high) << 32 | low;
#else
  if (getentropy(&value, sizeof value) == 0) return value;
#endif
  value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  value ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&value)) << 16;
  value ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&SystemEntropy));
  return value;
}
}  // namespace

uint64_t RandomSeed() {
  static const uint64_t secret = SystemEntropy();
  static std::atomic<uint64_t> calls{0};
  // The n-th number of a sequence that starts at the secret: consecutive calls give
  // unrelated numbers, and without the secret none can be foreseen.
  uint64_t z = secret + (calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

namespace {
// The code of the last failed load or lookup on this thread, taken right at the failure:
// whatever the caller does before it reads the code cannot change it.
thread_local uint32_t lastModuleError = 0;
// The system's text for that failure, kept without allocating.
thread_local char lastModuleErrorText[512] = "";

void KeepModuleErrorText(const char* text) {
  CopyText(lastModuleErrorText, text != nullptr ? text : "", sizeof lastModuleErrorText);
}
}  // namespace

uint32_t LastModuleError() { return lastModuleError; }

const char* LastModuleErrorText() { return lastModuleErrorText; }

#if defined(_WIN32)

namespace {
// A drive path ("C:\..." or "C:/...") or a network path ("\\server\...").
bool IsFullPath(const char* path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path[0] != '\0' && path[1] == ':' && separator(path[2])) return true;
  return separator(path[0]) && separator(path[1]);
}
}  // namespace

// The system's search without the current directory and PATH, as dlopen has it: a
// library that happens to lie in the directory the host runs from is never loaded by
// accident. A library loaded by its full path also finds its own dependencies beside it.
// Keeps the code of the failure that just happened and the system's message for it.
void KeepLastError() {
  DWORD code = ::GetLastError();
  lastModuleError = static_cast<uint32_t>(code);
  char text[sizeof lastModuleErrorText] = "";
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  KeepModuleErrorText(text);
}

ModuleHandle LoadModule(const char* path) {
  DWORD search = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  if (IsFullPath(path)) search |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
  HMODULE module = ::LoadLibraryExA(path, nullptr, search);
  if (module == nullptr) KeepLastError();
  return module;
}

void* FindModuleSymbol(ModuleHandle module, const char* name) {
  FARPROC symbol = ::GetProcAddress(static_cast<HMODULE>(module), name);
  if (symbol == nullptr) KeepLastError();
  return reinterpret_cast<void*>(symbol);
}

void UnloadModule(ModuleHandle module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::string OwnModuleDirectory() {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnModuleDirectory), &self)) {
    return std::string();
  }
  char path[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string directory(path, length);
  size_t slash = directory.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
}

#else

namespace {
// The Windows codes for a module that cannot be loaded and a missing export.
constexpr uint32_t kModuleNotFound = 126;
constexpr uint32_t kSymbolNotFound = 127;
}  // namespace

ModuleHandle LoadModule(const char* path) {
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    lastModuleError = kModuleNotFound;
    KeepModuleErrorText(::dlerror());
  }
  return module;
}

void* FindModuleSymbol(ModuleHandle module, const char* name) {
  ::dlerror();
  void* symbol = ::dlsym(module, name);
  if (symbol == nullptr) {
    lastModuleError = kSymbolNotFound;
    KeepModuleErrorText(::dlerror());
  }
  return symbol;
}

void UnloadModule(ModuleHandle module) { ::dlclose(module); }

namespace {

// The directory of the object that holds this code, as an absolute path. A library
// loaded by a relative path is named by that path, which means something only from the
// working directory of that moment; the main program may be named without any
// directory at all.
std::string FindOwnModuleDirectory() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&FindOwnModuleDirectory), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return std::string();
  }
  std::string path(info.dli_fname);
  if (path.find('/') == std::string::npos) {
    // A program started through the search path: the system knows where it lies.
    char target[4096];
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) return std::string();
    path.assign(target, static_cast<size_t>(length));
  } else if (path[0] != '/') {
    char* workingDirectory = ::getcwd(nullptr, 0);
    if (workingDirectory == nullptr) return std::string();
    path = std::string(workingDirectory) + "/" + path;
    std::free(workingDirectory);
  }
  return path.substr(0, path.rfind('/') + 1);
}

// Taken once, when the object is loaded, while a relative path still means what it
// meant to the loader.
const std::string& DirectoryAtLoad() {
  static const std::string directory = FindOwnModuleDirectory();
  return directory;
}
[[maybe_unused]] const std::string& directoryTakenAtLoad = DirectoryAtLoad();

}  // namespace

std::string OwnModuleDirectory() { return DirectoryAtLoad(); }

#endif

#if defined(SLC_CHECK_INVARIANTS)
void InvariantBroken(const char* text, const char* file, int line) noexcept {
  std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", text, file, line);
  std::abort();
}
#endif

}  // namespace slc
