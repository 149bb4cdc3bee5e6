#!/bin/sh
# The manual pages render without a warning and list every flag the programs' --help lists;
# the window answers --help and --version without a display;
# the bash completion completes commands, flags and a flag's values; the zsh and fish ones
# parse where those shells are installed.
set -u
build=${1:?the build folder}
manual=$build/manual
cli=$build/cli/tessaly-cli
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MANWIDTH=80 XDG_CONFIG_HOME="$work/config"

for page in tessaly-cli.1 tessaly.1; do
    if ! man --warnings -l "$manual/$page" >"$work/$page.txt" 2>"$work/$page.err"; then
        fail "man -l $page"
    fi
    [ -s "$work/$page.err" ] && fail "$page: $(cat "$work/$page.err")"
    grep -q "^NAME" "$work/$page.txt" || fail "$page shows no NAME section"
done

# Every flag of every command's help, in the page (as man shows a hyphen: "-").
for command in probe run convert presets report; do
    "$cli" "$command" --help | sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z-]*\).*/\2/p' >"$work/flags"
    [ -s "$work/flags" ] || fail "$command --help lists no flags"
    while read -r flag; do
        grep -q -- "$flag" "$work/tessaly-cli.1.txt" || fail "$flag of $command is not in tessaly-cli(1)"
    done <"$work/flags"
done
for flag in --help --version; do
    grep -q -- "$flag" "$work/tessaly.1.txt" || fail "$flag is not in tessaly(1)"
done

# The window answers --help and --version on the terminal, with no display to open a window on.
window=$build/app/tessaly
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$window" --help) || fail "tessaly --help failed"
case $help in "Usage: tessaly [OPTIONS] [FILE...]"*) ;; *) fail "tessaly --help: $help" ;; esac
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$window" --version) || fail "tessaly --version failed"
case $version in "tessaly "[0-9]*) ;; *) fail "tessaly --version: $version" ;; esac
# An unknown option is a usage error, not a file to add.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$window" --frobnicate >"$work/window.out" 2>&1
[ $? -eq 2 ] || fail "tessaly --frobnicate did not end with status 2"
grep -q "Unknown option 'frobnicate'" "$work/window.out" || fail "tessaly --frobnicate: $(cat "$work/window.out")"

# Completion in bash: what the words so far offer.
complete_bash() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tessaly_cli;
             echo "${COMPREPLY[*]}"' sh "$manual/tessaly-cli.bash" "$@"
}
[ "$(complete_bash tessaly-cli conv)" = convert ] || fail "bash: 'conv' does not complete to convert"
[ "$(complete_bash tessaly-cli convert --pre)" = --preset ] ||
    fail "bash: 'convert --pre' gives '$(complete_bash tessaly-cli convert --pre)'"
[ "$(complete_bash tessaly-cli convert --log-level d)" = debug ] ||
    fail "bash: --log-level's values are not completed"
[ "$(complete_bash tessaly-cli convert --quality '')" = "Best High Standard Small" ] ||
    fail "bash: --quality gives '$(complete_bash tessaly-cli convert --quality '')'"
[ -z "$(complete_bash tessaly-cli run --pre)" ] || fail "bash: run offers convert's --preset"

if command -v zsh >/dev/null; then
    zsh -n "$manual/_tessaly-cli" || fail "zsh cannot parse its completion"
fi
if command -v fish >/dev/null; then
    fish -n "$manual/tessaly-cli.fish" || fail "fish cannot parse its completion"
fi
exit $status
