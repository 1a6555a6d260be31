#!/usr/bin/python3
"""The main window as a screen reader meets it, read through the desktop's accessibility bus.

Run by on_accessibility_bus.sh, on a private session bus with the accessibility bus and its
registry, on a virtual X display:
    accessibility_test.py <korvalo_accessible_window>
It starts the program's window on drive c standing for a temporary folder, finds it on the
registry and checks, in the order a screen reader walks them, the role, name, value and
description of every control of the client area and of the status strip. Then it types a block
size into row 1's field and presses ベンチマーク開始, both through the accessibility bus, and
checks that the report's lines arrive as events on the result list, each line with its
explanation as its description, that the strip's description tells the run's end, and that the
end is announced once, as a notification that appears (which a screen reader speaks). A second
run of four rows follows: the strip's text is named by its fullest form (each row's phase) while
the strip shows a shorter one, and row 1's lines tell in their descriptions how they compare with
its first run. From the start on, every list's change events are counted: only a list whose value
changed may tell of a change (also after a drive list, opened, asked the drives' sizes again).
Last it opens the chart and history windows from the strip, checks that each is a frame named by
its title, reads the chart's table (a line per row and phase) and the history's records (named by
date, drive and settings), checks that Escape closes each and, with xdotool, that a minimised one
comes back when opened again (by its button, and the history by Ctrl+H), and that Tab reaches the
chart's table and the strip's text. Every mismatch is listed; the exit code is 1 when there was
one.
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

START_TIMEOUT_S = 60
# Within the time with_window_manager.sh gives the whole script.
RUN_TIMEOUT_S = 45
EVENT_GRACE_MS = 1500
REPORT_LINES = 15

failures = []

# Every change of a name, a text or a selection told by a list, a tree, a table or an edit field,
# as (phase, event type, name of the source): a control should tell only of what really changed.
CHANGE_EVENTS = ("object:property-change:accessible-name", "object:text-changed",
                 "object:selection-changed")
changes = []
phase = ["start"]


def record_change(event):
    if not event.type.startswith(CHANGE_EVENTS):
        return
    try:
        role = event.source.getRole()
        name = event.source.name
    except Exception:  # noqa: BLE001 (an object gone meanwhile)
        return
    if role in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
                pyatspi.ROLE_TABLE):
        changes.append((phase[0], event.type, name))


def check(what, actual, expected):
    """expected: a value to equal, or a compiled pattern to match in full."""
    if hasattr(expected, "fullmatch"):
        ok = isinstance(actual, str) and expected.fullmatch(actual) is not None
    else:
        ok = actual == expected
    if not ok:
        wanted = getattr(expected, "pattern", expected)
        failures.append(f"{what}: got {actual!r}, expected {wanted!r}")


def text_of(accessible):
    """The Text interface's whole text, or None where the object has none."""
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def wait_for(condition, timeout_s, step_s=0.1):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step_s)
    return None


def application_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def main_window(app):
    """The first window: the only one at start."""
    for window in children(app):
        if window.getRole() == pyatspi.ROLE_FRAME:
            return window
    return None


def window_named(app, name):
    for window in children(app):
        if window.name == name:
            return window
    return None


def client_area_and_strip(frame):
    area = strip = None
    for child in children(frame):
        if child.getRole() == pyatspi.ROLE_FILLER:
            area = child
        elif child.getRole() == pyatspi.ROLE_STATUS_BAR:
            strip = child
    return area, strip


def exact(text):
    return re.compile(re.escape(text))


