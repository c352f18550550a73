# What both mingw-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR,
# TALLOWEN_MINGW_TRIPLE and TALLOWEN_WINE_LOADER, then include this file.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers by name: the plain names follow an alternative that the
# win32 thread model (no std::thread, no std::mutex) may have taken over.
set(CMAKE_C_COMPILER ${TALLOWEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLOWEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLOWEN_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP /usr/bin/${TALLOWEN_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TALLOWEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: otherwise the programs need libstdc++-6.dll,
# libgcc_s_*.dll and libwinpthread-1.dll, which Wine cannot find.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -static")

# Test programs run under Wine in a Japanese locale (ANSI code page 932) and
# a Wine prefix of this build tree (or $TALLOWEN_WINEPREFIX).
get_filename_component(TALLOWEN_TOOLCHAIN_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${TALLOWEN_TOOLCHAIN_ROOT}/scripts/wine-run.sh;--loader;${TALLOWEN_WINE_LOADER};--default-prefix;${CMAKE_BINARY_DIR}/wineprefix")
# Listing a program's tests under Wine at build time costs seconds per
# program; list them when CTest runs instead.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
