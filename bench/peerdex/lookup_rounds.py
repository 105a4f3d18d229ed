#!/usr/bin/env python3
"""Times `peerdex lookup` against the I/O floor in interleaved rounds.

Each round runs the lookup and the floor program in turn (lookup, floor,
floor --status, lookup, ...), each run after an untimed read of the whole
folder so that the page cache is warm, and takes each run's CPU time (user +
system), wall time and peak resident memory from the kernel (wait4), so
that nothing of this script is counted. A round's ratio is its mean lookup
CPU time over its mean floor CPU time; the median round is reported, with
its lookup and floor figures. The floor with --status also takes each
file's status, which a reader that checks what it opens pays: the lookup's
ratio to it is reported beside.

    lookup_rounds.py <peerdex> <io_floor> <book folder> [--rounds 5] [--runs 8]

The book folder is what make_address_book.py wrote: contacts/ and
handles.json. Prints one line of tab-separated figures: files, handles,
then for the median round lookup CPU ms, lookup wall ms, floor CPU ms,
floor wall ms, the CPU ratio, the peak memory of one more lookup in KiB,
then the CPU ms of the floor with --status and the lookup's ratio to it.
"""

import argparse
import json
import os
import statistics
import subprocess
import time


def timed(command, env):
    """One run: CPU seconds (user + system) and wall seconds.

    posix_spawn starts the child without copying this script's memory, so
    neither its time nor its pages count for the child."""
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(command[0], command, env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                           (os.POSIX_SPAWN_DUP2, null, 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(null)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} exited with {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, wall


def peak_kib(command, env):
    """Peak resident memory of one run, as GNU time reports it: its own
    process is small, while any child of this script would count the
    script's memory in its peak."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("peerdex")
    parser.add_argument("io_floor")
    parser.add_argument("book")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=8, help="runs of each program per round")
    args = parser.parse_args()

    contacts = os.path.join(args.book, "contacts")
    with open(os.path.join(args.book, "handles.json"), encoding="utf-8") as source:
        handles = source.read().strip()
    env = {**os.environ, "XDG_DATA_HOME": os.path.abspath(args.book)}
    lookup = [args.peerdex, "lookup", handles]
    floor = [args.io_floor, contacts]
    status_floor = [args.io_floor, "--status", contacts]

    def warm():
        subprocess.run(floor, stdout=subprocess.DEVNULL, check=True)

    rounds = []
    for _ in range(args.rounds):
        mine, theirs, statused = [], [], []
        for _ in range(args.runs):
            warm()
            mine.append(timed(lookup, env))
            warm()
            theirs.append(timed(floor, env))
            warm()
            statused.append(timed(status_floor, env))
        means = [statistics.mean(run[i] for run in runs) for runs in (mine, theirs) for i in (0, 1)]
        status_cpu = statistics.mean(run[0] for run in statused)
        rounds.append((means[0] / means[2], *means, status_cpu))
    ratio, cpu, wall, floor_cpu, floor_wall, status_cpu = sorted(rounds)[len(rounds) // 2]
    warm()
    peak = peak_kib(lookup, env)
    files = sum(1 for _, _, names in os.walk(contacts) for name in names
                if name.lower().endswith(".vcf"))
    handle_count = len(json.loads(handles))
    print(f"{files}\t{handle_count}\t{cpu * 1e3:.1f}\t{wall * 1e3:.1f}\t{floor_cpu * 1e3:.1f}\t"
          f"{floor_wall * 1e3:.1f}\t{ratio:.2f}\t{peak}\t{status_cpu * 1e3:.1f}\t"
          f"{cpu / status_cpu:.2f}")


if __name__ == "__main__":
    main()
