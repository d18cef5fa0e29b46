#!/usr/bin/env bash
# Installs what is missing, builds both programs and runs every test: the unit tests
# natively and under Wine, the end-to-end tests with the native program and with the
# Windows program under Wine, and the native suites once more under the sanitizers
# (AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v ninja >/dev/null || need+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64 g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || need+=(wine64 wine)
command -v faketime >/dev/null || need+=(faketime)
# A small FAT target for the hard-link fallback: vfat where the kernel mounts it, else
# exFAT through FUSE.
command -v mkfs.vfat >/dev/null || need+=(dosfstools)
command -v mkfs.exfat >/dev/null || need+=(exfatprogs)
command -v mount.exfat-fuse >/dev/null || need+=(exfat-fuse)
# The POSIX copy is compared with the source by rsync; ACLs and extended attributes are
# made with the acl and attr tools; setpriv runs a removal as an ordinary user.
command -v rsync >/dev/null || need+=(rsync)
command -v setfacl >/dev/null || need+=(acl)
command -v setfattr >/dev/null || need+=(attr)
command -v setpriv >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
    echo "== installing: ${need[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

export WINEDEBUG=-all
# A first Wine start creates its prefix; do it before any test is timed by ctest.
wineboot --init >/dev/null 2>&1 || true

# Ninja for a new build folder; one configured before (by hand, with another generator)
# keeps its own, which CMake would otherwise refuse.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

echo "== Windows build (build-win)"
cmake -S . -B build-win $(generator build-win) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVAULTIX_TESTS=ON >/dev/null
cmake --build build-win -j "$jobs"

echo "== native build (build)"
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=Release -DVAULTIX_TESTS=ON \
    -DVAULTIX_WIN_EXE="$root/build-win/vaultix.exe" >/dev/null
cmake --build build -j "$jobs"

echo "== unit tests of the Windows build under Wine"
(cd build-win && ctest --output-on-failure -j "$jobs" < /dev/null)

echo "== native unit tests and end-to-end tests (native and Wine)"
(cd build && ctest --output-on-failure -j "$jobs" < /dev/null)

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DVAULTIX_SANITIZE=ON \
    -DVAULTIX_WIN_EXE="" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" < /dev/null)

echo "== native tests under ThreadSanitizer"
# The copy workers run beside the walk: the unit tests and the native end-to-end runs
# once more with every program built for ThreadSanitizer. A race ends the program at
# once with exit code 66, which no test expects.
# Optimised with debug information: ThreadSanitizer slows a program down enough already.
cmake -S . -B build-tsan $(generator build-tsan) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAULTIX_TSAN=ON \
    -DVAULTIX_WIN_EXE="" >/dev/null
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 \
    ctest --output-on-failure -j "$jobs" < /dev/null)

echo "== all tests passed"
