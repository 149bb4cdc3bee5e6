#!/bin/sh
# Fails when a folder includes a layer above it: media <- engine <- presets <- app, cli. The
# media, engine and presets layers include no toolkit header either, and presets, app and cli
# no header private to the engine.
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
# The front ends and the presets see the engine through its public headers only; the rest of
# engine/ (FFmpegInternal.h, Stage.h and what a change adds) belongs to its .cpp files. A header
# meant for callers goes into this list.
public='EngineComponent|FFmpeg|LogRouting|OptionFields|PartialFile|SessionConfig'
for folder in presets app cli; do
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]engine/' \
        --include='*.h' --include='*.cpp' "$root/$folder" |
        grep -vE "[\"<]engine/($public)\.h[\">]")
    if [ -n "$found" ]; then
        echo "$folder includes the engine's internals:"
        echo "$found"
        status=1
    fi
done
# The run's internals stay inside the engine.
internal=$(grep -rln 'engine/FFmpegInternal.h' --include='*.h' --include='*.cpp' \
    "$root/presets" "$root/app" "$root/cli" "$root/tests" "$root/tools" "$root/bench" "$root/fuzz" 2>/dev/null)
if [ -n "$internal" ]; then
    echo "engine/FFmpegInternal.h used outside the engine:"
    echo "$internal"
    status=1
fi
[ $status -eq 0 ] && echo "media <- engine <- presets <- app, cli: no folder includes a layer above it" \
    "or the engine's internals"
exit $status
