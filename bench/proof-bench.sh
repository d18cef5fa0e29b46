#!/usr/bin/env bash
# What the checksums ("/P") cost: a first backup run with /P against the same run without
# it; a second /H /P run of an unchanged tree (it reads every file, links every file)
# against cp -a of the tree; the check run of an archive folder against sha256sum -c of the
# same folder. Two trees: small files of 1 to 64 KB, a few large files. Side by side and
# repeated; prints median times and the ratios. Console output goes to /dev/null. Run by
# hand, never as a pass/fail gate.
# Usage: bench/proof-bench.sh [build-dir] [repetitions] [small files] [folders]
#                             [large files] [MB per large file]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
files=${3:-20000}
folders=${4:-2000}
large=${5:-2}
largeMb=${6:-200}
for tool in sha256sum faketime /usr/bin/time python3 cmake; do
    command -v "$tool" >/dev/null || { echo "FEHLER: $tool fehlt"; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vaultix -j2 >/dev/null
vaultix=$(realpath "$build/vaultix")
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultix-proof-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

bench/maketree.py "$work/klein" "$files" --layout nested --folders "$folders" --size 1024-65536
bench/maketree.py "$work/gross" --large "$large" --large-mb "$largeMb"
echo "Baum klein: $files Dateien (1 bis 64 KB) in $folders Ordnern; Baum gross: $large Dateien zu $largeMb MB"

timed() {
    local label=$1
    shift
    sync
    /usr/bin/time -f "%e" -o "$work/t" "$@" >/dev/null 2>"$work/err" || {
        echo "FEHLER: $label"; cat "$work/err"; exit 1; }
    echo "$label $(cat "$work/t")" >> "$work/results"
}

: > "$work/results"
for rep in $(seq 1 "$reps"); do
    for tree in klein gross; do
        # The order turns each round, so that neither meets a cold or a busy disk always.
        firsts=(ohne mit)
        ((rep % 2)) || firsts=(mit ohne)
        for kind in "${firsts[@]}"; do
            rm -rf "$work/ziel-$kind"
            mkdir "$work/ziel-$kind"
            if [ "$kind" = mit ]; then
                timed "$tree erster-lauf-P" "$vaultix" "$work/$tree" "$work/ziel-$kind" /P /X
            else
                timed "$tree erster-lauf" "$vaultix" "$work/$tree" "$work/ziel-$kind" /X
            fi
        done
        # The second run of the unchanged tree: every file read, compared and linked.
        rm -rf "$work/kopie"
        timed "$tree cp" cp -a "$work/$tree" "$work/kopie"
        # A day later on the clock (the file times stay the real ones), so that the run does
        # not wait for a second of its own.
        timed "$tree zweiter-lauf-HP" env NO_FAKE_STAT=1 faketime -f "+1d" \
            "$vaultix" "$work/$tree" "$work/ziel-mit" /H /P /X
        archives=("$work/ziel-mit"/ARCHIV_*)
        cmp -s "${archives[0]}/~vaultix~pruefsummen~.sha256" "${archives[1]}/~vaultix~pruefsummen~.sha256" ||
            { echo "FEHLER: Pruefsummen des zweiten Laufs weichen ab"; exit 1; }
        archive=${archives[0]}
        if ((rep % 2)); then
            timed "$tree pruefen-sha256sum" sh -c 'cd "$1" && sha256sum -c --quiet ~vaultix~pruefsummen~.sha256' - "$archive"
            timed "$tree pruefen-vaultix" "$vaultix" /P "$archive" /X
        else
            timed "$tree pruefen-vaultix" "$vaultix" /P "$archive" /X
            timed "$tree pruefen-sha256sum" sh -c 'cd "$1" && sha256sum -c --quiet ~vaultix~pruefsummen~.sha256' - "$archive"
        fi
        rm -rf "$work"/ziel-* "$work/kopie"
    done
    echo "Durchgang $rep von $reps fertig"
done

python3 - "$work/results" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    tree, what, t = line.split()
    times.setdefault((tree, what), []).append(float(t))
med = {k: statistics.median(v) for k, v in times.items()}
print()
print("%-6s %-20s %9s" % ("Baum", "Lauf", "Median s"))
for k in sorted(med):
    print("%-6s %-20s %9.2f" % (k[0], k[1], med[k]))
print()
for tree in ("klein", "gross"):
    m = lambda w: med[(tree, w)]
    print("%-6s erster Lauf /P / ohne: %5.2f   zweiter Lauf /H /P / cp -a: %5.2f   "
          "Pruefung vaultix / sha256sum -c: %5.2f" %
          (tree, m("erster-lauf-P") / m("erster-lauf"), m("zweiter-lauf-HP") / m("cp"),
           m("pruefen-vaultix") / m("pruefen-sha256sum")))
PY
