# Cross-builds the 32-bit (x86) Windows DLLs and test programs on Linux with MinGW-w64.
#
#   cmake -S . -B build/windows32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake

set(CMAKE_SYSTEM_PROCESSOR i686)
set(SLC_MINGW_TRIPLET i686-w64-mingw32)

# 32-bit MinGW unwinds with DWARF frame tables, which every module registers with the
# unwinder of libgcc. A module that links libgcc in has an unwinder of its own that knows
# only its own frames, so an IADOError* thrown in Corvath.dll would end the process
# instead of reaching the catch in ServerListCenter.dll. So libgcc is linked as its DLL,
# libgcc_s_dw2-1.dll: one unwinder for every module of the process. That DLL needs
# libwinpthread-1.dll, which the modules then share as well. libstdc++ stays linked in:
# GCC on Windows compares type_info by name, so each DLL's own copy matches the IADOError*
# that the other throws. Both runtime DLLs ship beside ServerListCenter.dll and Corvath.dll
# (SLC_MINGW_RUNTIME_DLLS: installed with them, and copied beside every binary of the
# build).
set(SLC_MINGW_LINK_FLAGS "-static-libstdc++ -shared-libgcc")
set(SLC_MINGW_RUNTIME_DLLS libgcc_s_dw2-1.dll libwinpthread-1.dll)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
