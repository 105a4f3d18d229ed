#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and only those that are missing, so a ready machine pays nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config  # toolchain
  make                              # CMake's default generator, which a test configures
  clang libclang-rt-dev             # sanitizers, libFuzzer, the macOS type check
  libc++-dev libc++abi-dev          # macOS's C++ library, for the checks of the Apple build
  libicu-dev                        # every Unicode need, linked statically
  icu-devtools                      # icupkg, genccode: the reduced ICU data package
  nlohmann-json3-dev                # JSON reader and writer of peerdex
  libsodium-dev                     # SipHash: the folder store's keyed hash, linked statically
  googletest libgtest-dev libgmock-dev
  binutils                          # objcopy/readelf: the embedded property list
  python3                           # plistlib reads the property lists in tests
  systemd                           # systemd-journald and journalctl for the log tests
  bsdutils hyperfine                # logger and the timer of the benchmarks
  time                              # GNU time: the benchmarks' peak memory
  valgrind                          # callgrind: the benchmarks' instruction counts
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
