#!/usr/bin/env python3
"""korvalo-cli's deep-queue tests beside the fio line it prints, as a user runs both.

usage: bench/queue_paired_fio.py KORVALO_CLI [DIRECTORY] [--rounds N] [--test NAME]...
                                 [--loops L] [--seconds S] [--size MiB]

Each round runs, for every test of the standard and NVMe presets, `korvalo-cli queue --json`
(the test's read, then its write, L loops each, in a process of its own) and fio with the command
line Korvalo printed for each direction (its JSON line's `fio`), each in a process of its own,
alternating which tool goes first. After every
run the tool's file is gone and the file system synced, outside every measurement.

Per round and direction, the figure of each tool is what it shows its user: Korvalo's (its JSON
line's `summary`: MB/s and latency percentiles each the median over its loops), fio's bandwidth;
Korvalo's latency (submission to completion) against
fio's `lat` (also from submission) when the line asks fio for those percentiles, else fio's
`clat`, and the table says which. The table gives the median of the per-round ratios Korvalo /
fio with their quartiles and the verdict of the house rule (bench/README.md): median within
0.97 - 1.03 and quartiles holding 1.

  KORVALO_CLI  the korvalo-cli executable
  DIRECTORY    where the scratch folder goes (default /var/tmp); it needs room for a file of
               --size plus a tenth
  --rounds N   rounds (default 6); an odd number is raised by one
  --test NAME  a test (SEQ1M-Q8T1, RND4K-Q32T16, ...) instead of both presets; may be repeated
  --loops L    Korvalo's loops per test (default 3): its figure is their median
  --seconds S  each loop's time and fio's runtime (default 2)
  --size MiB   the test file (default 1024)

Exit status: 0 when every run was measured, 1 when a run failed, 2 for a usage problem or a
missing tool.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# The tests of the standard and NVMe presets, each once (engine/queue_presets.cpp).
PRESET_TESTS = ["SEQ1M-Q8T1", "SEQ1M-Q1T1", "RND4K-Q32T1", "RND4K-Q1T1", "SEQ128K-Q32T1",
                "RND4K-Q32T16"]
BAND = (0.97, 1.03)


def usage(status):
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
    sys.exit(status)


def parse_arguments(argv):
    options = {"cli": None, "directory": "/var/tmp", "rounds": 6, "tests": [], "loops": 3,
               "seconds": "2", "size": 1024}
    positional = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        if arg in ("--rounds", "--test", "--loops", "--seconds", "--size"):
            if i + 1 >= len(argv):
                usage(2)
            value = argv[i + 1]
            i += 2
            if arg == "--test":
                options["tests"].append(value)
            elif arg == "--seconds":
                options["seconds"] = value
            else:
                try:
                    options[arg[2:]] = int(value)
                except ValueError:
                    usage(2)
                if options[arg[2:]] < 1:
                    usage(2)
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
    options["tests"] = options["tests"] or PRESET_TESTS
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


# ---- Runs -----------------------------------------------------------------------------------

class RunFailed(Exception):
    pass


def run(command, env=None, shell=False):
    completed = subprocess.run(command, env=env, shell=shell, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    if completed.returncode != 0:
        shown = command if shell else " ".join(shlex.quote(part) for part in command)
        raise RunFailed("%s exited %d: %s" % (shown, completed.returncode,
                                               completed.stderr.strip()[-400:]))
    return completed.stdout


def sync():
    os.sync()


def korvalo_run(options, folder, history_home, test):
    """Both directions of a test through korvalo-cli: figures, and the fio line of each."""
    env = dict(os.environ, XDG_DATA_HOME=history_home, LC_ALL="C.UTF-8")
    output = run([options["cli"], "queue", "--json", "--test", test, "--loops",
                  str(options["loops"]), "--seconds", options["seconds"], "--size",
                  str(options["size"]), folder], env=env)
    sync()
    figures = {}
    for line in output.splitlines():
        record = json.loads(line)
        mix = record["test"]["mix"]
        shown = record.get("summary", {}).get(mix)
        fio_line = record.get("fio")
        if shown is None or fio_line is None:
            raise RunFailed("korvalo-cli gave no summary or fio line for " + record["id"])
        latency = shown["latencyNs"]
        figures[mix] = {"mbs": shown["mbPerSecond"], "p50": latency["p50"] / 1000,
                        "p99": latency["p99"] / 1000, "fio_line": fio_line,
                        "engine": record["engine"]}
    if set(figures) != {"read", "write"}:
        raise RunFailed("korvalo-cli did not report both directions of " + test)
    return figures


def fio_runs(fio_line, mix, count):
    """Runs of Korvalo's fio line, as many as Korvalo's loops: each figure's median over them, as
    Korvalo's figure is the median over its loops."""
    runs = [fio_run(fio_line, mix) for _ in range(count)]
    medians = {key: quantile([figures[key] for figures in runs], 0.5)
               for key in ("mbs", "p50", "p99", "clat50")}
    return dict(medians, basis=runs[0]["basis"])


