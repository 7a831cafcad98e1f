#!/bin/sh
# Quick start, step 2: runs the whole test suite. First in Release (as shipped), then again
# with AddressSanitizer and UndefinedBehaviorSanitizer, then the thread tests under
# ThreadSanitizer. Windows open on a virtual X display.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

jobs=$(nproc)

# The tree stays in the project's format (.clang-format): a change that is not formatted
# fails here, before anything is built. `clang-format -i FILE` formats a file.
echo "==> Checking the format of the sources"
find "$root/source" "$root/tests" "$root/tools" "$root/bench" -name '*.cpp' -o -name '*.h' \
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

# The LV2 and standalone formats add much of JUCE and nothing of the plug-in's own code, so the
# sanitizer passes build the VST3 alone.
sanitized="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVSCOPE_BUILD_BENCHMARKS=OFF -DQVSCOPE_FORMATS=VST3"

(
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    build_and_test asan all "" $sanitized -DQVSCOPE_SANITIZERS=address,undefined
)

(
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    build_and_test tsan qvscope_tests "-R ^FifoThreads" $sanitized -DQVSCOPE_SANITIZERS=thread
)

echo "==> All tests passed"
