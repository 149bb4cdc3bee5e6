#!/bin/sh
# Fails when a folder includes a layer above it: media <- engine <- presets <- app, cli. The
# media, engine and presets layers include no toolkit header either.
root=${1:?the project folder}
status=0
check() {
    folder=$1 pattern=$2 what=$3
    found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" \
        --include='*.h' --include='*.cpp' --include='*.c' "$root/$folder")
    if [ -n "$found" ]; then
        echo "$folder includes $what:"
        echo "$found"
        status=1
    fi
}
check media 'engine/|app/|cli/|Q[A-Za-z]' "a layer above it or the toolkit"
check engine 'app/|cli/|Q[A-Za-z]' "a layer above it or the toolkit"
check presets 'app/|cli/|Q[A-Za-z]' "the window, the command line or the toolkit"
check cli 'app/|Q[A-Za-z]' "the window or the toolkit"
# The run's internals stay inside the engine.
internal=$(grep -rln 'engine/FFmpegInternal.h' --include='*.h' --include='*.cpp' \
    "$root/presets" "$root/app" "$root/cli" "$root/tests" "$root/tools" "$root/bench" "$root/fuzz" 2>/dev/null)
if [ -n "$internal" ]; then
    echo "engine/FFmpegInternal.h used outside the engine:"
    echo "$internal"
    status=1
fi
[ $status -eq 0 ] && echo "media <- engine <- presets <- app, cli: no folder includes a layer above it"
exit $status
