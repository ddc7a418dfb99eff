// OsCalls.h: everything the host tool asks of the operating system, in one place. The
// tool is built for POSIX systems only (the Windows build ships the libraries alone), so
// this is where a port would start.
//
// Library loading is by path and by exported name, as a platform server loads its
// components; failures come back as a text a person can act on, never as an exception.

#ifndef SERVERLIST_OSCALLS_H
#define SERVERLIST_OSCALLS_H

#include <cstdint>
#include <string>

namespace serverlist::os {

// The file name a component library is loaded by on this system: "libNAME.so.MAJOR", the
// library's SONAME.
std::string LibraryFileName(const std::string& name);

// Loads the library at path. Null on failure, with the system's reason in error.
void* OpenLibrary(const std::string& path, std::string& error);

// Loads the library named file (no directory) through the system's own search for
// libraries, as a component that names its sibling library does; never from the
// working directory by accident. Null on failure, with the system's reason in error.
void* OpenLibraryBySearch(const std::string& file, std::string& error);

// The address of the exported symbol, or null with the system's reason in error.
void* FindSymbol(void* library, const char* name, std::string& error);

// Gives back one load of a library that OpenLibrary returned.
void CloseLibrary(void* library);

// The directory of the running program, ending with its separator; empty when the
// system cannot tell.
std::string ExecutableDirectory();

// Makes std::cout write straight to the standard output file, keeping the system's
// reason when a write fails (a full disk, a closed pipe), which the C library's buffer
// forgets. Call once, before anything is written.
void WriteStandardOutputDirectly();

// The system's error code of the first write to standard output that failed since
// WriteStandardOutputDirectly, or 0 when none did.
int StandardOutputError();

// The IPv4 address of host, a dotted address or a name the system's resolver knows (the
// first of its addresses), in network order. False, with the resolver's reason in error,
// when it has none.
bool ResolveIPv4(const std::string& host, uint8_t (&address)[4], std::string& error);

// True when standard input is a terminal.
bool StandardInputIsTerminal();

// Asks for a secret on the controlling terminal with echo off (turned off before the
// prompt is written), and restores echo on every path out. False when there is no
// terminal to ask on, or echo cannot be turned off on it.
bool ReadSecretFromTerminal(const std::string& prompt, std::string& secret);

}  // namespace serverlist::os

#endif  // SERVERLIST_OSCALLS_H
