#!/bin/sh
# Checks a release as a user meets it: makes the packages (scripts/package.sh), checks the
# Debian package with lintian, installs it with apt into a fresh minimal Debian 12 root, where
# it loads the installed VST3 with the project's probe, lists the LV2 with lv2info, runs both
# programs and reads their manual pages, starts qv-scope under Xvfb until its window shows,
# and removes the package again, leaving nothing behind. Then it installs the tarball for a
# user and removes it. Needs root (debootstrap and chroot) and Debian's package mirror.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
packages="$root/build/packages"
version=$(head -n 1 "$root/VERSION")
. "$root/scripts/common.sh"

if [ "$(id -u)" != 0 ]; then
    echo "package-test: run as root: it builds a Debian root with debootstrap and works in it" >&2
    exit 1
fi

mirror=$(debian_mirror)

if ! command -v debootstrap >/dev/null || ! command -v lintian >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap lintian
fi

"$root/scripts/package.sh"
deb="$packages/qv-scope_${version}_amd64.deb"
tarball="$packages/qv-scope-$version-linux-x86_64.tar.gz"

echo "==> lintian"
# Errors fail; the warnings that remain are explained in docs/packaging.md.
lintian --allow-root --fail-on error "$deb"

work=$(mktemp -d /var/tmp/qvscope-package-test.XXXXXX)
debian="$work/debian12"
cleanup()
{
    for mount in "$debian/dev/pts" "$debian/dev" "$debian/proc"; do
        mountpoint -q "$mount" 2>/dev/null && umount -l "$mount"
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "==> A fresh minimal Debian 12 root"
# debootstrap takes minutes: a pristine copy of its result is kept outside the clone and unpacked
# afresh each time. It is made anew each day and for each mirror, so that it never lags far
# behind the security updates a user's fresh install would have.
kept="$(cache_dir)/debian12-minbase"
cache="$kept/$(date +%Y%m%d)-$(echo "$mirror" | sha256sum | cut -c1-12).tar"
if [ ! -f "$cache" ]; then
    debootstrap --variant=minbase bookworm "$work/pristine" "$mirror" >"$work/debootstrap.log" 2>&1 \
        || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
    rm -rf "$kept" && mkdir -p "$kept"
    tar -C "$work/pristine" -cf "$cache.partial" . && mv "$cache.partial" "$cache"
    rm -rf "$work/pristine"
fi
mkdir -p "$debian"
tar -C "$debian" -xf "$cache"
mount --bind /proc "$debian/proc"
mount --bind /dev "$debian/dev"
mount --bind /dev/pts "$debian/dev/pts"
cp /etc/resolv.conf "$debian/etc/resolv.conf"

inside()
{
    chroot "$debian" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# What a user's session brings: a display, man, an LV2 host's tools. Installed before the
# package, so that what is left after its removal can be told from what they installed.
inside apt-get update -q >/dev/null
inside apt-get install -y -q --no-install-recommends xvfb xauth x11-utils man-db lilv-utils >/dev/null

files()
{
    inside find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /root -o -path /var/cache \
        -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune \
        -o -print | sort
}

files >"$work/before"

echo "==> apt install ./$(basename "$deb")"
cp "$deb" "$debian/tmp/"
inside apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 \
    || { tail -n 30 "$work/install.log" >&2; exit 1; }

echo "==> The installed VST3, as a host loads it"
cp "$root/build/release/tools/probe/qvscope-probe" "$debian/tmp/"
inside /tmp/qvscope-probe /usr/lib/vst3/QV-Scope.vst3

echo "==> The installed LV2, as an LV2 host reads it"
inside lv2info https://tessavik.example/plugins/qv-scope | head -n 12

echo "==> The programs"
[ "$(inside qvscope-render --version)" = "qvscope-render $version" ]
[ "$(inside qv-scope --version)" = "qv-scope $version" ]
inside qvscope-render --help >/dev/null
inside man -P cat qvscope-render | grep -q -- "--max-true-peak"
inside man -P cat qv-scope >/dev/null

echo "==> The desktop's menu entry and icon"
test -f "$debian/usr/share/applications/qv-scope.desktop"
grep -q "^Exec=qv-scope" "$debian/usr/share/applications/qv-scope.desktop"
icon=$(sed -n 's/^Icon=//p' "$debian/usr/share/applications/qv-scope.desktop")
ls "$debian/usr/share/icons/hicolor"/*/apps/"$icon".* >/dev/null

echo "==> qv-scope under Xvfb"
cat >"$debian/tmp/window.sh" <<'EOF'
#!/bin/sh
# Starts the app on a virtual display and waits for its window; no audio device is needed.
qv-scope >/tmp/qv-scope.log 2>&1 &
app=$!
for _ in $(seq 1 40); do
    if xwininfo -root -tree | grep -q '"QV-Scope"'; then
        kill "$app"
        exit 0
    fi
    kill -0 "$app" 2>/dev/null || { cat /tmp/qv-scope.log; exit 1; }
    sleep 0.5
done
xwininfo -root -tree
kill "$app"
exit 1
EOF
chmod +x "$debian/tmp/window.sh"
inside xvfb-run -a -s "-screen 0 1920x1280x24" /tmp/window.sh

echo "==> apt purge, and nothing left behind"
inside apt-get purge -y -q --autoremove qv-scope >/dev/null
files >"$work/after"
if ! diff "$work/before" "$work/after"; then
    echo "package-test: the files above differ after the package was removed" >&2
    exit 1
fi

echo "==> The tarball, installed for a user and removed"
home="$work/home"
mkdir -p "$home"
tar -C "$work" -xzf "$tarball"
HOME="$home" XDG_DATA_HOME="" "$work/qv-scope-$version-linux-x86_64/install.sh" --user
[ "$("$home/.local/bin/qvscope-render" --version)" = "qvscope-render $version" ]
test -f "$home/.vst3/QV-Scope.vst3/Contents/x86_64-linux/QV-Scope.so"
test -f "$home/.lv2/QV-Scope.lv2/manifest.ttl"
test -f "$home/.local/share/man/man1/qvscope-render.1.gz"
HOME="$home" XDG_DATA_HOME="" "$work/qv-scope-$version-linux-x86_64/install.sh" --user --uninstall
left=$(find "$home" -type f | head -n 5)
if [ -n "$left" ]; then
    echo "package-test: left after --uninstall: $left" >&2
    exit 1
fi

echo "==> The packages passed"
