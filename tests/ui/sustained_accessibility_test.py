#!/usr/bin/python3
"""The deep-queue window's sustained write as a screen reader meets it, through the bus.

Run by on_accessibility_bus.sh, as accessibility_test.py is:
    sustained_accessibility_test.py <korvalo_accessible_window>
It starts the program's window on drive c standing for a temporary folder, opens the deep-queue
window with the strip's キュー button and its 連続書込 tab, and reads each control of the tab by
its name, with what it means as its description (its tooltip). Then it writes 4 MiB: the limit
chosen with the keyboard (xdotool: a list takes no choice through the bus), the size and the
recovery set through the bus, 書込を開始 pressed, and the question answered with 書込開始, which
a screen reader finds in a dialog that says how much is written and that a flash drive wears.
Once the write has ended, its result is read as a screen reader reads it: by its name, which is
its text (the levels in words, the average), with 連続書込の結果 as its description; and no file
stays. Every mismatch is listed; the exit code is 1 when there was one, 77 when xdotool is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import pyatspi

from accessibility_test import (  # noqa: E402
    RUN_TIMEOUT_S, START_TIMEOUT_S, ProgramFailed, check, children, failures, find, press,
    program_on_the_bus, report, text_of, wait_for, window_named, x_window)

TITLE = "キュー深度テスト"
TAB = "連続書込"
# The tab's controls as a screen reader names them.
CONTROLS = [
    (pyatspi.ROLE_COMBO_BOX, "ブロックサイズ(B)"),
    (pyatspi.ROLE_SPIN_BUTTON, "キューの深さ(Q)"),
    (pyatspi.ROLE_COMBO_BOX, "終わり(L)"),
    (pyatspi.ROLE_SPIN_BUTTON, "上限(M)"),
    (pyatspi.ROLE_CHECK_BOX, "回復も測る"),
    (pyatspi.ROLE_SPIN_BUTTON, "休ませる時間(R)"),
    (pyatspi.ROLE_PUSH_BUTTON, "書込を開始"),
    (pyatspi.ROLE_PUSH_BUTTON, "中止"),
]


def described(window, description):
    """The label described as `description`."""
    for child in walk(window):
        if child.getRole() == pyatspi.ROLE_LABEL and child.description == description:
            return child
    return None


def walk(accessible, depth=0):
    yield accessible
    if depth > 25:
        return
    for child in children(accessible):
        yield from walk(child, depth + 1)


def showing(window, role, name):
    """The control of that role and name that shows (both tabs have a 中止)."""
    for child in walk(window):
        if child.getRole() == role and child.name == name and child.getState().contains(
                pyatspi.STATE_SHOWING):
            return child
    return None


def open_the_tab(window):
    tab = find(window, pyatspi.ROLE_PAGE_TAB, TAB)
    if tab is None:
        raise ProgramFailed(f"the deep-queue window has no tab {TAB}")
    press(tab)
    if not wait_for(lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "書込を開始") is not None
                    and find(window, pyatspi.ROLE_PUSH_BUTTON, "書込を開始").getState().contains(
                        pyatspi.STATE_SHOWING), 10):
        raise ProgramFailed(f"the tab {TAB} did not show")


def check_controls(window):
    missing = []
    undescribed = []
    for role, name in CONTROLS:
        control = showing(window, role, name)
        if control is None:
            missing.append(name)
        elif not control.description:
            undescribed.append(name)
    check("the tab's controls a screen reader does not find by name", missing, [])
    check("the tab's controls that say nothing of what they mean", undescribed, [])


def control(window, role, name):
    found = showing(window, role, name)
    if found is None:
        raise ProgramFailed(f"the tab has no {name}")
    return found


def write_four_mebibytes(app, window, x_id):
    limit = control(window, pyatspi.ROLE_COMBO_BOX, "終わり(L)")
    limit.queryComponent().grabFocus()
    if not wait_for(lambda: limit.getState().contains(pyatspi.STATE_FOCUSED), 10):
        raise ProgramFailed("終わり took no focus")
    subprocess.run(["xdotool", "windowactivate", "--sync", x_id, "key", "Down"], check=False)
    if not wait_for(lambda: text_of(limit) == "サイズ (GiB)", 10):
        raise ProgramFailed(f"the limit is {text_of(limit)!r}, not サイズ (GiB)")
    control(window, pyatspi.ROLE_SPIN_BUTTON, "上限(M)").queryValue().currentValue = 0.004
    recovery = control(window, pyatspi.ROLE_CHECK_BOX, "回復も測る")
    if recovery.getState().contains(pyatspi.STATE_CHECKED):
        press(recovery)
    press(control(window, pyatspi.ROLE_PUSH_BUTTON, "書込を開始"))
    start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "書込開始"), START_TIMEOUT_S)
    if start is None:
        raise ProgramFailed("書込を開始 asked nothing")
    question = start
    while question is not None and question.getRole() not in (pyatspi.ROLE_DIALOG,
                                                              pyatspi.ROLE_ALERT):
        question = question.parent
    said = " ".join(c.name for c in walk(question) if c.getRole() == pyatspi.ROLE_LABEL) \
        if question is not None else ""
    check("the question says how much it writes and that a flash drive wears",
          "最大" in said and "すり減ります" in said, True)
    check("a screen reader finds the question's キャンセル",
          find(question, pyatspi.ROLE_PUSH_BUTTON, "キャンセル") is not None
          if question is not None else False, True)
    press(start)


def check_result(window, root):
    result = described(window, "連続書込の結果")
    if result is None:
        failures.append("the tab has no label described as 連続書込の結果")
        return
    ended = wait_for(lambda: "平均" in result.name, RUN_TIMEOUT_S)
    check("the result's name once the write has ended",
          "ok" if ended and ("落ち込みなし" in result.name or "最初の" in result.name)
          else result.name, "ok")
    check("files left in the drive's folder", os.listdir(root), [])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is not installed (Debian package xdotool)")
        return 77
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korvalo-sustained-a11y-", dir="/var/tmp")
    data = tempfile.mkdtemp(prefix="korvalo-sustained-a11y-data-")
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
            open_the_tab(window)
            check_controls(window)
            write_four_mebibytes(app, window, x_id)
            check_result(window, root)
    except ProgramFailed as failure:
        print("FAIL:", failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
    return report("the deep-queue window's sustained write as a screen reader meets it")


if __name__ == "__main__":
    sys.exit(main())
