#!/usr/bin/python3
"""Sustained writes in the history window as a screen reader meets them, through the bus.

Run by on_accessibility_bus.sh, as accessibility_test.py is:
    sustained_history_accessibility_test.py <korvalo_accessible_window> <korvalo-cli>
The terminal program writes 96 MiB front to back into a temporary folder (no recovery), twice,
and keeps each record in a history of the test's own. The program's window is started on that
history, its 履歴 button pressed: the records table names each sustained write by its date,
drive, settings and first fall (連続書込 1 MiB Q8　最初の落ち込み なし), and its rate cell's description gives the levels in
words. Both chosen, 比較 opens the sustained chart window, a frame named 連続書込のグラフ, whose
chart carries each series' levels in words as its description and whose figures are a table read
cell by cell. Every mismatch is listed; the exit code is 1 when there was one.
"""

import os
import re
import subprocess
import sys
import tempfile

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

from accessibility_test import (  # noqa: E402
    START_TIMEOUT_S, ProgramFailed, check, children, failures, find, press, program_on_the_bus,
    report, wait_for, window_named)

CHART_TITLE = "連続書込のグラフ"
SETTINGS = "連続書込 1 MiB Q8"
# "96.0 MB まで..." as the levels' words give a write without a fall, or "最初の ... は ..." with one.
LEVELS = re.compile(r".*(まで落ち込みなし \(平均 [0-9]+ MB/s\)|最初の [0-9.]+ GB は [0-9]+ MB/s).*",
                    re.S)


def write_twice(cli, root, environment):
    for _ in range(2):
        done = subprocess.run([cli, "sustained", "--size", "0.09375", "--no-recovery", "--yes",
                               root], env=environment, capture_output=True, text=True,
                              check=False, timeout=120)
        if done.returncode != 0:
            raise ProgramFailed(f"korvalo-cli sustained ended {done.returncode}: {done.stderr}")


def walk(accessible):
    yield accessible
    for child in children(accessible):
        yield from walk(child)


def check_rows(window):
    """Each sustained write named by its date, drive, settings and first fall; its rate cell described by its
    levels. Returns the table and the rows of the writes."""
    table = find(window, pyatspi.ROLE_TABLE, "記録の一覧")
    if table is None or not wait_for(lambda: table.queryTable().nRows >= 2, 10):
        failures.append("the history window lists no sustained write")
        return None, []
    cells = table.queryTable()
    rows = [row for row in range(cells.nRows) if SETTINGS in cells.getRowDescription(row)]
    check("sustained writes listed", len(rows), 2)
    for row in rows:
        check(f"record {row}'s name", cells.getRowDescription(row),
              re.compile(r"[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}　.+　"
                         + re.escape(SETTINGS) + r"　最初の落ち込み (なし|[0-9.]+ GB)"))
        described = [cells.getAccessibleAt(row, c).description for c in range(cells.nColumns)]
        check(f"record {row}'s cells describe its levels",
              any(LEVELS.fullmatch(d or "") for d in described), True)
    return table, rows


def check_chart(app):
    window = wait_for(lambda: window_named(app, CHART_TITLE), START_TIMEOUT_S)
    if window is None:
        failures.append(f"比較 opened no window named {CHART_TITLE}")
        return
    check("the chart window's role", window.getRole(), pyatspi.ROLE_FRAME)
    chart = next((a for a in walk(window) if a != window and a.name == CHART_TITLE), None)
    if chart is None:
        failures.append("the chart window has no chart named " + CHART_TITLE)
    else:
        lines = (chart.description or "").split("\n")
        check("the chart's description: a line per series", len(lines), 2)
        for line in lines:
            check("a series' levels in words", line, LEVELS)
    figures = find(window, pyatspi.ROLE_TABLE, "連続書込の数値")
    if figures is None:
        failures.append("the chart window has no figures table")
        return
    cells = figures.queryTable()
    names = [cells.getAccessibleAt(row, 0).name for row in range(cells.nRows)]
    check("the figures' names", names,
          ["書いた量", "最初の落ち込み", "落ち込む前", "落ち込んだ後", "平均", "最も遅い 1 %"])
    check("each write's amount", [cells.getAccessibleAt(0, c).name for c in (1, 2)],
          ["0.1 GB", "0.1 GB"])


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, cli = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="korvalo-a11y-")
    data = tempfile.mkdtemp(prefix="korvalo-a11y-data-")
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_DATA_HOME=data,
                       LC_ALL="C.UTF-8", LANG="C.UTF-8")
    try:
        write_twice(cli, root, environment)
        with program_on_the_bus(program, root, environment) as (app, _frame, _area, strip):
            buttons = {c.name: c for c in children(strip)
                       if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
            press(buttons["履歴"])
            window = wait_for(lambda: window_named(app, "履歴"), START_TIMEOUT_S)
            if window is None:
                raise ProgramFailed("履歴 opened no history window")
            table, rows = check_rows(window)
            if table is not None and len(rows) == 2:
                cells = table.queryTable()
                for row in rows:
                    cells.addRowSelection(row)
                check("both writes chosen", sorted(cells.getSelectedRows()), sorted(rows))
                compare = next((a for a in walk(window) if a.getRole() ==
                                pyatspi.ROLE_PUSH_BUTTON and a.name.startswith("比較")), None)
                if compare is None:
                    failures.append("the history window has no 比較 button")
                else:
                    press(compare)
                    check_chart(app)
    except ProgramFailed as failed:
        failures.append(str(failed))
    return report("sustained writes in the history window, as a screen reader meets them")


if __name__ == "__main__":
    sys.exit(main())
