"""korvalo-cli run as a child, as a user or a script runs it: real folders, the real history in a
data folder of its own, no display and no session bus.

usage: cli_program_test.py KORVALO_CLI HISTORY_SCHEMA STALL_FS SHORT_ANSWER_CLI ANSWER_MS
                           [unittest options]

SHORT_ANSWER_CLI is the same program with a drive given up on after ANSWER_MS, not ten seconds.
"""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_case  # noqa: E402
from cli_case import (CliCase, QUEUE_FILE, SMALL, TINY_QUEUE, cli_environment,  # noqa: E402
                      free_bytes, work_files)

STALL_FS = None  # the FUSE file system that stops answering when told (tests/faults)
SHORT_ANSWER_CLI = None
ANSWER_MS = None


# The report's lines in each language: its head, a row's line, each phase's time and the write's
# rate, as functions of the record.
REPORT = {
    cli_case.JAPANESE: {
        "head": "---===ベンチマーク結果出力===---\n",
        "row": lambda r: f"{r['row']}番目のベンチ終了。",
        "time": {"write": "かかった時間（書込):{}秒\n", "read": "かかった時間（読込):{}秒\n",
                 "randomWrite": "かかった時間（ランダムアクセス書込):{}秒\n",
                 "randomRead": "かかった時間（ランダムアクセス読込):{}秒\n"},
        "rate": "書込: {}(MB/秒)"},
    cli_case.ENGLISH: {
        "head": "---=== Benchmark results ===---\n",
        "row": lambda r: f"Row {r['row']} finished.",
        "time": {"write": "Time taken (write): {} s\n", "read": "Time taken (read): {} s\n",
                 "randomWrite": "Time taken (random write): {} s\n",
                 "randomRead": "Time taken (random read): {} s\n"},
        "rate": "Write: {} (MiB/s)"},
}


class RunTest(CliCase):
    def test_rows_report_on_stdout_and_go_into_the_history(self):
        shm = tempfile.mkdtemp(dir="/dev/shm", prefix="korvalo-cli-test-")
        self.addCleanup(shutil.rmtree, shm, True)
        cases = [
            ("the default row, as text", [], False, 1, cli_case.ENGLISH),
            ("two drives, JSON", ["--json", "--row", f"{self.folder}:16:256:random",
                                  "--row", f"{shm}:{SMALL}"], True, 2, cli_case.ENGLISH),
            ("one folder twice, text", ["--row", f"{self.folder}:{SMALL}",
                                        "--row", f"{self.folder}:32:128:random"], False, 2,
             cli_case.ENGLISH),
            # The window's own report lines, under a Japanese locale.
            ("Japanese", ["--row", f"{self.folder}:{SMALL}:random"], False, 1, cli_case.JAPANESE),
        ]
        for name, args, as_json, rows, language in cases:
            with self.subTest(name):
                if not cli_case.locale_available(language):
                    self.skipTest(f"the {language} locale is not generated here")
                before = self.history_lines()
                done = self.run_cli("run", *args, language=language)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                # A pipe: nothing but results, no progress.
                self.assertEqual(done.stderr, b"")
                out = done.stdout.decode("utf-8")
                self.assertNotIn("\r", out)
                kept = self.history_lines()[len(before):]
                self.assertEqual(len(kept), rows)
                self.assertEqual(work_files(self.folder, shm), [])
                by_id = {record["id"]: record for record in kept}
                if as_json:
                    printed = [json.loads(line) for line in out.splitlines()]
                    self.assertEqual(sorted(r["row"] for r in printed), list(range(1, rows + 1)))
                    for record in printed:
                        self.assert_valid_record(record)
                        self.assert_record_adds_up(record)
                        self.assertEqual(record, by_id[record["id"]])
                    continue
                # The text: each row's report lines say the record's own figures.
                report = REPORT[language]
                blocks = out.split(report["head"])[1:]
                self.assertEqual(len(blocks), rows)
                for block in blocks:
                    record_id = re.search(r"^ID: ([0-9a-f]{32})$", block, re.M).group(1)
                    record = by_id[record_id]
                    self.assert_record_adds_up(record)
                    self.assertIn(report["row"](record), block)
                    for phase, line in report["time"].items():
                        self.assertIn(line.format(record["phases"][phase]["secondsText"]), block)
                    self.assertIn(report["rate"].format(record["phases"]["write"]["mbPerSecondText"]),
                                  block)

    def test_a_comma_locale_changes_the_report_and_never_the_json(self):
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        if "de_DE.utf8" not in locales:
            self.skipTest("the de_DE.UTF-8 locale is not generated here")
        env = cli_environment(self.data)
        env["LC_ALL"] = "de_DE.UTF-8"
        text = subprocess.run([CLI, "run"], cwd=self.folder, env=env, capture_output=True)
        as_json = subprocess.run([CLI, "run", "--json"], cwd=self.folder, env=env,
                                 capture_output=True)
        self.assertEqual((text.returncode, as_json.returncode), (0, 0))
        older, newer = self.history_lines()
        # As the window lists it in that locale: a decimal comma (in English: not a Japanese one).
        seconds = older["phases"]["write"]["secondsText"].replace(".", ",")
        self.assertIn(f"Time taken (write): {seconds} s", text.stdout.decode("utf-8"))
        self.assertEqual(json.loads(as_json.stdout), newer)
        for phase in newer["phases"].values():
            for key in ("secondsText", "mbPerSecondText"):
                float(phase[key])  # a full stop, never a comma

    def test_no_history_keeps_nothing(self):
        done = self.run_cli("run", "--no-history", "--json")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertFalse(os.path.exists(self.history_path))

    def test_a_history_that_cannot_be_written_loses_no_report(self):
        # The data folder is a file: the history's folder cannot be made.
        open(self.data, "w").close()
        done = self.run_cli("run", "--json")
        self.assertEqual(done.returncode, 1)
        self.assertIn("the history could not keep a record: a part of the path is no folder",
                      done.stderr.decode())
        self.assertEqual(len(done.stdout.splitlines()), 1)
        self.assertEqual(work_files(self.folder), [])

    def test_two_programs_appending_at_once_lose_nothing(self):
        folders = [os.path.join(self.scratch, name) for name in ("a", "b", "c")]
        for folder in folders:
            os.makedirs(folder)
        children = [subprocess.Popen([CLI, "run", "--json", "--row", f"{folder}:{SMALL}",
                                      "--row", f"{folder}:16:128"],
                                     env=cli_environment(self.data), stdout=subprocess.PIPE)
                    for folder in folders]
        printed = []
        for child in children:
            out, _ = child.communicate(timeout=120)
            self.assertEqual(child.returncode, 0)
            printed += [json.loads(line)["id"] for line in out.splitlines()]
        self.assertEqual(sorted(r["id"] for r in self.history_lines()), sorted(printed))
        self.assertEqual(len(printed), 6)

    def test_links_no_qt(self):
        libraries = subprocess.run(["ldd", CLI], capture_output=True, text=True, check=True).stdout
        self.assertNotRegex(libraries, r"(?i)libqt|libQt")


