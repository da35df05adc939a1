# Cross-builds Zandrel for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64-posix). The programs are linked statically against the
# compiler's run-time libraries, so a built .exe runs on Windows, and under Wine,
# without any DLL beside it.
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZANDREL_BUILD_GUI=OFF
#
# Tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR (ctest and
# GoogleTest's discovery both use it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZANDREL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex work as on Linux.
set(CMAKE_C_COMPILER ${ZANDREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANDREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZANDREL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZANDREL_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZANDREL_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZANDREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -O2 for Release: at -O3, GCC 12 reports false -Wrestrict errors inside
# std::string (GCC bug 105329), which -Werror would turn into a failed build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")

# No libgcc_s, libstdc++ or libwinpthread DLLs needed at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(ZANDREL_WINE NAMES wine wine64)
if(ZANDREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_WINE})
endif()

# Header-only libraries of the build machine that the Windows build can use.
if(NOT CLI11_DIR)
  set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "CLI11 for the cross build" FORCE)
endif()

# GoogleTest lists a test program's cases when ctest runs, not at build time,
# so building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
