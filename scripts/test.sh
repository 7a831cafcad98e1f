#!/bin/sh
# Quick start, step 2: runs the whole test suite. First in Release (as shipped), with the
# packages made from it; then again with AddressSanitizer and UndefinedBehaviorSanitizer, with
# the fuzzers from the same build; then the thread tests under ThreadSanitizer. Windows open on
# a virtual X display. At the end it prints how long each stage took.
#
#   scripts/test.sh           everything, reusing what is kept outside the clone
#   scripts/test.sh --fresh   the same, fetching the framework and making the Debian root anew
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)

fresh=""
case "${1:-}" in
    --fresh)
        # An empty cache of its own for this run, removed at its end.
        fresh=$(mktemp -d "${TMPDIR:-/tmp}/qvscope-cache.XXXXXX")
        QVSCOPE_CACHE=$fresh
        export QVSCOPE_CACHE
        rm -rf "$root/.deps/juce"
        ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--fresh]" >&2; exit 2 ;;
esac

# The stages and their times, printed as a table however the run ends.
timings=$(mktemp)
stage_name=""
stage_start=$(date +%s)
run_start=$stage_start

stage()
{
    now=$(date +%s)
    [ -n "$stage_name" ] && printf '%s\t%s\n' "$stage_name" $((now - stage_start)) >>"$timings"
    stage_name="$1"
    stage_start=$now
}

report()
{
    status=$?
    now=$(date +%s)
    [ -n "$stage_name" ] && printf '%s\t%s\n' "$stage_name" $((now - stage_start)) >>"$timings"
    echo
    echo "==> Stages"
    awk -F '\t' '{ printf "  %-44s %6.1f min\n", $1, $2 / 60 }' "$timings"
    awk -v total=$((now - run_start)) -v status=$status 'BEGIN {
        printf "  %-44s %6.1f min, %s\n", "total", total / 60, status == 0 ? "all passed" : "FAILED in the last stage" }'
    rm -f "$timings"
    [ -n "$fresh" ] && rm -rf "$fresh"
    exit $status
}
trap report EXIT
trap 'exit 1' INT TERM

stage "dependencies and the framework's source"
"$root/scripts/deps.sh"

jobs=$(nproc)

# The tree stays in the project's format (.clang-format): a change that is not formatted
# fails here, before anything is built. `clang-format -i FILE` formats a file.
stage "format check"
echo "==> Checking the format of the sources"
find "$root/source" "$root/tests" "$root/tools" "$root/bench" "$root/fuzz" -name '*.cpp' -o -name '*.h' \
    | xargs clang-format --dry-run --Werror

# build <dir> <targets, or "all"> <cmake args...>
build()
{
    dir="$root/build/$1"
    targets="$2"
    shift 2
    echo "==> Building in $dir"
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" --parallel "$jobs" --target $targets
}

# run_tests <dir> <ctest args...>
run_tests()
{
    dir="$root/build/$1"
    shift
    echo "==> Testing in $dir"
    # As many tests at once as there are cores; those marked SERIAL run alone.
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1280x24" ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
}

stage "Release build"
build release all -DCMAKE_BUILD_TYPE=Release
stage "Release tests"
run_tests release

# The packages from that Release build, checked as a user meets them: lintian, then installed
# with apt into a fresh Debian 12 root, used there and removed. It needs root for debootstrap
# and chroot; as another user it is left to `sudo ./scripts/package-test.sh`.
stage "packages in a fresh Debian root"
if [ "$(id -u)" = 0 ]; then
    "$root/scripts/package-test.sh"
else
    echo "==> Skipping the package test: it needs root (sudo ./scripts/package-test.sh)"
fi

# The sanitizer passes build the VST3 alone: the LV2 and standalone formats add much of JUCE
# and nothing of the plug-in's own code.
sanitized="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVSCOPE_BUILD_BENCHMARKS=OFF -DQVSCOPE_FORMATS=VST3"

# The sanitizers' options; a binary built without them ignores them.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# One clang build serves the tests under AddressSanitizer and UndefinedBehaviorSanitizer and the
# fuzzers: everything is compiled with the fuzzer's coverage, and only the fuzz targets link
# libFuzzer's main.
stage "sanitizer build, with the fuzz targets"
# shellcheck disable=SC2086
CC=clang CXX=clang++ build sanitize all $sanitized -DQVSCOPE_SANITIZERS=address,undefined -DQVSCOPE_FUZZ=ON
stage "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_tests sanitize

# The fuzzers: the renderer's file reading and the processor's state restore fed bytes that no
# test thought of, a minute each, starting from the files and blocks that the tests make. Each
# runs as one job per core in short-lived processes (-fork), which keeps every process small
# and so the rate high; a crash, hang, leak or running out of memory stops it, with the input
# left in build/sanitize as crash-*, timeout-*, leak-* or oom-*. Each run starts again from the
# seeds alone.
stage "fuzzing"
dir="$root/build/sanitize"
rm -rf "$dir/seeds" "$dir/corpus"
"$dir/fuzz/qvscope_fuzz_seeds" "$dir/seeds"

for pair in audio_input:audio state_restore:state; do
    target=${pair%%:*}
    kind=${pair##*:}
    echo "==> Fuzzing $target for a minute"
    mkdir -p "$dir/corpus/$kind"
    log="$dir/fuzz-$kind.log"
    status=0
    # Jobs that hang or run out of memory stop the run too, as a crash does (-fork alone would
    # note them and go on).
    ASAN_OPTIONS=detect_leaks=1 "$dir/fuzz/qvscope_fuzz_$target" -fork="$jobs" -ignore_timeouts=0 \
        -ignore_ooms=0 -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/" \
        "$dir/corpus/$kind" "$dir/seeds/$kind" >"$log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        tail -n 60 "$log"
        exit "$status"
    fi
    # The last progress line counts the inputs tried; the exit line, the seconds.
    awk '/^#[0-9]+: cov:/ { n = substr($1, 2) + 0 }
         /INFO: exiting:/ { for (i = 1; i < NF; ++i) if ($i == "time:") t = $(i + 1) + 0 }
         END { if (t > 0) printf "==> %d inputs in %d s, %d a second\n", n, t, n / t }' "$log"
done

# The thread tests under ThreadSanitizer: only the binary that holds them is built.
stage "ThreadSanitizer build"
# shellcheck disable=SC2086
build tsan qvscope_tests $sanitized -DQVSCOPE_SANITIZERS=thread
stage "thread tests under ThreadSanitizer"
run_tests tsan -R "FifoThreads|ReadAheadThreads"

echo "==> All tests passed"
