# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model),
# tests run under Wine through scripts/wine-run.sh.
#   cmake -S . -B build/x -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALLOWEN_MINGW_TRIPLE i686-w64-mingw32)
set(TALLOWEN_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Exports named in a .def file without their @n stdcall decoration.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")

# Every processor that runs a supported Windows has SSE2, and MSVC assumes it
# for x86 too; the text searches use it.
string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2")
