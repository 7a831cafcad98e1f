#!/bin/sh
# Quick start, step 1: installs what the build needs, builds QV-Scope in Release, installs
# QV-Scope.vst3 into ~/.vst3, proves it by loading the installed bundle as a host would, and
# draws the plug-in's window for a built-in stereo test signal.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/deps.sh"

echo "==> Building QV-Scope (Release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target QVScope_VST3 qvscope-probe qvscope-render

echo "==> Installing QV-Scope.vst3 into $HOME/.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/QV-Scope.vst3"
cp -R "$build/QVScope_artefacts/Release/VST3/QV-Scope.vst3" "$HOME/.vst3/"

echo "==> Loading the installed plug-in as a host would"
"$build/tools/probe/qvscope-probe" "$HOME/.vst3/QV-Scope.vst3"

echo "==> Drawing the window for a built-in stereo test signal"
"$build/tools/render/qvscope-render" --test-signal -o "$build/qvscope-window.png"
echo "The window as it looks: $build/qvscope-window.png"
