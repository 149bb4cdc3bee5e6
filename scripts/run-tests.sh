#!/bin/sh
# Installs, builds and runs every test: once in the ordinary build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded engine suites under
# ThreadSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

"$root/scripts/build.sh" "$root/build-sanitize" -DTESSALY_SANITIZE=ON
# The leak checker's tracking of dynamic TLS crashes on this C library once plug-ins are
# loaded at run time; leaks are still found without it.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

# The threaded suites under ThreadSanitizer; the media libraries' own threads are not
# instrumented (tests/tsan.supp).
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALY_WERROR=ON -DTESSALY_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" --target test_component test_session_run test_log_routing
TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" -R '^(Component|SessionRun|LogRouting)\.' \
    --output-on-failure -j "$jobs"
