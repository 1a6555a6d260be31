"""What the tests of korvalo-cli share: the program run as a child, as a user or a script runs it,
in temporary folders with a data folder (and so a history) of its own, no display and no session
bus; on a pipe, or on a pseudo-terminal of a chosen width.
"""
import fcntl
import glob
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unicodedata
import unittest

CLI = None
SCHEMA = None

# Small runs: 8 KB x 128 is a megabyte.
SMALL = "8:128"
QUEUE_FILE = "korvalo-queue.tmp"
# A tiny deep-queue run: a 16 MiB file, one short loop per test and direction.
TINY_QUEUE = ["--size", "16", "--loops", "1", "--seconds", "0.2"]
ENGLISH = "C.UTF-8"
JAPANESE = "ja_JP.UTF-8"


def cli_environment(data, language=ENGLISH, **extra):
    """The environment of a server without a display or a session bus, with its own data folder
    and its own runtime folder (where the programs of one user claim the disks they measure): by
    default the one beside the data folder, shared by every program of a test."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE",
                        "LC_MESSAGES", "LANG", "COLUMNS", "TERM")}
    env["XDG_DATA_HOME"] = data
    env["XDG_RUNTIME_DIR"] = os.path.join(os.path.dirname(os.path.abspath(data)), "runtime")
    env["LC_ALL"] = language
    env.update(extra)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def locale_available(name):
    wanted = name.lower().replace("-", "")
    return any(l.lower().replace("-", "") == wanted
               for l in subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split())


def work_files(*folders):
    return [f for folder in folders for f in glob.glob(os.path.join(folder, "bench00*.tmp"))]


def free_bytes(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize


def display_width(text):
    """The columns a terminal in a UTF-8 locale gives `text`: two for wide characters, one for the
    East Asian ambiguous ones (such as "—"), none for combining ones."""
    width = 0
    for c in text:
        if unicodedata.combining(c) or unicodedata.category(c) in ("Cc", "Cf"):
            continue
        width += 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1
    return width


JAPANESE_CHARACTER = re.compile("[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef]")


class Terminal:
    """The program on a pseudo-terminal of `columns` columns: stdin, stdout and stderr all on it."""

    def __init__(self, args, env, cwd, columns, rows=30):
        self.master, slave = pty.openpty()
        self.resize(columns, rows)
        self.child = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                      cwd=cwd, start_new_session=True)
        os.close(slave)
        self.output = b""

    def resize(self, columns, rows=30):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.columns = columns

    def read_until(self, predicate, timeout=120):
        """Reads what the program writes until predicate(output) holds or it has ended."""
        deadline = time.monotonic() + timeout
        while not predicate(self.output) and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: the other end is closed
                return False
            if not chunk:
                return False
            self.output += chunk
        return predicate(self.output)

    def finish(self, timeout=120):
        self.read_until(lambda _: False, timeout)
        status = self.child.wait(timeout=timeout)
        os.close(self.master)
        return status, self.output


def drawn_segments(output):
    """The pieces of text a terminal was asked to draw from the start of a line: between carriage
    returns and line feeds, the erase-to-end sequence taken out."""
    text = output.decode("utf-8", errors="replace").replace("\x1b[K", "")
    return re.split(r"[\r\n]", text)


class CliCase(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvalo-cli-test-")
        self.data = os.path.join(self.scratch, "data")
        self.folder = os.path.join(self.scratch, "work")
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def run_cli(self, *args, cwd=None, timeout=120, language=ENGLISH, data=None, **extra):
        return subprocess.run([CLI, *args], cwd=cwd or self.folder,
                              env=cli_environment(data or self.data, language, **extra),
                              capture_output=True, timeout=timeout)

    def on_terminal(self, *args, columns=80, language=ENGLISH, data=None, **extra):
        env = cli_environment(data or self.data, language, **extra)
        env.setdefault("TERM", "xterm")
        return Terminal([CLI, *args], env, self.folder, columns)

    def require_locale(self, name):
        if not locale_available(name):
            self.skipTest(f"the {name} locale is not generated here (scripts/deps.sh makes it)")

    def in_private_mounts(self, script):
        """Runs a shell script as root in a mount namespace of its own, its mounts private."""
        if os.geteuid() != 0:
            self.skipTest("needs root: mounts in a private mount namespace")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest(f"unshare -m is refused here: {probe.stderr.decode().strip()}")
        return subprocess.run(["unshare", "-m", "sh", "-ec", "mount --make-rprivate /\n" + script],
                              cwd=self.folder, env=cli_environment(self.data),
                              capture_output=True, timeout=120)

    @property
    def history_path(self):
        return os.path.join(self.data, "korvalo", "history.jsonl")

    def history_lines(self, data=None):
        path = os.path.join(data or self.data, "korvalo", "history.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def assert_valid_record(self, record):
        try:
            import jsonschema
        except ImportError:
            return  # the schema's own test says it is skipped
        with open(SCHEMA, encoding="utf-8") as f:
            jsonschema.validate(record, json.load(f))
        self.assertEqual(next(iter(record)), "schema")

    def assert_record_adds_up(self, record):
        """The record's figures follow from its own ticks and counts."""
        for name, phase in record["phases"].items():
            if not phase["ran"]:
                continue
            with self.subTest(phase=name):
                self.assertEqual(phase["bytes"], phase["whole"] * record["blockSize"])
                if name in ("write", "read"):
                    self.assertEqual(phase["attempted"], record["count"])
                self.assertAlmostEqual(phase["seconds"], phase["ticks"] / 1000, places=6)
                self.assertAlmostEqual(float(phase["secondsText"]), phase["seconds"], places=6)
                megabytes = phase["bytes"] / 1048576
                self.assertAlmostEqual(float(phase["mbPerSecondText"]),
                                       megabytes / phase["seconds"],
                                       delta=1e-4 * megabytes / phase["seconds"])

    def assert_fits(self, text, columns, what=""):
        """Every line of `text` fits `columns` columns."""
        for line in text.splitlines():
            self.assertLessEqual(display_width(line), columns, f"{what}: {line!r}")
