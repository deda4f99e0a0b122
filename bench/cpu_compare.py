#!/usr/bin/env python3
"""Whole-process cost of commands run in turn: wall time, CPU (user + sys), page faults and
peak resident memory, the median of RUNS rounds. The commands take turns within each
round, so a change in the machine's load falls on all of them alike.

    python3 bench/cpu_compare.py RUNS 'name|command' 'name|command' ...
"""
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time


def once(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    faults = after.ru_minflt - before.ru_minflt
    # ru_maxrss of the children is the largest of any so far: measured per command below.
    return wall, cpu, faults


def peak_rss_kb(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=False)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    runs = int(sys.argv[1])
    cases = [a.split("|", 1) for a in sys.argv[2:]]
    results = {name: [] for name, _ in cases}
    for name, cmd in cases:  # warm-up
        once(cmd)
    for _ in range(runs):
        for name, cmd in cases:
            results[name].append(once(cmd))
    print(f"median of {runs} interleaved rounds; load average {os.getloadavg()[0]:.1f}")
    print(f"{'command':44} {'wall ms':>9} {'cpu ms':>9} {'faults':>8} {'peak kB':>9}")
    for name, cmd in cases:
        r = results[name]
        wall = statistics.median(x[0] for x in r) * 1000
        cpu = statistics.median(x[1] for x in r) * 1000
        faults = statistics.median(x[2] for x in r)
        rss = peak_rss_kb(cmd)
        print(f"{name:44} {wall:9.1f} {cpu:9.1f} {faults:8.0f} {rss:9d}")


if __name__ == "__main__":
    main()
