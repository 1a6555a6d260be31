"""docs/history.schema.json against the history's real writer and reader.

Every line the history writer appends (and an export writes) for the sample records must follow
the schema, naming no field the schema does not; and for a table of lines changed one field at a
time, the schema must take exactly the lines the reader takes.

usage: check_schema.py SCHEMA RECORD_LINES_PROBE
"""
import copy
import json
import subprocess
import sys

import jsonschema


def strict(schema):
    """The schema with every object closed: what the writer writes, field for field."""
    schema = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            if "properties" in node:
                node["additionalProperties"] = False
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(schema)
    return schema


def errors_of(validator, record, keyword=None):
    """What `validator` finds wrong with `record`; only what `keyword` finds, when given."""
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(line)", e.message)
            for e in validator.iter_errors(record) if keyword in (None, e.validator)]


def line_of(record):
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def reader_verdicts(probe, lines):
    out = subprocess.run([probe, "read"], input="".join(l + "\n" for l in lines),
                         capture_output=True, text=True, encoding="utf-8", check=True).stdout
    verdicts = out.splitlines()
    assert len(verdicts) == len(lines), out
    return verdicts


def parent_of(record, path):
    """The object holding the field at `path` (keys, or a list's indexes, separated by dots)."""
    *parents, last = path.split(".")
    for key in parents:
        record = record[int(key)] if isinstance(record, list) else record[key]
    return record, last


def set_at(path, value):
    """A change that sets the field at `path` to `value`."""
    def change(record):
        parent, last = parent_of(record, path)
        parent[last] = value
    return change


def remove(path):
    def change(record):
        parent, last = parent_of(record, path)
        del parent[last]
    return change


# (what changes, the change, whether the reader takes the line). The reader's refusals here are
# all of a type, a range, a missing field or a value outside a list: what a schema can say.
CASES = [
    ("unchanged", lambda r: None, True),
    ("a field the reader does not know", set_at("comment", "x"), True),
    ("no temperature, as lines written before it was kept", remove("temperature"), True),
    ("no host, as an export", remove("host"), True),
    ("time without milliseconds", set_at("ended", "2025-01-02T03:04:09Z"), True),
    ("schema 2", set_at("schema", 2), False),
    ("no schema", remove("schema"), False),
    ("id not hex", set_at("id", "X123456789abcdef0123456789abcdef"), False),
    ("started not a time", set_at("started", "yesterday"), False),
    ("started before 2000", set_at("started", "1925-01-02T03:04:05.678Z"), False),
    ("host a number", set_at("host", 5), False),
    ("row 5", set_at("row", 5), False),
    ("letter upper case", set_at("letter", "E"), False),
    ("count a string", set_at("count", "512"), False),
    ("count below 1", set_at("count", 0), False),
    ("random as 1", set_at("random", 1), False),
    ("drive a string", set_at("drive", "e:"), False),
    ("drive type unknown", set_at("drive.type", "floppy"), False),
    ("drive without a mount point", remove("drive.mountPoint"), False),
    ("mount point too long", set_at("drive.mountPoint", "a" * 5000), False),
    ("bytes per sector 0", set_at("drive.bytesPerSector", 0), False),
    ("mount id negative", set_at("drive.mountId", -1), False),
    ("rotational a string", set_at("drive.rotational", "yes"), False),
    ("size a string", set_at("drive.sizeBytes", "64 GB"), False),
    ("trust note unknown", set_at("trust", ["fast"]), False),
    ("trust not a list", set_at("trust", "fuse"), False),
    ("opened unknown", set_at("opened", "cached"), False),
    ("no random read", remove("phases.randomRead"), False),
    ("ran as a string", set_at("phases.read.ran", "true"), False),
    ("ticks a string", set_at("phases.write.ticks", "1235"), False),
    ("ticks beyond 32 bits", set_at("phases.write.ticks", 99999999999), False),
    ("rate negative", set_at("phases.write.mbPerSecond", -12.3), False),
    ("seconds text a number", set_at("phases.write.secondsText", 1.234), False),
    ("series a string", set_at("phases.write.series", "fast"), False),
    ("series without points", remove("phases.write.series.points"), False),
    ("series start negative", set_at("phases.write.series.start", -1), False),
    ("series point of three", set_at("phases.write.series.points", [[1, 2.5, 3]]), False),
    ("series rate negative", set_at("phases.write.series.points", [[1, -2.5]]), False),
    ("series too long", set_at("phases.write.series.points", [[i, 1] for i in range(5000)]),
     False),
    ("temperature a number", set_at("temperature", 41), False),
    ("temperature too high", set_at("temperature.highest", 5700), False),
    ("reading of one number", set_at("temperature.readings", [[3]]), False),
]


