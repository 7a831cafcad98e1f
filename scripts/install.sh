#!/bin/sh
# Quick start, step 1: installs what the build needs, builds QV-Scope in Release, installs
# QV-Scope.vst3 into ~/.vst3, QV-Scope.lv2 into ~/.lv2, the standalone app qv-scope into
# ~/.local/bin with a desktop entry, and the file analyser qvscope-render beside it with its
# manual page in ${XDG_DATA_HOME:-~/.local/share}/man/man1, proves the plug-ins by loading the
# installed bundles as hosts would, and draws the plug-in's window for a built-in stereo test
# signal.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/deps.sh"

echo "==> Building QV-Scope (Release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target QVScope_VST3 QVScope_LV2 QVScope_Standalone qvscope-probe qvscope-render qvscope_manuals

echo "==> Installing QV-Scope.vst3 into $HOME/.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/QV-Scope.vst3"
cp -R "$build/QVScope_artefacts/Release/VST3/QV-Scope.vst3" "$HOME/.vst3/"

echo "==> Installing QV-Scope.lv2 into $HOME/.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/QV-Scope.lv2"
cp -R "$build/QVScope_artefacts/Release/LV2/QV-Scope.lv2" "$HOME/.lv2/"

echo "==> Installing the standalone app as $HOME/.local/bin/qv-scope, with a desktop entry"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$HOME/.local/bin" "$apps"
install -m 755 "$build/QVScope_artefacts/Release/Standalone/qv-scope" "$HOME/.local/bin/qv-scope"
cat > "$apps/qv-scope.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=QV-Scope
Comment=Stereo image, phase correlation and peak levels of the system's audio
Exec=$HOME/.local/bin/qv-scope
Categories=AudioVideo;Audio;
Terminal=false
EOF

# The page compressed, as the packages install it, so that the two never leave one page twice.
echo "==> Installing the file analyser as $HOME/.local/bin/qvscope-render, with its manual page"
man1="${XDG_DATA_HOME:-$HOME/.local/share}/man/man1"
mkdir -p "$HOME/.local/bin" "$man1"
install -m 755 "$build/tools/render/qvscope-render" "$HOME/.local/bin/qvscope-render"
gzip -9n -c "$build/qvscope-render.1" > "$man1/qvscope-render.1.gz"

echo "==> Loading the installed VST3 plug-in as a host would"
"$build/tools/probe/qvscope-probe" "$HOME/.vst3/QV-Scope.vst3"

echo "==> What an LV2 host reads from the installed QV-Scope.lv2"
uri=$(LV2_PATH="$HOME/.lv2" lv2ls | grep -m1 /qv-scope)
LV2_PATH="$HOME/.lv2" lv2info "$uri"

echo "==> Drawing the window for a built-in stereo test signal"
"$build/tools/render/qvscope-render" --test-signal -o "$build/qvscope-window.png"
echo "The window as it looks: $build/qvscope-window.png"
