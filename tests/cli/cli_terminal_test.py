"""korvalo-cli at a terminal, as a person sees it: its progress line and its tables on a
pseudo-terminal of a chosen width (80 columns, a resize, TERM=dumb), and every text in one
language: English under LC_ALL=C, Japanese under ja_JP.UTF-8.

usage: cli_terminal_test.py KORVALO_CLI HISTORY_SCHEMA [unittest options]
"""
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_case  # noqa: E402
from cli_case import (CliCase, ENGLISH, JAPANESE, JAPANESE_CHARACTER, SMALL,  # noqa: E402
                      TINY_QUEUE, display_width, drawn_segments, free_bytes)

ESCAPE = "\x1b"


def progress_segments(output):
    """The progress lines drawn: what came between carriage returns before the first result."""
    head = output.split(b"\n", 1)[0] if b"\n" in output else output
    return [s for s in drawn_segments(head) if s.strip()]


class ProgressLineTest(CliCase):
    # Four rows with their random phases, in one folder: a line of four phases and a time left
    # that is wider than 80 columns in its longest form.
    def four_rows(self):
        if free_bytes(self.folder) < 2 << 30:
            self.skipTest("needs 2 GB free in the temporary folder")
        return [arg for n in range(4) for arg in ("--row", f"{self.folder}:256:512:random")]

    def test_the_line_fits_the_terminal_and_follows_a_resize(self):
        cases = [("80 columns", 80, None), ("a resize to 50", 120, 50)]
        for name, columns, resized in cases:
            with self.subTest(name):
                terminal = self.on_terminal("run", "--no-history", *self.four_rows(),
                                            columns=columns)
                if resized:
                    self.assertTrue(terminal.read_until(lambda out: out.count(b"\r") >= 2),
                                    "no progress drawn")
                    terminal.resize(resized)
                    at = len(terminal.output)
                status, output = terminal.finish()
                self.assertEqual(status, 0, output.decode(errors="replace"))
                drawn = progress_segments(output[at:] if resized else output)
                self.assertTrue(drawn, output)
                width = resized or columns
                for segment in drawn:
                    # Never the last column: a line that fills it wraps on some terminals.
                    self.assertLess(display_width(segment), width, repr(segment))
                if resized:
                    # Before the resize, the room was used.
                    self.assertTrue(any(display_width(s) >= 50
                                        for s in progress_segments(output[:at])), output[:at])

    def test_a_dumb_terminal_gets_no_escape(self):
        terminal = self.on_terminal("run", "--no-history", "--row", f"{self.folder}:1024:512",
                                    columns=80, TERM="dumb")
        status, output = terminal.finish()
        self.assertEqual(status, 0, output)
        text = output.decode("utf-8")
        self.assertNotIn(ESCAPE, text)
        # The line is overwritten with spaces instead, and taken away before the results.
        self.assertRegex(text, r"\r1:(write|read) \d+%")
        self.assertRegex(text, r"\r +\r---=== Benchmark results ===---")


def columns_line_up(lines):
    """Whether the cells of each column start (left) or end (right) at the same display column
    in every line: cells are apart by two spaces or more."""
    spans = []
    for line in lines:
        cells = []
        for match in re.finditer(r"\S+(?: \S+)*", line):
            start = display_width(line[:match.start()])
            cells.append((start, start + display_width(match.group())))
        spans.append(cells)
    for column in range(max(len(c) for c in spans)):
        cells = [c[column] for c in spans if column < len(c) and len(c) == len(spans[0])]
        starts = {start for start, _ in cells}
        ends = {end for _, end in cells}
        if len(starts) > 1 and len(ends) > 1:
            return False
    return True


