# Cross-builds the 64-bit Windows DLLs and test programs on Linux with MinGW-w64.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SLC_MINGW_TRIPLET x86_64-w64-mingw32)

# Every DLL and program carries its own C and C++ runtime (libgcc, libstdc++, winpthread):
# nothing but system DLLs has to sit next to the binaries, and a host never meets a
# runtime DLL of another compiler version. Exceptions still cross DLL boundaries: x86-64
# MinGW unwinds through the system's structured exception handling, and GCC on Windows
# compares type_info by name, so an IADOError* thrown in one DLL is caught in another.
set(SLC_MINGW_LINK_FLAGS "-static")
set(SLC_MINGW_RUNTIME_DLLS "")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
