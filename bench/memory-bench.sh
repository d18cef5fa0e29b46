#!/usr/bin/env bash
# Peak memory and time per file of every run kind on large trees of small files (empty
# to 4 KB, in folders of 100), beside cp -a (and cp -al for the linked runs) on the same
# tree: a first run; a second run with /H; a third run with /S /H /Z=2, which copies the
# first archive folder into SICHER as links (and removes it); a run with /K /H that copies
# the previous backup (a linked archive folder, as after /H runs) into WOCHEN. The runs
# are dated with faketime, so no run waits for the clock. Memory figures are exact; times
# depend on the machine's load (CPU seconds are the steadier figure).
# Usage: bench/memory-bench.sh [build-dir] [files ...]   (default: 100000 1000000)
# Run by hand, never as a pass/fail gate; a million files take about 4 GB and 3 million
# inodes while they are there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for tool in /usr/bin/time faketime python3 cmake; do
    command -v "$tool" >/dev/null || { echo "FEHLER: $tool fehlt (apt-get install time faketime python3 cmake)"; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vaultix -j2 >/dev/null
vaultix=$(realpath "$build/vaultix")
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultix-memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TZ=UTC NO_FAKE_STAT=1 FAKETIME_DONT_FAKE_MONOTONIC=1

# One timed command: label, files; then the command. Appends label, files, wall-clock
# seconds, CPU seconds and peak memory in KB to the results.
timed() {
    local label=$1 files=$2
    shift 2
    sync
    /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$@" >"$work/out" 2>"$work/err" || {
        echo "FEHLER: $label"; tail -5 "$work/out"; cat "$work/err"; exit 1; }
    read -r e u s m <"$work/t"
    echo "$label $files $e $(echo "$u + $s" | bc -l) $m" >>"$work/results"
}
# The program on a given day (12:00 UTC, the clock running from there), for timed.
at() { run=(faketime -f "@$1 12:00:00" "$vaultix"); }
# Every file of the tree counted once, and none failed.
checkCounts() {
    local label=$1 files=$2
    grep -q "Kontrollierte Dateien *: $files\$" "$work/out" &&
        grep -q "\.\.\. 0 Dateien konnten nicht kopiert werden" "$work/out" ||
        { echo "FEHLER: $label: Zusammenfassung weicht ab"; grep -A4 "Kontrollierte" "$work/out"; exit 1; }
}

: >"$work/results"
for n in "${sizes[@]}"; do
    rm -rf "$work/quelle" "$work/ziel" "$work/klassisch" "$work/cp"
    bench/maketree.py "$work/quelle" "$n" --layout flat --per-folder 100 --size 0-4096
    echo "Baum: $n Dateien (0 bis 4 KB) in Ordnern zu 100"
    mkdir "$work/ziel" "$work/klassisch"

    timed "cp-a" "$n" cp -a "$work/quelle" "$work/cp"
    rm -rf "$work/cp"
    timed "cp-al" "$n" cp -al "$work/quelle" "$work/cp"
    rm -rf "$work/cp"

    at 2007-06-05
    timed "erster" "$n" "${run[@]}" "$work/quelle" "$work/ziel" /S /H /Z=2 /X
    checkCounts "erster Lauf" "$n"
    at 2007-06-06
    timed "zweiter-H" "$n" "${run[@]}" "$work/quelle" "$work/ziel" /S /H /Z=2 /X
    checkCounts "zweiter Lauf" "$n"
    # The third run copies the first archive folder (marked for SICHER) as links, then
    # links its own archive folder to the second one.
    at 2007-06-07
    timed "S-H" "$n" "${run[@]}" "$work/quelle" "$work/ziel" /S /H /Z=2 /X
    [ -d "$work/ziel/SICHER" ] || { echo "FEHLER: keine Kopie in SICHER"; exit 1; }
    # The summary counts the run's own archive folder.
    checkCounts "dritter Lauf" "$n"

    # /K: a Friday's linked archive folder (every file has several names), then a run on
    # the Monday after, which copies it into WOCHEN as links and links its own.
    newest=$(ls -d "$work/ziel"/ARCHIV_* | sort | tail -1)
    cp -al "$newest" "$work/klassisch/ARCHIV_20070608_120000"
    at 2007-06-11
    timed "K-H" "$n" "${run[@]}" "$work/quelle" "$work/klassisch" /K /H /X
    [ -d "$work/klassisch/WOCHEN" ] || { echo "FEHLER: keine Kopie in WOCHEN"; exit 1; }
    checkCounts "Lauf mit /K" "$((2 * n))"
    rm -rf "$work/ziel" "$work/klassisch" "$work/quelle"
done

python3 - "$work/results" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
names = {"cp-a": "cp -a", "cp-al": "cp -al", "erster": "erster Lauf",
         "zweiter-H": "zweiter Lauf /H", "S-H": "/S /H mit SICHER",
         "K-H": "/K /H mit WOCHEN"}
print()
print("%-18s %9s %9s %11s %11s %10s" % ("", "Dateien", "Zeit s", "us/Datei", "CPU us/D.",
                                       "Spitze MB"))
per = {}
for label, files, e, c, m in rows:
    files, e, c, m = int(files), float(e), float(c), int(m)
    per[(label, files)] = (e / files, c / files)
    print("%-18s %9d %9.2f %11.1f %11.1f %10.1f" % (names[label], files, e, 1e6 * e / files,
                                                    1e6 * c / files, m / 1024))
print()
sizes = sorted({f for _, f in per})
for files in sizes:
    a, al = per[("cp-a", files)][0], per[("cp-al", files)][0]
    print("%d Dateien: erster Lauf / cp -a %.2f; zweiter Lauf /H / cp -al %.2f; "
          "/S /H / cp -al %.2f; /K /H / cp -al %.2f (die letzten zwei: zwei Baeume je Datei)" %
          (files, per[("erster", files)][0] / a, per[("zweiter-H", files)][0] / al,
           per[("S-H", files)][0] / al, per[("K-H", files)][0] / al))
if len(sizes) > 1:
    small, large = sizes[0], sizes[-1]
    print("Zeit je Datei bei %d / bei %d (Ziel hoechstens 1,2):" % (large, small))
    for label in ("erster", "zweiter-H", "S-H", "K-H"):
        print("  %-18s %5.2f (CPU %5.2f)" % (names[label],
              per[(label, large)][0] / per[(label, small)][0],
              per[(label, large)][1] / per[(label, small)][1]))
PY