class TablesTest(CliCase):
    """Every table korvalo-cli prints, on a terminal 80 columns wide, and wider."""

    def setUp(self):
        super().setUp()
        for args in (["run", "--row", f"{self.folder}:{SMALL}", "--row", f"{self.folder}:16:128:random"],
                     ["queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", "--mix", "60", self.folder],
                     ["run", "--row", f"{self.folder}:16:128:random"]):
            done = self.run_cli(*args)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        # A record from another host, with a long drive name.
        records = self.history_lines()
        other = dict(records[0], id="e" * 32, host="build-server-with-a-long-name")
        other["identity"] = dict(other.get("identity") or {}, model="Very Long Vendor Name NVMe SSD 4TB")
        with open(self.history_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(other, separators=(",", ":"), ensure_ascii=False) + "\n")
        self.rows = [r for r in self.history_lines() if r.get("kind") != "queue"]
        self.tests = [r for r in self.history_lines() if r.get("kind") == "queue"]

    def commands(self):
        random_rows = [r for r in self.rows if r["random"]]
        return [
            ("run", ["run", "--no-history", "--row", f"{self.folder}:{SMALL}:random"]),
            ("queue", ["queue", "--no-history", *TINY_QUEUE, "--test", "RND4K-Q1T1-MIX70",
                       "--test", "SEQ128K-Q32T1", self.folder]),
            ("history list", ["history", "list"]),
            ("history list --all", ["history", "list", "--all"]),
            ("history show", ["history", "show", self.rows[0]["id"]]),
            ("compare rows", ["history", "compare", random_rows[0]["id"], random_rows[1]["id"]]),
            ("compare hosts", ["history", "compare", self.rows[0]["id"], "e" * 8]),
            ("compare tests", ["history", "compare", self.tests[0]["id"], self.tests[2]["id"]]),
            ("drives", ["drives"]),
            ("presets", ["presets"]),
            *[(f"help {topic}".strip(), ["help", topic] if topic else ["--help"])
              for topic in ("", "run", "queue", "history", "drives", "presets", "help")],
        ]

    def test_every_table_fits_80_columns_and_lines_up(self):
        for language in (ENGLISH, JAPANESE):
            if not cli_case.locale_available(language):
                continue
            for name, args in self.commands():
                with self.subTest(name, language=language):
                    status, output = self.on_terminal(*args, columns=80, language=language).finish()
                    text = output.decode("utf-8").replace("\r\n", "\n")
                    self.assertIn(status, (0, 1), text)
                    # What stays on the screen after the progress line.
                    results = text.split("\r")[-1].replace("\x1b[K", "")
                    self.assert_fits(results, 80, name)

    def test_a_wider_terminal_or_wide_gets_the_wide_forms(self):
        cases = [("list, 200 columns", ["history", "list"], 200, r"(?m)^ID\s+date\s+host\s+drive\s+block × count"),
                 ("list, --wide", ["history", "list", "--wide"], 80, r"(?m)^ID\s+date\s+host\s+drive\s+block × count"),
                 ("list, 80 columns", ["history", "list"], 80, r"(?m)^ID\s+date\s+host\s+drive\s+settings\s+W\s+RW\s+R\s+RR$")]
        for name, args, columns, header in cases:
            with self.subTest(name):
                status, output = self.on_terminal(*args, columns=columns).finish()
                self.assertEqual(status, 0, output)
                self.assertRegex(output.decode("utf-8").replace("\r\n", "\n"), header)

    def test_lists_line_up_an_ambiguous_dash_taking_one_column(self):
        # "—" where a phase did not run: counted as the terminal draws it, one column, so the
        # columns after it stay in line; in the wide form as in the narrow.
        for args in (["history", "list"], ["history", "list", "--wide"]):
            with self.subTest(" ".join(args)):
                listed = self.run_cli(*args).stdout.decode("utf-8").splitlines()
                rows = listed[:len(self.rows) + 1]
                tests = listed[listed.index("") + 1:][:len(self.tests) + 1]
                self.assertTrue(any("—" in line for line in rows), rows)
                self.assertTrue(columns_line_up(rows), "\n".join(rows))
                self.assertTrue(columns_line_up(tests), "\n".join(tests))


