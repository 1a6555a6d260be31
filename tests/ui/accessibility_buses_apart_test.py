#!/usr/bin/env python3
"""Two accessibility tests side by side each reach an accessibility bus of their own.

Starts on_accessibility_bus.sh twice at once, each running this script's probe. Each probe asks
its session bus where the accessibility bus is, connects there, and waits until the other probe
has done the same, so both buses are up together as under `ctest -j2`. Then each bus must be
its own: at another address, with its socket in the probe's own runtime folder, and answering
with its own identity when reached by that address.

    accessibility_buses_apart_test.py <path of on_accessibility_bus.sh>
"""

import json
import os
import subprocess
import sys
import tempfile
import time

PROBES = 2
SKIPPED = 77


def probe(meeting, name):
    """Runs inside on_accessibility_bus.sh: says what its accessibility bus is, then waits for
    the other probe before ending (which ends its bus)."""
    import dbus

    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = str(launcher.GetAddress(dbus_interface="org.a11y.Bus"))
    try:
        bus = dbus.bus.BusConnection(address)
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        identity = str(daemon.GetId(dbus_interface="org.freedesktop.DBus"))
    except dbus.exceptions.DBusException as error:
        print(f"FAIL: {name} could not reach its accessibility bus at {address}: {error}",
              file=sys.stderr)
        open(os.path.join(meeting, name + ".json"), "w", encoding="utf-8").close()
        return 1
    said = {
        "address": address,
        "identity": identity,
        "runtime": os.environ.get("XDG_RUNTIME_DIR", ""),
    }
    with open(os.path.join(meeting, name + ".json.part"), "w", encoding="utf-8") as out:
        json.dump(said, out)
    os.rename(os.path.join(meeting, name + ".json.part"), os.path.join(meeting, name + ".json"))

    # Both buses up at once, then each is reached again by its address: a socket the other
    # launcher replaced would lead to the other bus.
    deadline = time.monotonic() + 60
    while len([f for f in os.listdir(meeting) if f.endswith(".json")]) < PROBES:
        if time.monotonic() > deadline:
            print(f"{name}: the other probe never came", file=sys.stderr)
            return 1
        time.sleep(0.05)
    again = dbus.bus.BusConnection(address)
    daemon = again.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    said["identityAgain"] = str(daemon.GetId(dbus_interface="org.freedesktop.DBus"))
    with open(os.path.join(meeting, name + ".again"), "w", encoding="utf-8") as out:
        json.dump(said, out)
    # Stay until the other probe has looked too.
    deadline = time.monotonic() + 60
    while len([f for f in os.listdir(meeting) if f.endswith(".again")]) < PROBES:
        if time.monotonic() > deadline:
            break
        time.sleep(0.05)
    return 0


def socket_path(address):
    for part in address.split(":", 1)[1].split(","):
        key, _, value = part.partition("=")
        if key == "path":
            return value
    return None


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--probe":
        return probe(sys.argv[2], sys.argv[3])
    wrapper = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="korvalo-a11y-meeting-") as meeting:
        # Both probes under the caller's environment, XDG_RUNTIME_DIR unset as in CI.
        environment = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        children = [
            subprocess.Popen([wrapper, os.path.abspath(__file__), "--probe", meeting, f"probe{i}"],
                             env=environment)
            for i in range(PROBES)
        ]
        statuses = [child.wait(timeout=170) for child in children]
        if all(status == SKIPPED for status in statuses):
            return SKIPPED
        if any(status != 0 for status in statuses):
            print(f"FAIL: the probes ended with {statuses}", file=sys.stderr)
            return 1
        said = []
        for i in range(PROBES):
            with open(os.path.join(meeting, f"probe{i}.again"), encoding="utf-8") as f:
                said.append(json.load(f))
    failures = []
    for i, one in enumerate(said):
        print(f"probe{i}: {one}")
        path = socket_path(one["address"])
        if not one["runtime"]:
            failures.append(f"probe{i} had no runtime folder of its own")
        elif path is not None and not path.startswith(one["runtime"] + "/"):
            failures.append(f"probe{i}'s accessibility bus socket {path} is outside its runtime "
                            f"folder {one['runtime']}")
        if one["identity"] != one["identityAgain"]:
            failures.append(f"probe{i}'s address led to another accessibility bus the second time")
    if said[0]["address"] == said[1]["address"]:
        failures.append("both probes were given the same accessibility bus address")
    if said[0]["identityAgain"] == said[1]["identityAgain"]:
        failures.append("both probes reached the same accessibility bus")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
