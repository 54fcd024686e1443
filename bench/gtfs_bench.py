#!/usr/bin/env python3
"""Times kavolsek-gtfs on a whole feed, as a user runs it: the median wall time of several runs,
and the peak resident memory beside the feed's unpacked size.

Usage: bench/gtfs_bench.py [--program build/kavolsek-gtfs] [--runs 7] [--join-transfers]
                           [FEED.zip] [--date 2026-10-14]
The machine is shared: the CPU time beside the wall time shows how much of a slow run was
waiting for the processor. The feed defaults to the shared subway feed, ../shared/data/gtfs-nyc-subway.zip beside the
project; the target is a conversion in under 3 seconds.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("feed", nargs="?",
                        default=os.path.join(ROOT, "..", "shared", "data", "gtfs-nyc-subway.zip"))
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "kavolsek-gtfs"))
    parser.add_argument("--date", default="2026-10-14")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--join-transfers", action="store_true")
    args = parser.parse_args()

    if os.path.isdir(args.feed):
        unpacked = sum(os.path.getsize(os.path.join(args.feed, name)) for name in os.listdir(args.feed))
    else:
        with zipfile.ZipFile(args.feed) as archive:
            unpacked = sum(entry.file_size for entry in archive.infolist())

    times, cpu = [], []
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "timetable.xml")
        command = [args.program, args.feed, "--date", args.date, "-o", output]
        if args.join_transfers:
            command.append("--join-transfers")
        for _ in range(args.runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            done = subprocess.run(command, capture_output=True, text=True)
            times.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
            if done.returncode != 0:
                sys.stderr.write(done.stderr)
                return done.returncode
        written = os.path.getsize(output)
        summary = done.stdout.strip()

    # ru_maxrss of the children is the largest peak of any of them, in kilobytes on Linux.
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    print(summary)
    print(f"wall time over {args.runs} runs: median {statistics.median(times):.3f} s, "
          f"min {min(times):.3f} s, max {max(times):.3f} s (target: under 3 s); "
          f"CPU time (user + system) median {statistics.median(cpu):.3f} s")
    print(f"feed {os.path.getsize(args.feed) / 1e6 if os.path.isfile(args.feed) else unpacked / 1e6:.1f} MB, "
          f"unpacked {unpacked / 1e6:.1f} MB; output {written / 1e6:.1f} MB; "
          f"peak resident memory {peak / 1e6:.1f} MB = {peak / unpacked:.2f} x the unpacked feed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
