#!/bin/sh
# Measures what QV-Scope's open window costs in CPU time: builds qvscope_window_cpu in the
# Release build folder (configuring it if needed), starts an X server of its own so that it
# knows which process to measure besides the host, and runs the measurement on it.
# Arguments go to the program (--settle SECONDS, --seconds SECONDS, --bundle PATH).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target qvscope_window_cpu

# Big enough for the largest case, 1180 x 760 at 200 %: 2360 x 1520 pixels.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# The server writes its display number once it accepts connections.
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "window-cpu: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done

DISPLAY=":$(head -n 1 "$work/display")" "$build/bench/qvscope_window_cpu" --server-pid "$server" "$@"