# The same for a deep-queue test's line.
QUEUE_CASES = [
    ("unchanged", lambda r: None, True),
    ("a field the reader does not know", set_at("comment", "x"), True),
    ("no host, as an export", remove("host"), True),
    ("no serial, as an export", remove("drive.serial"), True),
    ("schema 1", set_at("schema", 1), False),
    ("schema 3", set_at("schema", 3), False),
    ("no kind", remove("kind"), False),
    ("kind unknown", set_at("kind", "trim"), False),
    ("run id not hex", set_at("run", "X" * 32), False),
    ("drive null", set_at("drive", None), False),
    ("order unknown", set_at("test.order", "zigzag"), False),
    ("mix unknown", set_at("test.mix", "both"), False),
    ("read share over 100", set_at("test.readPercent", 101), False),
    ("block size of no whole sectors", set_at("test.blockSize", 4097), False),
    ("depth 0", set_at("test.depth", 0), False),
    ("depth 257", set_at("test.depth", 257), False),
    ("threads 65", set_at("test.threads", 65), False),
    ("engine unknown", set_at("engine", "posix"), False),
    ("seed a number", set_at("seed", 18), False),
    ("seed not digits", set_at("seed", "-18"), False),
    ("file size of no whole MiB", set_at("fileBytes", 1048577), False),
    ("loops asked 0", set_at("loopsAsked", 0), False),
    ("loops asked 10", set_at("loopsAsked", 10), False),
    ("loop time 0", set_at("loopNanoseconds", 0), False),
    ("no loops", set_at("loops", []), False),
    ("loop without time", remove("loops.0.nanoseconds"), False),
    ("mean depth negative", set_at("loops.0.meanDepth", -1), False),
    ("latency without p99.99", remove("loops.0.read.latency.p9999"), False),
    ("latency mean a string", set_at("loops.0.read.latency.mean", "fast"), False),
    ("requests negative", set_at("loops.0.read.requests", -1), False),
    ("totals without latency", remove("write.latency"), False),
    ("a read test's share of reads, as earlier versions wrote", set_at("test.readPercent", 70),
     True),
    ("a mixed test without its share of reads", set_at("test.mix", "mixed"), False),
    ("libaio, said to register nothing", set_at("registeredBuffers", False), True),
    ("libaio with registered buffers", set_at("registeredBuffers", True), False),
    ("registered buffers a string", set_at("registeredBuffers", "yes"), False),
    ("no reason io_uring was not used, as earlier versions", remove("ioUringError"), True),
    ("io_uring's refusal 0", set_at("ioUringError", 0), False),
    ("io_uring's refusal a name", set_at("ioUringError", "EPERM"), False),
]


def main():
    schema_path, probe = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    closed = jsonschema.Draft202012Validator(strict(schema))
    failures = []

    written = subprocess.run([probe, "write"], capture_output=True, text=True, encoding="utf-8",
                             check=True).stdout.splitlines()
    samples = [entry.split("\t", 1) for entry in written]
    if len(samples) < 14:
        failures.append("the probe wrote %d lines, not the 14 samples" % len(samples))
    for (name, line), verdict in zip(samples, reader_verdicts(probe, [l for _, l in samples])):
        record = json.loads(line)
        for error in errors_of(validator, record):
            failures.append("written line '%s' against the schema: %s" % (name, error))
        for error in errors_of(closed, record, "additionalProperties"):
            failures.append("written line '%s' has a field the schema does not name: %s"
                            % (name, error))
        if verdict != "ok":
            failures.append("written line '%s': the reader says %s" % (name, verdict))

    queue = json.loads(next(line for name, line in samples if name.startswith("queue: ")))
    cases = [(name, json.loads(samples[0][1]), change, expected)
             for name, change, expected in CASES]
    cases += [("queue: " + name, queue, change, expected)
              for name, change, expected in QUEUE_CASES]
    lines = []
    for name, full, change, _ in cases:
        record = copy.deepcopy(full)
        change(record)
        lines.append(line_of(record))
    for (name, _, _, expected), line, verdict in zip(cases, lines, reader_verdicts(probe, lines)):
        if (verdict == "ok") != expected:
            failures.append("case '%s': the reader says %s, the table expects %s"
                            % (name, verdict, "ok" if expected else "refused"))
        errors = errors_of(validator, json.loads(line))
        if (not errors) != expected:
            failures.append("case '%s': the reader says %s, the schema %s"
                            % (name, verdict, "; ".join(errors) or "takes it"))

    for failure in failures:
        print("FAIL: " + failure)
    print("%d written lines and %d changed lines checked against %s with jsonschema %s"
          % (len(samples), len(cases), schema_path, jsonschema_version()))
    return 1 if failures else 0


def jsonschema_version():
    try:
        from importlib.metadata import version
        return version("jsonschema")
    except Exception:  # the version is only told, never needed
        return "(version unknown)"


if __name__ == "__main__":
    sys.exit(main())