def fio_run(fio_line, mix):
    """One run of Korvalo's fio line, as printed, with fio's JSON report asked for."""
    match = re.search(r"--filename=('(?:[^']|'\\'')*'|\S+)", fio_line)
    file_name = shlex.split(match.group(1))[0] if match else None
    try:
        output = run(fio_line + " --output-format=json", shell=True)
    finally:
        # A line that leaves its file would have the next run of either tool meet it.
        if file_name and os.path.exists(file_name):
            os.remove(file_name)
        sync()
    report = json.loads(output[output.index("{"):])
    # The timed job is the line's last; a job before it fills fio's file.
    job = report["jobs"][-1]
    if job["error"] != 0:
        raise RunFailed("fio's job failed: error %d" % job["error"])
    direction = job[mix]
    lat = direction["lat_ns"].get("percentile")
    basis = "lat" if lat else "clat"
    percentiles = lat or direction["clat_ns"]["percentile"]
    return {"mbs": direction["bw_bytes"] / 1e6, "p50": percentiles["50.000000"] / 1000,
            "p99": percentiles["99.000000"] / 1000, "basis": basis,
            "clat50": direction["clat_ns"]["percentile"]["50.000000"] / 1000}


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
    fio_version = run(["fio", "--version"]).strip()
    scratch = tempfile.mkdtemp(prefix="korvalo-paired-fio-", dir=options["directory"])
    history_home = tempfile.mkdtemp(prefix="korvalo-paired-history-")
    try:
        return measure(options, scratch, history_home, fio_version)
    except RunFailed as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(history_home, ignore_errors=True)


def measure(options, scratch, history_home, fio_version):
    print("korvalo-cli queue against the fio line it prints (%s), in %s" % (fio_version, scratch))
    print("  %d rounds; Korvalo %d loops of %s s, their median; a %d MiB file; load %s" %
          (options["rounds"], options["loops"], options["seconds"], options["size"],
           load_average()))
    print()
    pairs = {(test, mix): [] for test in options["tests"] for mix in ("read", "write")}
    # fio runs the line Korvalo printed. Rounds alternate which tool goes first, starting with
    # Korvalo: where fio goes first, it runs the line of the same test's run in the round before
    # (the lines of two runs differ only in the seed of the random offsets).
    lines = {}
    for round_number in range(1, options["rounds"] + 1):
        for test in options["tests"]:
            if round_number % 2 == 1:
                korvalo = korvalo_run(options, scratch, history_home, test)
                lines[test] = {mix: korvalo[mix]["fio_line"] for mix in ("read", "write")}
                fio = {mix: fio_runs(lines[test][mix], mix, options["loops"])
                       for mix in ("read", "write")}
            else:
                fio = {mix: fio_runs(lines[test][mix], mix, options["loops"])
                       for mix in ("read", "write")}
                korvalo = korvalo_run(options, scratch, history_home, test)
                lines[test] = {mix: korvalo[mix]["fio_line"] for mix in ("read", "write")}
            for mix in ("read", "write"):
                k, f = korvalo[mix], fio[mix]
                pairs[(test, mix)].append((k, f))
                print("round %d/%d %-14s %-5s Korvalo %7.1f MB/s p50 %7.1f p99 %7.1f µs | fio "
                      "%7.1f MB/s p50 %7.1f p99 %7.1f µs (%s; clat p50 %.1f)  load %s" %
                      (round_number, options["rounds"], test, mix, k["mbs"], k["p50"], k["p99"],
                       f["mbs"], f["p50"], f["p99"], f["basis"], f["clat50"], load_average()),
                      flush=True)
    print_summary(options, pairs)
    return 0


def load_average():
    return "%.1f" % os.getloadavg()[0]


def print_summary(options, pairs):
    print()
    print("load average at the end: %s" % " ".join("%.1f" % value for value in os.getloadavg()))
    print()
    print("Ratios Korvalo / fio: the median of the per-round ratios (quartiles) and the verdict")
    print("(MB/s: median %.2f - %.2f with quartiles holding 1). Latency: Korvalo's from submission"
          % BAND)
    print("to completion against fio's basis as its line prints it (lat: also from submission;")
    print("clat: from the kernel's taking the request). Spread: (max - min) / median of each tool.")
    print()
    print("| test | Korvalo MB/s | fio MB/s | MB/s ratio | p50 ratio | p99 ratio | fio basis | "
          "p50 / fio clat p50 | spread Korvalo / fio |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (test, mix), runs in pairs.items():
        korvalo = [k for k, _ in runs]
        fio = [f for _, f in runs]

        def ratios(key):
            return [k[key] / f[key] for k, f in runs]

        def spread(values):
            middle = quantile(values, 0.5)
            return (max(values) - min(values)) / middle * 100 if middle else 0

        print("| %s %s | %.1f | %.1f | %s | %s | %s | %s | %s | %.0f %% / %.0f %% |" %
              (test, mix,
               quantile([k["mbs"] for k in korvalo], 0.5), quantile([f["mbs"] for f in fio], 0.5),
               ratio_cell(ratios("mbs")), ratio_cell(ratios("p50"), False),
               ratio_cell(ratios("p99"), False), "/".join(sorted({f["basis"] for f in fio})),
               ratio_cell([k["p50"] / f["clat50"] for k, f in runs], False),
               spread([k["mbs"] for k in korvalo]), spread([f["mbs"] for f in fio])))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
