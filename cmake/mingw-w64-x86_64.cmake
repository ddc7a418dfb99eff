# Cross-builds the Windows DLLs and test programs (64-bit) on Linux with MinGW-w64.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The tests run under wine: CMAKE_CROSSCOMPILING_EMULATOR (set in WindowsTests.cmake) puts
# wine in front of every test program, so `ctest` in the build directory runs them as it
# runs native ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SLC_MINGW_TRIPLET x86_64-w64-mingw32)

# The POSIX thread model gives the whole C++ thread library (the win32 model of this GCC
# lacks std::mutex and std::thread); its pthread runtime is linked in statically below.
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

# Every DLL and program carries its own C and C++ runtime (libgcc, libstdc++, winpthread):
# nothing but system DLLs has to sit next to the binaries, and a host never meets a
# runtime DLL of another compiler version. Exceptions still cross DLL boundaries: x86-64
# MinGW unwinds through the system's structured exception handling, and GCC on Windows
# compares type_info by name, so an IADOError* thrown in one DLL is caught in another.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