class StopTest(CliCase):
    """A signal mid-phase: the run stops as 中止 does, the reported row is kept and printed."""

    def test_a_signal_stops_the_run_and_removes_its_files(self):
        if free_bytes(self.folder) < 10 << 30:
            self.skipTest("needs 10 GB free in the temporary folder for a row that runs long")
        cases = [("SIGINT", signal.SIGINT, 1, 130), ("SIGTERM", signal.SIGTERM, 1, 143),
                 ("SIGHUP", signal.SIGHUP, 1, 129), ("SIGINT twice", signal.SIGINT, 2, 130)]
        for name, sig, times, status in cases:
            with self.subTest(name):
                before = len(self.history_lines())
                out_path = os.path.join(self.scratch, "out.jsonl")
                with open(out_path, "wb") as out:
                    # Row 1 writes 8 GB: still in its first phase when the signal comes; row 2
                    # reports at once.
                    child = subprocess.Popen([CLI, "run", "--json", "--row", f"{self.folder}:4096:2048",
                                              "--row", f"{self.folder}:{SMALL}"],
                                             env=cli_environment(self.data), stdout=out,
                                             stderr=subprocess.PIPE)
                    deadline = time.monotonic() + 60
                    while os.path.getsize(out_path) == 0 and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertIsNone(child.poll(), "the long row ended before the signal")
                    for _ in range(times):
                        child.send_signal(sig)
                    sent = time.monotonic()
                    _, err = child.communicate(timeout=60)
                self.assertEqual(child.returncode, status, err.decode())
                # A generous bound: a stop takes effect within a second.
                self.assertLess(time.monotonic() - sent, 5)
                self.assertEqual(work_files(self.folder), [])
                with open(out_path, encoding="utf-8") as f:
                    printed = [json.loads(line) for line in f]
                self.assertEqual([r["row"] for r in printed], [2])
                self.assertEqual([r["id"] for r in self.history_lines()[before:]], [printed[0]["id"]])
                if times == 1:
                    self.assertIn("Stopped row 1 (took ", err.decode())


