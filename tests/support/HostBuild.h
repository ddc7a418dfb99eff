// HostBuild.h: building a host of our own out of tree, as a platform's developer does,
// with the compiler and generator of the build under test.
//
// REQUIRES: the test program defines CMAKE_COMMAND, CMAKE_GENERATOR, CMAKE_MAKE_PROGRAM,
// CMAKE_CXX_COMPILER and SLC_SANITIZE (the sanitizers of this build, or empty).

#ifndef SERVERLISTCENTER_TESTS_HOSTBUILD_H
#define SERVERLISTCENTER_TESTS_HOSTBUILD_H

#include <string>
#include <vector>

// The sanitizer runtime a host must carry to load this build's libraries: the compiler
// option, or an empty text.
inline std::string HostSanitizeOption() {
  return std::string(SLC_SANITIZE).empty() ? std::string() : "-fsanitize=" SLC_SANITIZE;
}

// The command that configures the host project at source into build, finding the
// installed package under prefix.
inline std::vector<std::string> HostConfigureCommand(const std::string& source,
                                                     const std::string& build,
                                                     const std::string& prefix) {
  std::vector<std::string> configure = {CMAKE_COMMAND,
                                        "-S",
                                        source,
                                        "-B",
                                        build,
                                        "-G",
                                        CMAKE_GENERATOR,
                                        "-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM,
                                        "-DCMAKE_CXX_COMPILER=" CMAKE_CXX_COMPILER,
                                        "-DCMAKE_PREFIX_PATH=" + prefix};
  if (!HostSanitizeOption().empty()) {
    configure.push_back("-DCMAKE_CXX_FLAGS=" + HostSanitizeOption());
    configure.push_back("-DCMAKE_EXE_LINKER_FLAGS=" + HostSanitizeOption());
  }
  return configure;
}

#endif  // SERVERLISTCENTER_TESTS_HOSTBUILD_H
