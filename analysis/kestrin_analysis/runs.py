"""The records of one command's runs, as its script hands them over: one JSON line per run, the
program's record with the run's round, load average and (where a row runs under a name of its
own) row name added; and the run's facts (machine, settings, order, failures)."""

import json

from . import kinds, records as checks
from .publish import write_whole


def row_name(record):
    """A row's name: as the script named it, or the variant with its tuning."""
    if record.get("row"):
        return record["row"]
    return record["variant"] + (f"_tuned_{record['tuning']}" if record.get("tuning") else "")


def annotated(path, round_number, load_start, load_end, row=None):
    """A program's record, checked, with what the script knows of the run."""
    record = checks.check_benchmark_record(path, checks.read_object(path))
    record["round"] = round_number
    record["load_average"] = {"start": load_start, "end": load_end}
    if row:
        record["row"] = row
    return record


def append(records_path, record):
    with open(records_path, "a", encoding="utf-8") as file:
        file.write(json.dumps(record, separators=(",", ":")) + "\n")


def load(records_path):
    """Every run's record, each checked and with its round."""
    loaded = []
    for line, record in checks.read_lines(records_path):
        where = f"{records_path} line {line}"
        checks.check_run_record(where, record)
        loaded.append(record)
    return loaded


def parse_setting(text):
    """KEY=VALUE: a whole number stays a number, true and false truth values, anything else a text."""
    key, separator, value = text.partition("=")
    if not separator or not key:
        raise ValueError(f"a setting is KEY=VALUE, not '{text}'")
    if value in ("true", "false"):
        return key, value == "true"
    return key, int(value) if value.isdigit() else value


def facts(machine, settings, order, failures):
    return {**kinds.stamp(kinds.RUN_FACTS), "machine": machine, "settings": {**settings, "order": order},
            "failures": failures}


def load_facts(path):
    data = checks.read_object(path)
    checks.check_kind(path, data, (kinds.RUN_FACTS,))
    fields = checks.Fields(path, data)
    fields.get("machine", "object")
    fields.get("settings", "object")
    fields.get("failures", "texts")
    return data


def write_json(path, data):
    write_whole(path, json.dumps(data, indent=1) + "\n")
