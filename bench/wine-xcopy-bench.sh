#!/usr/bin/env bash
# vaultix.exe under Wine against Wine's own "xcopy /E /H /K" of the same tree: 1,000
# files of 4 KB in 50 folders, several rounds in a turning order, median wall-clock
# times and their ratio (the goal: at most 1.3). Both sides pay the same start of a Wine
# process. Also prints the Win32 calls per copied file, counted in a relay trace of a
# backup of 100 files. Run by hand, never as a gate.
# Usage: bench/wine-xcopy-bench.sh [build-win-dir] [rounds] [files] [folders] [other vaultix.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
rounds=${2:-5}
files=${3:-1000}
folders=${4:-50}
other=${5:-}
for tool in wine python3 cmake; do
    command -v "$tool" >/dev/null || { echo "FEHLER: $tool fehlt"; exit 1; }
done
export WINEDEBUG=-all LANG=C.UTF-8
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vaultix -j2 >/dev/null
exe=$(realpath "$build/vaultix.exe")
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultix-wine-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
wineboot --init >/dev/null 2>&1 || true

tree() {  # folder, files, folders
    bench/maketree.py "$1" "$2" --layout spread --folders "$3" --size 4096
}
z() { echo "Z:${1//\//\\}"; }

tree "$work/src" "$files" "$folders"
echo "Baum: $files Dateien zu 4 KB in $folders Ordnern"

# Seconds of one command, its output thrown away; its target removed afterwards.
timed() {
    local target=$1
    shift
    rm -rf "$target"
    mkdir -p "$target"
    sync
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

declare -A times
labels=(vaultix xcopy)
[ -n "$other" ] && labels+=(other)
wine cmd /c echo >/dev/null 2>&1 || true  # the Wine server is up before the first timing
for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#labels[@]}; k++)); do
        label=${labels[$(((k + r) % ${#labels[@]}))]}
        case $label in
        vaultix) t=$(timed "$work/t1" wine "$exe" "$(z "$work/src")" "$(z "$work/t1")" /X) ;;
        other) t=$(timed "$work/t3" wine "$other" "$(z "$work/src")" "$(z "$work/t3")" /X) ;;
        xcopy) t=$(timed "$work/t2" wine xcopy /E /H /K /I /Q "$(z "$work/src")" "$(z "$work/t2/kopie")") ;;
        esac
        times[$label]+="$t "
    done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mv=$(median "${times[vaultix]}")
mx=$(median "${times[xcopy]}")
printf "vaultix.exe      %6.2f s (Median aus %d)\n" "$mv" "$rounds"
printf "xcopy /E /H /K   %6.2f s\n" "$mx"
printf "Verhaeltnis      %6.2f (Ziel <= 1.3)\n" "$(echo "$mv / $mx" | bc -l)"
if [ -n "$other" ]; then
    mo=$(median "${times[other]}")
    printf "anderes vaultix  %6.2f s, Verhaeltnis %.2f\n" "$mo" "$(echo "$mo / $mx" | bc -l)"
fi

# Win32 calls per copied file: the program's own calls into the system (kernel32, mpr,
# and the C runtime's file and console functions), made by any of its threads, in a
# relay trace of a backup of 100 files in ten folders, divided by 100 (the folders'
# share included), and by function.
calls() {  # exe
    rm -rf "$work/c" "$work/ct"
    tree "$work/c" 100 10
    mkdir -p "$work/ct"
    WINEDEBUG=+relay wine "$1" "$(z "$work/c")" "$(z "$work/ct")" /X 2>"$work/relay" >/dev/null </dev/null || true
    # Every thread's calls: the copy workers make most of them.
    grep -a -E "^[0-9a-f]+:Call " "$work/relay" |
        grep -aE "Call (KERNEL32\.|mpr\.|msvcrt\.(_wfopen|fopen|fread|fwrite|fclose|vprintf|_chdir|_wchdir|_getcwd|_wgetcwd|_chdrive)\()" |
        grep -aE "ret=0*14[0-9a-f]{7}\b" | sed -E 's/.*Call ([A-Za-z0-9_]+\.[A-Za-z0-9_]+).*/\1/' |
        sort | uniq -c | sort -rn >"$work/calls"
    printf "Win32-Aufrufe je kopierter Datei: %.1f\n" "$(awk '{n += $1} END {print n / 100}' "$work/calls")"
    awk '$1 >= 50 {printf "    %5.2f %s\n", $1 / 100, $2}' "$work/calls"
}
calls "$exe"
if [ -n "$other" ]; then
    echo "anderes vaultix:"
    calls "$other"
fi
exit 0
