#!/usr/bin/env bash
# Builds the ICU that the Apple build links, once, on an arm64 Mac:
#   - static libraries icuuc and icui18n (and icudata, the full data), for
#     arm64, macOS 26.0 and later, without plugin loading;
#   - the host tools icupkg and genccode, which turn ICU data into a
#     library;
#   - the full data file exactly as the release ships it
#     (source/data/in/icudt72l.dat), from which a reduced data library is
#     made.
# From the pinned release source, checked against its SHA-256 before
# anything in it is used.
#
#   scripts/build-icu-macos.sh [prefix]
#
# The prefix defaults to .cache/icu-72.1-macos-arm64 in the repository, where
# the build looks for it (VELLOWAY_ICU_MACOS_PREFIX). Run it again to
# rebuild; a finished prefix is replaced whole.
set -euo pipefail

version=72.1
url=https://github.com/unicode-org/icu/releases/download/release-72-1/icu4c-72_1-src.tgz
# The release archive's digest, as Homebrew's icu4c 72.1 formula pins it.
sha256=a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68
deployment_target=26.0

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$root/.cache/icu-$version-macos-arm64}"
work="$prefix.work"

if [ "$(uname -s)" != Darwin ] || [ "$(uname -m)" != arm64 ]; then
  echo "build-icu-macos.sh: needs an arm64 Mac (the build runs the tools it builds)" >&2
  exit 1
fi

mkdir -p "$work"
archive="$work/$(basename "$url")"
if [ ! -f "$archive" ]; then
  curl --fail --location --silent --show-error --output "$archive.part" "$url"
  mv "$archive.part" "$archive"
fi
actual="$(shasum -a 256 "$archive" | cut -d ' ' -f 1)"
if [ "$actual" != "$sha256" ]; then
  echo "build-icu-macos.sh: $archive has SHA-256 $actual, expected $sha256; removed it" >&2
  rm -f "$archive"
  exit 1
fi

# A finished prefix is replaced whole, but only one this script made.
marker="$prefix/.built-by-build-icu-macos"
if [ -e "$prefix" ] && [ ! -f "$marker" ]; then
  echo "build-icu-macos.sh: $prefix exists and was not made by this script; choose another prefix" >&2
  exit 1
fi
rm -rf "$work/icu" "$prefix"
tar -xzf "$archive" -C "$work"
cd "$work/icu/source"

flags="-arch arm64 -mmacosx-version-min=$deployment_target -O2"
# Static only, data built in as a library, no plugins (dlopen), and none of
# the samples, tests or extra libraries.
CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags -std=c++17" LDFLAGS="$flags" \
  ./configure --prefix="$prefix" \
    --enable-static --disable-shared --with-data-packaging=static \
    --disable-dyload --disable-samples --disable-tests --disable-extras \
    --disable-icuio --disable-layoutex
make -j "$(sysctl -n hw.ncpu)"
make install

# The tools that make a data library, where the build looks for them.
mkdir -p "$prefix/sbin"
for tool in icupkg genccode; do
  [ -x "$prefix/sbin/$tool" ] || install -m 755 "bin/$tool" "$prefix/sbin/$tool"
done
mkdir -p "$prefix/share/icu/$version"
cp data/in/icudt72l.dat "$prefix/share/icu/$version/icudt72l.dat"
touch "$marker"
echo "ICU $version for macOS arm64 in $prefix"
