#!/bin/sh
# The menu entry as the desktop's own checker sees it: no error, no warning, no hint.
# Exits 77 (skipped) where desktop-file-utils is not installed.
entry=${1:?the desktop entry}
command -v desktop-file-validate >/dev/null 2>&1 || exit 77
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] && exit 0
echo "$out"
exit 1
