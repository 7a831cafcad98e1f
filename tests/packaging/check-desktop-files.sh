#!/bin/sh
# Checks the desktop integration in packaging/: the desktop entry and the AppStream file pass
# their validators (each where it is installed), they name the app, its icon and the version
# that the build carries, and the icons drawn at build time have the sizes their folders say.
# Exits 77, which CTest counts as skipped, when there was nothing to check it with.
#   check-desktop-files.sh SOURCE-DIR ICON-DIR VERSION SIZE...
set -u
root=$1
icons=$2
version=$3
shift 3

desktop="$root/packaging/qv-scope.desktop"
metainfo=$(ls "$root"/packaging/*.metainfo.xml)

status=0
checked=0
fail()
{
    echo "FAIL: $*"
    status=1
}

if command -v desktop-file-validate >/dev/null; then
    # It exits 0 with hints and warnings too; only a clean report passes.
    report=$(desktop-file-validate "$desktop" 2>&1)
    if [ $? != 0 ] || [ -n "$report" ]; then
        fail "desktop-file-validate: $report"
    fi
    checked=1
else
    echo "desktop-file-validate is not installed (apt-get install desktop-file-utils): not run"
fi

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
    checked=1
else
    echo "appstreamcli is not installed (apt-get install appstream): not run"
fi

# What the validators cannot know: that the files point at each other and at what the build
# makes. The entry starts the app by the name it is installed under, with its icon.
grep -qx "Exec=qv-scope" "$desktop" || fail "the desktop entry does not start qv-scope"
grep -qx "Icon=qv-scope" "$desktop" || fail "the desktop entry's icon is not qv-scope, the icons' name"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
    || fail "the AppStream file does not launch $(basename "$desktop")"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") is not named after its id $id"

# Releases are listed newest first.
latest=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -n 1)
[ "$latest" = "$version" ] || fail "the AppStream file's latest release is '$latest', VERSION says $version"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
if [ -d "$icons" ]; then
    for size in "$@"; do
        icon="$icons/${size}x$size/apps/qv-scope.png"
        if [ ! -f "$icon" ]; then
            fail "$icon was not drawn"
            continue
        fi
        dimensions=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
        [ "$dimensions" = "${size}x$size" ] || fail "$icon is $dimensions"
    done
    checked=1
else
    echo "no icons drawn in $icons: not checked"
fi

[ "$checked" = 0 ] && [ "$status" = 0 ] && exit 77
[ "$status" = 0 ] && echo "the desktop entry, the AppStream file and the icons are in order"
exit "$status"
