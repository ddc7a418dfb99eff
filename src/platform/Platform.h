// Platform.h: the small portable layer that stands in for what the component needs of
// the operating system and of a class library: a root class, the invalid-argument
// exception, the address-validity test, the time stamp and dynamic loading. Everything
// compiler- or system-specific in the component lives behind this header.

#ifndef SERVERLISTCENTER_PLATFORM_PLATFORM_H
#define SERVERLISTCENTER_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ComponentModel.h"  // SLC_EXPORT, for the libraries' exported functions

// The root class of the containers: a virtual destructor and nothing else. It stays,
// empty, because the containers derive from the platform's root class as its own do.
class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
  virtual ~CObject() = default;
};

// Raised by index and position checks of the containers.
class CInvalidArgException : public std::invalid_argument {
 public:
  explicit CInvalidArgException(const char* what) : std::invalid_argument(what) {}
};

namespace slc {

// Throws CInvalidArgException(what). Out of line, so that the checks on the containers'
// busiest paths (a walk's every step) cost a compare and a branch, not a stack frame.
[[noreturn]] void ThrowInvalidArg(const char* what);

// Copies text, up to its NUL but at most size - 1 bytes, into field and ends it with a
// NUL: a text that holds no NUL within size - 1 bytes is cut, never read further. The
// bytes of the field after the NUL are left as they are. REQUIRES: size >= 1.
inline void CopyText(char* field, const char* text, size_t size) {
  const size_t length = strnlen(text, size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// True when [address, address + size) may be read (and written, when writable is set)
// by this process. Only null is known to fail here: the component's objects are its own
// allocations, and probing arbitrary memory would be unsafe on every platform.
bool IsValidAddress(const void* address, size_t size, bool writable);

// The low 32 bits of the calendar time in seconds since 1970-01-01 UTC.
uint32_t CurrentTimeStamp();

// A 64-bit number that nothing outside the process can foresee, for what outside input
// must not be able to steer (where the keyed maps' tables place keys). Every call gives
// another: the system's random source is read once per process and mixed with the count
// of calls. Never allocates, never fails; safe from any thread.
uint64_t RandomSeed();

// The deleting destructor that a host-visible class implements on Windows, where its
// table holds that one entry instead of a virtual destructor (SLC_DESTRUCTOR_ENTRY):
// destroys the object, frees its memory only when the lowest bit of flags is set, and
// returns the object's address. The other bits are not looked at: the next one asks a
// deleting destructor to destroy an array, and no host can make an array of these
// abstract classes.
template <class Object>
void* RunDeletingDestructor(Object* object, uint32_t flags) {
  object->~Object();
  if ((flags & 1u) != 0) ::operator delete(object);
  return object;
}

// Dynamic loading of a component library.
typedef void* ModuleHandle;

// Loads the library at path. A file name alone goes through the system's own search,
// which never includes the current directory (on Windows: the program's directory and
// the system directories). Null on failure; LastModuleError then tells why.
ModuleHandle LoadModule(const char* path);

// The address of the exported symbol name, or null (LastModuleError tells why).
void* FindModuleSymbol(ModuleHandle module, const char* name);

// Gives back one load of the library.
void UnloadModule(ModuleHandle module);

// The error code of the last failed LoadModule or FindModuleSymbol on this thread. On
// Windows this is GetLastError() as it stood right after the failing call; elsewhere the
// Windows code for the same failure (126: the module could not be loaded, 127: the
// symbol does not exist), so hosts read the same numbers on every platform.
uint32_t LastModuleError();

// The system's own words for the same failure ("libX.so: cannot open shared object
// file: No such file or directory"), or an empty text when it gave none.
const char* LastModuleErrorText();

// The directory, with its trailing separator, of the library (or program) that holds
// this code, or an empty text when it cannot be told.
std::string OwnModuleDirectory();

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_PLATFORM_H
