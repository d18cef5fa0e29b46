#!/usr/bin/env bash
# A full backup run of the program (rotation, new archive folder, copy, the data flushed to
# the disk before the folder is declared whole) against cp -a, cp -a followed by sync (what
# the run's flush is to be measured against) and rsync -a of the same tree, with its default number of copy workers and with one
# (VAULTIX_WORKERS=1, the sequential path); and the removal of an archive by the run's
# rotation against rm -rf. Three trees: files of exactly 4 KB, files of 1 to 64 KB, a few
# large files. Side by side and repeated; prints median times, ratios and peak memory.
# Console output goes to /dev/null. Run by hand, never as a pass/fail gate.
# Usage: bench/copy-bench.sh [build-dir] [repetitions] [4 KB files] [small files] [folders]
#                            [large files] [MB per large file]
# VAULTIX_WORKERS set in the environment is the worker count compared with one (else the
# program's default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
files4k=${3:-10000}
files=${4:-20000}
folders=${5:-2000}
large=${6:-2}
largeMb=${7:-200}
several=${VAULTIX_WORKERS:-}
for tool in rsync /usr/bin/time python3 cmake; do
    command -v "$tool" >/dev/null || { echo "FEHLER: $tool fehlt (apt-get install rsync time python3 cmake)"; exit 1; }
done
# The release binary, so that the figures are those a user gets.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vaultix -j2 >/dev/null
vaultix=$(realpath "$build/vaultix")
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultix-copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The removal run's source: one small file (an empty source would hold the rotation).
mkdir "$work/eine"
echo eins > "$work/eine/datei.txt"

# Files of 4 KB in folders of 100; small files of 1 to 64 KB in folders ten per parent; a
# few large files.
bench/maketree.py "$work/4k" "$files4k" --layout flat --size 4096
bench/maketree.py "$work/klein" "$files" --layout nested --folders "$folders" --size 1024-65536
bench/maketree.py "$work/gross" --large "$large" --large-mb "$largeMb"
echo "Baum 4k: $files4k Dateien zu 4 KB in Ordnern zu 100; Baum klein: $files Dateien (1 bis 64 KB)" \
     "in $folders Ordnern; Baum gross: $large Dateien zu $largeMb MB"
echo "Kopier-Arbeiter: vaultix ${several:-voreingestellt}, vaultix-1 einer (VAULTIX_WORKERS=1)"

# One timed command: seconds and peak memory in KB appended to the results. The clock is
# read around it in nanoseconds: time's own figure has steps of 10 ms, too coarse for a
# tree copied in a quarter of a second.
timed() {
    local label=$1 start end
    shift
    sync
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/t" "$@" >/dev/null 2>"$work/err" || {
        echo "FEHLER: $label"; cat "$work/err"; exit 1; }
    end=$(date +%s%N)
    echo "$label $(( (end - start) / 1000 ))e-6 $(cat "$work/t")" >> "$work/results"
}

# The program with the worker count under comparison, and with one.
severalEnv=(env -u VAULTIX_WORKERS)
[ -n "$several" ] && severalEnv=(env "VAULTIX_WORKERS=$several")
oneEnv=(env VAULTIX_WORKERS=1)

