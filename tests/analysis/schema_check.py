#!/usr/bin/python3
"""Checks Kestrin's JSON files against schemas/KIND.schema.json, KIND being the file's own `kind`
(a JSON-lines file: every line). Imported by the Python tests; run by the C++ tests as

    /usr/bin/python3 tests/analysis/schema_check.py FILE...

which prints every mismatch with its file, line and field and exits 1, or exits 0."""

import json
import pathlib
import sys

import jsonschema

SCHEMAS = pathlib.Path(__file__).resolve().parents[2] / "schemas"
# Every schema by its file's URI, which the relative $refs between them resolve against.
STORE = {path.as_uri(): json.loads(path.read_text(encoding="utf-8")) for path in SCHEMAS.glob("*.json")}
LONGEST_MESSAGE = 300


def kinds():
    return sorted(path.name[:-len(".schema.json")] for path in SCHEMAS.glob("*.schema.json"))


def problems(data, kind=None):
    """Every way data departs from the schema of its kind (its own `kind` unless given)."""
    kind = kind or (data.get("kind") if isinstance(data, dict) else None)
    uri = (SCHEMAS / f"{kind}.schema.json").as_uri()
    if uri not in STORE:
        return [f"kind: {kind!r} has no schema in {SCHEMAS}"]
    resolver = jsonschema.RefResolver(uri, STORE[uri], store=STORE)
    validator = jsonschema.Draft202012Validator(STORE[uri], resolver=resolver)
    found = []
    for error in sorted(validator.iter_errors(data), key=lambda e: list(map(str, e.absolute_path))):
        where = "/".join(map(str, error.absolute_path)) or "(the whole file)"
        message = error.message if len(error.message) <= LONGEST_MESSAGE else error.message[:LONGEST_MESSAGE] + "..."
        found.append(f"{where}: {message}")
    return found


def file_problems(path):
    path = pathlib.Path(path)
    text = path.read_text(encoding="utf-8")
    if path.suffix == ".jsonl":
        return [f"{path} line {number}: {problem}" for number, line in enumerate(text.splitlines(), 1)
                if line.strip() for problem in problems(json.loads(line))]
    return [f"{path}: {problem}" for problem in problems(json.loads(text))]


def assert_matches(path, kind=None):
    """For the tests: the file matches its schema, and is of the kind expected."""
    found = file_problems(path)
    assert not found, "\n".join(found)
    if kind:
        data = json.loads(pathlib.Path(path).read_text(encoding="utf-8").splitlines()[0]
                          if str(path).endswith(".jsonl") else pathlib.Path(path).read_text(encoding="utf-8"))
        assert data.get("kind") == kind, f"{path} is of kind {data.get('kind')!r}, not {kind!r}"


def main(paths):
    found = [problem for path in paths for problem in file_problems(path)]
    print("\n".join(found) or f"{len(paths)} files match their schemas")
    return 1 if found or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