def expected_client_area(root):
    """Each control of the client area in order: role, name, value (the Text interface's text;
    None for no such interface), description (text or pattern), and for a drop-down list the
    name and text of its edit field (None for a list one cannot type into)."""
    drive = re.compile(
        re.escape(f"マウントポイント: {root}\nデバイス: /dev/testc\nファイルシステム: testfs")
        + r"(\n.*)*")
    rows = []
    for n in range(1, 5):
        # Row 1 has the block size typed into its field before the window is read.
        block = "16" if n == 1 else "8"
        rows += [
            (pyatspi.ROLE_CHECK_BOX, f"{n}行目を有効にする", None, "", None),
            (pyatspi.ROLE_COMBO_BOX, f"{n}行目のドライブ", f"c: [{root}]", drive, None),
            (pyatspi.ROLE_COMBO_BOX, f"{n}行目のブロックサイズ (KB)", block, "",
             (f"{n}行目のブロックサイズ (KB)", block)),
            (pyatspi.ROLE_LABEL, "(KB)", None, "", None),
            (pyatspi.ROLE_COMBO_BOX, f"{n}行目の繰り返し回数", "128", "",
             (f"{n}行目の繰り返し回数", "128")),
            (pyatspi.ROLE_LABEL, "（ 回 )", None, "", None),
            (pyatspi.ROLE_CHECK_BOX, f"{n}行目のランダムアクセス", None, "", None),
        ]
    return ([(pyatspi.ROLE_LABEL, name, None, "", None)
             for name in ("Drive:.", "BlockSize:.", "Repeat.")]
            + rows
            + [(pyatspi.ROLE_PUSH_BUTTON, name, None, "", None)
               for name in ("ベンチマーク開始", "結果をクリア", "結果をファイルに出力", "閉じる")]
            + [(pyatspi.ROLE_LIST, "ベンチマーク結果", None, "", None)])


def check_client_area(area, root):
    controls = children(area)
    expected = expected_client_area(root)
    check("controls of the client area", len(controls), len(expected))
    for index, (control, (role, name, value, description, field)) in enumerate(
            zip(controls, expected)):
        where = f"control {index} ({name})"
        check(f"{where} role", control.getRoleName(), Atspi.role_get_name(role))
        check(f"{where} name", control.name, name)
        check(f"{where} value", text_of(control), value)
        check(f"{where} description", control.description,
              description if hasattr(description, "fullmatch") else exact(description))
        if role == pyatspi.ROLE_COMBO_BOX:
            fields = [c for c in children(control) if c.getRole() == pyatspi.ROLE_TEXT]
            check(f"{where} edit field",
                  [(f.name, text_of(f)) for f in fields], [field] if field else [])


