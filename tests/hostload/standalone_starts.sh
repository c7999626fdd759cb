#!/usr/bin/env bash
# Starts the Standalone under a virtual display and checks that it is still running after 5 s.
set -u
app=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

HOME=$(mktemp -d) xvfb-run -a "$app" >"$log" 2>&1 &
runner=$!
sleep 5

if ! kill -0 "$runner" 2>/dev/null; then
    echo "Standalone exited early:"
    cat "$log"
    exit 1
fi

# xvfb-run's child is the application; end both.
pkill -TERM -P "$runner" 2>/dev/null
sleep 1
kill "$runner" 2>/dev/null
wait "$runner" 2>/dev/null

if grep -q -i -E 'assertion|segmentation|abort' "$log"; then
    echo "Standalone reported a failure:"
    cat "$log"
    exit 1
fi
echo "Standalone ran for 5 s"
