#!/usr/bin/env bash
# Runs one libFuzzer command with its whole output in LOG. Prints one line,
# "NAME: <libFuzzer's closing line>", when it passes; the log's tail and
# "NAME: FAILED ..." (exit status 1) when it does not.
#
# Usage: run_quietly.sh NAME LOG COMMAND [ARGUMENT...]
set -uo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 NAME LOG COMMAND [ARGUMENT...]" >&2
    exit 2
fi
name=$1
log=$2
shift 2
mkdir -p "$(dirname "$log")"
"$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
    # libFuzzer closes a run on "Done N runs in S second(s)"; its last status
    # line gives the coverage and the corpus reached.
    closing=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)
    reached=$(grep -oE 'cov: [0-9]+ .*corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -n 1 | sed -E 's/ ft: [0-9]+//')
    echo "$name: ${closing:-passed}${reached:+, $reached} (log: $log)"
    exit 0
fi
tail -n 60 "$log"
echo "$name: FAILED with exit status $status (whole log: $log)"
exit 1
