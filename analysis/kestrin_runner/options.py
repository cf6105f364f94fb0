"""A command's options from a table, one Option each, parsed as every benchmark command parses
them: an environment variable may stand for an option, -h and --help print the usage and exit 0,
and anything refused exits 2 naming the option, with the usage."""

import re
import sys
from dataclasses import dataclass
from typing import Optional

# Matched whole: with "^...$" a trailing newline would pass.
WHOLE_NUMBER = re.compile(r"[0-9]+")


class UsageError(Exception):
    """A refused command line: exit 2 with the message and the usage."""


@dataclass
class Option:
    """NAME, KIND and where it goes. KIND: count (a whole number from minimum up to maximum),
    counts (comma-separated counts), list (comma-separated words; values: the words allowed, item:
    what a word is called in messages, copies: WORD@N names a copy of an allowed word), choice
    (one of values), text, path (not empty), flag (True when given), repeat (every value, in
    order). Lists and counts refuse a value named twice. env: a variable that, when set, stands for
    the option and is checked under its own name."""
    name: str
    kind: str
    default: object = None
    minimum: int = 0
    maximum: Optional[int] = None
    values: tuple = ()
    item: str = "value"
    copies: bool = False
    env: Optional[str] = None

    @property
    def dest(self):
        return self.name.lstrip("-").replace("-", "_")


class Parsed(dict):
    """The options' values by dest, as attributes; `given` holds the names given on the command
    line."""

    def __init__(self, values, given):
        super().__init__(values)
        self.given = given

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as error:
            raise AttributeError(name) from error


def whole_number(given_as, text, minimum, maximum=None):
    if not WHOLE_NUMBER.fullmatch(text):
        raise UsageError(f"{given_as} must be a whole number, not '{text}'")
    if len(text) > 9:
        raise UsageError(f"{given_as} is too large: {text}")
    value = int(text)
    if value < minimum:
        raise UsageError(f"{given_as} must be at least {minimum}, not {text}")
    if maximum is not None and value > maximum:
        raise UsageError(f"{given_as} must be at most {maximum}, not {value}")
    return value


def allowed_word(option, given_as, word):
    base = word
    copy = re.fullmatch(r"(.+)@[2-9][0-9]*", word)
    if option.copies and copy:
        base = copy[1]
    if option.values and base not in option.values:
        raise UsageError(f"{given_as}: unknown {option.item} '{word}' ({option.item}s: {','.join(option.values)})")
    return word


def list_value(option, given_as, text):
    parts = text.split(",") if text else []
    if not parts:
        raise UsageError(f"{given_as} names no {option.item}")
    checked = []
    for part in parts:
        if not part:
            raise UsageError(f"{given_as}: an empty {option.item} in '{text}'")
        if option.kind == "counts":
            value = whole_number(given_as, part, option.minimum, option.maximum)
        else:
            value = allowed_word(option, given_as, part)
        if value in checked:
            raise UsageError(f"{given_as}: {option.item} '{value}' named twice")
        checked.append(value)
    return checked


def value_of(option, given_as, text, earlier):
    if option.kind == "count":
        return whole_number(given_as, text, option.minimum, option.maximum)
    if option.kind in ("counts", "list"):
        return list_value(option, given_as, text)
    if option.kind == "choice":
        if text not in option.values:
            raise UsageError(f"{given_as} must be one of {','.join(option.values)}, not '{text}'")
        return text
    if option.kind == "path" and not text:
        raise UsageError(f"{given_as} needs a value")
    if option.kind == "repeat":
        return [*earlier, text]
    return text


def parse(table, arguments, environ):
    """The values of the table's options, from the environment and then the arguments, in order;
    raises UsageError for anything refused and HelpAsked for -h or --help."""
    by_name = {option.name: option for option in table}
    values = {option.dest: ([] if option.kind == "repeat" and option.default is None else option.default)
              for option in table}
    for option in table:
        if option.env and environ.get(option.env):
            values[option.dest] = value_of(option, option.env, environ[option.env], values[option.dest])
    given = set()
    index = 0
    while index < len(arguments):
        name = arguments[index]
        if name in ("-h", "--help"):
            raise HelpAsked()
        option = by_name.get(name)
        if option is None:
            raise UsageError(f"unknown option '{name}'")
        given.add(name)
        if option.kind == "flag":
            values[option.dest] = True
            index += 1
            continue
        if index + 1 >= len(arguments):
            raise UsageError(f"{name} needs a value")
        values[option.dest] = value_of(option, name, arguments[index + 1], values[option.dest])
        index += 2
    return Parsed(values, given)


class HelpAsked(Exception):
    """-h or --help: the usage on standard output, exit 0."""


def parse_or_exit(command_name, usage, table, arguments, environ):
    """parse(), with a refusal printed as "COMMAND: message" and the usage on standard error and
    exit 2, and --help's usage on standard output and exit 0."""
    try:
        return parse(table, arguments, environ)
    except HelpAsked:
        print(usage, end="")
        sys.exit(0)
    except UsageError as error:
        refuse(command_name, usage, str(error))


def refuse(command_name, usage, message):
    print(f"{command_name}: {message}", file=sys.stderr)
    print(usage, end="", file=sys.stderr)
    sys.exit(2)
