# libsndfile and its codecs for the Windows build: static libraries that
# scripts/build-win-deps.sh cross-builds from Debian's sources. They are linked
# into zandrel-cli.exe only (the audio code is compiled in there); zandrel.exe
# links none of them.
#
#   -DZANDREL_WIN_DEPS_PREFIX="$(scripts/build-win-deps.sh)"
#
# Defines PkgConfig::SNDFILE and PkgConfig::SNDFILE_LISTEN, the targets the
# audio and listening libraries link on Linux, with the whole static chain
# (libsndfile, FLAC, Vorbis, Ogg, Opus, LAME, mpg123) from pkg-config --static.
set(ZANDREL_WIN_DEPS_PREFIX "" CACHE PATH
    "The codec libraries for Windows: the folder scripts/build-win-deps.sh prints")
if(NOT ZANDREL_WIN_DEPS_PREFIX OR NOT EXISTS "${ZANDREL_WIN_DEPS_PREFIX}/lib/pkgconfig/sndfile.pc")
  message(FATAL_ERROR
          "The Windows build with audio needs libsndfile and its codecs built for Windows: run "
          "scripts/build-win-deps.sh and pass the folder it prints as "
          "-DZANDREL_WIN_DEPS_PREFIX=..., or configure with -DZANDREL_WITH_AUDIO=OFF.")
endif()

find_package(PkgConfig REQUIRED)
# Only the prefix's own .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZANDREL_WIN_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
pkg_check_modules(ZANDREL_WIN_SNDFILE REQUIRED sndfile>=1.1)

add_library(zandrel_win_sndfile INTERFACE IMPORTED GLOBAL)
target_include_directories(zandrel_win_sndfile INTERFACE ${ZANDREL_WIN_SNDFILE_STATIC_INCLUDE_DIRS})
target_link_directories(zandrel_win_sndfile INTERFACE ${ZANDREL_WIN_SNDFILE_STATIC_LIBRARY_DIRS})
target_link_libraries(zandrel_win_sndfile INTERFACE ${ZANDREL_WIN_SNDFILE_STATIC_LIBRARIES})
add_library(PkgConfig::SNDFILE ALIAS zandrel_win_sndfile)
add_library(PkgConfig::SNDFILE_LISTEN ALIAS zandrel_win_sndfile)
message(STATUS "Audio: libsndfile ${ZANDREL_WIN_SNDFILE_VERSION} and its codecs, static, from "
               "${ZANDREL_WIN_DEPS_PREFIX}")