def check_strip(strip, description):
    check("strip role", strip.getRole(), pyatspi.ROLE_STATUS_BAR)
    check("strip name", strip.name, "状態")
    check("strip description", strip.description, description)
    buttons = {c.name: c.description for c in children(strip)
               if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
    check("the strip's buttons and their descriptions", buttons,
          {"キュー": "多数の要求を同時に出す測定 (IOPS と遅延の分布) の窓を開きます (Ctrl+K)",
           "履歴": "履歴を開きます (Ctrl+H)", "グラフ": "各行の速さの移り変わりをグラフで表示します",
           "中止": "実行中のベンチマークを中止します"})


def find(accessible, role, name):
    if accessible.getRole() == role and accessible.name == name:
        return accessible
    for child in children(accessible):
        found = find(child, role, name)
        if found is not None:
            return found
    return None


# The report of a run of row 1, 16 KB x 128, sequential only: what each line's description says
# (a pattern matched in full), by line.
SEQUENTIAL = "16,384 バイト × 128 回 = 2,097,152 バイトを転送"
NOT_RUN = "ランダムアクセスを指定しなかったため"
REPORT = [
    ("---===ベンチマーク結果出力===---", ""),
    ("1番目のベンチ終了。結果を出力します。", ""),
    ("ドライブ: c", "マウントポイント: .*\nモデル: .*\nブロックサイズ × 回数: 16 KB × 128\n"
                 "ランダムアクセス: なし\n開始: [0-9/]+ [0-9:]+"),
    ("==--シーケンシャルアクセス--==", ""),
    (r"かかった時間（書込\):.*秒", f"シーケンシャル書込: {SEQUENTIAL}\n(.|\n)*"),
    (r"かかった時間（読込\):.*秒", f"シーケンシャル読込: {SEQUENTIAL}\n(.|\n)*"),
    ("データ転送レート:", ""),
    (r"書込: .*\(MB/秒\)", f"シーケンシャル書込: {SEQUENTIAL}\n(.|\n)*"),
    (r"読込: .*\(MB/秒\)", f"シーケンシャル読込: {SEQUENTIAL}\n(.|\n)*"),
    ("==--ランダムアクセス--==", ""),
    (r"かかった時間（ランダムアクセス書込\):0秒", f".*{NOT_RUN}.*"),
    (r"かかった時間（ランダムアクセス読込\):0秒", f".*{NOT_RUN}.*"),
    ("ランダムアクセスデータ転送レート:", ""),
    (r"書込: 0\(MB/秒\)", f".*{NOT_RUN}.*"),
    (r"読込: 0\(MB/秒\)", f".*{NOT_RUN}.*"),
]


def run_through_the_bus(area, strip):
    """Types 16 into row 1's block-size field, presses the start button and gathers the events
    until the report's lines and the strip's end have arrived: the children added to the result
    list, the strip's descriptions, the texts told inserted into row 1's block-size list and the
    names of the notifications that appeared."""
    added = []  # names of the children added to the result list, in order
    strip_descriptions = []
    inserted = []  # texts told inserted into row 1's block-size list
    announced = []  # names of the notifications that appeared
    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    start = find(area, pyatspi.ROLE_PUSH_BUTTON, "ベンチマーク開始")
    block_list = find(area, pyatspi.ROLE_COMBO_BOX, "1行目のブロックサイズ (KB)")
    if result_list is None or start is None or block_list is None:
        failures.append("the result list, the start button or row 1's block-size list is missing")
        return added, strip_descriptions, inserted, announced
    field = [c for c in children(block_list) if c.getRole() == pyatspi.ROLE_TEXT]
    if not field:
        failures.append("row 1's block-size list has no edit field")
        return added, strip_descriptions, inserted, announced

    def on_event(event):
        if event.type.startswith("object:children-changed:add") and event.source == result_list:
            added.append(event.any_data.name if event.any_data is not None else None)
        elif (event.type.startswith("object:property-change:accessible-description")
              and event.source == strip):
            strip_descriptions.append(strip.description)
        elif event.type.startswith("object:text-changed:insert") and event.source == block_list:
            inserted.append(event.any_data)
        elif (event.type.startswith("object:state-changed:showing") and event.detail1 == 1
              and event.source.getRole() == pyatspi.ROLE_NOTIFICATION):
            announced.append(event.source.name)

    # The run has ended once the list holds the report and the strip's text says so, whether or
    # not any event told of it; the events still on their way get a moment more.
    def ended():
        shown = [c.name for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL]
        if result_list.childCount >= REPORT_LINES and any(
                text.startswith("終了しました") for text in shown):
            GLib.timeout_add(EVENT_GRACE_MS, give_up)
            return False
        return True

    def act():
        phase[0] = "run 1"
        field[0].queryEditableText().setTextContents("16")
        start.queryAction().doAction(0)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    events = ("object:children-changed:add", "object:property-change:accessible-description",
              "object:text-changed:insert", "object:state-changed:showing")
    pyatspi.Registry.registerEventListener(on_event, *events)
    GLib.timeout_add(200, act)
    GLib.timeout_add(200, ended)
    GLib.timeout_add_seconds(RUN_TIMEOUT_S, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *events)
    return added, strip_descriptions, inserted, announced


def check_report(area, added, strip_descriptions, announced, strip):
    check("children added to the result list (one event per new line)", len(added), REPORT_LINES)
    for index, (name, (text, _)) in enumerate(zip(added, REPORT)):
        check(f"added line {index}", name, re.compile(text))
    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    lines = children(result_list) if result_list is not None else []
    check("lines in the result list", len(lines), REPORT_LINES)
    for index, (line, (text, description)) in enumerate(zip(lines, REPORT)):
        check(f"line {index} role", line.getRole(), pyatspi.ROLE_LIST_ITEM)
        check(f"line {index} name", line.name, re.compile(text))
        check(f"line {index} description", line.description, re.compile(description))
    ended = re.compile(r"終了しました（所要時間 [0-9.]+秒）")
    check("the strip's description after the run", strip.description, ended)
    check("the strip's description told in an event at the run's end",
          strip_descriptions[-1] if strip_descriptions else None, ended)
    check("notifications that appeared during the run", len(announced), 1)
    check("the run's end announced", announced[0] if announced else None, ended)


ROWS_NOW = 4
FOUR_ROW_LINES = REPORT_LINES * (1 + ROWS_NOW)
# While rows run, the strip's text as its fullest form names every running row's phase.
FULL_RUNNING = re.compile("([1-4]:(準備中|書込|読込|ランダム書込|ランダム読込) [0-9]+%　)+"
                          "(残り .*|まもなく終了)")


def run_four_rows(area, strip):
    """Checks rows 2 to 4 (row 4 with 4096 KB blocks, so that the run lasts), presses the start
    button and gathers the strip's text's names, as told, until the four reports are in."""
    names = []
    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    start = find(area, pyatspi.ROLE_PUSH_BUTTON, "ベンチマーク開始")
    label = [c for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL][0]
    block_list = find(area, pyatspi.ROLE_COMBO_BOX, "4行目のブロックサイズ (KB)")
    field = [c for c in children(block_list) if c.getRole() == pyatspi.ROLE_TEXT]

    def on_event(event):
        if event.source == label:
            names.append(label.name)

    def ended():
        shown = [c.name for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL]
        if result_list.childCount >= FOUR_ROW_LINES and any(
                text.startswith("終了しました") for text in shown):
            GLib.timeout_add(EVENT_GRACE_MS, give_up)
            return False
        return True

    def act():
        phase[0] = "run 2"
        for n in range(2, 5):
            find(area, pyatspi.ROLE_CHECK_BOX, f"{n}行目を有効にする").queryAction().doAction(0)
        field[0].queryEditableText().setTextContents("4096")
        start.queryAction().doAction(0)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name")
    GLib.timeout_add(200, act)
    GLib.timeout_add(200, ended)
    GLib.timeout_add_seconds(RUN_TIMEOUT_S, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:property-change:accessible-name")
    phase[0] = "after the runs"
    return names


def check_four_rows(area, strip, names):
    """The strip's text named in full while the four rows ran, and row 1's rate lines telling
    how they compare with its previous run."""
    running = [name for name in names if "%" in name]
    check("the strip's text told while four rows ran", bool(running), True)
    for name in running:
        check("the strip's text's name while four rows ran", name, FULL_RUNNING)
    check("the strip's text named with all four rows", any(
        name.count("%") == ROWS_NOW for name in running), True)
    label = [c for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL][0]
    check("the strip's text's name after the run", label.name, exact(strip.description))
    check("the strip's text can take the keyboard focus",
          label.getState().contains(pyatspi.STATE_FOCUSABLE), True)

    result_list = find(area, pyatspi.ROLE_LIST, "ベンチマーク結果")
    lines = children(result_list)
    heads = [i for i, line in enumerate(lines) if line.name == "1番目のベンチ終了。結果を出力します。"]
    if len(heads) != 2:
        failures.append(f"row 1's report is in the list {len(heads)} times, not twice")
        return
    first = heads[1] - 1  # the second run's report of row 1
    # The history is written in the background; the comparison follows.
    compared = wait_for(lambda: "前回比" in lines[first + 4].description, 10)
    check("row 1's second report compared with its first", bool(compared), True)
    for offset in (4, 5, 7, 8):
        check(f"the description of row 1's second report's line {offset}",
              lines[first + offset].description,
              re.compile(f"{REPORT[offset][1]}\n\n前回比 書込 [-+±][0-9.]+ % 読込 [-+±][0-9.]+ %"
                         r"(\n前回 \([0-9/: ]+\): .* MB/秒 → [-+±][0-9.]+ %)?"))


def open_a_drive_list(area, root):
    """Takes 8 MB of the drive's space, then opens and closes row 1's drive list, which asks the
    drives' sizes again: the answer changes every drive list's tooltip, and no list's value."""
    phase[0] = "drive list opened"
    with open(os.path.join(root, "space-taker"), "wb") as taker:
        taker.write(b"\0" * (8 << 20))
        os.fsync(taker.fileno())
    drive_list = find(area, pyatspi.ROLE_COMBO_BOX, "1行目のドライブ")

    def toggle():
        drive_list.queryAction().doAction(0)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(100, toggle)
    GLib.timeout_add(1500, toggle)
    GLib.timeout_add(1500 + EVENT_GRACE_MS, give_up)
    pyatspi.Registry.start()
    phase[0] = "after the runs"


def check_no_idle_changes():
    """Nothing told a change of what did not change: only the lists whose values the test changed
    told of a change, in the run it changed them for."""
    changed = {("run 1", "1行目のブロックサイズ (KB)"), ("run 2", "4行目のブロックサイズ (KB)")}
    told = [c for c in changes
            if c[0] in ("start", "run 1", "run 2") and (c[0], c[2]) not in changed]
    # The other rows' drive lists, closed, while row 1's was open.
    told += [c for c in changes if c[0] == "drive list opened" and c[2] in (
        f"{n}行目のドライブ" for n in range(2, 5))]
    check("changes told where no value changed", told, [])


def x_window(title):
    """The X window of that title that is mapped, or None."""
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
        capture_output=True, text=True, check=False).stdout.split()
    return found[0] if found else None


def x_state(window):
    """'Normal' or 'Iconic' (minimised), as the window manager set it."""
    shown = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True,
                           check=False).stdout
    match = re.search(r"window state: (\w+)", shown)
    return match.group(1) if match else None


