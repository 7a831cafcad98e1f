#!/bin/sh
# Installs what building and testing QV-Scope needs on Debian 12 and fetches
# JUCE 8 (Debian's juce 8.0.6 source package) into .deps/juce.
# Safe to run again: it only does what is still missing.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
. "$root/scripts/common.sh"

# Debian's JUCE writes FLAC and Ogg Vorbis through the system's libraries; the renderer reads
# every file through FFmpeg's. Its tests make files of every format with ffmpeg and check its
# loudness against libebur128 and ffmpeg's meter. The manual pages are made with help2man and
# checked with man; the desktop files are checked by their validators and the icons drawn with
# rsvg-convert. The spreadsheet is read back by Python's csv module, and the page is shown in
# headless Chromium. The fuzz targets need clang with its libFuzzer runtime.
packages="build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ca-certificates
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libjpeg-dev libpng-dev zlib1g-dev
  libflac-dev libvorbis-dev libogg-dev libebur128-dev ffmpeg
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libgtest-dev libbenchmark-dev clang-format xvfb xauth fonts-opendin
  libjack-jackd2-dev jackd2 lilv-utils jalv
  help2man man-db desktop-file-utils appstream librsvg2-bin python3 chromium
  clang libclang-rt-14-dev ccache"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    [ "$(id -u)" = 0 ] && sudo="" || sudo="sudo"
    echo "==> Installing Debian packages:$missing"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

if [ ! -f "$deps/juce/CMakeLists.txt" ]; then
    # The source package is kept outside the clone, one folder per Debian version, with the
    # checksums apt verified it by; a fresh clone unpacks it from there, after checking them.
    cache="$(cache_dir)/juce"
    kept=$(ls -d "$cache"/8.0.6* 2>/dev/null | tail -n 1)

    if [ -z "$kept" ] || ! (cd "$kept" && sha256sum --quiet -c SHA256SUMS); then
        echo "==> Fetching JUCE 8.0.6 from Debian's source packages"
        # A private apt configuration: its own source list and state folders,
        # so the system's apt sources stay untouched.
        apt="$deps/apt"
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
        echo "deb-src $(debian_mirror) trixie main" > "$apt/sources.list"
        set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
               -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" \
               -o APT::Sandbox::User=root
        apt-get "$@" update -q
        rm -rf "$deps/src"/*
        (cd "$deps/src" && apt-get "$@" source -q --download-only juce)
        version=$(basename "$deps/src"/juce_8.0.6*.dsc .dsc | sed 's/^juce_//')
        kept="$cache/$version"
        mkdir -p "$kept"
        cp "$deps/src"/juce_* "$kept/"
        (cd "$kept" && sha256sum juce_* > SHA256SUMS)
    fi

    echo "==> Unpacking JUCE $(basename "$kept") into $deps/juce"
    rm -rf "$deps/juce" "$deps/unpack"
    mkdir -p "$deps"
    # dpkg-source checks the tarballs against the checksums the .dsc holds. Its note that it
    # cannot check the .dsc's signature (Debian's keyring is not installed) is only shown on
    # failure: apt checked the files against the signed archive when it fetched them.
    dpkg-source -x "$kept"/juce_*.dsc "$deps/unpack" >"$deps/unpack.log" 2>&1 \
        || { cat "$deps/unpack.log" >&2; exit 1; }
    mv "$deps/unpack" "$deps/juce"
fi
