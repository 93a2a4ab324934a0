#!/usr/bin/env bash
# The Windows build: a 32-bit cross build with MinGW-w64, tested under Wine.
#
#   scripts/windows.sh          installs what is missing, builds FFmpeg's and
#                               OpenSSL's DLLs from Debian's source packages
#                               (once, cached in the build tree), then the
#                               project, into build-windows/ (or
#                               $VELO_WINDOWS_BUILD_DIR), and lays out
#                               the install folder build-windows/install/
#   scripts/windows.sh --test   the same, then the Windows suites under Wine
#   scripts/windows.sh --packages  only installs what is missing and enables
#                               the source packages (the part that needs the
#                               package manager to itself)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELO_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${VELO_JOBS:-2}
run_tests=0
packages_only=0
case "${1:-}" in
  --test) run_tests=1 ;;
  --packages) packages_only=1 ;;
  "") ;;
  *) echo "usage: scripts/windows.sh [--test | --packages]" >&2; exit 2 ;;
esac
cross=i686-w64-mingw32

install_packages() {
  local wanted=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools nasm
                wine wine32:i386 dpkg-dev perl make)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update -qq
  fi
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# Debian's source packages come from the machine's own package source: its
# entry is copied with the source type, so no registry host is written here.
enable_sources() {
  local list=/etc/apt/sources.list.d/velo-sources.sources
  [ -f "$list" ] && return
  local entry
  for entry in /etc/apt/sources.list.d/*.sources; do
    [ -f "$entry" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$entry" >>"$list"
    echo >>"$list"
  done
  apt-get update -qq
}

# Fetches Debian's source of PACKAGE into $deps/src/PACKAGE-VERSION and sets
# source_dir and source_version: the newest version the package source
# offers that is already here or can be downloaded (a security update's
# entry may name files its mirror no longer holds).
fetch_source() {  # PACKAGE
  local package=$1 version plain
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    plain=${version#*:}
    source_dir=$deps/src/$package-$plain
    source_version=$plain
    [ -d "$source_dir" ] && return 0
    rm -rf "$source_dir.fetch" && mkdir -p "$source_dir.fetch"
    if (cd "$source_dir.fetch" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      mv "$(find "$source_dir.fetch" -mindepth 1 -maxdepth 1 -type d | head -1)" "$source_dir"
      rm -rf "$source_dir.fetch"
      return 0
    fi
    rm -rf "$source_dir.fetch"
  done
  echo "windows.sh: no source of $package could be downloaded" >&2
  return 1
}

# The libraries' cache; VELO_WINDOWS_DEPS_DIR lets several build trees share
# one.
deps=${VELO_WINDOWS_DEPS_DIR:-$build/deps}
mkdir -p "$deps"

ffmpeg_configure=(--enable-cross-compile --arch=x86 --target-os=mingw32 --cross-prefix=$cross-
  --enable-shared --disable-static --disable-programs --disable-doc --disable-everything
  --enable-decoder=h264,hevc,mpeg4,mjpeg,aac,adpcm_g726,pcm_mulaw,pcm_alaw --enable-encoder=aac
  --enable-swscale --disable-avformat --disable-avdevice --disable-avfilter --disable-swresample
  --disable-postproc --disable-network --disable-autodetect --enable-w32threads
  --build-suffix=-viewer --extra-ldflags=-static)

# FFmpeg's DLLs, rebuilt only when the source version or the configure line
# changes. avutil is linked statically against the threads library, so that
# no MinGW run-time DLL is imported.
build_ffmpeg() {
  fetch_source ffmpeg
  local src=$source_dir stamp
  stamp=$(printf '%s\n' "$source_version" "${ffmpeg_configure[@]}" | sha256sum | cut -c1-12)
  ffmpeg_prefix=$deps/ffmpeg-$stamp
  # libavformat is not built for Windows, but the codec binding's function
  # table is declared from its headers as on Linux (media/codecs.cmake):
  # its public headers are taken from the same source.
  format_headers=$build/ffmpeg-format-headers
  mkdir -p "$format_headers/libavformat"
  cp -p "$src"/libavformat/{avformat.h,avio.h,version.h,version_major.h} "$format_headers/libavformat/"
  [ -f "$ffmpeg_prefix/.done" ] && return
  local work=$deps/work-ffmpeg-$stamp
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && "$src/configure" --prefix="$ffmpeg_prefix" "${ffmpeg_configure[@]}" \
     >"$work.log" 2>&1 && make -j "$jobs" >>"$work.log" 2>&1 && make install >>"$work.log" 2>&1) ||
    { tail -30 "$work.log" >&2; return 1; }
  rm -rf "$work"
  touch "$ffmpeg_prefix/.done"
}

# OpenSSL for a TLS client that checks the server's certificate, and the
# digests of HTTP Digest authentication: the engines and the provider
# modules, the legacy and national ciphers, and the protocols and message
# formats of other uses (DTLS, SRP, CMS, CMP, OCSP, time stamps, certificate
# transparency) are left out, which saves a good part of the build.
openssl_configure=(mingw shared no-tests no-engine no-module no-legacy no-dso no-comp no-ui-console
  no-dtls no-sctp no-srtp no-srp no-nextprotoneg no-cms no-cmp no-ocsp no-ts no-ct
  no-idea no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 no-seed no-whirlpool no-bf no-cast no-camellia no-aria
  no-sm2 no-sm3 no-sm4 no-gost no-scrypt no-ec2m no-dsa)

# OpenSSL's DLLs, rebuilt only when the source version or the configure line
# changes. Debian's position-independent-code patch is for ELF and breaks the
# 32-bit Windows assembly, so it is taken back first.
build_openssl() {
  fetch_source openssl
  local src=$source_dir stamp
  stamp=$(printf '%s\n' "$source_version" "${openssl_configure[@]}" | sha256sum | cut -c1-12)
  openssl_prefix=$deps/openssl-$stamp
  [ -f "$openssl_prefix/.done" ] && return
  local work=$deps/work-openssl-$stamp
  rm -rf "$work" && cp -a "$src" "$work"
  if [ -f "$work/debian/patches/pic.patch" ]; then
    (cd "$work" && patch -R -p1 -s <debian/patches/pic.patch)
  fi
  (cd "$work" && ./Configure "${openssl_configure[@]}" --cross-compile-prefix=$cross- \
     --prefix="$openssl_prefix" --libdir=lib >/dev/null &&
   make -j "$jobs" build_libs >"$work.log" 2>&1 && make install_dev >>"$work.log" 2>&1) ||
    { tail -30 "$work.log" >&2; return 1; }
  mkdir -p "$openssl_prefix/bin"
  cp "$work"/*.dll "$openssl_prefix/bin/"
  rm -rf "$work"
  touch "$openssl_prefix/.done"
}

# The project, cross-compiled with Ninja into the build folder beside the
# deps: every target, or only those named in VELO_TARGETS (space-separated).
build_project() {
  local configure=(-S "$root" -B "$build" -G Ninja -DVELO_WERROR=ON -DVELO_BUILD_BENCH=OFF
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
    -DVELO_WINDOWS_PREFIXES="$openssl_prefix;$ffmpeg_prefix" -DOPENSSL_ROOT_DIR="$openssl_prefix"
    -DVELO_FFMPEG_FORMAT_HEADERS="$format_headers" "$@")
  # Configured again only when the settings changed (the build itself
  # reconfigures when a CMake file did): every configure rewrites the test
  # lists' include files, and ctest then lists every test program's cases
  # anew under Wine, about 4 minutes of Wine start-ups before the first test.
  local stamp="$build/.velo-configure"
  if [ ! -f "$build/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${configure[*]}" ]; then
    cmake "${configure[@]}" >/dev/null
    printf '%s' "${configure[*]}" >"$stamp"
  fi
  local targets=() target
  for target in ${VELO_TARGETS:-}; do targets+=(--target "$target"); done
  cmake --build "$build" -j "$jobs" "${targets[@]}"
}

# The install folder, build-windows/install/: our DLLs (the install rules'
# parts, built first) and FFmpeg's and OpenSSL's side by side, laid anew so
# that nothing of an earlier build stays in it.
assemble_install() {
  cmake --build "$build" -j "$jobs" --target velo_install_parts
  rm -rf "$build/install"
  cmake --install "$build" --prefix "$build/install" >/dev/null
}

# The suites' Wine prefix, the build's own (made on the first run, 8 to
# 14 s), with Wine's own diagnostics off; the test programs load OpenSSL's
# and FFmpeg's DLLs from their prefixes (Wine sees this machine's root as
# drive Z:). wineserver -w waits for the prefix's server to end, so that
# nothing of Wine outlives a stage.
wine_session() {
  export WINEPREFIX=$build/wine WINEARCH=win32 WINEDEBUG=-all
  local prefix wine_path=()
  for prefix in "$openssl_prefix" "$ffmpeg_prefix"; do wine_path+=("Z:${prefix//\//\\}\\bin"); done
  WINEPATH=$(IFS=';'; echo "${wine_path[*]}")
  export WINEPATH
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
}

# ctest learns each test program's cases by running it under Wine (about
# 4 minutes of Wine start-ups for the whole tree) the first time it reads the
# tree after a build; done here, right after the build, the test command does
# it in the background with the build instead of before the first suite.
list_cases() {
  wine_session
  # A program whose listing timed out (a busy machine) is only listed again
  # when the suites run.
  (cd "$build" && ctest -N >/dev/null 2>&1) || true
  wineserver -w
}

# The suites under Wine. VELO_CTEST_ARGS narrows the run (default: the unit
# suites and the peer suites, whose Linux peers ctest starts around them).
run_suites() {
  wine_session
  local status=0
  # Under Wine a test program now and then ends in a crash after every one
  # of its cases has passed (about one case in 500 a run, never twice in a
  # row; not understood yet): a failed case is run once more, and fails only
  # when it fails again. The log keeps the first failure's output.
  # shellcheck disable=SC2086
  (cd "$build" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2 ${VELO_CTEST_ARGS:--L unit|live}) ||
    status=$?
  wineserver -w
  return $status
}

stage() {  # NAME COMMAND...: runs a stage and says how long it took
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "windows.sh: $name took $((SECONDS - start)) s"
}

stage packages install_packages
stage sources enable_sources
[ $packages_only = 1 ] && exit 0
stage ffmpeg build_ffmpeg
stage openssl build_openssl
echo "FFmpeg: $ffmpeg_prefix"
echo "OpenSSL: $openssl_prefix"
stage build build_project
stage install assemble_install
echo "Install folder: $build/install"
stage cases list_cases
if [ $run_tests = 1 ]; then
  stage tests run_suites
fi
