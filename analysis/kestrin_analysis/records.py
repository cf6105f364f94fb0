"""Reading the programs' records and the commands' results.json: anything damaged, empty or
foreign ends as an InputError naming the file and the field, which the command line turns into
exit 2."""

import json
import math
import os
import stat

# No figure of a record or result comes near 10^15 (a count, a size, a time), and none above 0 lies
# below 10^-6; times, whose logs the intervals take and whose ratios they divide, lie between a
# microsecond and about three hours. Beyond these a file is damaged or made up, and its logs and
# ratios would overflow.
LARGEST = 1e15
SMALLEST_POSITIVE = 1e-6
SHORTEST_MS, LONGEST_MS = 1e-3, 1e7
# Whole numbers of more digits are read as too large, without converting them (Python refuses
# to convert more than 4300 digits).
MOST_DIGITS = 18

from . import kinds


class InputError(Exception):
    """A file the analysis was given cannot be used: the message names the file and the field."""

    def __init__(self, path, message, field=None):
        where = f"{path}" + (f": field '{field}'" if field else "")
        super().__init__(f"{where}: {message}")
        self.path = path
        self.field = field


class _HugeNumber(float):
    """A number of the file too large for a double, or a whole number of more digits than any
    figure has: infinite where arithmetic meets it, and named by its digits in messages."""

    def __new__(cls, text):
        number = super().__new__(cls, math.inf)
        number.text = text
        return number


def _whole_number(text):
    digits = len(text.lstrip("-"))
    return int(text) if digits <= MOST_DIGITS else _HugeNumber(text)


def _real_number(text):
    value = float(text)
    return value if math.isfinite(value) else _HugeNumber(text)


def _kind_name(value):
    if isinstance(value, _HugeNumber):
        return f"a number of {len(value.text)} characters ({value.text[:12]}...), too large"
    if isinstance(value, float) and not math.isfinite(value):
        return f"{json.dumps(value)}, which is no finite number"
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return f"{value:g}" if abs(value) <= LARGEST else f"{value:.3g}, too large"
    return {dict: "an object", list: "a list", str: "a text", bool: "true or false",
            type(None): "null"}[type(value)]


def _is_number(value):
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            and not isinstance(value, _HugeNumber) and abs(value) <= LARGEST)


def _is_positive(value):
    return _is_number(value) and value >= SMALLEST_POSITIVE


def _is_time(value):
    return _is_number(value) and SHORTEST_MS <= value <= LONGEST_MS


class Fields:
    """Checked access to one JSON object of a file: every lookup names the file and the dotted
    field at fault."""

    def __init__(self, path, data, prefix=""):
        self.path = path
        self.data = data
        self.prefix = prefix

    def _lookup(self, name):
        value = self.data
        for part in name.split("."):
            if not isinstance(value, dict) or part not in value:
                return False, None
            value = value[part]
        return True, value

    def _fail(self, name, message):
        raise InputError(self.path, message, self.prefix + name)

    def get(self, name, kind, required=True, default=None):
        """kind: "number", "positive", "count", "text", "bool", "object", "list", "numbers"
        (a non-empty list of times in ms, whose logs the intervals take), "texts"."""
        found, value = self._lookup(name)
        if not found or (value is None and not required):
            if required:
                self._fail(name, "missing")
            return default
        checks = {
            "number": _is_number(value),
            "positive": _is_positive(value),
            "count": isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= LARGEST,
            "text": isinstance(value, str),
            "bool": isinstance(value, bool),
            "object": isinstance(value, dict),
            "list": isinstance(value, list),
            "numbers": isinstance(value, list) and len(value) > 0,
            "texts": isinstance(value, list) and all(isinstance(v, str) for v in value),
        }
        expected = {"number": f"a number of at most {LARGEST:g} either side of 0",
                    "positive": f"a number above 0 ({SMALLEST_POSITIVE:g} to {LARGEST:g})",
                    "count": f"a whole number from 0 to {LARGEST:g}", "text": "a text", "bool": "true or false",
                    "object": "an object", "list": "a list",
                    "numbers": f"a non-empty list of numbers above 0, times from {SHORTEST_MS:g} to {LONGEST_MS:g} ms",
                    "texts": "a list of texts"}[kind]
        if not checks[kind]:
            self._fail(name, f"must be {expected}, not {_kind_name(value)}"
                       + (" (an empty list)" if value == [] else ""))
        if kind == "numbers":
            for index, item in enumerate(value):
                if not _is_time(item):
                    self._fail(name, f"must be {expected}: item {index} is {_kind_name(item)}")
        return value

    def nested(self, name):
        return Fields(self.path, self.get(name, "object"), self.prefix + name + ".")


def _parse(path, text, line=None):
    where = f"{path}" + (f" line {line}" if line else "")
    try:
        data = json.loads(text, parse_int=_whole_number, parse_float=_real_number)
    except json.JSONDecodeError as error:
        raise InputError(where, f"is not JSON ({error.msg} at line {error.lineno} column {error.colno})")
    except RecursionError:
        raise InputError(where, "nests its lists and objects too deeply to be read")
    if not isinstance(data, dict):
        raise InputError(where, f"must hold a JSON object, not {_kind_name(data)}")
    return data


