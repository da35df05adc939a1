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
# Asked at every configure, of the prefix's own .pc files only (never the build
# machine's), so that another prefix is taken up at once.
function(zandrel_win_pkg_config out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${ZANDREL_WIN_DEPS_PREFIX}/lib/pkgconfig"
            PKG_CONFIG_PATH= ${PKG_CONFIG_EXECUTABLE} ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "pkg-config ${ARGN} failed for ${ZANDREL_WIN_DEPS_PREFIX}: run "
                        "scripts/build-win-deps.sh again")
  endif()
  separate_arguments(text UNIX_COMMAND "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
zandrel_win_pkg_config(version --modversion sndfile)
zandrel_win_pkg_config(ignored --atleast-version=1.1 sndfile)
zandrel_win_pkg_config(includes --static --cflags-only-I sndfile)
zandrel_win_pkg_config(libs --static --libs sndfile)
list(TRANSFORM includes REPLACE "^-I" "")

add_library(zandrel_win_sndfile INTERFACE IMPORTED GLOBAL)
target_include_directories(zandrel_win_sndfile INTERFACE ${includes})
# -L and -l, in pkg-config's order: each library before those it needs.
target_link_libraries(zandrel_win_sndfile INTERFACE ${libs})
add_library(PkgConfig::SNDFILE ALIAS zandrel_win_sndfile)
add_library(PkgConfig::SNDFILE_LISTEN ALIAS zandrel_win_sndfile)
message(STATUS "Audio: libsndfile ${version} and its codecs, static, from "
               "${ZANDREL_WIN_DEPS_PREFIX}")