class LanguageTest(CliCase):
    """Every text in one language: no Japanese under LC_ALL=C, and no English left under
    ja_JP.UTF-8 but names (options, commands, tests, units, paths, the fio line)."""

    # Words that are names in either language: commands, options and their values, units,
    # engines, file systems; and the program's own.
    NAMES = {"korvalo", "Korvalo", "json", "jsonl", "history", "queue", "drives", "presets",
             "sustained",
             "help", "list", "show", "compare", "export", "import", "format", "random", "standard",
             "nvme", "NVMe", "real", "kind", "rows", "tests", "include", "identity", "newest",
             "host", "quiet", "wide", "output", "version", "loops", "seconds", "size", "preset",
             "test", "FILE", "PATH", "BLOCK_KB", "COUNT", "NAME", "PERCENT", "IOPS", "ext4",
             "tmpfs", "libaio", "io_uring", "uring", "XDG_DATA_HOME", "HOME", "LC_MESSAGES", "SIGHUP", "bench",
             "SIGINT", "SIGTERM", "bench00N", "tmp", "fast", "walk", "MB/s", "MiB", "GiB",
             "UTF", "Lines", "clat", "randseed", "memlock", "ulimit", "sysctl", "seccomp"}

    def setUp(self):
        super().setUp()
        for args in (["run", "--row", f"{self.folder}:{SMALL}:random"],
                     ["run", "--row", f"{self.folder}:{SMALL}"],
                     ["queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder],
                     ["queue", *TINY_QUEUE, "--test", "RND4K-Q1T1", self.folder]):
            done = self.run_cli(*args)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        records = self.history_lines()
        self.rows = [r["id"] for r in records if r.get("kind") != "queue"]
        self.tests = [r["id"] for r in records if r.get("kind") == "queue"]
        self.bad = os.path.join(self.scratch, "bad.jsonl")
        with open(self.bad, "w") as f:
            f.write("not json\n")

    def texts(self, language):
        """What the program says to each of a person's commands: results, messages, errors,
        help and the progress line."""
        commands = [
            ["--help"], *[["help", topic] for topic in ("run", "queue", "history", "drives", "presets", "help")],
            ["run", "--row", f"{self.folder}:9:128"], ["walk"], ["run", "--fast"],
            ["queue", "--test", "SEQ1M", self.folder], ["history", "show"],
            ["run", "--no-history", "--row", f"{os.path.join(self.scratch, 'missing')}:{SMALL}"],
            ["history", "list"], ["history", "list", "--newest", "1"],
            ["history", "show", self.rows[0]], ["history", "show", self.tests[0]],
            ["history", "show", "0000"], ["history", "compare", *self.rows],
            ["history", "compare", self.rows[0], self.tests[0]], ["history", "compare", *self.tests[:3:2]],
            ["history", "export", "-f", "md"], ["history", "export", "-f", "csv"],
            ["history", "import", self.bad], ["drives"], ["presets"],
        ]
        said = []
        for args in commands:
            done = self.run_cli(*args, language=language)
            said.append(done.stdout.decode("utf-8") + done.stderr.decode("utf-8"))
        # The progress lines, on a terminal.
        for args in (["run", "--no-history", "--row", f"{self.folder}:1024:256"],
                     ["queue", "--no-history", "--size", "16", "--loops", "2", "--seconds", "0.3",
                      "--test", "RND4K-Q1T1", self.folder]):
            status, output = self.on_terminal(*args, language=language).finish()
            said.append(output.decode("utf-8"))
        return said

    def test_no_japanese_under_the_c_locale(self):
        for text in self.texts("C"):
            self.assertIsNone(JAPANESE_CHARACTER.search(text), text)

    def test_none_missing_under_a_japanese_locale(self):
        self.require_locale(JAPANESE)
        leaks = []

        def words(text):
            return set(re.findall(r"[A-Za-z][A-Za-z_]{3,}", text))

        def prose(text):
            # Paths, records' IDs, the fio line and a CSV file's header are names, not prose.
            kept = [re.sub(r"'?/\S*|\b[0-9a-f]{8,32}\b", " ", line) for line in text.splitlines()
                    if not line.startswith(("fio ", "\ufeff"))]
            return words("\n".join(kept))

        # What the records and the drives hold is data (mount options, serial numbers, engines).
        with open(self.history_path, encoding="utf-8") as f:
            data = words(f.read()) | words(self.run_cli("drives", "--json").stdout.decode())
        for english, japanese in zip(self.texts("C"), self.texts(JAPANESE)):
            left = (prose(english) & prose(japanese)) - self.NAMES - data
            left = {w for w in left if w.lower() not in self.NAMES}
            if left:
                leaks.append(f"{sorted(left)} in:\n{japanese}")
            self.assertRegex(japanese, JAPANESE_CHARACTER)
        self.assertEqual(leaks, [], "\n".join(leaks))


if __name__ == "__main__":
    cli_case.CLI, cli_case.SCHEMA = (os.path.abspath(arg) for arg in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
