#!/bin/sh
# Makes a release of QV-Scope from the Release build: the Debian package
# build/packages/qv-scope_<version>_amd64.deb (with cpack) and the tarball
# build/packages/qv-scope-<version>-linux-x86_64.tar.gz, the same install with a script that
# puts it system-wide or in the user's folders. scripts/package-test.sh checks both.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
packages="$root/build/packages"
version=$(head -n 1 "$root/VERSION")
"$root/scripts/deps.sh"

echo "==> Building QV-Scope (Release) for the packages"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target qvscope_package_files

rm -rf "$packages"
mkdir -p "$packages"

echo "==> Making the Debian package"
(cd "$build" && cpack -G DEB -B "$packages/cpack" >/dev/null)
mv "$packages"/cpack/*.deb "$packages/"

echo "==> Making the tarball"
name="qv-scope-$version-linux-x86_64"
stage="$packages/cpack/$name"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
# Its documents stay beside the install script, not in a share/doc that nothing searches.
mv "$stage/share/doc/qv-scope" "$stage/doc"
rmdir "$stage/share/doc"
install -m 755 "$root/packaging/install.sh" "$stage/install.sh"
tar -C "$packages/cpack" --owner=0 --group=0 --sort=name -czf "$packages/$name.tar.gz" "$name"
rm -rf "$packages/cpack"

ls -1 "$packages"/*