def press(button):
    button.queryAction().doAction(0)


def focused_objects(accessible, inside=False, table=None):
    """(object, whether it is the table or inside it) of every focused object under
    `accessible`."""
    found = []
    here = inside or accessible == table
    if accessible.getState().contains(pyatspi.STATE_FOCUSED):
        found.append((accessible, here))
    for child in children(accessible):
        found += focused_objects(child, here, table)
    return found


def within(accessible, ancestor, depth=20):
    """Whether `accessible` is `ancestor` or lies inside it."""
    while accessible is not None and depth > 0:
        if accessible == ancestor:
            return True
        accessible = accessible.parent
        depth -= 1
    return False


def wait_pumping(condition, timeout_s):
    """wait_for, handing the bus's events to their listeners meanwhile."""
    context = GLib.MainContext.default()

    def pumped():
        while context.iteration(False):
            pass
        return condition()
    return wait_for(pumped, timeout_s, 0.05)


def check_leaving_the_table(window, x_id):
    """Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab each move the focus out of the records
    table."""
    table = find(window, pyatspi.ROLE_TABLE, "記録の一覧")
    if table is None or not wait_for(lambda: table.queryTable().nRows > 0, 10):
        failures.append("the history window has no records table, or it shows no record")
        return
    # Where the focus is, as a screen reader follows it: the object that gained it last. Qt leaves
    # a table's current cell marked focused once the table has lost the focus, so the marks alone
    # do not tell (another table's cell keeps its mark while this one has the focus).
    gained = []

    def on_focus(event):
        if event.detail1:
            gained.append(event.source)
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        for key in ("Tab", "shift+Tab", "ctrl+Tab", "ctrl+shift+Tab"):
            # A click on the first record's second cell, which has cells on both sides for Tab and
            # Shift+Tab to move to: Qt's table takes no focus through the bus. The window is
            # brought to the front first, so that no other window takes the click.
            subprocess.run(["xdotool", "windowactivate", "--sync", x_id], check=False)
            box = table.queryTable().getAccessibleAt(0, 1).queryComponent().getExtents(
                pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                            str(box.y + box.height // 2), "click", "1"], check=False)
            if not wait_pumping(lambda: gained and within(gained[-1], table), 10):
                last = gained[-1] if gained else None
                failures.append(
                    f"the records table did not take the focus before {key}; the focus went last "
                    f"to {last.getRoleName() + ' ' + repr(last.name) if last else 'nothing'}")
                return
            subprocess.run(["xdotool", "windowactivate", "--sync", x_id, "key", key], check=False)
            left = wait_pumping(lambda: not within(gained[-1], table), 10)
            check(f"{key} in the records table moves the focus out of it", bool(left), True)
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")


def tab_reaches(x_id, target, window, presses):
    """Whether Tab, pressed up to `presses` times in the X window, moves the focus into `target`
    from outside it."""
    outside = False
    for _ in range(presses):
        subprocess.run(["xdotool", "windowactivate", "--sync", x_id, "key", "Tab"], check=False)
        # Qt leaves a table's or a list's current cell focused once it has lost the focus: the
        # focus is inside where nothing outside has it but such a cell.
        def focus_inside():
            focused = focused_objects(window, table=target)
            return any(here for _, here in focused) and all(
                here or o.getRole() in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM)
                for o, here in focused)
        inside = wait_for(focus_inside, 0.5)
        if inside and outside:
            return True
        outside = outside or not inside
    return False


RATE = re.compile(r"[0-9.]+ MB/s")
CHART_COLUMNS = ["行", "段階", "時間", "平均", "最小", "最大", "急な低下", "温度"]


def check_chart_table(window, x_id):
    """The chart's table: a line per row and phase of the last run, with its figures; Tab reaches
    it."""
    table = find(window, pyatspi.ROLE_TABLE, "段階ごとの速さ")
    if table is None:
        failures.append("the chart window has no table 段階ごとの速さ")
        return
    cells = table.queryTable()
    check("the chart table's columns",
          [cells.getColumnDescription(c) for c in range(cells.nColumns)], CHART_COLUMNS)
    check("the chart table's lines", cells.nRows, 2 * ROWS_NOW)
    for row in range(cells.nRows):
        number, phase_name = row // 2 + 1, ("書込", "読込")[row % 2]
        check(f"the chart table's line {row} named", cells.getRowDescription(row),
              f"{number}行目　{phase_name}")
        expected = [re.compile(re.escape(f"{number}: c: [") + r".*\]　(8|16|4096) KB × 128"),
                    exact(phase_name), re.compile(r"[0-9.]+秒"), RATE, RATE, RATE,
                    exact("なし" if phase_name == "書込" else "—"), re.compile(r"—|[0-9〜]+℃")]
        for column, cell in enumerate(expected):
            check(f"the chart table's line {row} column {CHART_COLUMNS[column]}",
                  cells.getAccessibleAt(row, column).name, cell)
    if x_id is not None:
        check("Tab reaches the chart table", tab_reaches(x_id, table, window, 8), True)


def check_history_rows(window, root):
    """The records table names each record by its date, drive and settings."""
    table = find(window, pyatspi.ROLE_TABLE, "記録の一覧")
    if table is None or not wait_for(lambda: table.queryTable().nRows > 0, 10):
        failures.append("the history window has no records table, or it shows no record")
        return
    rows = table.queryTable()
    check("records in the history", rows.nRows, 1 + ROWS_NOW)
    # The drive as the table's ドライブ column names it: its mount point.
    record = re.compile(r"[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}　" + re.escape(root)
                        + r"　(8|16|4096) KB × 128、ランダム なし")
    for row in range(rows.nRows):
        name = rows.getRowDescription(row)
        check(f"record {row}'s name", name, record)
        # The row's own record, however the table is sorted: its date cell begins the name.
        check(f"record {row}'s name begins with its date", name.startswith(
            rows.getAccessibleAt(row, 0).name), True)


def check_strip_keyboard(frame, strip):
    """Tab reaches the strip's text, which shows the fullest form."""
    label = [c for c in children(strip) if c.getRole() == pyatspi.ROLE_LABEL][0]
    main = x_window(frame.name)
    check("Tab reaches the strip's text", main is not None and tab_reaches(main, label, frame, 25),
          True)


def walk(accessible):
    yield accessible
    for child in children(accessible):
        yield from walk(child)


def check_side_windows(app, frame, strip, root):
    """The chart and history windows, opened from the strip: each a frame named by its title;
    Escape closes it; minimised, it comes back when opened again."""
    buttons = {c.name: c for c in children(strip) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
    xdotool = shutil.which("xdotool") is not None
    if not xdotool:
        print("SKIP (part): xdotool is not installed; minimising and keys are not checked")
    for title, button, key in (("速さのグラフ", "グラフ", None), ("履歴", "履歴", "ctrl+h")):
        if button not in buttons:
            failures.append(f"the strip has no button {button}")
            continue
        press(buttons[button])
        window = wait_for(lambda: window_named(app, title), START_TIMEOUT_S)
        if window is None:
            failures.append(f"{button} opened no window named {title}")
            continue
        check(f"the role of the window {title}", window.getRoleName(),
              Atspi.role_get_name(pyatspi.ROLE_FRAME))
        if title == "履歴":
            check_history_rows(window, root)
        if not xdotool:
            if title == "速さのグラフ":
                check_chart_table(window, None)
            continue
        shown = wait_for(lambda: x_window(title), START_TIMEOUT_S)
        if shown is None:
            failures.append(f"the window {title} was not mapped")
            continue
        ways = [("its button", lambda: press(buttons[button]))]
        if key is not None:
            main = x_window(frame.name)
            ways.append((key, lambda: subprocess.run(
                ["xdotool", "windowactivate", "--sync", main, "key", "--clearmodifiers", key],
                check=False)))
        for way, open_again in ways:
            # Asked again where the window manager had not yet taken the new window in.
            minimised = None
            for _ in range(3):
                subprocess.run(["xdotool", "windowminimize", shown], check=False)
                minimised = wait_for(lambda: x_state(shown) == "Iconic", 5)
                if minimised:
                    break
            check(f"{title} minimised", bool(minimised), True)
            open_again()
            back = wait_for(lambda: x_state(shown) == "Normal", 10)
            check(f"{title} minimised, then opened by {way}: shown again", bool(back), True)
        if title == "履歴":
            check_leaving_the_table(window, shown)
        else:
            check_chart_table(window, shown)
        subprocess.run(["xdotool", "windowactivate", "--sync", shown, "key", "Escape"],
                       check=False)
        closed = wait_for(lambda: x_window(title) is None, 10)
        check(f"{title} closed by Escape", closed is not None, True)


class ProgramFailed(Exception):
    """The program under test did not show its main window on the bus."""


@contextlib.contextmanager
def program_on_the_bus(program, root, environment):
    """Starts the program's window on drive c standing for `root`; yields its application, main
    window, client area and strip as the bus shows them, and ends the program afterwards."""
    child = subprocess.Popen([program, root], env=environment)
    try:
        app = wait_for(lambda: application_of(child.pid), START_TIMEOUT_S)
        if app is None:
            raise ProgramFailed("the program did not appear on the accessibility registry")
        # Read every property afresh rather than from what the bus cached.
        app.set_cache_mask(Atspi.Cache.NONE)
        frame = wait_for(lambda: main_window(app), START_TIMEOUT_S)
        parts = wait_for(lambda: all(client_area_and_strip(frame)) and client_area_and_strip(frame),
                         START_TIMEOUT_S) if frame is not None else None
        if parts is None:
            raise ProgramFailed("the main window, its client area or its status strip is missing")
        yield app, frame, parts[0], parts[1]
    finally:
        child.terminate()
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def report(passed):
    """Prints every mismatch, or `passed` where there was none; returns the exit code."""
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS:", passed)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korvalo-a11y-")
    data = tempfile.mkdtemp(prefix="korvalo-a11y-data-")
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_DATA_HOME=data,
                       LC_ALL="C.UTF-8", LANG="C.UTF-8")
    # Every object event, as a screen reader listens: Qt tells some changes only to a listener of
    # all of them (a list's value, told as its name and selection changed).
    pyatspi.Registry.registerEventListener(record_change, "object")
    try:
        with program_on_the_bus(program, root, environment) as (app, frame, area, strip):
            check_strip(strip, exact(""))

            added, strip_descriptions, inserted, announced = run_through_the_bus(area, strip)
            check("row 1's block size told as the list's new text", inserted[-1:], ["16"])
            check_client_area(area, root)
            check_report(area, added, strip_descriptions, announced, strip)
            check_four_rows(area, strip, run_four_rows(area, strip))
            open_a_drive_list(area, root)
            check_no_idle_changes()
            check_side_windows(app, frame, strip, root)
            if shutil.which("xdotool") is not None:
                check_strip_keyboard(frame, strip)
    except ProgramFailed as failure:
        print("FAIL:", failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)
    return report("every control, the report's lines, the strip, the run's end and the side "
                  "windows as a screen reader meets them")


if __name__ == "__main__":
    sys.exit(main())