class ClosedPipeTest(CliCase):
    """A reader of the results that goes away (`| head`) stops the run as a stop does: the rows
    that reported are kept, the work files go, and the status says so (141, as after SIGPIPE)."""

    def read_then_close(self, args, lines):
        child = subprocess.Popen([cli_case.CLI, *args], cwd=self.folder,
                                 env=cli_environment(self.data), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        read = [child.stdout.readline() for _ in range(lines)]
        child.stdout.close()
        _, err = child.communicate(timeout=120)
        return child.returncode, b"".join(read), err.decode("utf-8")

    def test_a_closed_pipe_stops_the_run_and_leaves_no_file(self):
        if free_bytes(self.folder) < 4 << 30:
            self.skipTest("needs 4 GB free in the temporary folder for a row that runs long")
        shm = tempfile.mkdtemp(dir="/dev/shm", prefix="korvalo-cli-test-")
        self.addCleanup(shutil.rmtree, shm, True)
        # Row 1 reports at once; row 2 writes a gigabyte, still running when the reader goes.
        rows = ["--row", f"{shm}:{SMALL}", "--row", f"{self.folder}:1024:1024"]
        cases = [("JSON, | head -1", ["run", "--json", *rows], 1),
                 ("text, | head -3", ["run", *rows], 3)]
        for name, args, lines in cases:
            with self.subTest(name):
                before = len(self.history_lines())
                status, out, err = self.read_then_close(args, lines)
                self.assertEqual(status, 141, err)
                self.assertEqual(work_files(self.folder, shm), [])
                self.assertIn("the results' reader has gone", err)
                # The row that reported is kept; the one stopped is not.
                kept = self.history_lines()[before:]
                self.assertEqual([r["row"] for r in kept], [1])
                self.assertTrue(out)

    def test_a_closed_pipe_stops_the_deep_queue_tests(self):
        # The reader goes before anything is printed (results come once the tests have ended):
        # the tests stop instead of measuring for a minute for no one.
        child = subprocess.Popen([cli_case.CLI, "queue", "--json", "--size", "16", "--loops", "1",
                                  "--seconds", "60", "--test", "RND4K-Q1T1", self.folder],
                                 cwd=self.folder, env=cli_environment(self.data),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(self.folder, QUEUE_FILE)) and time.monotonic() < deadline:
            time.sleep(0.02)
        child.stdout.close()
        closed = time.monotonic()
        _, err = child.communicate(timeout=120)
        self.assertEqual(child.returncode, 141, err.decode())
        # A generous bound: well before the minute the test would have measured.
        self.assertLess(time.monotonic() - closed, 30)
        self.assertFalse(os.path.exists(os.path.join(self.folder, QUEUE_FILE)))
        self.assertIn("the results' reader has gone", err.decode())
        self.assertEqual(self.history_lines(), [])


class FileLeftTest(CliCase):
    """A work file the folder will not let go (chattr +a) is said, and the status says so."""

    def append_only(self, folder):
        if os.geteuid() != 0:
            self.skipTest("needs root: chattr +a")
        done = subprocess.run(["chattr", "+a", folder], capture_output=True)
        if done.returncode != 0:
            self.skipTest(f"chattr +a is refused here: {done.stderr.decode().strip()}")

        def undo():
            subprocess.run(["chattr", "-a", folder], capture_output=True)
        self.addCleanup(undo)

    def test_a_file_that_cannot_be_removed_is_said(self):
        cases = [("run", ["run", "--row", f"{self.folder}:{SMALL}"], "bench001.tmp"),
                 ("queue", ["queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder], QUEUE_FILE)]
        for name, args, file in cases:
            with self.subTest(name):
                self.append_only(self.folder)
                done = self.run_cli(*args)
                err = done.stderr.decode("utf-8")
                path = os.path.join(os.path.realpath(self.folder), file)
                self.assertEqual(done.returncode, 4, err)
                self.assertIn(f"The work file {path} could not be removed (permission denied)", err)
                self.assertTrue(os.path.exists(path))
                # Its results are printed and kept all the same.
                self.assertTrue(done.stdout)
                subprocess.run(["chattr", "-a", self.folder], check=True)
                os.remove(path)


class TerminalTest(CliCase):
    # Long enough for the progress line to be drawn a few times.
    ROW = "1024:512"

    def test_a_terminal_shows_progress_and_a_pipe_none(self):
        if shutil.which("script") is None:
            self.skipTest("script (util-linux) is not installed")
        command = f"{CLI} run --no-history --row {self.folder}:{self.ROW}"
        shown = subprocess.run(["script", "-qfec", command, "/dev/null"], cwd=self.folder,
                               env=cli_environment(self.data, TERM="xterm"), capture_output=True,
                               timeout=120)
        self.assertEqual(shown.returncode, 0, shown.stdout.decode())
        screen = shown.stdout.decode("utf-8")
        self.assertRegex(screen, r"\r1:(write|read) \d+%")
        # Results only after the line is cleared.
        self.assertIn("\r\x1b[K---=== Benchmark results ===---", screen)

        piped = self.run_cli("run", "--no-history", "--row", f"{self.folder}:{self.ROW}")
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(piped.stderr, b"")
        self.assertNotIn(b"\r", piped.stdout)
        self.assertNotIn(b"\x1b", piped.stdout)


class RefusalTest(CliCase):
    """Before the start: a clear message, status 2 or 3, and nothing created."""

    def assert_refused(self, done, status, message, *folders):
        self.assertEqual(done.returncode, status, done.stderr.decode())
        self.assertIn(message, done.stderr.decode("utf-8"))
        self.assertEqual(done.stdout, b"")
        self.assertEqual(work_files(self.folder, *folders), [])
        self.assertFalse(os.path.exists(self.history_path))

    def test_what_cannot_be_measured_is_refused(self):
        a_file = os.path.join(self.scratch, "file")
        open(a_file, "w").close()
        cases = [
            ("a missing folder", [f"{self.scratch}/missing:{SMALL}"], "cannot be reached"),
            ("a file", [f"{a_file}:{SMALL}"], "is not a folder"),
            ("a folder on no drive", [f"/proc:{SMALL}"], "is on no drive that can be measured"),
            ("a bad block size", [f"{self.folder}:12:128"],
             "BLOCK_KB '12' is not allowed; one of 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096"),
            ("a bad count", [f"{self.folder}:8:64"],
             "COUNT '64' is not allowed; one of 128, 256, 512, 1024, 2048, 4096, 8192, 16384"),
            ("a wrong fourth field", [f"{self.folder}:8:128:rand"],
             "only :random may follow COUNT, not 'rand'"),
            ("a fifth field", [f"{self.folder}:8:128:random:x"], "nothing may follow :random ('x')"),
            ("a drive not listed", [f"q:{SMALL}"], "there is no drive q: (korvalo-cli drives lists them)"),
            ("two folders of one drive", [f"{self.folder}:{SMALL}", f"{self.scratch}:{SMALL}"],
             "rows on one drive measure in one folder"),
            ("five rows", [f"{self.folder}:{SMALL}"] * 5, "at most 4 rows"),
        ]
        for name, rows, message in cases:
            with self.subTest(name):
                args = [arg for row in rows for arg in ("--row", row)]
                self.assert_refused(self.run_cli("run", *args), 2, message, self.scratch)

    def test_a_read_only_folder_is_refused(self):
        done = self.in_private_mounts(
            f"mount --bind '{self.folder}' '{self.folder}'\n"
            f"mount -o remount,bind,ro '{self.folder}'\n"
            f"exec '{CLI}' run --row '{self.folder}:{SMALL}'")
        self.assert_refused(done, 2, "is not writable")

    def test_a_full_drive(self):
        # A 2 MB drive: a 512 MB row does not fit. Refused unless --yes; then its transfers fail.
        cases = [("refused", [], 2, "the work file of row 1 would not fit in its drive's free space"),
                 ("--yes", ["--yes"], 1, "Row 1: 256 of 256 transfers failed")]
        for name, extra, status, message in cases:
            with self.subTest(name):
                done = self.in_private_mounts(
                    f"mount -t tmpfs -o size=2m tmpfs '{self.folder}'\n"
                    f"'{CLI}' run --no-history {' '.join(extra)} --row '{self.folder}:4096:128'"
                    " && status=0 || status=$?\n"
                    f"ls -A '{self.folder}'\n"
                    "exit $status")
                self.assertEqual(done.returncode, status, done.stderr.decode())
                self.assertIn(message, done.stderr.decode("utf-8"))
                # What the drive holds afterwards: nothing.
                listing = done.stdout.decode().split("\n")
                self.assertNotIn("bench001.tmp", listing)


    def test_a_drive_that_does_not_answer(self):
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("no /dev/fuse here")
        mount = os.path.join(self.scratch, "stalled")
        os.makedirs(mount)
        log = os.path.join(self.scratch, "stall_fs.log")
        # The server mounts, then stops answering; the program waits for the folder's answer as
        # long as a drive has to answer (10 s), then says so; or a signal meanwhile ends it (a
        # background job of a shell ignores SIGINT, so SIGTERM).
        # Clean-up aborts the connection.
        run = f"run --row '{mount}:{SMALL}'"
        queue = f"queue {' '.join(TINY_QUEUE)} '{mount}'"
        cases = [("given up on", run, "wait $cli", 3,
                  "a row's drive does not answer (no answer in 10 s); nothing was started"),
                 ("stopped", run, "sleep 1; kill -TERM $cli; wait $cli", 143, ""),
                 ("queue: given up on", queue, "wait $cli", 3,
                  f"the drive of '{mount}' does not answer (no answer in 10 s); nothing was started"),
                 ("queue: stopped", queue, "sleep 1; kill -TERM $cli; wait $cli", 143, "")]
        for name, command, then, status, message in cases:
            with self.subTest(name):
                start = time.monotonic()
                done = self.in_private_mounts(f"""
                    '{STALL_FS}' '{mount}' --fsname=/dev/stall0 > '{log}' &
                    server=$!
                    wait_for() {{ for _ in $(seq 100); do grep -q "$1" '{log}' && return; sleep 0.1; done; exit 90; }}
                    wait_for mounted
                    kill -USR1 $server
                    wait_for stalled
                    '{CLI}' {command} &
                    cli=$!
                    {then} && status=0 || status=$?
                    minor=$(awk -v p='{mount}' '$5 == p {{ split($3, d, ":"); print d[2] }}' /proc/self/mountinfo)
                    mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null || true
                    echo 1 > /sys/fs/fuse/connections/$minor/abort || true
                    umount -l '{mount}' || true
                    kill $server; wait $server || true
                    exit $status""")
                self.assertEqual(done.returncode, status, done.stderr.decode())
                self.assertIn(message, done.stderr.decode())
                self.assertFalse(os.path.exists(self.history_path))
                if status == 143:
                    # Well before the drive's 10 s were up.
                    self.assertLess(time.monotonic() - start, 8)


class QueueTest(CliCase):
    """korvalo-cli queue: the deep-queue tests of one folder's drive."""

    def queue_file_left(self):
        return os.path.exists(os.path.join(self.folder, QUEUE_FILE))

    def test_each_test_and_direction_is_reported_and_kept(self):
        done = self.run_cli("queue", "--json", *TINY_QUEUE, "--test", "SEQ1M-Q8T1",
                            "--test", "RND4K-Q32T1", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        # A pipe: nothing but results, no progress.
        self.assertEqual(done.stderr, b"")
        self.assertFalse(self.queue_file_left())
        printed = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        self.assertEqual([(r["test"]["order"], r["test"]["blockSize"], r["test"]["depth"],
                           r["test"]["threads"], r["test"]["mix"]) for r in printed],
                         [("sequential", 1 << 20, 8, 1, "read"), ("sequential", 1 << 20, 8, 1, "write"),
                          ("random", 4096, 32, 1, "read"), ("random", 4096, 32, 1, "write")])
        for record in printed:
            self.assert_valid_record(record)
            self.assertEqual(record["kind"], "queue")
            self.assertEqual(record["drive"]["root"], os.path.realpath(self.folder))
            self.assertEqual(len(record["loops"]), 1)
        self.assertEqual(len({r["run"] for r in printed}), 1)
        # For a script, beside the loops: the figures the table shows, each the median over the
        # loops, and the fio line that repeats the test.
        for record in printed:
            summary = record["summary"]
            self.assertEqual((summary["basis"], summary["latencyFrom"], summary["loops"]),
                             ("medianOfLoops", "submission", 1))
            mix = record["test"]["mix"]
            self.assertEqual(list(k for k in summary if k in ("read", "write")), [mix])
            loop = record["loops"][0]
            shown = summary[mix]
            self.assertAlmostEqual(shown["mbPerSecond"],
                                   loop[mix]["bytes"] * 1e3 / loop["nanoseconds"], places=6)
            self.assertAlmostEqual(shown["iops"],
                                   loop[mix]["requests"] * 1e9 / loop["nanoseconds"], places=6)
            self.assertEqual(shown["latencyNs"]["p99"], loop[mix]["latency"]["p99"])
            # The line the window's tooltip and history show print.
            self.assertRegex(record["fio"], r"^(GLIBC_TUNABLES=\S+ )?fio --filename=")
            shown = self.run_cli("history", "show", record["id"]).stdout.decode("utf-8")
            self.assertIn("\n" + record["fio"] + "\n", shown)
            self.assertNotIn("readPercent", record["test"])
        # The history keeps exactly what was printed, less what is worked out for a script, and
        # lists it back.
        kept = [{k: v for k, v in r.items() if k not in ("summary", "fio")} for r in printed]
        self.assertEqual(self.history_lines(), kept)
        listed = self.run_cli("history", "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        self.assertEqual(sorted(json.loads(line)["id"] for line in listed.stdout.splitlines()),
                         sorted(r["id"] for r in printed))
        table = self.run_cli("history", "list").stdout.decode("utf-8")
        for record in printed:
            self.assertIn(record["id"][:8], table)
        # Exported as the history window exports them: the tests' own lines, and a table of them.
        exported = self.run_cli("history", "export", "--format", "jsonl")
        self.assertEqual(exported.returncode, 0, exported.stderr.decode())
        self.assertEqual(sorted(json.loads(line)["id"] for line in exported.stdout.splitlines()),
                         sorted(r["id"] for r in printed))
        csv_export = self.run_cli("history", "export", "--format", "csv", "--kind", "tests")
        for record in printed:
            self.assertIn(record["id"], csv_export.stdout.decode("utf-8-sig"))
        # Shown back by ID: the record's own line, or its figures and the fio line that repeats it.
        first = printed[0]
        shown = self.run_cli("history", "show", first["id"][:10], "--json")
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        self.assertEqual(json.loads(shown.stdout), first)
        shown = self.run_cli("history", "show", first["id"]).stdout.decode("utf-8")
        self.assertIn(f"fio --filename='{os.path.realpath(self.folder)}/korvalo-fio.tmp'", shown)
        self.assertIn("--name=SEQ1M-Q8T1 --stonewall", shown)
        self.assertIn(f"seed: {first['seed']}\n", shown)

        # As text, kept nowhere: one line per test with its read and write figures.
        before = self.history_lines()
        text = self.run_cli("queue", "--no-history", *TINY_QUEUE, "--test", "RND4K-Q1T1",
                            self.folder)
        self.assertEqual(text.returncode, 0, text.stderr.decode())
        self.assertEqual(text.stderr, b"")
        self.assertEqual(self.history_lines(), before)
        self.assertFalse(self.queue_file_left())
        # Off a terminal, 80 columns: one line per test and direction, numbers to the right.
        lines = text.stdout.decode("utf-8").splitlines()
        self.assertRegex(lines[0], r"^test\s+direction\s+MB/s\s+IOPS\s+p50 µs\s+p99 µs$")
        for line, direction in zip(lines[1:3], ("read", "write")):
            self.assertRegex(line, rf"^RND4K Q1T1\s+{direction}\s+\d+\.\d\d\s+\d+\s+\d+\.\d\s+\d+\.\d$")
        self.assertIn("1 MB = 1,000,000 bytes", text.stdout.decode("utf-8"))
        # Wide where asked: each test's directions side by side.
        wide = self.run_cli("queue", "--no-history", "--wide", *TINY_QUEUE, "--test", "RND4K-Q1T1",
                            self.folder).stdout.decode("utf-8").splitlines()
        self.assertRegex(wide[0], r"^test\s+read MB/s\s+write MB/s\s+read IOPS\s+write IOPS")
        self.assertRegex(wide[1], r"^RND4K Q1T1\s+\d+\.\d\d\s+\d+\.\d\d\s+\d+\s+\d+\s+"
                                  r"\d+\.\d / \d+\.\d\s+\d+\.\d / \d+\.\d$")

    def test_the_table_and_history_show_give_one_latency_said_as_such(self):
        # Three loops, whose latencies differ: the table and the record shown give the same
        # percentiles, by the one rule both say.
        done = self.run_cli("queue", "--size", "16", "--loops", "3", "--seconds", "0.2",
                            "--test", "RND4K-Q8T1", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        table = done.stdout.decode("utf-8")
        self.assertIn("each figure the median over the loops", table)
        row = next(line for line in table.splitlines() if re.match(r"RND4K Q8T1\s+read\s", line))
        read_latency = tuple(row.split()[-2:])
        ids = [json.loads(line)["id"] for line in
               self.run_cli("history", "list", "--json").stdout.splitlines()]
        shown = {}
        for record_id in ids:
            text = self.run_cli("history", "show", record_id).stdout.decode("utf-8")
            if text.splitlines()[0].endswith("read"):
                shown = text
        p50 = re.search(r"read latency \(µs, median of the loops'\): mean [\d.]+  50% ([\d.]+)",
                        shown).group(1)
        p99 = re.search(r"\n  99% ([\d.]+)", shown).group(1)
        self.assertEqual((p50, p99), read_latency, shown)

    def test_the_engine_and_its_reason_are_said_below_the_table(self):
        if shutil.which("setpriv") is None or shutil.which("prlimit") is None:
            self.skipTest("setpriv and prlimit (util-linux) are not installed")
        # A user of Debian's kind, whose memory-lock limit holds none of SEQ1M Q8T1's registered
        # buffers, on a drive of its own: the test runs on io_uring without registering them, and
        # the table says so once for both directions, with what lifts it.
        os.chmod(self.scratch, 0o755)  # that user reaches the drive through it
        done = self.in_private_mounts(f"""
            mount -t tmpfs -o size=64m,mode=0777 tmpfs '{self.folder}'
            prlimit --memlock=2097152:2097152 setpriv --reuid=65534 --regid=65534 --clear-groups \
                '{CLI}' queue --no-history {' '.join(TINY_QUEUE)} --test SEQ1M-Q8T1 '{self.folder}'
            """)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        notes = [line for line in done.stdout.decode("utf-8").splitlines()
                 if line.startswith("SEQ1M Q8T1 read, SEQ1M Q8T1 write ran on")]
        self.assertEqual(len(notes), 1, done.stdout.decode("utf-8"))
        self.assertIn("io_uring without registered buffers", notes[0])
        self.assertIn("memlock", done.stdout.decode("utf-8"))
        # The notes below the table's footnote fit a terminal's 80 columns.
        lines = done.stdout.decode("utf-8").splitlines()
        below = lines[next(i for i, line in enumerate(lines) if line.endswith("reads/writes.")) + 1:]
        self.assertEqual(below[0], notes[0])
        self.assertTrue(all(len(line) <= 80 for line in below), below)

    def test_a_history_that_cannot_be_written_loses_no_result(self):
        # The data folder is a file: the history's folder cannot be made.
        open(self.data, "w").close()
        done = self.run_cli("queue", "--json", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode().count("the history could not keep a record"), 1,
                         done.stderr.decode())
        self.assertEqual([json.loads(line)["test"]["mix"] for line in done.stdout.splitlines()],
                         ["read", "write"])
        self.assertFalse(self.queue_file_left())

    def test_what_cannot_run_is_refused(self):
        a_file = os.path.join(self.scratch, "file")
        open(a_file, "w").close()
        cases = [
            ("a name not of the form", ["--test", "SEQ1M-Q8", self.folder],
             "the form is SEQ or RND"),
            ("too many loops", ["--loops", "10", self.folder], "--loops needs a number of loops, 1-9"),
            ("no folder", [], "queue needs PATH"),
            ("a missing folder", [os.path.join(self.scratch, "missing")], "cannot be reached"),
            ("a file", [a_file], "is not a folder"),
            # Larger than any free space here: the runner refuses before it makes the file.
            ("no room", ["--size", "1048576", "--test", "RND4K-Q1T1", self.folder],
             "would not fit in the drive's free space"),
            # Sixteen threads of 1 MiB blocks do not fit a 1 MiB file.
            ("a file too small for the test", ["--size", "1", "--test", "SEQ1M-Q1T16", self.folder],
             "too small"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                done = self.run_cli("queue", *args)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn(message, done.stderr.decode("utf-8"))
                self.assertEqual(done.stdout, b"")
                self.assertFalse(self.queue_file_left())
                self.assertEqual(self.history_lines(), [])

    def test_a_file_system_without_unbuffered_transfers_fails_the_run(self):
        # ramfs takes no O_DIRECT: nothing can be measured, and the run says why.
        done = self.in_private_mounts(
            f"mount -t ramfs ramfs '{self.folder}'\n"
            f"'{CLI}' queue {' '.join(TINY_QUEUE)} --test RND4K-Q1T1 '{self.folder}'"
            " && status=0 || status=$?\n"
            f"ls -A '{self.folder}'\n"
            "exit $status")
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertIn("O_DIRECT", done.stderr.decode("utf-8"))
        self.assertEqual(done.stdout, b"")
        self.assertEqual(self.history_lines(), [])

    def test_a_signal_stops_the_tests_and_removes_the_file(self):
        # Twice: the second ends the program at once, while the tests still hold their file.
        cases = [("SIGINT", signal.SIGINT, 1, 130), ("SIGTERM", signal.SIGTERM, 1, 143),
                 ("SIGINT twice", signal.SIGINT, 2, 130)]
        for name, sig, times, status in cases:
            with self.subTest(name):
                # A loop of a minute: still measuring when the signal comes.
                child = subprocess.Popen([CLI, "queue", "--size", "16", "--loops", "1",
                                          "--seconds", "60", "--test", "RND4K-Q1T1", self.folder],
                                         env=cli_environment(self.data), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while not self.queue_file_left() and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertTrue(self.queue_file_left(), "the test file never appeared")
                # Past the fill, into the timed loop.
                time.sleep(0.5)
                self.assertIsNone(child.poll(), "the test ended before the signal")
                for _ in range(times):
                    child.send_signal(sig)
                sent = time.monotonic()
                out, err = child.communicate(timeout=60)
                self.assertEqual(child.returncode, status, err.decode())
                # A generous bound: a stop takes effect within a second.
                self.assertLess(time.monotonic() - sent, 10)
                self.assertFalse(self.queue_file_left())
                if times == 1:
                    self.assertIn("Stopped (0 test(s) ended)", err.decode("utf-8"))
                self.assertEqual(out, b"")
                self.assertEqual(self.history_lines(), [])

    def start_long_queue(self):
        """A queue run of a minute's loop, returned once its test file is there and it measures."""
        child = subprocess.Popen([CLI, "queue", "--no-history", "--size", "16", "--loops", "1",
                                  "--seconds", "60", "--test", "RND4K-Q1T1", self.folder],
                                 env=cli_environment(self.data), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        deadline = time.monotonic() + 60
        while not self.queue_file_left() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(self.queue_file_left(), "the test file never appeared")
        time.sleep(0.5)  # past the fill
        self.assertIsNone(child.poll(), "the test ended early")
        return child

    def test_a_test_file_left_by_a_killed_run_is_removed_and_a_live_ones_kept(self):
        # A live run's file: a second run of this user is refused, the disk being measured; one
        # that does not share its runtime folder (another user's, another machine's on a network
        # drive) finds the live file and is refused too. Both leave it alone.
        first = self.start_long_queue()
        inode = os.stat(os.path.join(self.folder, QUEUE_FILE)).st_ino
        elsewhere = cli_case.cli_environment(self.data,
                                             XDG_RUNTIME_DIR=os.path.join(self.scratch, "elsewhere"))
        for name, environment, message in [
                ("this user's", cli_case.cli_environment(self.data),
                 "Another program runs deep-queue tests on this drive's disk"),
                ("another's", elsewhere, f"The folder holds {QUEUE_FILE} already")]:
            with self.subTest(name):
                refused = subprocess.run([CLI, "queue", *TINY_QUEUE, "--test", "RND4K-Q1T1",
                                          self.folder], env=environment, capture_output=True,
                                         timeout=120)
                self.assertEqual(refused.returncode, 2, refused.stderr.decode())
                self.assertIn(message, refused.stderr.decode("utf-8"))
                self.assertEqual(refused.stdout, b"")
                self.assertEqual(os.stat(os.path.join(self.folder, QUEUE_FILE)).st_ino, inode)
                self.assertIsNone(first.poll(), "the live run was disturbed")

        # Killed where it stands: its file stays, and the next run removes it, says so and leaves
        # nothing behind.
        first.kill()
        first.wait(timeout=60)
        self.assertTrue(self.queue_file_left())
        done = self.run_cli("queue", "--json", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn("A test file left by a measurement that ended abnormally",
                      done.stderr.decode("utf-8"))
        self.assertEqual([json.loads(line)["test"]["mix"] for line in done.stdout.splitlines()],
                         ["read", "write"])
        self.assertEqual(os.listdir(self.folder), [])
        # Said once: the run after it finds nothing left.
        again = self.run_cli("queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder)
        self.assertEqual((again.returncode, again.stderr), (0, b""))

    def test_the_printed_fio_line_runs_as_printed_and_leaves_nothing(self):
        if shutil.which("fio") is None:
            self.skipTest("fio is not installed (Debian: apt-get install fio)")
        done = self.run_cli("queue", "--json", *TINY_QUEUE, "--test", "SEQ1M-Q1T1", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        write = [json.loads(line) for line in done.stdout.splitlines()][1]
        self.assertEqual(write["test"]["mix"], "write")
        shown = self.run_cli("history", "show", write["id"]).stdout.decode("utf-8")
        line = next(text for text in shown.splitlines() if " fio --" in text or
                    text.startswith("fio --"))
        self.assertIn("fio's lat, not clat", shown)
        self.assertIn("--randseed seeds fio's random numbers", shown)

        # As a user runs it, in a shell, with two observers added: fio's report as JSON, and a
        # copy of its file as the timed job starts (its prerun command).
        # A file of fio's own beside the test's, never the test's file.
        fio_file = os.path.join(os.path.realpath(self.folder), "korvalo-fio.tmp")
        self.assertIn(f"--filename='{fio_file}' ", line)
        snapshot = os.path.join(self.scratch, "at-start")
        watched = (line + " --output-format=json --exec_prerun=" +
                   shlex.quote(f"cp {shlex.quote(fio_file)} {shlex.quote(snapshot)}"))
        ran = subprocess.run(["sh", "-c", watched], cwd=self.scratch, capture_output=True,
                             timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr.decode())
        report = json.loads(ran.stdout[ran.stdout.index(b"{"):])
        timed = report["jobs"][-1]
        self.assertEqual((timed["jobname"], timed["error"]), ("SEQ1M-Q1T1", 0))
        self.assertGreater(timed["write"]["io_bytes"], 0)
        # Timed from submission, as Korvalo times: fio's lat percentiles are in its report.
        self.assertIn("50.000000", timed["write"]["lat_ns"]["percentile"])
        # The timed job overwrote a file already written whole, as Korvalo's test overwrites the
        # file it filled: not blocks merely reserved, which read back as zeros.
        with open(snapshot, "rb") as start:
            data = start.read()
        self.assertEqual(len(data), 16 << 20)
        zero_block = bytes(1 << 20)
        self.assertEqual([offset for offset in range(0, len(data), 1 << 20)
                          if data[offset:offset + (1 << 20)] == zero_block], [])
        # Nothing left: the next session finds no file and says nothing of an abnormal end.
        self.assertEqual(os.listdir(self.folder), [])
        again = self.run_cli("queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder)
        self.assertEqual((again.returncode, again.stderr), (0, b""))

    def test_a_drive_that_dies_mid_test_is_given_up_on(self):
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("no /dev/fuse here")
        mount = os.path.join(self.scratch, "dying")
        os.makedirs(mount)
        log = os.path.join(self.scratch, "stall_fs.log")
        out = os.path.join(self.scratch, "out")
        err = os.path.join(self.scratch, "err")
        took = os.path.join(self.scratch, "took")
        # A FUSE drive: the sequential test's read and write run their two seconds each once the
        # file is filled, then the random read measures when the drive stops answering, with no
        # stop asked. Nothing completes for ANSWER_MS: the program gives up by itself, says so,
        # keeps what ended and ends. Aborting the connection then lets the kernel finish the
        # process's exit and tell its status.
        # A subtype: libmount counts a plain "fuse" mount as a pseudo file system, never a drive.
        done = self.in_private_mounts(f"""
            '{STALL_FS}' '{mount}' --fsname=/dev/stall0 --subtype=stall > '{log}' &
            server=$!
            wait_for() {{ for _ in $(seq 100); do grep -q "$1" '{log}' && return; sleep 0.1; done; exit 90; }}
            wait_for mounted
            '{SHORT_ANSWER_CLI}' queue --json --size 16 --loops 1 --seconds 2 --test SEQ1M-Q1T1 \
                --test RND4K-Q1T1 '{mount}' > '{out}' 2> '{err}' &
            cli=$!
            # Filled once the file has its whole size: then two tests of two seconds.
            for _ in $(seq 600); do
                [ "$(stat -c %s '{mount}/{QUEUE_FILE}' 2>/dev/null)" = 16777216 ] && break
                sleep 0.05
            done
            [ -e '{mount}/{QUEUE_FILE}' ] || exit 91
            sleep 5
            kill -0 $cli || exit 92
            kill -USR1 $server
            wait_for stalled
            start=$(date +%s%N)
            # The program's end: its last words said and every thread of it exiting. The kernel
            # holds the exit itself while closing the test file waits on the dead server.
            for _ in $(seq 800); do
                state=$(ps -o stat= -p $cli || true)
                case $state in Z*|'') grep -q . '{err}' && break ;; esac
                sleep 0.025
            done
            echo $(( ($(date +%s%N) - start) / 1000000 )) > '{took}'
            minor=$(awk -v p='{mount}' '$5 == p {{ split($3, d, ":"); print d[2] }}' /proc/self/mountinfo)
            mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null || true
            echo 1 > /sys/fs/fuse/connections/$minor/abort || true
            umount -l '{mount}' || true
            wait $cli && status=0 || status=$?
            kill $server; wait $server || true
            exit $status""")
        with open(err, encoding="utf-8") as f:
            said = f.read()
        if done.returncode in (90, 91, 92):
            self.fail(f"the run never measured on stall_fs ({done.returncode}): {said}")
        self.assertEqual(done.returncode, 3, said + done.stderr.decode())
        self.assertIn("The drive answered no request for", said)
        # What ended before the drive stopped answering is printed and kept; nothing else.
        with open(out, encoding="utf-8") as f:
            printed = [json.loads(line) for line in f]
        self.assertEqual([(r["test"]["order"], r["test"]["mix"]) for r in printed],
                         [("sequential", "read"), ("sequential", "write")])
        kept = [{k: v for k, v in r.items() if k not in ("summary", "fio")} for r in printed]
        self.assertEqual(self.history_lines(), kept)
        # Within the drive's bound of the stall, with room to spare, and well before the ten
        # seconds a drive gets outside the tests.
        with open(took) as f:
            self.assertLess(int(f.read()), ANSWER_MS + 4000)

    def test_where_locks_are_refused_a_live_test_file_is_left_and_the_start_refused(self):
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("no /dev/fuse here")
        mount = os.path.join(self.scratch, "nolocks")
        os.makedirs(mount)
        log = os.path.join(self.scratch, "stall_fs.log")
        second = os.path.join(self.scratch, "second")
        elsewhere = os.path.join(self.scratch, "elsewhere")
        # A network drive without a lock service (a FUSE server refusing every lock) shared by two
        # machines: each program its own runtime folder. The second finds the first's file, which
        # it cannot tell from a leftover: it leaves it, and refuses to start, saying why.
        done = self.in_private_mounts(f"""
            '{STALL_FS}' '{mount}' --fsname=/dev/stall1 --subtype=stall --no-locks > '{log}' &
            server=$!
            for _ in $(seq 100); do grep -q mounted '{log}' && break; sleep 0.1; done
            '{CLI}' queue --no-history --size 16 --loops 1 --seconds 60 --test RND4K-Q1T1 \
                '{mount}' > /dev/null 2>&1 &
            first=$!
            for _ in $(seq 600); do [ -e '{mount}/{QUEUE_FILE}' ] && break; sleep 0.05; done
            before=$(stat -c %i '{mount}/{QUEUE_FILE}')
            mkdir -m 0700 '{elsewhere}'
            XDG_RUNTIME_DIR='{elsewhere}' '{CLI}' queue --no-history {' '.join(TINY_QUEUE)} \
                --test RND4K-Q1T1 '{mount}' > /dev/null 2> '{second}' && status=0 || status=$?
            [ "$(stat -c %i '{mount}/{QUEUE_FILE}')" = "$before" ] || status=80
            kill -0 $first || status=81
            kill -TERM $first
            wait $first || true
            [ -e '{mount}/{QUEUE_FILE}' ] && status=82
            kill $server; wait $server || true
            exit $status""")
        with open(second, encoding="utf-8") as f:
            said = f.read()
        self.assertEqual(done.returncode, 2, said + done.stderr.decode())
        self.assertIn("this file system takes no locks", said)

    def test_a_terminal_shows_progress(self):
        if shutil.which("script") is None:
            self.skipTest("script (util-linux) is not installed")
        command = (f"{CLI} queue --no-history --size 16 --loops 2 --seconds 0.5 "
                   f"--test RND4K-Q1T1 {self.folder}")
        shown = subprocess.run(["script", "-qfec", command, "/dev/null"], cwd=self.folder,
                               env=cli_environment(self.data, TERM="xterm"), capture_output=True,
                               timeout=120)
        self.assertEqual(shown.returncode, 0, shown.stdout.decode())
        screen = shown.stdout.decode("utf-8")
        self.assertRegex(screen, r"\rRND4K Q1T1 (read|write) loop [12]/2")
        # Results only after the line is cleared.
        self.assertIn("\r\x1b[Ktest ", screen)


class HistoryTest(CliCase):
    def setUp(self):
        super().setUp()
        for row in (f"{self.folder}:{SMALL}", f"{self.folder}:{SMALL}:random"):
            done = self.run_cli("run", "--json", "--row", row)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.records = self.history_lines()
        self.assertEqual(len(self.records), 2)
        self.older, self.newer = self.records

    def test_list_and_show(self):
        listed = self.run_cli("history", "list")
        self.assertEqual(listed.returncode, 0)
        lines = listed.stdout.decode("utf-8").splitlines()
        # The header, the two records, the abbreviations explained.
        self.assertEqual(len(lines), 5, lines)
        # Newest first, by a short ID that show takes.
        self.assertTrue(lines[1].startswith(self.newer["id"][:8]))
        self.assertTrue(lines[2].startswith(self.older["id"][:8]))
        self.assertTrue(lines[3].startswith("W write, RW random write"))
        as_json = self.run_cli("history", "list", "--json")
        self.assertEqual([json.loads(l) for l in as_json.stdout.splitlines()], [self.newer, self.older])

        shown = self.run_cli("history", "show", self.older["id"][:8])
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        self.assertIn(f"Time taken (write): {self.older['phases']['write']['secondsText']} s",
                      shown.stdout.decode("utf-8"))
        shown = self.run_cli("history", "show", self.newer["id"], "--json")
        self.assertEqual(json.loads(shown.stdout), self.newer)

    def test_compare_says_each_phases_change(self):
        done = self.run_cli("history", "compare", self.newer["id"], self.older["id"])
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        text = done.stdout.decode("utf-8")
        before = float(self.older["phases"]["write"]["mbPerSecondText"])
        after = float(self.newer["phases"]["write"]["mbPerSecondText"])
        change = re.search(r"^write \(MiB/s\) .* ([+\-±]\d+\.\d) %$", text, re.M)
        self.assertIsNotNone(change, text)
        self.assertAlmostEqual(float(change.group(1).replace("±", "")),
                               (after - before) / before * 100, delta=0.051)
        # The settings differ (random on one side): said beside the figures, in the table's form
        # that fits (a slow run's figures leave the narrow one: "8 KB × 128 random").
        note = re.search(r"^\* The settings differ \((.*) and (.*)\)$", text, re.M)
        self.assertIsNotNone(note, text)
        random = [side.endswith("random: yes") or side.endswith(" random") for side in note.groups()]
        self.assertEqual(random, [False, True], text)

    def test_exports_and_unknown_ids(self):
        jsonl = self.run_cli("history", "export", "--format", "jsonl", "--include-identity")
        self.assertEqual([json.loads(l) for l in jsonl.stdout.splitlines()], [self.newer, self.older])
        private = self.run_cli("history", "export", "--format", "jsonl")
        self.assertNotIn("host", json.loads(private.stdout.splitlines()[0]))
        csv = self.run_cli("history", "export", "--format", "csv")
        self.assertTrue(csv.stdout.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(len(csv.stdout.split(b"\r\n")), 4)  # header, two rows, the last CR LF
        cases = [("show", "ffffffff"), ("compare", self.newer["id"], "ffffffff")]
        for args in cases:
            with self.subTest(args[0]):
                done = self.run_cli("history", *args)
                self.assertEqual(done.returncode, 1)
                self.assertIn("no record 'ffffffff'", done.stderr.decode())


class DrivesAndHelpTest(CliCase):
    def test_drives(self):
        done = self.run_cli("drives", "--json")
        self.assertEqual(done.returncode, 0)
        drives = [json.loads(line) for line in done.stdout.splitlines()]
        root = [d for d in drives if d["letter"] == "c"]
        self.assertEqual(len(root), 1)
        self.assertEqual(root[0]["mountPoint"], "/")
        for key in ("fsType", "sizeBytes", "freeBytes", "model", "serial", "fsUuid"):
            self.assertIn(key, root[0])
        text = self.run_cli("drives").stdout.decode("utf-8").splitlines()
        self.assertTrue(text[1].startswith("c:"))

    def test_version_and_help(self):
        cases = [(["--version"], r"^korvalo-cli \d+\.\d+\.\d+\.\d+\n$"),
                 (["--help"], r"run .*\n.*queue .*\n.*history"),
                 (["help", "run"], r"BLOCK_KB one of 8, 16,[\s\S]*4096"),
                 (["run", "-h"], r"^usage: korvalo-cli run "),
                 (["help", "--help"], r"^usage: korvalo-cli help \[COMMAND\]\n$"),
                 (["-h"], r"^usage: korvalo-cli \[OPTIONS\] COMMAND"),
                 (["history", "--help"], r"export -f\|--format csv\|jsonl\|md"),
                 (["queue", "--help"], r"--test[\s\S]*SEQ1M-Q8T1")]
        for args, pattern in cases:
            with self.subTest(" ".join(args)):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 0)
                self.assertRegex(done.stdout.decode(), pattern)
        usage = self.run_cli("walk")
        self.assertEqual(usage.returncode, 2)
        self.assertIn("unknown command 'walk'", usage.stderr.decode())


if __name__ == "__main__":
    cli_case.CLI, cli_case.SCHEMA, STALL_FS, SHORT_ANSWER_CLI = (os.path.abspath(arg)
                                                                 for arg in sys.argv[1:5])
    CLI = cli_case.CLI
    ANSWER_MS = int(sys.argv[5])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]])
