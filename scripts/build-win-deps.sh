#!/usr/bin/env bash
# Builds the audio codec libraries zandrel-cli.exe links, for 64-bit Windows,
# from Debian's source packages: libogg, libvorbis, FLAC, Opus, LAME, mpg123 and
# libsndfile, each a static library cross-compiled with mingw-w64.
#
#   scripts/build-win-deps.sh        prints the prefix (include/, lib/, lib/pkgconfig/)
#
# The sources come through apt-get with a sources list and apt state of this
# script's own (the machine's apt configuration is not touched); apt checks the
# archive's signature and every file's checksum. The versions are pinned: the
# prefix is $ZANDREL_WIN_DEPS (default ~/.cache/zandrel/win-deps) / a key made
# of them, and a run that finds a finished prefix there only prints it.
#
# Build the Windows programs with it:
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#             -DZANDREL_WIN_DEPS_PREFIX="$(scripts/build-win-deps.sh)"
set -euo pipefail

# Build order: each library after the ones it needs.
packages=(
  libogg=1.3.5-3
  libvorbis=1.3.7-1
  flac=1.4.2+ds-2
  opus=1.3.1-3
  lame=3.100-6
  mpg123=1.31.2-1+deb12u1
  libsndfile=1.2.0-1+deb12u1
)
# Raise when the way the libraries are built changes, so the cache is rebuilt.
recipe=2
archive="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main"

host=x86_64-w64-mingw32
root=${ZANDREL_WIN_DEPS:-$HOME/.cache/zandrel/win-deps}
key=$( (printf '%s\n' "${packages[@]}" "recipe $recipe" "$archive"; $host-gcc-posix -dumpfullversion) |
  sha256sum | cut -c1-16)
prefix=$root/$key
jobs=$(nproc 2>/dev/null || echo 2)
[[ $jobs -gt 2 ]] && jobs=2

mkdir -p "$root"
# One build at a time per prefix; a second caller waits and then finds it built.
exec 9>"$prefix.lock"
flock 9
if [[ -f $prefix/.built ]]; then
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
for tool in $host-gcc-posix dpkg-source apt-get cmake make; do
  command -v "$tool" >/dev/null || {
    echo "build-win-deps: $tool is missing (scripts/install-deps.sh --windows)" >&2
    exit 1
  }
done
rm -rf "$prefix"
work=$(mktemp -d "$root/work.XXXXXX")
log=$work/build.log
# On failure: the end of the log. The sources and builds go in any case.
finish() {
  local status=$?
  if [[ $status -ne 0 ]]; then
    tail -n 40 "$log" >&2
    echo "build-win-deps: failed (the build's log ends above)" >&2
  fi
  rm -rf "$work"
}
trap finish EXIT

# --- Sources -----------------------------------------------------------------
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"
echo "$archive" >"$apt_dir/sources.list"
: >"$apt_dir/status"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::Status=$apt_dir/status" -o APT::Sandbox::User=root -qq
)
echo "build-win-deps: fetching ${packages[*]}" >&2
apt-get "${apt_opts[@]}" update >>"$log" 2>&1

