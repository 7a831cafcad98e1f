#!/bin/sh
# Checks a manual page that the build made from its program's --help: that it was made from the
# program as built, that man renders it without a warning, that it names every option and every
# exit status that --help lists, once, and that it has the sections a packaged program's page
# needs. Exits 77, which CTest counts as skipped, where man is not installed.
#   check-manual.sh PAGE PROGRAM
set -u
page=$1
program=$2

if ! command -v man >/dev/null; then
    echo "man is not installed (apt-get install man-db): skipped"
    exit 77
fi

status=0
fail()
{
    echo "FAIL: $*"
    status=1
}

[ -f "$page" ] || { echo "FAIL: $page was not made"; exit 1; }
[ "$program" -nt "$page" ] && fail "$page is older than $program: made from another build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Plain text, wide enough that no option is broken over two lines.
LC_ALL=C MANWIDTH=200 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" || fail "man -l failed"
[ -s "$work/warnings.txt" ] && fail "man warns: $(cat "$work/warnings.txt")"

"$program" --help >"$work/help.txt" || fail "$program --help exits $?"

# The options that --help gives an entry of their own, "-o, --output PATH" giving both names.
awk '/^ +-/ { for (i = 1; i <= NF; i++) { w = $i; more = sub(/,$/, "", w); if (w !~ /^-/) break; print w; if (!more) break } }' \
    "$work/help.txt" >"$work/options.txt"
[ -s "$work/options.txt" ] || fail "no options found in $program --help"

while read -r option; do
    grep -Eq "(^|[ ,])$option([ ,=]|\$)" "$work/page.txt" || fail "the page does not name $option"
done <"$work/options.txt"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
    grep -qx "$section" "$work/page.txt" || fail "no $section section"
done

# Every exit status that --help lists is explained in EXIT STATUS, and --help's own short list
# is not repeated in OPTIONS.
sed -n '/^Exit status:/,$s/^  \([0-9][0-9]*\)  .*/\1/p' "$work/help.txt" >"$work/codes.txt"
[ -s "$work/codes.txt" ] || fail "no exit status listed by $program --help"
sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/page.txt" >"$work/exit-status.txt"
while read -r code; do
    grep -Eq "^ +$code( |\$)" "$work/exit-status.txt" || fail "EXIT STATUS does not explain $code"
done <"$work/codes.txt"
grep -q "Exit status:" "$work/page.txt" && fail "the exit statuses are listed twice"

version=$("$program" --version | head -n 1)
grep -Fq "$version" "$work/page.txt" || fail "the page does not carry '$version'"

[ "$status" = 0 ] && echo "$page: $(wc -l <"$work/options.txt") options, $(wc -l <"$work/codes.txt") exit statuses, all there"
exit "$status"
