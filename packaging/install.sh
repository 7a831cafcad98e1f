#!/bin/sh
# Installs QV-Scope from this folder, either for every user of the machine (with sudo) or for
# you alone, into the folders that hosts, the desktop and man search:
#
#   sudo ./install.sh            bundles in /usr/local/lib/vst3 and /usr/local/lib/lv2, programs
#                                in /usr/local/bin, desktop entry, icons and manual pages in
#                                /usr/local/share
#   ./install.sh --user          bundles in ~/.vst3 and ~/.lv2, programs in ~/.local/bin, the rest
#                                in ~/.local/share
#   ./install.sh [--user] --uninstall
#                                removes what the same call installed
set -eu

here=$(cd "$(dirname "$0")" && pwd)
scope=system
action=install

for arg in "$@"; do
    case "$arg" in
        --user) scope=user ;;
        --uninstall) action=uninstall ;;
        -h | --help)
            sed -n '2,13s/^# \{0,1\}//p' "$0"
            exit 0
            ;;
        *)
            echo "install.sh: unknown argument '$arg' (try --help)" >&2
            exit 2
            ;;
    esac
done

if [ "$scope" = user ]; then
    vst3="$HOME/.vst3"
    lv2="$HOME/.lv2"
    bin="$HOME/.local/bin"
    share="${XDG_DATA_HOME:-$HOME/.local/share}"
    man="$share/man"
else
    vst3=/usr/local/lib/vst3
    lv2=/usr/local/lib/lv2
    bin=/usr/local/bin
    share=/usr/local/share
    man=/usr/local/share/man
fi

# Every file this folder installs, as "source destination".
files()
{
    echo "lib/vst3/QV-Scope.vst3 $vst3/QV-Scope.vst3"
    echo "lib/lv2/QV-Scope.lv2 $lv2/QV-Scope.lv2"
    for program in qv-scope qvscope-render; do
        echo "bin/$program $bin/$program"
    done
    (cd "$here/share" && find applications icons metainfo -type f 2>/dev/null) | while read -r file; do
        echo "share/$file $share/$file"
    done
    (cd "$here/share/man" && find . -type f | sed 's|^\./||') | while read -r file; do
        echo "share/man/$file $man/$file"
    done
}

files | while read -r from to; do
    if [ "$action" = uninstall ]; then
        rm -rf "$to"
        continue
    fi
    mkdir -p "$(dirname "$to")"
    rm -rf "$to"
    cp -R "$here/$from" "$to"
done

# The desktop entry names the program by its name, which only finds it on the PATH: for a
# user's install, point it at the program itself.
if [ "$action" = install ] && [ "$scope" = user ] && [ -f "$share/applications/qv-scope.desktop" ]; then
    sed -i "s|^Exec=qv-scope|Exec=$bin/qv-scope|" "$share/applications/qv-scope.desktop"
fi

if [ "$action" = install ]; then
    echo "QV-Scope installed: $vst3/QV-Scope.vst3, $lv2/QV-Scope.lv2, $bin/qv-scope and $bin/qvscope-render"
else
    echo "QV-Scope removed from $vst3, $lv2, $bin and $share"
fi
