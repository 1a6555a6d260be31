#!/usr/bin/python3
"""A save dialog, once cancelled, stays quiet for a screen reader while a run writes in its folder.

Run by on_accessibility_bus.sh, as accessibility_test.py is:
    hidden_dialog_test.py <korvalo_accessible_window>
It starts the program's window on drive c standing for a temporary folder, which is also the
folder the save dialog opens in. Through the accessibility bus it opens the save dialog with
結果をファイルに出力, has it show all files (the keys with xdotool: a file-type list takes no
choice through the bus), and cancels it; the window keeps the dialog, hidden, for the next save.
Then the test makes a file in the folder and a run of row 1 makes its work file there, writes it,
reads it and removes it. Every event the program sends meanwhile is gathered: none may come from
inside the hidden dialog (its folder list, its file lists), which a screen reader would hear as
changes of a window that is not there. Last the dialog is opened again and must list the file
made while it was hidden. Every mismatch is listed; the exit code is 1 when there was one, 77
when xdotool is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

from accessibility_test import (  # noqa: E402
    EVENT_GRACE_MS, REPORT_LINES, RUN_TIMEOUT_S, START_TIMEOUT_S, ProgramFailed, check, children,
    failures, find, program_on_the_bus, report, wait_for)

# Row 1's block size (KB): 128 blocks of it make a work file that takes a moment to write and read,
# so that the folder's listing changes while the dialog is hidden.
BLOCK_KB = "4096"
BEFORE = "before-the-run.txt"
WHILE_HIDDEN = "made-while-hidden.dat"
ALL_FILES = "すべてのファイル (*)"


def shown_window(app, frame):
    """A window of the program other than its main window that shows."""
    for window in children(app):
        if window != frame and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def open_save_dialog(app, frame, area, listed):
    """Presses 結果をファイルに出力 and returns the dialog once it lists the file `listed`."""
    find(area, pyatspi.ROLE_PUSH_BUTTON, "結果をファイルに出力").queryAction().doAction(0)
    dialog = wait_for(lambda: shown_window(app, frame), START_TIMEOUT_S)
    if dialog is None:
        failures.append("結果をファイルに出力 showed no dialog")
        return None
    entry = wait_for(lambda: find(dialog, pyatspi.ROLE_TABLE_CELL, listed), 10)
    check(f"the save dialog lists {listed}", entry is not None, True)
    return dialog


def show_all_files(dialog):
    """Chooses すべてのファイル (*) in the dialog's file-type list, with the keyboard."""
    kinds = find(dialog, pyatspi.ROLE_COMBO_BOX, "テキスト形式 (*.txt)")
    if kinds is None:
        failures.append("the save dialog has no file type テキスト形式 (*.txt)")
        return
    actions = kinds.queryAction()
    actions.doAction([actions.getName(i) for i in range(actions.nActions)].index("SetFocus"))
    wait_for(lambda: kinds.getState().contains(pyatspi.STATE_FOCUSED), 5)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Down"], check=False)
    check("the save dialog's file type", wait_for(lambda: kinds.name == ALL_FILES, 5) and kinds.name,
          ALL_FILES)


def cancel(dialog):
    find(dialog, pyatspi.ROLE_PUSH_BUTTON, "キャンセル").queryAction().doAction(0)
    hidden = wait_for(lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING),
                      START_TIMEOUT_S)
    check("the save dialog hidden after キャンセル", bool(hidden), True)


def inside(accessible, window):
    """Whether `accessible` is `window` or one of its descendants."""
    for _ in range(64):  # deeper than any window of the program
        if accessible is None:
            return False
        if accessible == window:
            return True
        accessible = accessible.parent
    return False


def run_while_hidden(area, strip, dialog, root):
    """Makes a file in the folder, runs row 1 and returns (event type, role, name) of every event
    from inside the dialog until the run's report is in."""
    told = []
    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    start = find(area, pyatspi.ROLE_PUSH_BUTTON, "ベンチマーク開始")
    block_list = find(area, pyatspi.ROLE_COMBO_BOX, "1行目のブロックサイズ (KB)")
    field = [c for c in children(block_list) if c.getRole() == pyatspi.ROLE_TEXT]

    def on_event(event):
        try:
            if inside(event.source, dialog):
                told.append((event.type, event.source.getRoleName(), event.source.name))
        except Exception:  # noqa: BLE001 (an object gone meanwhile)
            pass

    def act():
        with open(os.path.join(root, WHILE_HIDDEN), "wb") as made:
            made.write(b"\0" * 4096)
        field[0].queryEditableText().setTextContents(BLOCK_KB)
        start.queryAction().doAction(0)
        return False

    def ended():
        shown = [c.name for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL]
        if result_list.childCount >= REPORT_LINES and any(
                text.startswith("終了しました") for text in shown):
            GLib.timeout_add(EVENT_GRACE_MS, give_up)
            return False
        return True

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, "object", "window")
    GLib.timeout_add(200, act)
    GLib.timeout_add(200, ended)
    GLib.timeout_add_seconds(RUN_TIMEOUT_S, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object", "window")
    check("the run's report in the result list", result_list.childCount, REPORT_LINES)
    return told


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is not installed (Debian package xdotool)")
        return 77
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korvalo-a11y-")
    data = tempfile.mkdtemp(prefix="korvalo-a11y-data-")
    with open(os.path.join(root, BEFORE), "w", encoding="utf-8") as file:
        file.write("a file the dialog lists\n")
    # The toolkit keeps the dialog's settings in the user's: here, in a folder of the test's own.
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_DATA_HOME=data,
                       XDG_CONFIG_HOME=data, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    try:
        with program_on_the_bus(program, root, environment) as (app, frame, area, strip):
            dialog = open_save_dialog(app, frame, area, BEFORE)
            if dialog is not None:
                show_all_files(dialog)
                cancel(dialog)
                told = run_while_hidden(area, strip, dialog, root)
                print(f"events from inside the hidden save dialog during the run: {len(told)}")
                check("events from inside the hidden save dialog during the run",
                      [f"{count} x {kind}" for kind, count in Counter(told).most_common()], [])
                again = open_save_dialog(app, frame, area, WHILE_HIDDEN)
                if again is not None:
                    cancel(again)
    except ProgramFailed as failure:
        print("FAIL:", failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
    return report("the hidden save dialog told nothing while a run wrote in its folder, and "
                  "listed the folder afresh when shown again")


if __name__ == "__main__":
    sys.exit(main())
