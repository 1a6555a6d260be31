"""korvalo-cli sustained as a user or a script runs it: on a pipe and on a terminal, stopped by a
signal and by a reader that goes away, asking before it writes much; never a file left behind.
"""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

import cli_case
from cli_case import CLI, ENGLISH, JAPANESE, CliCase, cli_environment, display_width

SUSTAINED_FILE = "korvalo-sustained.tmp"
# A write slow enough to be caught in the middle: one 4 KiB request at a time, two GiB at most
# (below the size that is asked for first), which it takes minutes to reach.
SLOW = ["--block", "4", "--depth", "1", "--size", "2"]


class SustainedTest(CliCase):
    def file_left(self):
        return os.path.exists(os.path.join(self.folder, SUSTAINED_FILE))

    def test_a_pipe_gets_the_result_alone(self):
        cases = [("json", ["--json"], ENGLISH), ("text", [], ENGLISH), ("japanese", [], JAPANESE)]
        for name, extra, language in cases:
            with self.subTest(name):
                if language == JAPANESE:
                    self.require_locale(JAPANESE)
                done = self.run_cli("sustained", *extra, "--size", "0.05", self.folder,
                                    language=language)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                out = done.stdout.decode("utf-8")
                err = done.stderr.decode("utf-8")
                self.assertNotIn("\r", err, "a progress line off a terminal")
                self.assertFalse(self.file_left())
                if extra:
                    lines = out.splitlines()
                    self.assertEqual(len(lines), 1, out)
                    record = json.loads(lines[0])
                    self.assertEqual((record["schema"], record["kind"], record["end"]),
                                     (2, "sustained", "size"))
                    # 0.05 GiB (53,687,091 bytes) in whole 1 MiB requests.
                    self.assertEqual(record["bytes"], 51 << 20)
                    self.assertEqual(record["points"][-1], [record["bytes"], record["nanoseconds"]])
                    self.assertEqual(record["levels"][0]["fromBytes"], 0)
                    self.assertEqual(record["levels"][-1]["toBytes"], record["bytes"])
                    continue
                for line in out.splitlines():
                    self.assertLessEqual(display_width(line), 80, line)
                if language == JAPANESE:
                    self.assertIn("落ち込みなし", out)
                    self.assertNotIn("no fall", out + err)
                else:
                    self.assertIn("no fall within 0.1 GB", out)

    def test_a_signal_keeps_the_partial_result_and_leaves_no_file(self):
        cases = [("SIGINT", signal.SIGINT, 1, 130), ("SIGTERM", signal.SIGTERM, 1, 143),
                 ("SIGINT twice", signal.SIGINT, 2, 130)]
        for name, sig, times, status in cases:
            with self.subTest(name):
                child = subprocess.Popen([CLI, "sustained", "--json", *SLOW, self.folder],
                                         env=cli_environment(self.data), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
                deadline = time.monotonic() + 60
                while not self.file_left() and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertTrue(self.file_left(), "the file never appeared")
                time.sleep(1)  # a few points into the write
                self.assertIsNone(child.poll(), "the write ended before the signal")
                for _ in range(times):
                    child.send_signal(sig)
                sent = time.monotonic()
                out, err = child.communicate(timeout=60)
                self.assertEqual(child.returncode, status, err.decode())
                # A generous bound: a stop takes effect within a second.
                self.assertLess(time.monotonic() - sent, 10)
                self.assertFalse(self.file_left())
                if times == 1:
                    record = json.loads(out)
                    self.assertEqual(record["end"], "stopped")
                    self.assertGreater(record["bytes"], 0)
                    self.assertLess(record["bytes"], 2 << 30)
                    self.assertIn("stopped", err.decode())

    def test_the_history_keeps_each_write_a_stopped_one_too(self):
        # One write to its size, one stopped part way: both in the history as they were printed,
        # read back by list, show and the exports (without the host); --no-history keeps nothing.
        done = self.run_cli("sustained", "--json", "--size", "0.05", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        finished = done.stdout.decode().strip()
        child = subprocess.Popen([CLI, "sustained", "--json", *SLOW, self.folder],
                                 env=cli_environment(self.data), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        deadline = time.monotonic() + 60
        while not self.file_left() and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(1)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        self.assertEqual(child.returncode, 130, err.decode())
        stopped = out.decode().strip()
        self.assertEqual(json.loads(stopped)["end"], "stopped")
        self.assertEqual(self.run_cli("sustained", "--no-history", "--size", "0.05",
                                      self.folder).returncode, 0)

        with open(self.history_path, encoding="utf-8") as history:
            kept = [line.rstrip("\n") for line in history if '"kind":"sustained"' in line]
        self.assertEqual(kept, [finished, stopped])
        for line in kept:
            self.assert_valid_record(json.loads(line))
        listed = self.run_cli("history", "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        self.assertEqual(listed.stdout.decode().splitlines(), [stopped, finished])
        table = self.run_cli("history", "list").stdout.decode()
        for line in table.splitlines():
            self.assertLessEqual(display_width(line), 80, line)
        rows = [line for line in table.splitlines() if json.loads(stopped)["id"][:8] in line]
        self.assertEqual(len(rows), 1, table)
        self.assertIn("stopped", rows[0])
        shown = self.run_cli("history", "show", "--json", json.loads(finished)["id"][:8])
        self.assertEqual(shown.stdout.decode().strip(), finished)
        exported = self.run_cli("history", "export", "--format", "jsonl").stdout.decode()
        self.assertEqual([json.loads(line)["id"] for line in exported.splitlines()],
                         [json.loads(stopped)["id"], json.loads(finished)["id"]])
        self.assertNotIn("host", json.loads(exported.splitlines()[0]))
        csv = self.run_cli("history", "export", "--format", "csv")
        self.assertIn("only as JSON Lines", csv.stderr.decode())

    def test_a_closed_pipe_stops_the_write_and_leaves_no_file(self):
        child = subprocess.Popen([CLI, "sustained", *SLOW, self.folder],
                                 env=cli_environment(self.data), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        deadline = time.monotonic() + 60
        while not self.file_left() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(self.file_left(), "the file never appeared")
        child.stdout.close()
        _, err = child.communicate(timeout=60)
        self.assertEqual(child.returncode, 141, err.decode())
        self.assertIn("reader has gone", err.decode())
        self.assertFalse(self.file_left())

    def test_much_is_asked_for_first(self):
        # Nine GiB is above what is written without asking, where the drive has room for it
        # beside what stays free; ten seconds at most should the question not come.
        st = os.statvfs(self.folder)
        room = st.f_bavail * st.f_frsize - max(st.f_blocks * st.f_frsize // 20, 2 << 30)
        if room < 10 << 30:
            self.skipTest("the temporary folder's drive has no room for 9 GiB beside what stays free")
        much = ["--size", "9", "--seconds", "10"]
        done = self.run_cli("sustained", *much, self.folder)
        self.assertEqual(done.returncode, 2, done.stderr.decode())
        self.assertIn("--yes starts it", done.stderr.decode())
        self.assertEqual(done.stdout, b"")
        self.assertFalse(self.file_left())

        terminal = self.on_terminal("sustained", *much, self.folder)
        self.assertTrue(terminal.read_until(lambda out: b"Start? [y/N]" in out, 60),
                        terminal.output.decode())
        os.write(terminal.master, b"n\n")
        status, output = terminal.finish(60)
        self.assertEqual(status, 2, output.decode())
        self.assertIn(b"nothing was written", output)
        self.assertFalse(self.file_left())

    def test_a_terminal_shows_progress_then_the_result(self):
        terminal = self.on_terminal("sustained", "--seconds", "1.5", *SLOW, self.folder)
        status, output = terminal.finish(60)
        self.assertEqual(status, 0, output.decode())
        screen = output.decode("utf-8")
        self.assertRegex(screen, r"\rwriting \d+\.\d GB / 2\.1 GB")
        # The result after the line is cleared, fitting the terminal.
        self.assertIn("\r\x1b[K", screen)
        result = screen[screen.rindex("\x1b[K") + 3:]
        self.assertIn("average", result)
        for line in result.splitlines():
            self.assertLessEqual(display_width(line), 80, line)
        self.assertFalse(self.file_left())

    def test_history_show_says_what_came_back_after_the_rest(self):
        # A kept write with its recovery, as the history holds it: what came back of the fast
        # part, or a stop during the rest, said in either language.
        done = self.run_cli("sustained", "--json", "--size", "0.05", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        written = json.loads(done.stdout.decode())
        mib = 1 << 20
        # 32 MiB at 16 MiB/s, then 16 MiB at 4 MiB/s: 32 MiB of the first 40 MiB came back.
        points = [[4 * mib * (i + 1), 250_000_000 * (i + 1)] for i in range(8)]
        points += [[32 * mib + 4 * mib * (i + 1), 2_000_000_000 + 1_000_000_000 * (i + 1)]
                   for i in range(4)]
        came_back = {"restMs": 5000, "firstFastBytes": 40 * mib, "end": "steady",
                     "fastBytes": 32 * mib, "fell": True, "bytes": 48 * mib,
                     "nanoseconds": 6_000_000_000, "average": 8 * mib,
                     "levels": [{"fromBytes": 0, "toBytes": 32 * mib, "fromSeconds": 0,
                                 "toSeconds": 2, "bytesPerSecond": 16 * mib},
                                {"fromBytes": 32 * mib, "toBytes": 48 * mib, "fromSeconds": 2,
                                 "toSeconds": 6, "bytesPerSecond": 4 * mib}],
                     "points": points}
        stopped = {"restMs": 5000, "firstFastBytes": 40 * mib, "end": "stopped"}
        cases = [("came back", came_back, ENGLISH, "recovery: after a 5 s rest, ", "(80 %)"),
                 ("came back", came_back, JAPANESE, "回復: 5 秒休んだ後、", "(80 %)"),
                 ("stopped", stopped, ENGLISH, "recovery: stopped during the 5 s rest", ""),
                 ("stopped", stopped, JAPANESE, "回復: 5 秒の休止中に中止しました", "")]
        for name, recovery, language, said, share in cases:
            with self.subTest(name + " " + language):
                if language == JAPANESE:
                    self.require_locale(JAPANESE)
                record = dict(written, id=("%032x" % len(name + language)), recovery=recovery)
                self.assert_valid_record(record)
                with open(self.history_path, "a", encoding="utf-8") as history:
                    history.write(json.dumps(record, separators=(",", ":")) + "\n")
                shown = self.run_cli("history", "show", record["id"], language=language)
                self.assertEqual(shown.returncode, 0, shown.stderr.decode())
                text = shown.stdout.decode()
                self.assertIn(said, text)
                self.assertIn(share, text)
                for line in text.splitlines():
                    self.assertLessEqual(display_width(line), 80, line)

    def test_history_compare_sets_two_writes_of_one_drive_side_by_side(self):
        # Two writes named, or one with the write before it on its drive; another drive's write
        # or another kind of record is refused, in either language.
        ids = []
        for _ in range(2):
            done = self.run_cli("sustained", "--json", "--size", "0.05", self.folder)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            ids.append(json.loads(done.stdout.decode())["id"])
        cases = [("both named", ids, ENGLISH, ["written", "first fall", "average", "ended"]),
                 ("the later alone", ids[1:], ENGLISH, ["written", "slowest 1 %"]),
                 ("both named", ids, JAPANESE, ["書いた量", "最初の落ち込み", "平均"])]
        for name, named, language, said in cases:
            with self.subTest(name + " " + language):
                if language == JAPANESE:
                    self.require_locale(JAPANESE)
                compared = self.run_cli("history", "compare", *[i[:8] for i in named],
                                        language=language)
                self.assertEqual(compared.returncode, 0, compared.stderr.decode())
                text = compared.stdout.decode()
                for word in said:
                    self.assertIn(word, text)
                # The earlier first, both by their IDs.
                self.assertLess(text.index(ids[0][:8]), text.index(ids[1][:8]), text)
                for line in text.splitlines():
                    self.assertLessEqual(display_width(line), 80, line)

        with open(self.history_path, encoding="utf-8") as history:
            record = json.loads([line for line in history if ids[0] in line][0])
        other = dict(record, id="%032x" % 7,
                     drive=dict(record["drive"], serial="OTHER-DRIVE", disk="vdz",
                                source="/dev/vdz", devMinor=99, mountId=999))
        with open(self.history_path, "a", encoding="utf-8") as history:
            history.write(json.dumps(other, separators=(",", ":")) + "\n")
        refused = self.run_cli("history", "compare", ids[0][:8], other["id"][:8])
        self.assertEqual(refused.returncode, 2, refused.stdout.decode())
        self.assertIn("same drive", refused.stderr.decode())
        self.assertEqual(refused.stdout, b"")

    def test_the_default_write_says_how_long_it_may_take_before_it_asks(self):
        # Given no size, share or time, a few seconds' trial reckons how long the default takes,
        # said before the question; refused without --yes off a terminal, the trial's file is gone
        # and the history keeps nothing of it.
        stat = os.statvfs(self.folder)
        free, total = stat.f_bavail * stat.f_frsize, stat.f_blocks * stat.f_frsize
        planned = min(0.8 * free, free - max(0.05 * total, 2 << 30))
        if planned < (9 << 30):
            self.skipTest("the default write is asked for only above 8 GiB: %s has too little "
                          "free space" % self.folder)
        for language, said in [(ENGLISH, "all of it takes about "),
                               (JAPANESE, "なら全部でおよそ ")]:
            with self.subTest(language):
                if language == JAPANESE:
                    self.require_locale(JAPANESE)
                done = self.run_cli("sustained", self.folder, language=language)
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                err = done.stderr.decode()
                self.assertIn(said, err)
                self.assertIn("--yes", err.split(said)[1])
                self.assertEqual(done.stdout, b"")
                self.assertFalse(self.file_left())
                self.assertFalse(os.path.exists(self.history_path)
                                 and "sustained" in open(self.history_path).read())

    def test_what_cannot_run_is_refused(self):
        cases = [(["--percent", "0"], "--percent needs"),
                 (["--block", "6"], "--block needs"),
                 (["--depth", "300"], "--depth needs"),
                 (["--size", "nan"], "--size needs"),
                 (["--rest", "1", "--no-recovery"], "do not go together"),
                 ([], "sustained needs PATH")]
        for args, said in cases:
            with self.subTest(" ".join(args)):
                done = self.run_cli("sustained", *args, *([self.folder] if args else []))
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr.decode())
                self.assertFalse(self.file_left())


if __name__ == "__main__":
    cli_case.CLI, cli_case.SCHEMA = (os.path.abspath(arg) for arg in sys.argv[1:3])
    CLI = cli_case.CLI
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
