#!/bin/sh
# Quick start, step 2: runs the whole test suite. First in Release (as shipped), with the
# packages made from it; then again with AddressSanitizer and UndefinedBehaviorSanitizer, with
# the fuzzers; then the thread tests under ThreadSanitizer. Windows open on a virtual X display.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)

# The tree stays in the project's format (.clang-format): a change that is not formatted
# fails here, before anything is built. `clang-format -i FILE` formats a file.
echo "==> Checking the format of the sources"
find "$root/source" "$root/tests" "$root/tools" "$root/bench" "$root/fuzz" -name '*.cpp' -o -name '*.h' \
    | xargs clang-format --dry-run --Werror

# build_and_test <dir> <targets, or "all"> <ctest args> <cmake args...>
build_and_test()
{
    dir="$root/build/$1"
    targets="$2"
    ctest_args="$3"
    shift 3
    echo "==> Building in $dir"
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" --parallel "$jobs" --target $targets
    echo "==> Testing in $dir"
    # shellcheck disable=SC2086
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1280x24" ctest --output-on-failure --timeout 600 $ctest_args)
}

build_and_test release all "" -DCMAKE_BUILD_TYPE=Release

# The packages from that Release build, checked as a user meets them: lintian, then installed
# with apt into a fresh Debian 12 root, used there and removed. It needs root for debootstrap
# and chroot; as another user it is left to `sudo ./scripts/package-test.sh`.
if [ "$(id -u)" = 0 ]; then
    "$root/scripts/package-test.sh"
else
    echo "==> Skipping the package test: it needs root (sudo ./scripts/package-test.sh)"
fi

# The LV2 and standalone formats add much of JUCE and nothing of the plug-in's own code, so the
# sanitizer passes build the VST3 alone.
sanitized="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVSCOPE_BUILD_BENCHMARKS=OFF -DQVSCOPE_FORMATS=VST3"

(
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    build_and_test asan all "" $sanitized -DQVSCOPE_SANITIZERS=address,undefined
)

# The fuzzers: the renderer's file reading and the processor's state restore fed bytes that no
# test thought of, a minute each, starting from the files and blocks that the tests make. They
# need clang's libFuzzer, so they have a clang build of their own holding only what they link.
# Each run starts again from the seeds alone; an input that fails is left in build/fuzz as
# crash-*, timeout-*, leak-* or oom-*.
(
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export ASAN_OPTIONS=detect_leaks=1
    dir="$root/build/fuzz"
    echo "==> Building the fuzz targets in $dir"
    # shellcheck disable=SC2086
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja $sanitized -DQVSCOPE_SANITIZERS=address,undefined \
        -DQVSCOPE_FUZZ=ON >/dev/null
    cmake --build "$dir" --parallel "$jobs" --target qvscope_fuzz_audio_input qvscope_fuzz_state_restore qvscope_fuzz_seeds
    rm -rf "$dir/seeds" "$dir/corpus"
    "$dir/fuzz/qvscope_fuzz_seeds" "$dir/seeds"

    for pair in audio_input:audio state_restore:state; do
        target=${pair%%:*}
        kind=${pair##*:}
        echo "==> Fuzzing $target for a minute"
        mkdir -p "$dir/corpus/$kind"
        "$dir/fuzz/qvscope_fuzz_$target" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$dir/" "$dir/corpus/$kind" "$dir/seeds/$kind"
    done
)

(
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    build_and_test tsan qvscope_tests "-R ^FifoThreads" $sanitized -DQVSCOPE_SANITIZERS=thread
)

echo "==> All tests passed"
