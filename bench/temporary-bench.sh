#!/usr/bin/env bash
# Temporary name and rename against a nameless O_TMPFILE file linked into place, for
# 4 KB files in folders of 100 (median of the repetitions). Run by hand.
# Usage: bench/temporary-bench.sh [files] [repetitions] [folder on the file system to test]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
reps=${2:-7}
work=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/vaultix-temporary-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/temporary-bench" bench/temporary-bench.cpp
"$work/temporary-bench" "$work" "$files" "$reps"
