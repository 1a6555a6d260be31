#!/usr/bin/env python3
"""korvalo-cli's sustained write beside fio writing the same file size, as a user runs both.

usage: bench/sustained_paired_fio.py KORVALO_CLI [DIRECTORY] [--rounds N] [--size GiB]
                                     [--pause S]

Each round runs `korvalo-cli sustained --json --no-history --no-recovery --yes --size GiB
--block 1024 --depth 8` and fio writing the same number of bytes front to back in 1 MiB
requests at depth 8 through io_uring, unbuffered, each in a process of its own, alternating which
tool goes first. After every run the tool's file is gone, its blocks free again, the file system
synced, the device's discards done and the drive left alone for --pause seconds, outside every
measurement.

Per round, the figure of each tool is the average it shows its user: Korvalo's JSON line's
`average` (its bytes over its time, from the first request's submission to the last one's
completion), fio's write bandwidth (its bytes over its job's runtime). The table gives the median
of the per-round ratios Korvalo / fio with their quartiles and the verdict of the house rule
(bench/README.md): median within 0.97 - 1.03 and quartiles holding 1. Beside it, unjudged, each
tool's bytes over the time from its start until its file's space is back: its process (start,
layout, the write, removal, exit), then whatever freeing is left after it.

What makes the two runs the same write:
- The same file system and folder, a new file each run, the same bytes (whole MiB; a size
  korvalo-cli would cut short for want of free space is refused before anything runs, and a run
  that wrote other than the size fails the bench).
- The same layout: korvalo-cli reserves its file's blocks with fallocate (mode 0, so the writes
  stay within the file's size and never extend it) a stretch ahead of its writes, the first
  stretch before its clock starts. fio is asked to reserve its whole file the same way
  (`--fallocate=native`) while it lays the file out, before its clock. Both then write blocks
  that are reserved and never written, which read back as zeros and are converted as the writes
  complete; on a file system mounted `discard` (ext4 on /var/tmp here), the blocks of the
  previous run's removed file were handed back to the device when it was deleted, so neither tool
  meets blocks the other just wrote. fio has no stretches: those korvalo-cli gives while its
  clock runs are its own cost, and the bench would show it (on ext4 here each took 0.1 to
  0.25 ms, 15 of them in a 4 GiB write).
- The same requests: unbuffered (`--direct=1`, so the page cache plays no part), one thread
  (`--thread`), registered buffers and file (`--fixedbufs --registerfiles`, as korvalo-cli's
  ring has them), buffers in huge pages (korvalo-cli's slots of 8 x 1 MiB lie in huge pages;
  fio's environment and `--iomem_align` ask the same of fio's, as korvalo-cli's own fio line for
  the deep-queue tests does), each buffer written as filled (`--scramble_buffers=0`), and no
  flush at the end (`--end_fsync=0`: korvalo-cli's time ends at the last completion).
- The same aftermath: fio removes its file (`--unlink=1`; the bench checks), korvalo-cli its own.
  korvalo-cli exits once its file's blocks are freed and their discards done; fio exits with its
  file still held by its ring (registered), whose teardown after fio's exit frees the blocks.
  So the bench waits, after each, until the free space is back, syncs, waits until the device's
  discard count stands still for 0.2 s (as korvalo-cli does), and pauses: no run pays for the
  previous one's freeing.

  KORVALO_CLI  the korvalo-cli executable
  DIRECTORY    where the scratch folder goes (default /var/tmp); it needs room for the file, what
               korvalo-cli keeps free (5 % of the file system and at least 2 GiB) and a tenth more
  --rounds N   rounds (default 6); an odd number is raised by one
  --size GiB   the file both write (default 4)
  --pause S    seconds left to the drive after each run is removed and synced (default 1)

Exit status: 0 when every run was measured, 1 when a run failed, 2 for a usage problem, a
missing tool or too little free space.
"""

import json
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

BAND = (0.97, 1.03)
MIB = 1 << 20
GIB = 1 << 30
BLOCK_KIB = 1024
DEPTH = 8
KORVALO_FILE = "korvalo-sustained.tmp"
FIO_FILE = "fio-sustained.tmp"
# What korvalo-cli keeps free whatever its size (engine/sustained_write.h, SustainedLimit).
KEEP_FREE_SHARE = 0.05
KEEP_FREE_BYTES = 2 * GIB
HUGE_PAGE_BYTES = 2 * MIB


