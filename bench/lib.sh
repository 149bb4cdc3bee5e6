# Sourced by the benchmark scripts, after they set root and build.

# bench_build TARGET...: only what the script runs; a build folder that exists keeps its own
# configuration.
bench_build() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTESSALY_WERROR=ON >/dev/null
    fi
    cmake --build "$build" --target "$@" >/dev/null
}

# bench_work: a work folder of the script's own ($work, removed at exit), and settings of its
# own in it: the user's stored presets and folders stay out of the figures.
bench_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    XDG_CONFIG_HOME="$work/config"
    export XDG_CONFIG_HOME
}
