#!/bin/sh
# Installs, builds and runs every test: once in the ordinary build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once under ThreadSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

"$root/scripts/build.sh" "$root/build-sanitize" -DTESSALY_SANITIZE=ON
# The leak checker's tracking of dynamic TLS crashes on this C library once plug-ins are
# loaded at run time; leaks are still found without it.
# tests/lsan.supp leaves out what codec libraries keep of their own.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

# Everything again under ThreadSanitizer. The media libraries and Qt are not instrumented
# (tests/tsan.supp): their own threads and allocations are left out, our code is checked.
"$root/scripts/build.sh" "$root/build-tsan" -DTESSALY_TSAN=ON
TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs"

# Each fuzz target for a short while from its seeds (clang, libFuzzer); a finding fails.
"$root/fuzz/run.sh" --ci 20