def usage(status):
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
    sys.exit(status)


def parse_arguments(argv):
    options = {"cli": None, "directory": "/var/tmp", "rounds": 6, "size": "4", "pause": 1.0}
    positional = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        if arg in ("--rounds", "--size", "--pause"):
            if i + 1 >= len(argv):
                usage(2)
            value = argv[i + 1]
            i += 2
            try:
                number = int(value) if arg == "--rounds" else float(value)
            except ValueError:
                usage(2)
            if not math.isfinite(number) or number < (0 if arg == "--pause" else 1e-9):
                usage(2)
            if arg == "--rounds" and number < 1:
                usage(2)
            options[arg[2:]] = value if arg == "--size" else number
            continue
        if arg.startswith("-"):
            sys.stderr.write("unknown option %s\n" % arg)
            usage(2)
        positional.append(arg)
        i += 1
    if not 1 <= len(positional) <= 2:
        usage(2)
    options["cli"] = os.path.abspath(positional[0])
    if len(positional) == 2:
        options["directory"] = positional[1]
    options["rounds"] += options["rounds"] % 2
    # korvalo-cli takes the size in GiB and writes whole blocks of it; fio is given those bytes.
    options["bytes"] = round(float(options["size"]) * GIB) // MIB * MIB
    if options["bytes"] < MIB:
        sys.stderr.write("--size %s is less than one 1 MiB block\n" % options["size"])
        usage(2)
    return options


# ---- Figures over rounds, as bench/bench_stats.h computes them ------------------------------

def quantile(values, p):
    ordered = sorted(values)
    position = p * (len(ordered) - 1)
    below = int(position)
    above = min(below + 1, len(ordered) - 1)
    return ordered[below] + (ordered[above] - ordered[below]) * (position - below)


def verdict(ratios):
    median, q1, q3 = quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75)
    in_band = BAND[0] <= median <= BAND[1]
    if q1 <= 1 <= q3:
        return "ok" if in_band else "within noise"
    side = "low" if q3 < 1 else "high"
    return "leans " + side if in_band else side


def ratio_cell(ratios, judged=True):
    text = "%.3f (%.3f - %.3f)" % (quantile(ratios, 0.5), quantile(ratios, 0.25),
                                   quantile(ratios, 0.75))
    return text + " " + verdict(ratios) if judged else text


def spread(values):
    middle = quantile(values, 0.5)
    return (max(values) - min(values)) / middle * 100 if middle else 0


# ---- Room -----------------------------------------------------------------------------------

def room_problem(directory, size_bytes):
    """Why DIRECTORY cannot hold the runs, or None. korvalo-cli cuts its write short where the
    file would leave less than its floor free; fio would not: the two would write other sizes."""
    volume = os.statvfs(directory)
    free = volume.f_bavail * volume.f_frsize
    total = volume.f_blocks * volume.f_frsize
    floor = max(KEEP_FREE_BYTES, math.ceil(KEEP_FREE_SHARE * total))
    needed = size_bytes + floor + size_bytes // 10
    if free >= needed:
        return None
    return ("%s has %.1f GiB free; a run of %.1f GiB needs %.1f GiB: the file, what korvalo-cli "
            "keeps free (%.1f GiB: 5 %% of the file system, at least 2 GiB) and a tenth more. "
            "Give a smaller --size or another directory."
            % (directory, free / GIB, size_bytes / GIB, needed / GIB, floor / GIB))


# ---- Runs -----------------------------------------------------------------------------------

class RunFailed(Exception):
    pass


def run(command, env=None):
    """The command's output and its wall-clock seconds, from the process's start to its end."""
    started = time.monotonic()
    completed = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    seconds = time.monotonic() - started
    if completed.returncode != 0:
        raise RunFailed("%s exited %d: %s" % (" ".join(shlex.quote(part) for part in command),
                                              completed.returncode,
                                              completed.stderr.strip()[-400:]))
    return completed.stdout, seconds


def free_bytes(directory):
    volume = os.statvfs(directory)
    return volume.f_bavail * volume.f_frsize