FILE_KINDS = {stat.S_IFIFO: "a FIFO", stat.S_IFDIR: "a folder", stat.S_IFCHR: "a device",
              stat.S_IFBLK: "a device", stat.S_IFSOCK: "a socket"}


def open_regular(path):
    """A file opened for reading as text, refused unless it is a regular file: reading a FIFO
    would wait for a writer that never comes, a device would never end. Opened without blocking,
    so that a FIFO is told apart before anything waits on it."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as error:
        raise InputError(path, f"cannot be read ({error.strerror or error})")
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        raise InputError(path, f"is {FILE_KINDS.get(stat.S_IFMT(mode), 'no regular file')}, not a file to read")
    return os.fdopen(descriptor, encoding="utf-8")


def read_text(path):
    try:
        with open_regular(path) as file:
            return file.read()
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(path, f"cannot be read ({getattr(error, 'strerror', None) or error})")


def read_object(path):
    """One JSON object from a file."""
    text = read_text(path)
    if not text.strip():
        raise InputError(path, "is empty")
    return _parse(path, text)


def read_lines(path):
    """Every line of a JSON-lines file as an object; each line's number names it in errors."""
    text = read_text(path)
    objects = [(number, _parse(path, line, number))
               for number, line in enumerate(text.splitlines(), 1) if line.strip()]
    if not objects:
        raise InputError(path, "is empty: it holds no record")
    return objects


def check_kind(path, data, expected):
    """(kind, schema_version) as the file states them, where the kind is one of those expected and
    the version one this reader knows; (None, 0) for a file written before files stated their kind
    (a version 0 file that names a kind gets it back)."""
    fields = Fields(path, data)
    if "schema_version" not in data:
        kind = fields.get("kind", "text", required=False)
        version = 0
    else:
        kind = fields.get("kind", "text")
        version = fields.get("schema_version", "count")
    if kind is not None and kind not in expected:
        raise InputError(path, f"is '{kind}', which is none of the kinds read here ({', '.join(expected)})", "kind")
    if kind is not None and version > kinds.VERSIONS[kind]:
        raise InputError(path, f"is {version}, newer than the {kinds.VERSIONS[kind]} this reader knows of "
                         f"'{kind}': a later Kestrin wrote it", "schema_version")
    if version == 0 and "schema_version" in data:
        raise InputError(path, "must be 1 or above (a file written before versions has none)",
                         "schema_version")
    return kind, version


def check_benchmark_record(path, record):
    """A record of a benchmark program (kestrin_bench_*, kestrin_plain_field, kestrin_raw_gl): the
    fields the analysis reads, each checked, so that a foreign or damaged one is named rather than
    half-read."""
    check_kind(path, record, kinds.PROGRAM_RECORDS)
    fields = Fields(path, record)
    fields.get("variant", "text")
    fields.get("tuning", "text", required=False)
    fields.get("label", "text")
    trace = fields.get("frame_trace_ms", "numbers")
    measured = fields.nested("frames").get("measured", "count")
    if measured != len(trace):
        raise InputError(path, f"holds {len(trace)} frames where frames.measured says {measured}",
                         "frame_trace_ms")
    fields.nested("startup_ms").get("exec_to_first_frame", "positive", required=False)
    fields.get("process_cpu_ms_per_frame", "number", required=False)
    baseline = fields.nested("roll_baseline") if "roll_baseline" in record else None
    if baseline and baseline.get("kind", "text") != "none":
        roll = baseline.get("roll_trace_ms", "numbers")
        plain = baseline.get("plain_trace_ms", "numbers")
        if len(roll) != len(plain):
            raise InputError(path, f"holds {len(roll)} frames where plain_trace_ms holds {len(plain)}",
                             "roll_baseline.roll_trace_ms")
    return record


def check_run_record(path, record):
    """A benchmark record as a script hands it over: with its round and the load average at the
    run's start and end."""
    check_benchmark_record(path, record)
    fields = Fields(path, record)
    fields.get("round", "count")
    load = fields.nested("load_average")
    load.get("start", "number")
    load.get("end", "number")
    return record


def check_compare_results(path, results):
    """The compare's results.json: its machine, settings, rows and records."""
    check_kind(path, results, (kinds.COMPARE,))
    fields = Fields(path, results)
    fields.get("machine", "object")
    settings = fields.nested("settings")
    for name in ("rounds", "frames", "warmup"):
        settings.get(name, "count")
    fields.get("rows", "list")
    fields.get("failures", "texts")
    records = fields.get("records", "list")
    for index, record in enumerate(records):
        if not isinstance(record, dict):
            raise InputError(path, f"must be an object, not {_kind_name(record)}", f"records[{index}]")
        check_run_record(f"{path} records[{index}]", record)
    return results
