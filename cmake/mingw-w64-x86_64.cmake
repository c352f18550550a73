# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model),
# tests run under Wine through scripts/wine-run.sh.
#   cmake -S . -B build/x -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLOWEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(TALLOWEN_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
