#!/bin/sh
# The window's translations are complete: every text lupdate finds in app/ has a finished,
# non-empty entry in each committed .ts file, and no entry is left over.
# Usage: check_translations.sh LUPDATE SOURCE_ROOT
set -eu
lupdate=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for committed in "$root"/app/translations/*.ts; do
    copy="$work/$(basename "$committed")"
    cp "$committed" "$copy"
    # Run where the sources are: the .ts files name none of them, so the copies compare.
    (cd "$root" && "$lupdate" -silent -no-obsolete -locations none -I . app -ts "$copy")
    if grep -q 'type="unfinished"\|<translation></translation>\|<translation/>' "$copy"; then
        echo "$(basename "$committed"): untranslated texts:"
        grep -B2 'type="unfinished"\|<translation></translation>\|<translation/>' "$copy" |
            grep '<source>' | sed 's/^ *//'
        status=1
    fi
    if ! diff -u "$committed" "$copy" >"$work/diff"; then
        echo "$(basename "$committed") is not what lupdate makes of the sources:"
        cat "$work/diff"
        status=1
    fi
done
exit $status
