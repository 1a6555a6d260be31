"""korvalo-cli's history as a person measuring a fleet uses it: the histories of two hosts (two
data folders) merged into each other, twice, listed and compared side by side, exported for a
spreadsheet; and a long history listed and exported in bounded memory.

usage: cli_history_test.py KORVALO_CLI HISTORY_SCHEMA [unittest options]
"""
import csv
import io
import json
import os
import resource
import shutil
import subprocess
import tempfile
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_case  # noqa: E402
from cli_case import CliCase, SMALL, TINY_QUEUE, cli_environment  # noqa: E402


class FleetCase(CliCase):
    def measure_as(self, host, data):
        """Two rows and a deep-queue test on `host`, kept in the history of data folder `data`.
        As root the program runs under that host name (a UTS namespace of its own); elsewhere
        the history's host field is rewritten to it afterwards."""
        commands = [["run", "--row", f"{self.folder}:{SMALL}", "--row", f"{self.folder}:16:128:random"],
                    ["queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder]]
        renamed = os.geteuid() == 0 and subprocess.run(["unshare", "-u", "true"]).returncode == 0
        for command in commands:
            args = [cli_case.CLI, *command]
            if renamed:
                args = ["unshare", "-u", "sh", "-c", f'hostname {host} && exec "$@"', "sh", *args]
            done = subprocess.run(args, cwd=self.folder, env=cli_environment(data),
                                  capture_output=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        if not renamed:
            path = os.path.join(data, "korvalo", "history.jsonl")
            with open(path, encoding="utf-8") as f:
                records = [json.loads(line) for line in f]
            with open(path, "w", encoding="utf-8") as f:
                for record in records:
                    record["host"] = host
                    f.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
        return self.history_lines(data)


class FleetTest(FleetCase):
    def setUp(self):
        super().setUp()
        self.alpha = os.path.join(self.scratch, "alpha")
        self.beta = os.path.join(self.scratch, "beta")
        self.alpha_records = self.measure_as("alpha", self.alpha)
        self.beta_records = self.measure_as("beta", self.beta)
        self.assertEqual({r["host"] for r in self.alpha_records}, {"alpha"})
        self.assertEqual({r["host"] for r in self.beta_records}, {"beta"})

    def history_file(self, data):
        return os.path.join(data, "korvalo", "history.jsonl")

    def test_two_histories_merged_twice_compared_and_exported(self):
        # Each into the other, twice: every record once in each, and the second time nothing new.
        for _ in range(2):
            for into, other in ((self.alpha, self.beta), (self.beta, self.alpha)):
                done = self.run_cli("history", "import", self.history_file(other), data=into)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
        everything = {r["id"]: r for r in self.alpha_records + self.beta_records}
        for data in (self.alpha, self.beta):
            kept = self.history_lines(data)
            self.assertEqual(sorted(r["id"] for r in kept), sorted(everything))
            # Kept as they were, and every line as the program writes them.
            for record in kept:
                self.assertEqual(record, everything[record["id"]])
                self.assert_valid_record(record)
        again = self.run_cli("history", "import", self.history_file(self.beta), data=self.alpha)
        self.assertIn(f"0 record(s) imported, {len(everything)} already in the history, "
                      "0 line(s) rejected", again.stderr.decode())

        # Listed side by side: a host column, and one host on its own.
        listed = self.run_cli("history", "list", data=self.alpha).stdout.decode()
        header = listed.splitlines()[0]
        self.assertRegex(header, r"^ID\s+date\s+host\s+drive")
        self.assertEqual(listed.count(" alpha "), 4)
        self.assertEqual(listed.count(" beta "), 4)
        only = self.run_cli("history", "list", "--host", "beta", "--json", data=self.alpha)
        self.assertEqual(sorted(json.loads(l)["id"] for l in only.stdout.splitlines()),
                         sorted(r["id"] for r in self.beta_records))

        # Compared across hosts: alpha's row with beta's run of the same settings.
        row = next(r for r in self.alpha_records if r.get("blockSize") == 16 * 1024)
        beta_row = next(r for r in self.beta_records if r.get("blockSize") == 16 * 1024)
        compared = self.run_cli("history", "compare", row["id"][:10].upper(), "--host", "beta",
                                data=self.alpha)
        self.assertEqual(compared.returncode, 0, compared.stderr.decode())
        text = compared.stdout.decode()
        self.assertRegex(text, r"(?m)^host\s+alpha\s+beta$")
        self.assertIn(row["id"][:12], text)
        self.assertIn(beta_row["id"][:12], text)
        test = next(r for r in self.alpha_records if r.get("kind") == "queue" and r["test"]["mix"] == "write")
        compared = self.run_cli("history", "compare", test["id"], "--host", "beta", data=self.alpha)
        self.assertEqual(compared.returncode, 0, compared.stderr.decode())
        self.assertRegex(compared.stdout.decode(), r"(?m)^host\s+alpha\s+beta$")
        self.assertRegex(compared.stdout.decode(), r"(?m)^write \(MB/s\)\s")

        # Exported for a spreadsheet: one table, its header read once, each host's rows in it.
        exported = self.run_cli("history", "export", "--format", "csv", "--include-identity",
                                data=self.alpha)
        self.assertEqual(exported.returncode, 0, exported.stderr.decode())
        self.assertIn("deep-queue test record(s) are a table of their own: --kind tests",
                      exported.stderr.decode())
        table = list(csv.DictReader(io.StringIO(exported.stdout.decode("utf-8-sig"), newline="")))
        self.assertEqual(sorted(r["id"] for r in table),
                         sorted(r["id"] for r in everything.values() if r.get("kind") != "queue"))
        self.assertEqual({r["host"] for r in table}, {"alpha", "beta"})
        tests = self.run_cli("history", "export", "-f", "csv", "--kind", "tests",
                             "--include-identity", data=self.alpha)
        table = list(csv.DictReader(io.StringIO(tests.stdout.decode("utf-8-sig"), newline="")))
        self.assertEqual(len(table), 4)
        self.assertEqual({r["host"] for r in table}, {"alpha", "beta"})
        # The JSON Lines export is the merged history, re-read as it was.
        jsonl = self.run_cli("history", "export", "--format", "jsonl", "--include-identity",
                             data=self.alpha)
        self.assertEqual({json.loads(l)["id"]: json.loads(l) for l in jsonl.stdout.splitlines()},
                         everything)

    def test_an_export_without_identity_takes_the_host_it_is_given(self):
        exported = self.run_cli("history", "export", "--format", "jsonl", data=self.beta)
        path = os.path.join(self.scratch, "beta.jsonl")
        with open(path, "wb") as f:
            f.write(exported.stdout)
        done = self.run_cli("history", "import", "--host", "beta-from-export", path, data=self.alpha)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        imported = self.history_lines(self.alpha)[len(self.alpha_records):]
        self.assertEqual({r["host"] for r in imported}, {"beta-from-export"})

    def test_rejected_lines_are_named_and_the_history_is_not_damaged(self):
        good = [json.dumps(r, separators=(",", ":"), ensure_ascii=False) for r in self.beta_records]
        absurd = dict(self.beta_records[0], id="f" * 32, blockSize=-1)
        lines = [good[0], "not json", json.dumps(absurd), good[1], "", good[2]]
        path = os.path.join(self.scratch, "mixed.jsonl")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        before = self.history_lines(self.alpha)
        done = self.run_cli("history", "import", path, data=self.alpha)
        err = done.stderr.decode()
        self.assertEqual(done.returncode, 1, err)
        self.assertIn("mixed.jsonl: line 2: not a record", err)
        self.assertIn("mixed.jsonl: line 3: field blockSize holds a value no run can have", err)
        self.assertIn("3 record(s) imported, 0 already in the history, 2 line(s) rejected", err)
        after = self.history_lines(self.alpha)
        self.assertEqual(after[:len(before)], before)
        self.assertEqual([r["id"] for r in after[len(before):]],
                         [r["id"] for r in self.beta_records[:3]])
        # A file that cannot be read: said, and nothing else changes.
        missing = self.run_cli("history", "import", os.path.join(self.scratch, "missing.jsonl"),
                               data=self.alpha)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("missing.jsonl: no such file or folder", missing.stderr.decode())
        self.assertEqual(self.history_lines(self.alpha), after)

    def test_a_full_drive_takes_no_part_of_an_import(self):
        # The history on a small drive: the import's part does not fit, and the file keeps
        # exactly what it held.
        big = os.path.join(self.scratch, "big.jsonl")
        with open(big, "w", encoding="utf-8") as f:
            for i in range(2000):
                record = dict(self.beta_records[0], id=f"{i:032x}")
                f.write(json.dumps(record, separators=(",", ":"), ensure_ascii=False) + "\n")
        history = self.history_file(self.alpha)
        saved = os.path.join(self.scratch, "saved.jsonl")
        shutil.copy(history, saved)
        done = self.in_private_mounts(
            f"mount -t tmpfs -o size=1m tmpfs '{self.alpha}/korvalo'\n"
            f"cp '{saved}' '{history}'\n"
            f"XDG_DATA_HOME='{self.alpha}' '{cli_case.CLI}' history import '{big}'"
            " && status=0 || status=$?\n"
            f"cmp '{history}' '{saved}' || exit 90\n"
            "exit $status")
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertIn("the history could not be written: no space left", done.stderr.decode())


class ExportTest(CliCase):
    def test_an_empty_history_exports_its_header(self):
        cases = [(["--format", "csv"], "\ufeffid,started,korvalo,kernel,row,letter,"),
                 (["--format", "csv", "--kind", "tests"], "\ufeffid,run,started,korvalo,kernel,"),
                 (["--format", "md"], "| date | drive |")]
        for args, head in cases:
            with self.subTest(" ".join(args)):
                done = self.run_cli("history", "export", *args)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertTrue(done.stdout.decode("utf-8").startswith(head), done.stdout)
                self.assertEqual(len(done.stdout.decode().splitlines()), 1 if "csv" in args else 2)
        self.assertEqual(self.run_cli("history", "export", "--format", "jsonl").stdout, b"")

    def test_output_goes_to_the_file_asked_for(self):
        path = os.path.join(self.scratch, "runs.csv")
        done = self.run_cli("-o", path, "history", "export", "-f", "csv")
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        with open(path, encoding="utf-8-sig") as f:
            self.assertEqual(next(csv.reader(f))[0], "id")
        refused = self.run_cli("history", "export", "-f", "csv", "--output",
                               os.path.join(self.scratch, "missing", "runs.csv"))
        self.assertEqual(refused.returncode, 2)
        self.assertIn("no such file or folder", refused.stderr.decode())
        # A command that does nothing leaves a file as it was, and makes none.
        missing_row = f"{os.path.join(self.scratch, 'missing')}:{SMALL}"
        for output, before in ((path, b"earlier results\n"), (path + ".new", None)):
            if before is not None:
                with open(output, "wb") as f:
                    f.write(before)
            done = self.run_cli("--output", output, "run", "--row", missing_row)
            self.assertEqual(done.returncode, 2, done.stderr.decode())
            if before is None:
                self.assertFalse(os.path.exists(output))
            else:
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), before)


class LongHistoryTest(CliCase):
    """A long history is listed and exported as it streams past, never held: here under a limit
    of memory well below the history's size (holding it took more than its size)."""

    RECORDS = 70000
    MEMORY_LIMIT = 48 << 20

    def run_limited(self, args):
        def limit():
            resource.setrlimit(resource.RLIMIT_DATA, (self.MEMORY_LIMIT, self.MEMORY_LIMIT))
        with tempfile.TemporaryFile(dir=self.scratch) as out:
            done = subprocess.run([cli_case.CLI, *args], cwd=self.folder,
                                  env=cli_environment(self.data), stdout=out,
                                  stderr=subprocess.PIPE, preexec_fn=limit, timeout=600)
            out.seek(0)
            return done.returncode, len(out.read().splitlines()), done.stderr.decode()

    def test_list_and_export_in_bounded_memory(self):
        libraries = subprocess.run(["ldd", cli_case.CLI], capture_output=True, text=True).stdout
        if "libasan" in libraries or "libtsan" in libraries:
            self.skipTest("a sanitizer's runtime maps its shadow memory beyond any data limit")
        done = self.run_cli("run", "--json", "--row", f"{self.folder}:{SMALL}")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        record = json.loads(done.stdout)
        with open(self.history_path, "w", encoding="utf-8") as f:
            for i in range(self.RECORDS):
                record["id"] = f"{i:032x}"
                f.write(json.dumps(record, separators=(",", ":"), ensure_ascii=False) + "\n")
        self.assertGreater(os.path.getsize(self.history_path), 2 * self.MEMORY_LIMIT)
        cases = [(["history", "list"], 20 + 3), (["history", "list", "--all"], self.RECORDS + 3),
                 (["history", "export", "-f", "csv"], self.RECORDS + 1),
                 (["history", "export", "-f", "jsonl"], self.RECORDS)]
        for args, lines in cases:
            with self.subTest(" ".join(args)):
                status, printed, err = self.run_limited(args)
                self.assertEqual(status, 0, err)
                self.assertEqual(printed, lines)
        listed = self.run_cli("history", "list")
        self.assertIn(f"the newest 20 of {self.RECORDS} records are shown (--all shows every one)",
                      listed.stderr.decode())


if __name__ == "__main__":
    cli_case.CLI, cli_case.SCHEMA = (os.path.abspath(arg) for arg in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
