#!/usr/bin/python3
"""The deep-queue window as a screen reader meets it, read and driven through the accessibility bus.

Run by on_accessibility_bus.sh, as accessibility_test.py is:
    queue_accessibility_test.py <korvalo_accessible_window>
It starts the program's window on drive c standing for a temporary folder, opens the deep-queue
window with the strip's キュー button, sets a small test file (the key with xdotool: a list takes
no choice through the bus), one loop of two seconds, puts the focus on テストの組 and presses
選んだ行を開始, all through the bus. Every event the program sends in the first second of the
session is gathered: the focus moves once, to 中止, not from one control to the next as each is
disabled; each control that changes its state tells it once; nothing that does not show (a list's
closed drop-down part) tells anything; and the settings the session does not depend on stay as
they were. Once the session ends, its status line is read as a screen reader reads it: by its
name, which is its text, with 状態 as its description. Every mismatch is listed; the exit code is
1 when there was one, 77 when xdotool is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

from accessibility_test import (  # noqa: E402
    RUN_TIMEOUT_S, START_TIMEOUT_S, ProgramFailed, check, children, failures, find, press,
    program_on_the_bus, report, text_of, wait_for, window_named, x_window)

TITLE = "キュー深度テスト"
# The settings a running session took a copy of, which stay free for the next start.
FREE = ["ドライブ(D)", "ファイルサイズ(F)", "回数(N)", "1 回の時間(T)", "単位(U)"]
LOOP_SECONDS = 2


def control(window, role, name):
    found = find(window, role, name)
    if found is None:
        raise ProgramFailed(f"the deep-queue window has no {name}")
    return found


def status_line(window, depth=0):
    """The label described as 状態 (on the window's first tab)."""
    for child in children(window):
        if child.getRole() == pyatspi.ROLE_LABEL and child.description == "状態":
            return child
        found = status_line(child, depth + 1) if depth < 10 else None
        if found is not None:
            return found
    return None


def focused(accessible):
    return bool(wait_for(lambda: accessible.getState().contains(pyatspi.STATE_FOCUSED), 10))


def set_up(window, x_id):
    """A 16 MiB test file (Home in the list of sizes), one loop of LOOP_SECONDS, the last line
    chosen (RND4K Q1T1, which measures for its whole time; a sequential test of a small file may
    end sooner); the focus on テストの組, which a start disables. Raises ProgramFailed where a
    setting did not take: no session starts then."""
    size = control(window, pyatspi.ROLE_COMBO_BOX, "ファイルサイズ(F)")
    size.queryComponent().grabFocus()
    if not focused(size):
        raise ProgramFailed("ファイルサイズ took no focus")
    subprocess.run(["xdotool", "windowactivate", "--sync", x_id, "key", "Home"], check=False)
    if not wait_for(lambda: text_of(size) == "16 MiB", 10):
        raise ProgramFailed(f"the test file's size is {text_of(size)!r}, not 16 MiB")
    control(window, pyatspi.ROLE_SPIN_BUTTON, "回数(N)").queryValue().currentValue = 1
    control(window, pyatspi.ROLE_SPIN_BUTTON, "1 回の時間(T)").queryValue().currentValue = (
        LOOP_SECONDS)
    # Qt's table takes no focus through the bus: a click on the last line's first cell.
    cells = control(window, pyatspi.ROLE_TABLE, "結果").queryTable()
    last = cells.getAccessibleAt(cells.nRows - 1, 0)
    box = last.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "windowactivate", "--sync", x_id, "mousemove",
                    str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"],
                   check=False)
    if not focused(cells.getAccessibleAt(cells.nRows - 1, 0)):
        raise ProgramFailed("the grid's last line could not be chosen")
    preset = control(window, pyatspi.ROLE_COMBO_BOX, "テストの組(P)")
    preset.queryComponent().grabFocus()
    if not focused(preset):
        raise ProgramFailed("テストの組 took no focus")


def within(accessible, ancestor, depth=30):
    while accessible is not None and depth > 0:
        if accessible == ancestor:
            return True
        accessible = accessible.parent
        depth -= 1
    return False


def first_second_of_a_start(window):
    """Presses 選んだ行を開始 and returns (type, role, name, showing) of every event from the
    deep-queue window in the session's first second (the main window's strip follows the session
    too, with a 中止 of its own)."""
    events = []
    start = control(window, pyatspi.ROLE_PUSH_BUTTON, "選んだ行を開始")
    began = []

    def on_event(event):
        if not began or time.monotonic() - began[0] > 1.0:
            return
        try:
            source = event.source
            if not within(source, window):
                return
            showing = source.getState().contains(pyatspi.STATE_SHOWING)
            events.append((event.type, source.getRoleName(), source.name, showing))
        except Exception:  # noqa: BLE001 (an object gone meanwhile)
            events.append((event.type, None, None, False))

    def act():
        began.append(time.monotonic())
        start.queryAction().doAction(0)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    kinds = ("object", "focus", "window")
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(300, act)
    GLib.timeout_add(300 + 1500, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return events


def check_start(events):
    focus = [(role, name) for kind, role, name, _ in events if kind.startswith("focus:")]
    check("where the focus went as the session started", focus, [("push button", "中止")])
    # (Objects gone by the time they are asked, the grid's cells made anew, are not counted.)
    hidden = [e for e in events
              if not e[3] and e[1] is not None and e[0].startswith("object:state-changed")]
    check("state changes told of objects that do not show", hidden, [])
    told = Counter((kind, name) for kind, _, name, _ in events
                   if kind.startswith("object:state-changed:enabled"))
    check("controls that told their enabled state more than once",
          sorted(name for (_, name), count in told.items() if count > 1), [])
    check("settings the session does not depend on that changed state",
          sorted(name for (_, name) in told if name in FREE), [])
    check("the start and stop buttons told their new state",
          all(("object:state-changed:enabled", name) in told
              for name in ("中止", "選んだ行を開始", "すべて開始")), True)


def check_status_after_the_session(window):
    line = status_line(window)
    if line is None:
        failures.append("the deep-queue window has no line described as 状態")
        return
    ended = wait_for(lambda: line.name.startswith("測定が終わりました"), RUN_TIMEOUT_S)
    check("the status line's name after the session", line.name if not ended else "ok", "ok")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is not installed (Debian package xdotool)")
        return 77
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korvalo-queue-a11y-")
    data = tempfile.mkdtemp(prefix="korvalo-queue-a11y-data-")
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_DATA_HOME=data,
                       LC_ALL="C.UTF-8", LANG="C.UTF-8")
    try:
        with program_on_the_bus(program, root, environment) as (app, _frame, _area, strip):
            buttons = {c.name: c for c in children(strip)
                       if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
            press(buttons["キュー"])
            window = wait_for(lambda: window_named(app, TITLE), START_TIMEOUT_S)
            x_id = wait_for(lambda: x_window(TITLE), START_TIMEOUT_S)
            if window is None or x_id is None:
                raise ProgramFailed(f"キュー opened no window {TITLE}")
            set_up(window, x_id)
            check_start(first_second_of_a_start(window))
            check_status_after_the_session(window)
    except ProgramFailed as failure:
        print("FAIL:", failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
    return report("the deep-queue window's start and status line as a screen reader meets them")


if __name__ == "__main__":
    sys.exit(main())