: > "$work/results"
for rep in $(seq 1 "$reps"); do
    for tree in 4k klein gross; do
        # The order turns each round, so no tool always meets a cold or a busy disk.
        tools=(cp cp-sync rsync vaultix vaultix-1)
        for ((k = 0; k < (rep - 1) % ${#tools[@]}; k++)); do tools=("${tools[@]:1}" "${tools[0]}"); done
        for tool in "${tools[@]}"; do
            out="$work/ziel-$tool"
            rm -rf "$out"
            case $tool in
                cp) timed "$tree cp" cp -a "$work/$tree" "$out" ;;
                cp-sync) timed "$tree cp+sync" sh -c 'cp -a "$1" "$2" && sync' - "$work/$tree" "$out" ;;
                rsync) timed "$tree rsync" rsync -a "$work/$tree/" "$out" ;;
                vaultix)
                    mkdir "$out"
                    timed "$tree vaultix" "${severalEnv[@]}" "$vaultix" "$work/$tree" "$out" /X ;;
                vaultix-1)
                    mkdir "$out"
                    timed "$tree vaultix-1" "${oneEnv[@]}" "$vaultix" "$work/$tree" "$out" /X ;;
            esac
        done
        diff -r "$work/$tree" "$work/ziel-rsync" >/dev/null ||
            { echo "FEHLER: Kopie von rsync weicht ab"; exit 1; }
        for tool in vaultix vaultix-1; do
            copies=("$work/ziel-$tool"/ARCHIV_*)
            [ ${#copies[@]} -eq 1 ] && diff -r "$work/$tree" "${copies[0]}" >/dev/null ||
                { echo "FEHLER: Kopie von $tool weicht ab"; exit 1; }
        done
        archive=("$work/ziel-vaultix"/ARCHIV_*)
        if [ "$tree" = klein ]; then
            # Two identical archives: one removed by rm -rf, the other (made by cp -a) by
            # the rotation of a run with one archive folder allowed and a source of one file.
            rm -rf "$work/rotation"
            mkdir "$work/rotation"
            mv "$work/ziel-cp" "$work/rotation/ARCHIV_20000101_000000"
            # The order turns each round here too.
            if ((rep % 2)); then
                timed "entfernen rm" rm -rf "${archive[0]}"
                timed "entfernen vaultix" "$vaultix" "$work/eine" "$work/rotation" /Z=1 /X
            else
                timed "entfernen vaultix" "$vaultix" "$work/eine" "$work/rotation" /Z=1 /X
                timed "entfernen rm" rm -rf "${archive[0]}"
            fi
            [ -e "$work/rotation/ARCHIV_20000101_000000" ] &&
                { echo "FEHLER: Archiv nicht vollstaendig entfernt"; exit 1; }
        fi
        rm -rf "$work"/ziel-*
    done
    echo "Durchgang $rep von $reps fertig"
done

python3 - "$work/results" "${several:-voreingestellt}" <<'PY'
import statistics, sys
times, mem = {}, {}
for line in open(sys.argv[1]):
    a, b, t, m = line.split()
    times.setdefault((a, b), []).append(float(t))
    mem[(a, b)] = max(mem.get((a, b), 0), int(m))
med = {k: statistics.median(v) for k, v in times.items()}
print()
print("%-10s %-10s %9s %12s" % ("Baum", "Werkzeug", "Median s", "Spitze MB"))
order = ["4k", "klein", "gross", "entfernen"]
for k in sorted(med, key=lambda k: (order.index(k[0]), k[1])):
    print("%-10s %-10s %9.3f %12.1f" % (k[0], k[1], med[k], mem[k] / 1024))
print()
print("Kopier-Arbeiter: vaultix %s, vaultix-1 einer" % sys.argv[2])
def ratio(a, b):
    return "%5.2f" % (a / b) if b > 0 else "    -"
for tree in ("4k", "klein", "gross"):
    v, one = med[(tree, "vaultix")], med[(tree, "vaultix-1")]
    print("%-6s vaultix / cp -a: %s   vaultix / cp -a+sync: %s   vaultix / rsync -a: %s"
          "   vaultix-1 / cp -a: %s   vaultix-1 / vaultix: %s" %
          (tree, ratio(v, med[(tree, "cp")]), ratio(v, med[(tree, "cp+sync")]),
           ratio(v, med[(tree, "rsync")]), ratio(one, med[(tree, "cp")]), ratio(one, v)))
print("entfernen vaultix / rm -rf: %s" % ratio(med[("entfernen", "vaultix")], med[("entfernen", "rm")]))
PY