def discarded_sectors(directory):
    """The sectors the device under DIRECTORY has discarded so far (field 14 of its statistics),
    or None where there is no such device or count."""
    device = os.stat(directory).st_dev
    try:
        with open("/sys/dev/block/%d:%d/stat" % (os.major(device), os.minor(device))) as stat:
            fields = stat.read().split()
        return int(fields[13])
    except (OSError, IndexError, ValueError):
        return None


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)


def settle(options, directory, path, tool, free_before):
    """After a run: its file gone (a file left is the tool's fault, removed so that the next run
    does not meet it), its blocks freed, the file system synced, the discards that sends the
    device done, then the pause. A tool may end before its file's blocks are freed (fio's file
    stays open in its ring, registered, until the kernel tears the ring down after fio exits),
    and a commit on a file system mounted `discard` leaves the device discarding for a while:
    either would fall on the next run."""
    left = os.path.exists(path)
    if left:
        os.remove(path)
    # Others write meanwhile (a few MiB a second here, more while they build): within a quarter of
    # the file of the free space before, the file's blocks are free.
    started = time.monotonic()
    wait_until(lambda: free_bytes(directory) >= free_before - options["bytes"] // 4, 60)
    freed = time.monotonic() - started
    os.sync()
    last = [discarded_sectors(directory), time.monotonic()]

    def discards_quiet():
        now = discarded_sectors(directory)
        if now != last[0]:
            last[:] = [now, time.monotonic()]
        return now is None or time.monotonic() - last[1] >= 0.2

    wait_until(discards_quiet, 30)
    time.sleep(options["pause"])
    if left:
        raise RunFailed("%s left its file %s behind" % (tool, path))
    return freed


def korvalo_run(options, scratch, history_home):
    env = dict(os.environ, XDG_DATA_HOME=history_home, LC_ALL="C.UTF-8")
    command = [options["cli"], "sustained", "--json", "--no-history", "--no-recovery", "--yes",
               "--size", options["size"], "--block", str(BLOCK_KIB), "--depth", str(DEPTH),
               scratch]
    free_before = free_bytes(scratch)
    try:
        output, seconds = run(command, env=env)
    finally:
        freed = settle(options, scratch, os.path.join(scratch, KORVALO_FILE), "korvalo-cli",
                       free_before)
    records = [json.loads(line) for line in output.splitlines() if line.strip()]
    records = [record for record in records if record.get("kind") == "sustained"]
    if len(records) != 1:
        raise RunFailed("korvalo-cli printed %d sustained records, not one" % len(records))
    record = records[0]
    if record["end"] != "size" or record["bytes"] != options["bytes"]:
        raise RunFailed("korvalo-cli wrote %d bytes and ended by %r, not %d by its size"
                        % (record["bytes"], record["end"], options["bytes"]))
    return {"mbs": record["average"] / 1e6, "process": seconds, "freed": freed,
            "wall": options["bytes"] / (seconds + freed) / 1e6, "points": len(record["points"]), "levels": len(record["levels"])}


def fio_command(options, scratch):
    return ["fio", "--name=sustained", "--filename=" + os.path.join(scratch, FIO_FILE),
            "--rw=write", "--bs=%dk" % BLOCK_KIB, "--iodepth=%d" % DEPTH,
            "--ioengine=io_uring", "--direct=1", "--thread", "--size=%d" % options["bytes"],
            "--fallocate=native", "--end_fsync=0", "--scramble_buffers=0", "--fixedbufs",
            "--registerfiles", "--iomem_align=%d" % HUGE_PAGE_BYTES, "--unlink=1",
            "--output-format=json"]


def fio_run(options, scratch):
    env = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.hugetlb=1")
    free_before = free_bytes(scratch)
    try:
        output, seconds = run(fio_command(options, scratch), env=env)
    finally:
        freed = settle(options, scratch, os.path.join(scratch, FIO_FILE), "fio", free_before)
    job = json.loads(output[output.index("{"):])["jobs"][0]
    if job["error"] != 0:
        raise RunFailed("fio's job failed: error %d" % job["error"])
    written = job["write"]["io_bytes"]
    if written != options["bytes"]:
        raise RunFailed("fio wrote %d bytes, not %d" % (written, options["bytes"]))
    return {"mbs": job["write"]["bw_bytes"] / 1e6, "process": seconds, "freed": freed,
            "wall": options["bytes"] / (seconds + freed) / 1e6}


def main(argv):
    options = parse_arguments(argv)
    if shutil.which("fio") is None:
        sys.stderr.write("fio was not found on PATH (Debian: apt-get install fio)\n")
        return 2
    if not os.access(options["cli"], os.X_OK):
        sys.stderr.write("%s is not an executable\n" % options["cli"])
        return 2
    if not os.path.isdir(options["directory"]):
        sys.stderr.write("%s is not a directory\n" % options["directory"])
        return 2
    problem = room_problem(options["directory"], options["bytes"])
    if problem:
        sys.stderr.write(problem + "\n")
        return 2
    fio_version = subprocess.run(["fio", "--version"], stdout=subprocess.PIPE,
                                 text=True).stdout.strip()
    scratch = tempfile.mkdtemp(prefix="korvalo-sustained-fio-", dir=options["directory"])
    history_home = tempfile.mkdtemp(prefix="korvalo-sustained-history-")
    try:
        return measure(options, scratch, history_home, fio_version)
    except RunFailed as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(history_home, ignore_errors=True)


def mount_of(directory):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,OPTIONS", "-T", directory],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return " ".join(found.stdout.split()) or "unknown"


def measure(options, scratch, history_home, fio_version):
    size = "%.2f GiB (%d bytes)" % (options["bytes"] / GIB, options["bytes"])
    print("korvalo-cli sustained against fio (%s) writing %s, in %s" % (fio_version, size, scratch))
    print("  %d rounds; 1 MiB requests at depth 8; %s; pause %.1f s; load %s"
          % (options["rounds"], mount_of(scratch), options["pause"], load_average()))
    print("  fio: %s" % " ".join(fio_command(options, scratch)[:-1]))
    print()
    # Each runs once before the rounds, uncounted: the first run after a while meets a drive
    # (and a file system) that has been doing other things.
    korvalo_run(options, scratch, history_home)
    fio_run(options, scratch)
    pairs = []
    for round_number in range(1, options["rounds"] + 1):
        if round_number % 2 == 1:
            korvalo = korvalo_run(options, scratch, history_home)
            fio = fio_run(options, scratch)
        else:
            fio = fio_run(options, scratch)
            korvalo = korvalo_run(options, scratch, history_home)
        pairs.append((korvalo, fio))
        print("round %d/%d %-7s first: Korvalo %6.1f MB/s (%d points, %d level%s), fio %6.1f "
              "MB/s, ratio %.3f | process + freeing: Korvalo %.2f + %.2f s, fio %.2f + %.2f s"
              "  load %s" %
              (round_number, options["rounds"], "Korvalo" if round_number % 2 == 1 else "fio",
               korvalo["mbs"], korvalo["points"], korvalo["levels"],
               "" if korvalo["levels"] == 1 else "s", fio["mbs"], korvalo["mbs"] / fio["mbs"],
               korvalo["process"], korvalo["freed"], fio["process"], fio["freed"],
               load_average()), flush=True)
    print_summary(pairs)
    return 0


def load_average():
    return "%.1f" % os.getloadavg()[0]


def print_summary(pairs):
    print()
    print("load average at the end: %s" % " ".join("%.1f" % value for value in os.getloadavg()))
    print()
    print("Ratios Korvalo / fio: the median of the per-round ratios (quartiles) and the verdict")
    print("(median %.2f - %.2f with quartiles holding 1). The average is what each shows its user;"
          % BAND)
    print("to space back: the bytes over the time from the process's start until its file's")
    print("blocks are free again (its process, then any freeing left after it), for information.")
    print("Spread: (max - min) / median of each tool.")
    print()
    print("| figure | Korvalo MB/s | fio MB/s | ratio | spread Korvalo / fio |")
    print("|---|---|---|---|---|")
    for key, name, judged in (("mbs", "average", True), ("wall", "to space back", False)):
        korvalo = [k[key] for k, _ in pairs]
        fio = [f[key] for _, f in pairs]
        print("| %s | %.1f | %.1f | %s | %.0f %% / %.0f %% |" %
              (name, quantile(korvalo, 0.5), quantile(fio, 0.5),
               ratio_cell([k / f for k, f in zip(korvalo, fio)], judged), spread(korvalo),
               spread(fio)))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
