// ComponentModel.h: how components of the game platform find and end one another.
//
// A component lives in its own dynamic library and is created by one exported factory
// that takes an interface identifier (a GUID) and a version and returns the interface,
// or null. Every interface begins with the three operations of IUnknownEx. There is no
// reference counting anywhere: QueryInterface hands out the object pointer without
// counting it, and one Release ends the object for every pointer that was handed out.
//
// A version is read as four bytes: bits 24-31 the product version, bits 16-23 the main
// version, bits 8-15 the sub version; bits 0-7 are ignored. A request is granted when
// the identifier is equal byte for byte, product and main versions are equal, and the
// requested sub version is not greater than the implemented one.
//
// This header, like every header in this directory, needs nothing but the C++ standard
// library (and, on Windows, the system's own GUID definition).

#ifndef SERVERLISTCENTER_COMPONENTMODEL_H
#define SERVERLISTCENTER_COMPONENTMODEL_H

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <guiddef.h>
#else
// Layout-identical to the Windows GUID structure.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

// Marks a component library's factory, which the library exports by its plain name.
#if defined(_WIN32)
#define SLC_EXPORT __declspec(dllexport)
#else
#define SLC_EXPORT __attribute__((visibility("default")))
#endif

// Makes a class's type information visible across libraries, so that an exception of
// that type thrown in one library can be caught in another.
#if defined(_WIN32)
#define SLC_SHARED_TYPE
#else
#define SLC_SHARED_TYPE __attribute__((visibility("default")))
#endif

// The destructor's entry in a table that a host calls (IServerListCenter, CRegionInfo).
//
// The C++ ABI of Linux, which MinGW GCC and Clang also follow on Windows, gives a virtual
// destructor two table entries; MSVC, which builds the hosts that exist on Windows, gives
// it one: a deleting destructor that takes a flags word, destroys the object, frees its
// memory only when the lowest bit of the flags is set, and returns the object's address.
// So that one DLL serves hosts of either compiler family, on Windows that one entry is
// declared as an ordinary virtual operation of exactly that form, which every compiler
// lays out as one entry with MSVC's calling convention, and the class has no virtual
// destructor. Elsewhere the entry is the platform's own virtual destructor. Either way it
// is protected: objects end through Release or their owner, never by a host's delete.
#if defined(_WIN32)
#define SLC_DESTRUCTOR_ENTRY(Class)                     \
 protected:                                             \
  virtual void* DeletingDestructor(uint32_t flags) = 0; \
  ~Class() = default
#else
#define SLC_DESTRUCTOR_ENTRY(Class) \
 protected:                         \
  virtual ~Class() = default
#endif

// The byte fields of a version value.
inline constexpr uint32_t ProductVersion(uint32_t version) { return version >> 24; }
inline constexpr uint32_t MainVersion(uint32_t version) { return (version >> 16) & 0xFFu; }
inline constexpr uint32_t SubVersion(uint32_t version) { return (version >> 8) & 0xFFu; }

// True when two identifiers are equal byte for byte.
inline bool IsSameInterfaceId(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The grant rule: true when a request for (askedId, askedVersion) may be answered by an
// implementation of (ownId, ownVersion). Implementations of QueryInterface use it.
inline bool IsInterfaceGranted(const GUID& askedId, uint32_t askedVersion, const GUID& ownId,
                               uint32_t ownVersion) {
  return IsSameInterfaceId(askedId, ownId) &&
         ProductVersion(askedVersion) == ProductVersion(ownVersion) &&
         MainVersion(askedVersion) == MainVersion(ownVersion) &&
         SubVersion(askedVersion) <= SubVersion(ownVersion);
}

// {92D87E91-5A5B-4A45-8CFD-382FE6B32B0B}, version 1.1.1
inline constexpr GUID IID_IUnknownEx = {
    0x92D87E91, 0x5A5B, 0x4A45, {0x8C, 0xFD, 0x38, 0x2F, 0xE6, 0xB3, 0x2B, 0x0B}};
inline constexpr uint32_t VER_IUnknownEx = 0x01010100;

// The base of every component interface.
class IUnknownEx {
 public:
  // True when the object's own storage passes the platform's address-validity test.
  // A live object answers true.
  virtual bool IsValid() = 0;

  // Ends the object when IsValid answers true. Always returns true. The object must not
  // be used afterwards, through any pointer that QueryInterface handed out.
  virtual bool Release() = 0;

  // The object itself, seen as the interface asked for, or null when the identifier is
  // not one it implements or the version is refused. Nothing is counted.
  virtual void* QueryInterface(const GUID& interfaceId, uint32_t version) = 0;

 protected:
  // Objects end through Release, never through delete on an interface pointer.
  ~IUnknownEx() = default;
};

// {729D0499-AD36-49D5-8D46-FD0D7882A637}, version 1.1.1
inline constexpr GUID IID_ITraceSink = {
    0x729D0499, 0xAD36, 0x49D5, {0x8D, 0x46, 0xFD, 0x0D, 0x78, 0x82, 0xA6, 0x37}};
inline constexpr uint32_t VER_ITraceSink = 0x01010100;

// The levels of the lines the list center sends to the trace sink.
// A load's database side: the database error that ended a load, or a setting of the
// database component that it could not take (the load goes on).
inline constexpr uint32_t TRACE_LEVEL_DATABASE = 2;
// A game server registered with InsertGameServer.
inline constexpr uint32_t TRACE_LEVEL_REGISTRATION = 3;

// The host's trace service. The host implements it and hands the component an object
// that grants it (IServerListCenter::SetTraceSink); the component sends it one line of
// GBK text at a time with a level: TRACE_LEVEL_REGISTRATION or TRACE_LEVEL_DATABASE. The
// component never releases the sink and never calls it while being destroyed.
class ITraceSink : public IUnknownEx {
 public:
  // Asks the sink to start or stop showing lines; returns the previous setting. The list
  // center never calls this; it is for the host's own use of its sink.
  virtual bool SetTraceEnabled(bool enabled) = 0;

  // Whether the sink is showing lines. The list center never calls this either.
  virtual bool IsTraceEnabled() = 0;

  // Receives one NUL-terminated GBK line and its level. The text belongs to the caller
  // and lives only for the duration of the call. The result is not read.
  virtual bool TraceText(const char* text, uint32_t level) = 0;

 protected:
  ~ITraceSink() = default;
};

// The form of every component factory: identifier and version in, the granted interface
// or null out.
typedef void* (*ComponentFactory)(const GUID& interfaceId, uint32_t version);

#endif  // SERVERLISTCENTER_COMPONENTMODEL_H
