#!/bin/sh
# Runs check_schema.py with a Python that has jsonschema; skips (exit 77) where none has.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import jsonschema' >/dev/null 2>&1; then
    exec "$candidate" "$here/check_schema.py" "$@"
  fi
done
echo "SKIP: python3-jsonschema is not installed (Debian package python3-jsonschema)"
exit 77
