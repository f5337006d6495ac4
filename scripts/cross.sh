#!/usr/bin/env bash
# Builds the engine, the stand-in, mdview's headless parts and their tests for
# another data model with Debian's cross compiler, and runs the tests there:
#   scripts/cross.sh i386     32-bit little-endian, runs natively
#   scripts/cross.sh s390x    64-bit big-endian, runs under qemu-user
# The build goes into build-ARCH/. ARCH's libraries come from a private sysroot
# (build-ARCH/sysroot) unpacked from Debian's packages for ARCH, fetched with a
# private apt configuration: nothing of ARCH is installed into the host. The
# programs name the sysroot's dynamic loader and library folders, so the tests
# start them as they start the host's. The window module is not built
# (MD_WITH_FLTK=OFF); the tests that need it are skipped and listed. For s390x
# the kernel is told to run s390x programs with qemu-s390x (binfmt_misc, as
# root), since the tests start programs of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case "$arch" in
  i386)  triplet=i386-linux-gnu; cross=i686-linux-gnu; loader=/lib/ld-linux.so.2; qemu="" ;;
  s390x) triplet=s390x-linux-gnu; cross=s390x-linux-gnu; loader=/lib/ld64.so.1; qemu=qemu-s390x ;;
  *) echo "cross.sh: ARCH is i386 or s390x" >&2; exit 2 ;;
esac

# ---- Host tools ------------------------------------------------------------------------
host_packages=(build-essential cmake ninja-build pkg-config git ca-certificates
  "g++-$cross" fonts-dejavu-core fonts-noto-color-emoji openssl desktop-file-utils)
[ -n "$qemu" ] && host_packages+=(qemu-user)
scripts/setup.sh "${host_packages[@]}"

# Programs of ARCH that the tests start (mdview, the recording tool) run
# through qemu when the kernel is told to.
if [ -n "$qemu" ]; then
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
  [ -e $binfmt/$qemu ] ||
    printf '%s' ':qemu-s390x:M::\x7fELF\x02\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x16:\xff\xff\xff\xff\xff\xff\xff\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff:/usr/bin/qemu-s390x:' \
      >$binfmt/register
fi

# ---- Sysroot -----------------------------------------------------------------------------
dir=build-$arch
sysroot=$(pwd)/$dir/sysroot
libraries=(libfreetype-dev libharfbuzz-dev libpng-dev zlib1g-dev libjpeg-dev libgif-dev libwebp-dev
  libssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev libstdc++6 libgcc-s1 libc6
  libfribidi-dev libfontconfig1)  # fontconfig is loaded at run time for faces of other scripts
# Programs and the C library's own headers are not wanted: the cross compiler
# brings its C library headers, and the build runs the host's tools.
unwanted='^(dpkg|tar|perl.*|libperl.*|python3.*|libpython3.*|install-info|mailcap|media-types|mime-support|readline-common|pkg-config|pkgconf|pkgconf-bin|icu-devtools|gir1\.2-.*|libglib2\.0-bin|libglib2\.0-dev-bin|libglib2\.0-data|libc6-dev|libc-dev-bin|linux-libc-dev|libcrypt-dev|libnsl-dev|libtirpc-dev|rpcsvc-proto|googletest)$'
# Made again when the list of libraries changes.
if [ "$(head -n 1 "$sysroot/.complete" 2>/dev/null)" != "${libraries[*]}" ]; then
  echo "== sysroot for $arch"
  rm -rf "$sysroot"
  state=$sysroot/.apt
  mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/sources" "$state/preferences"
  touch "$state/status"
  # The host's Debian sources, for ARCH only.
  [ -f /etc/apt/sources.list.d/debian.sources ] ||
    { echo "cross.sh: no /etc/apt/sources.list.d/debian.sources to take ARCH's packages from" >&2; exit 1; }
  sed "s/^Types: deb\$/Types: deb\nArchitectures: $arch/" /etc/apt/sources.list.d/debian.sources \
    >"$state/sources/debian.sources"
  apt=(-o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::State::status=$state/status"
    -o "Dir::Cache=$state" -o "Dir::Cache::archives=$state/archives" -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$state/sources" -o "Dir::Etc::PreferencesParts=$state/preferences"
    -o "APT::Architecture=$arch" -o "APT::Architectures=$arch" -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root")
  apt-get "${apt[@]}" -q update >/dev/null
  mapfile -t wanted < <(apt-cache "${apt[@]}" depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances "${libraries[@]}" |
    grep -v '^[ <]' | sort -u | grep -Ev "$unwanted")
  (cd "$state/archives" && apt-get "${apt[@]}" -q download "${wanted[@]}" >/dev/null)
  for deb in "$state"/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Absolute links inside the sysroot point into it.
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done
  rm -rf "$state"
  printf '%s\n%s packages\n' "${libraries[*]}" "${#wanted[@]}" >"$sysroot/.complete"
fi

# ---- Build -------------------------------------------------------------------------------
libdirs="$sysroot/lib/$triplet:$sysroot/usr/lib/$triplet"
cat >"$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $cross-gcc)
set(CMAKE_CXX_COMPILER $cross-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_CROSSCOMPILING_EMULATOR $qemu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's headers of ARCH's own (configuration headers of its libraries).
set(CMAKE_C_FLAGS_INIT "-isystem $sysroot/usr/include/$triplet")
set(CMAKE_CXX_FLAGS_INIT "-isystem $sysroot/usr/include/$triplet")
# The sysroot's loader and libraries, for the programs and every library they load.
set(md_cross_link "-Wl,--dynamic-linker=$sysroot$loader -Wl,--disable-new-dtags -Wl,-rpath,$libdirs -Wl,-rpath-link,$libdirs")
set(CMAKE_EXE_LINKER_FLAGS_INIT "\${md_cross_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "\${md_cross_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "\${md_cross_link}")
EOF
export PKG_CONFIG_LIBDIR=$sysroot/usr/lib/$triplet/pkgconfig:$sysroot/usr/share/pkgconfig
export PKG_CONFIG_SYSROOT_DIR=$sysroot
echo "== $arch build"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" \
  -DMD_WITH_FLTK=OFF -DMD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"

# ---- Tests -------------------------------------------------------------------------------
echo "== $arch tests"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$log" || status=$?
total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
bad=$(sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
skipped=$(grep -c '(Skipped)$' "$log" || true)
if [ -z "$total" ]; then
  echo "$arch: 0 passed, 1 failed"
  exit 1
fi
[ "$status" -ne 0 ] && [ "${bad:-0}" -eq 0 ] && bad=1
echo "$arch: $((total - bad - skipped)) passed, $bad failed, $skipped skipped"
[ "$bad" -eq 0 ]
