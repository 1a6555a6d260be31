#!/usr/bin/python3
"""A save dialog, once cancelled, stays quiet for a screen reader while a run writes in its folder.

Run by on_accessibility_bus.sh, as accessibility_test.py is:
    hidden_dialog_test.py <korvalo_accessible_window>
It starts the program's window on drive c standing for a temporary folder, which is also the
folder the save dialog opens in. It opens the save dialog with 結果をファイルに出力 through the
accessibility bus and cancels it: the window keeps the dialog, hidden, for the next save. Then a
run of row 1 makes its work file in that folder, writes it, reads it and removes it. Every event
the program sends meanwhile is gathered; none may come from inside the hidden dialog (its folder
list, its name field), which a screen reader would otherwise hear as changes of a window that is
not there. Every mismatch is listed; the exit code is 1 when there was one.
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
    EVENT_GRACE_MS, REPORT_LINES, RUN_TIMEOUT_S, START_TIMEOUT_S, application_of, check, children,
    client_area_and_strip, failures, find, main_window, wait_for)

# The run's block size (KB) of row 1: 128 blocks of it make a work file that takes the run a few
# seconds to write and read, while the folder's listing changes.
BLOCK_KB = os.environ.get("BLOCK", "2048")


def save_dialog(app, frame):
    """The first window of the program other than its main window, once it shows."""
    for window in children(app):
        if window != frame and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def open_and_cancel_the_save_dialog(app, frame, area):
    """Opens the save dialog from the main window and cancels it; returns the dialog, hidden."""
    save = find(area, pyatspi.ROLE_PUSH_BUTTON, "結果をファイルに出力")
    if save is None:
        failures.append("the main window has no button 結果をファイルに出力")
        return None
    save.queryAction().doAction(0)
    dialog = wait_for(lambda: save_dialog(app, frame), START_TIMEOUT_S)
    if dialog is None:
        failures.append("結果をファイルに出力 showed no dialog")
        return None
    # The dialog shows its folder, the drive's, with the file the test put there.
    listed = wait_for(lambda: find(dialog, pyatspi.ROLE_TABLE_CELL, "before-the-run.txt"),
                      START_TIMEOUT_S)
    check("the save dialog lists its folder's file", listed is not None, True)
    if os.environ.get("UP"):
        find(dialog, pyatspi.ROLE_PUSH_BUTTON, "親ディレクトリ").queryAction().doAction(0)
        import time; time.sleep(1)
        find(dialog, pyatspi.ROLE_PUSH_BUTTON, "戻る").queryAction().doAction(0)
        time.sleep(1)
    name = [c for c in walk(dialog) if c.getRole() == pyatspi.ROLE_TEXT and
            c.getState().contains(pyatspi.STATE_EDITABLE)]
    for c in walk(dialog):
        if c.getRole() not in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM): print("  NODE", c.getRoleName(), repr(c.name), c.childCount)
    print("fields", [(c.name, c.getRoleName()) for c in name])
    name[0].queryEditableText().setTextContents("results")
    save = wait_for(lambda: (b := find(dialog, pyatspi.ROLE_PUSH_BUTTON, "保存(S)")) and b.getState().contains(pyatspi.STATE_ENABLED) and b, 10)
    print("buttons", [(c.name) for c in walk(dialog) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON])
    save.queryAction().doAction(0)
    hidden = wait_for(lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING),
                      START_TIMEOUT_S)
    check("the save dialog hidden after キャンセル", bool(hidden), True)
    print(os.listdir(ROOT[0]))
    return dialog


def walk(accessible):
    yield accessible
    for child in children(accessible):
        yield from walk(child)


ROOT = [None]


def inside(accessible, window):
    """Whether `accessible` is `window` or one of its descendants."""
    for _ in range(64):  # deeper than any window of the program
        if accessible is None:
            return False
        if accessible == window:
            return True
        accessible = accessible.parent
    return False


def run_row_one(area, strip, dialog):
    """Sets row 1's block size, starts the run and gathers every event the program sends until
    its report is in; returns (event type, role, name) of those whose source is inside the
    dialog, and a tally of all events by type."""
    from_dialog = []
    tally = Counter()
    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    start = find(area, pyatspi.ROLE_PUSH_BUTTON, "ベンチマーク開始")
    block_list = find(area, pyatspi.ROLE_COMBO_BOX, "1行目のブロックサイズ (KB)")
    field = [c for c in children(block_list) if c.getRole() == pyatspi.ROLE_TEXT]

    def on_event(event):
        tally[event.type] += 1
        try:
            print("EV", event.type, event.source.getRoleName(), repr(event.source.name)[:60], event.detail1, flush=True)
        except Exception:
            pass
        try:
            if inside(event.source, dialog):
                from_dialog.append((event.type, event.source.getRoleName(), event.source.name))
        except Exception:  # noqa: BLE001 (an object gone meanwhile)
            pass

    def act():
        field[0].queryEditableText().setTextContents(BLOCK_KB)
        for n in range(2, 5):
            if os.environ.get("FOUR"): find(area, pyatspi.ROLE_CHECK_BOX, f"{n}行目を有効にする").queryAction().doAction(0)
        rep = find(area, pyatspi.ROLE_COMBO_BOX, "1行目の繰り返し回数")
        [c for c in children(rep) if c.getRole() == pyatspi.ROLE_TEXT][0].queryEditableText().setTextContents(os.environ.get("REPEAT", "128"))
        start.queryAction().doAction(0)
        return False

    def ended():
        shown = [c.name for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL]
        if result_list.childCount >= REPORT_LINES * (4 if os.environ.get("FOUR") else 1) and any(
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
    return from_dialog, tally


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korvalo-a11y-")
    ROOT[0] = root
    data = tempfile.mkdtemp(prefix="korvalo-a11y-data-")
    with open(os.path.join(root, "before-the-run.txt"), "w", encoding="utf-8") as file:
        file.write("a file the dialog lists\n")
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_DATA_HOME=data,
                       XDG_CONFIG_HOME=data, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    child = subprocess.Popen([program, root], env=environment)
    try:
        app = wait_for(lambda: application_of(child.pid), START_TIMEOUT_S)
        if app is None:
            print("FAIL: the program did not appear on the accessibility registry")
            return 1
        app.set_cache_mask(Atspi.Cache.NONE)
        frame = wait_for(lambda: main_window(app), START_TIMEOUT_S)
        parts = wait_for(lambda: all(client_area_and_strip(frame)) and client_area_and_strip(frame),
                         START_TIMEOUT_S) if frame is not None else None
        if parts is None:
            print("FAIL: the main window, its client area or its status strip is missing")
            return 1
        area, strip = parts
        dialog = open_and_cancel_the_save_dialog(app, frame, area)
        if dialog is not None:
            from_dialog, tally = run_row_one(area, strip, dialog)
            print("events during the run:", dict(tally))
            kinds = Counter(from_dialog)
            check("events from inside the hidden save dialog during the run",
                  [f"{count} x {kind}" for kind, count in kinds.most_common()], [])
    finally:
        child.terminate()
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS: the hidden save dialog told nothing while a run wrote in its folder")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