# Unpacks a source package as dpkg-source does (the upstream tarball, then
# debian/ with its patches applied); the files' checksums against the .dsc,
# which apt verified, are checked first.
unpack() { # dsc dir
  local dsc=$1 dir=$2 sums missing
  sums=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | awk 'NF == 3 {print $1 "  " $3}')
  missing=$(awk '{print $2}' <<<"$sums" | while read -r f; do [[ -f $f ]] || echo "$f"; done)
  if [[ -z $missing ]]; then
    dpkg-source -x "$dsc" "$dir" >>"$log" 2>&1
    return
  fi
  if grep -qv '\.asc$' <<<"$missing"; then
    echo "build-win-deps: missing from the archive: $missing" >&2
    return 1
  fi
  # The upstream signature (.asc) was not fetched: the tarballs' checksums
  # stand for it.
  grep -v '\.asc$' <<<"$sums" | sha256sum --quiet -c - >>"$log" 2>&1
  mkdir -p "$dir"
  tar -xf "$(awk '$2 ~ /\.orig\.tar\.[a-z0-9]+$/ {print $2}' <<<"$sums")" -C "$dir" --strip-components=1
  tar -xf "$(awk '$2 ~ /\.debian\.tar\.[a-z0-9]+$/ {print $2}' <<<"$sums")" -C "$dir"
  if [[ -f $dir/debian/patches/series ]]; then
    local p
    while read -r p _; do
      [[ -z $p || $p == \#* ]] && continue
      patch -d "$dir" -p1 -s <"$dir/debian/patches/$p" >>"$log" 2>&1
    done <"$dir/debian/patches/series"
  fi
}

cd "$work/src"
for spec in "${packages[@]}"; do
  name=${spec%%=*}
  version=${spec#*=}
  # A file the archive lacks is reported; unpack() decides whether it matters.
  apt-get "${apt_opts[@]}" source --download-only "$spec" >>"$log" 2>&1 || true
  dsc=${name}_${version#*:}.dsc
  [[ -f $dsc ]] || {
    echo "build-win-deps: $spec could not be fetched" >&2
    exit 1
  }
  unpack "$dsc" "$work/$name"
done

# --- Builds ------------------------------------------------------------------
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
# FLAC's headers declare DLL imports unless told the library is static.
export CFLAGS="-O2 -DFLAC__NO_DLL"

cmake_build() { # source dir, options...
  local src=$1
  shift
  echo "build-win-deps: building $(basename "$src")" >&2
  cmake -S "$src" -B "$src/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >>"$log" 2>&1
  cmake --build "$src/build-win" -j "$jobs" >>"$log" 2>&1
  cmake --install "$src/build-win" >>"$log" 2>&1
}

# make's targets: all and install, unless make_targets and install_targets say otherwise.
autotools_build() { # source dir, configure options...
  local src=$1
  shift
  echo "build-win-deps: building $(basename "$src")" >&2
  # Debian's patches may touch configure.ac or Makefile.am (a pkg-config file,
  # compiler flags for other systems); the generated files shipped in the
  # tarball are used as they are, without autotools.
  find "$src" \( -name configure -o -name 'Makefile.in' -o -name aclocal.m4 -o -name 'config.h.in' \) \
    -exec touch {} +
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix "$@" >>"$log" 2>&1 &&
    make -j "$jobs" "${make_targets[@]}" >>"$log" 2>&1 &&
    make "${install_targets[@]}" >>"$log" 2>&1)
}
make_targets=()
install_targets=(install)

cmake_build "$work/libogg" -DINSTALL_DOCS=OFF
cmake_build "$work/libvorbis"
cmake_build "$work/flac" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
  -DWITH_OGG=ON
# (Opus 1.3.1's tarball lacks a file its CMake build includes.) Its configure
# adds _FORTIFY_SOURCE unless it is set (its checks are in libssp on mingw-w64).
autotools_build "$work/opus" --disable-doc --disable-extra-programs --disable-stack-protector \
  --disable-hardening CPPFLAGS=-D_FORTIFY_SOURCE=0
autotools_build "$work/lame" --disable-frontend --disable-decoder --disable-analyzer-hooks \
  --disable-gtktest --disable-nasm
# Only libmpg123 (not its programs, libout123 or libsyn123), with the portable
# C decoder (no assembler).
make_targets=(src/libmpg123/libmpg123.la)
install_targets=(install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS
  install-pkgconfigDATA lib_LTLIBRARIES=src/libmpg123/libmpg123.la
  nodist_include_HEADERS=src/libmpg123/mpg123.h pkgconfig_DATA=libmpg123.pc)
autotools_build "$work/mpg123" --with-cpu=generic_fpu --disable-modules --with-audio=dummy \
  --with-default-audio=dummy
make_targets=()
install_targets=(install)
cmake_build "$work/libsndfile" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF

# Each package's copyright file, for the licences the ZIP records.
mkdir -p "$prefix/share/copyright"
for spec in "${packages[@]}"; do
  name=${spec%%=*}
  cp "$work/$name/debian/copyright" "$prefix/share/copyright/$name"
done
printf '%s\n' "${packages[@]}" >"$prefix/.built"
echo "build-win-deps: built in $(($(date +%s) - started)) s" >&2
echo "$prefix"
