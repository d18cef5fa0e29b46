#!/usr/bin/env bash
# The second run of an unchanged tree with /H (every file a hard link to the first run's
# archive folder) against cp -a of the same tree, side by side and repeated, and the disk
# space that second run adds. cp -al (a tree of links, nothing checked) shows the least
# that linking a tree costs here. Prints median wall-clock and CPU times (the CPU figure
# is the steadier one on a busy machine), the ratios, the space added and the peak
# memory. Console output goes to /dev/null. Run by hand, never as a pass/fail gate.
# Usage: bench/hardlink-bench.sh [build-dir] [repetitions] [small files] [folders]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
files=${3:-20000}
folders=${4:-2000}
for tool in /usr/bin/time python3 cmake du find; do
    command -v "$tool" >/dev/null || { echo "FEHLER: $tool fehlt (apt-get install time python3 cmake)"; exit 1; }
done
# The release binary, so that the figures are those a user gets.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vaultix -j2 >/dev/null
vaultix=$(realpath "$build/vaultix")
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultix-hardlink-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Small files of 1 to 64 KB in folders ten per parent.
bench/maketree.py "$work/baum" "$files" --layout nested --folders "$folders" --size 1024-65536
treeBytes=$(du -s -B1 "$work/baum" | cut -f1)
echo "Baum: $files Dateien (1 bis 64 KB) in $folders Ordnern, $((treeBytes / 1024 / 1024)) MB belegt"

# One timed command: wall-clock, user and system seconds and peak memory in KB appended
# to the results.
timed() {
    local label=$1
    shift
    sync
    /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$@" >"$work/out" 2>"$work/err" || {
        echo "FEHLER: $label"; cat "$work/err"; exit 1; }
    echo "$label $(cat "$work/t")" >> "$work/results"
}

: > "$work/results"
: > "$work/space"
for rep in $(seq 1 "$reps"); do
    rm -rf "$work/ziel" "$work/kopie" "$work/links"
    mkdir "$work/ziel"
    # The first run copies everything; the second, in a later second, links everything.
    "$vaultix" "$work/baum" "$work/ziel" /H /X >/dev/null
    sleep 1.1
    # The order turns each round, so no tool always meets a cold or a busy disk.
    tools=(cp vaultix cpl)
    for ((k = 0; k < rep - 1; k++)); do tools=("${tools[@]:1}" "${tools[0]}"); done
    for tool in "${tools[@]}"; do
        case $tool in
            cp) timed "cp" cp -a "$work/baum" "$work/kopie" ;;
            cpl) timed "cpl" cp -al "$work/baum" "$work/links" ;;
            vaultix)
                timed "vaultix" "$vaultix" "$work/baum" "$work/ziel" /H /X
                grep -q "davon $files Dateien als feste Verknuepfung angelegt" "$work/out" ||
                    { echo "FEHLER: nicht jede Datei verknuepft"; grep "davon" "$work/out"; exit 1; } ;;
        esac
    done
    archives=("$work/ziel"/ARCHIV_*)
    [ ${#archives[@]} -eq 2 ] || { echo "FEHLER: ${#archives[@]} Archivordner"; exit 1; }
    diff -r "$work/baum" "${archives[1]}" >/dev/null ||
        { echo "FEHLER: zweites Archiv weicht ab"; exit 1; }
    linked=$(find "${archives[1]}" -type f -links +1 | wc -l)
    [ "$linked" -eq "$files" ] || { echo "FEHLER: $linked von $files Dateien verknuepft"; exit 1; }
    # du counts a file once per call: behind the first archive, the second adds only what
    # is its own (folders; a link takes no blocks).
    added=$(du -s -B1 "${archives[0]}" "${archives[1]}" | tail -1 | cut -f1)
    echo "$added" >> "$work/space"
    echo "Durchgang $rep von $reps fertig"
done

python3 - "$work/results" "$work/space" "$treeBytes" <<'PY'
import statistics, sys
wall, cpu, mem = {}, {}, {}
for line in open(sys.argv[1]):
    tool, e, u, s, m = line.split()
    wall.setdefault(tool, []).append(float(e))
    cpu.setdefault(tool, []).append(float(u) + float(s))
    mem[tool] = max(mem.get(tool, 0), int(m))
w = {k: statistics.median(v) for k, v in wall.items()}
c = {k: statistics.median(v) for k, v in cpu.items()}
added = statistics.median(int(l) for l in open(sys.argv[2]))
tree = int(sys.argv[3])
names = {"vaultix": "vaultix /H (2. Lauf)", "cp": "cp -a", "cpl": "cp -al (nur Verknuepfungen)"}
print()
print("%-30s %9s %9s %10s" % ("", "Median s", "CPU s", "Spitze MB"))
for k in ("vaultix", "cp", "cpl"):
    print("%-30s %9.2f %9.2f %10.1f" % (names[k], w[k], c[k], mem[k] / 1024))
print()
print("vaultix /H / cp -a:  %5.2f (CPU %5.2f)   Ziel: hoechstens 0,30" %
      (w["vaultix"] / w["cp"], c["vaultix"] / c["cp"]))
print("cp -al / cp -a:      %5.2f (CPU %5.2f)" % (w["cpl"] / w["cp"], c["cpl"] / c["cp"]))
print("zweiter Lauf belegt %.1f MB zusaetzlich = %.2f %% des Baums (Ziel: unter 2 %%)"
      % (added / 1024 / 1024, 100.0 * added / tree))
PY
