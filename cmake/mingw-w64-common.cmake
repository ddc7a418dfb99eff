# What the MinGW-w64 toolchain files (mingw-w64-x86_64.cmake, mingw-w64-i686.cmake) share:
# the compilers of the target's triplet, the search roots, and the C99 printf family.
# The including file sets CMAKE_SYSTEM_PROCESSOR, SLC_MINGW_TRIPLET and how the runtime
# is linked.
#
# The tests run under wine: CMAKE_CROSSCOMPILING_EMULATOR (set in WindowsTests.cmake) puts
# wine in front of every test program, so `ctest` in the build directory runs them as it
# runs native ones.

set(CMAKE_SYSTEM_NAME Windows)

# The POSIX thread model gives the whole C++ thread library (the win32 model of this GCC
# lacks std::mutex and std::thread).
foreach(tool gcc g++)
  string(TOUPPER ${tool} tool_var)
  find_program(SLC_MINGW_${tool_var}
    NAMES ${SLC_MINGW_TRIPLET}-${tool}-posix ${SLC_MINGW_TRIPLET}-${tool}
    REQUIRED)
endforeach()
set(CMAKE_C_COMPILER ${SLC_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${SLC_MINGW_G++})
find_program(CMAKE_RC_COMPILER NAMES ${SLC_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP NAMES ${SLC_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${SLC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C99 printf family of MinGW-w64 rather than the system's older one, so that formats
# such as %zu and %llu mean what they mean everywhere else.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# SLC_MINGW_LINK_FLAGS: how every DLL and program links the runtime (libgcc, libstdc++,
# winpthread).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${SLC_MINGW_LINK_FLAGS}")
endforeach()
