#!/usr/bin/env python3
"""The benchmarks' trees: one maker, so that every script measures the same kinds of tree.

Usage: bench/maketree.py ROOT FILES [options]

  --layout flat     folders of --per-folder files each, side by side (ordner_00000 ...)
  --layout nested   --folders folders, ten per parent (a few levels deep); file i goes
                    into folder i modulo --folders
  --layout spread   --folders folders side by side; file i goes into folder i modulo
                    --folders
  --size A[-B]      bytes per file, or drawn from A to B (default 4096)
  --content random  pieces of a random pool (default); "text": the letter x repeated
  --seed N          the same tree for the same arguments (default 5)
  --large N --large-mb M   instead: N files of M MB each in ROOT

Prints nothing; ROOT must not exist yet.
"""
import argparse
import os
import random
import sys


def parse_size(text):
    low, _, high = text.partition("-")
    return int(low), int(high or low)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("root")
    p.add_argument("files", type=int, nargs="?", default=0)
    p.add_argument("--layout", choices=("flat", "nested", "spread"), default="flat")
    p.add_argument("--per-folder", type=int, default=100)
    p.add_argument("--folders", type=int, default=100)
    p.add_argument("--size", type=parse_size, default=(4096, 4096))
    p.add_argument("--content", choices=("random", "text"), default="random")
    p.add_argument("--seed", type=int, default=5)
    p.add_argument("--large", type=int, default=0)
    p.add_argument("--large-mb", type=int, default=200)
    a = p.parse_args()

    rnd = random.Random(a.seed)
    pool = os.urandom(1 << 20)
    os.makedirs(a.root)

    if a.large:
        for i in range(a.large):
            with open(os.path.join(a.root, "gross_%d.bin" % i), "wb") as f:
                for _ in range(a.large_mb):
                    f.write(pool)
        return

    def piece(size):
        if a.content == "text":
            return b"x" * size
        start = rnd.randint(0, len(pool) - size)
        return pool[start:start + size]

    if a.layout == "flat":
        folders = max(1, (a.files + a.per_folder - 1) // a.per_folder)
        paths = [os.path.join(a.root, "ordner_%05d" % i) for i in range(folders)]
        for path in paths:
            os.mkdir(path)
        where = lambda i: paths[i // a.per_folder]
    elif a.layout == "nested":
        paths = [a.root]
        for i in range(1, a.folders):
            path = os.path.join(paths[(i - 1) // 10], "ordner_%05d" % i)
            os.mkdir(path)
            paths.append(path)
        where = lambda i: paths[i % a.folders]
    else:
        paths = [os.path.join(a.root, "ordner_%05d" % i) for i in range(a.folders)]
        for path in paths:
            os.mkdir(path)
        where = lambda i: paths[i % a.folders]

    low, high = a.size
    for i in range(a.files):
        size = low if low == high else rnd.randint(low, high)
        with open(os.path.join(where(i), "datei_%07d.bin" % i), "wb") as f:
            if size:
                f.write(piece(size))


if __name__ == "__main__":
    sys.exit(main())
