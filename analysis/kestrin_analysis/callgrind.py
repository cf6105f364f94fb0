"""One counted run from the dumps callgrind made with --dump-after=FRAME_FUNCTION: part 1 ends
with the first frame, part N with the N-th; the last part, dumped at exit, holds the rest of the
run, which is not counted. Per scope ("startup": exec to the end of the first frame; "frames":
frames 2 to N; with a steady start K, "steady": frames K+1 to N, whatever the run did first left
behind) every function's own instructions, and the same instructions attributed to their
nearest caller outside the C and C++ libraries, so that the engine's std::set work (malloc, free,
tree rebalancing) counts as the engine's and the driver's memcpy as the driver's.

Callgrind keeps no call stacks, only each caller-to-callee edge with its inclusive count, so a
library function's instructions are shared among its callers in proportion to those edges, and
upwards again while the caller is itself a library function: the usual reading of a call graph
without stacks."""

import json
import os
import re
from collections import defaultdict

from . import kinds
from .publish import write_whole
from .records import InputError

CATEGORIES = ("own", "engine", "input", "gl", "c_cpp", "other")
GL_OBJECT = re.compile(r"^(libGL|libglapi|libgallium|libLLVM|libdrm|libxshmfence)|_dri\.so$")
C_CPP_OBJECT = re.compile(r"^(libc|libm|libmvec|libstdc\+\+|libgcc_s|libpthread|libdl|librt)\.so|^ld-linux")
# Callgrind names the levels of a recursion f'2, f'3, ...: one function.
RECURSION = re.compile(r"'[0-9]+$")
PASSES = 64


def category(path, own):
    name = os.path.basename(path)
    if name == own:
        return "own"
    if name.startswith("libOgre") or "/OGRE/" in path:
        return "engine"
    if name.startswith("libOIS"):
        return "input"
    if path == "???" or GL_OBJECT.search(name):
        return "gl"
    if C_CPP_OBJECT.search(name):
        return "c_cpp"
    return "other"


def object_name(path, own):
    """The object as the tables name it: "own code", "JIT code" (the rasteriser's compiled
    shaders, in no object) or the file's name."""
    if path == "???":
        return "JIT code"
    return "own code" if os.path.basename(path) == own else os.path.basename(path)


def function_name(path, function):
    if path == "???":
        return "the rasteriser's compiled shaders"
    return RECURSION.sub("", function)


class Scope:
    def __init__(self):
        self.own_cost = defaultdict(float)
        self.edges = defaultdict(float)


def _parts(paths):
    """The dump files in the order callgrind wrote them, by their "part:" line."""
    numbered = []
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as file:
                for line in file:
                    if line.startswith("part: "):
                        numbered.append((int(line.split()[1]), path))
                        break
                else:
                    raise InputError(path, "has no part line: not a callgrind dump", "part")
        except OSError as error:
            raise InputError(path, f"cannot be read ({error.strerror})")
    return [path for _, path in sorted(numbered)]


def read_run(paths, frames, steady_after=None):
    """The scopes of one run and the frames it drew, checked against callgrind's own total over
    every part."""
    scopes = {"startup": Scope(), "frames": Scope()}
    if steady_after is not None:
        scopes["steady"] = Scope()
    names = {"ob": {}, "fn": {}}
    kinds = {"ob": "ob", "cob": "ob", "fn": "fn", "cfn": "fn"}
    drawn = 0
    totals = counted = 0.0
    for path in _parts(paths):
        targets = ()
        obj = function = callee_object = callee = None
        after_call = False
        with open(path, encoding="utf-8", errors="replace") as file:
            for line in file:
                head = line[:1]
                if head.isdigit() or head in "+-*":
                    cost = float(line.split()[1])
                    if after_call:
                        after_call = False
                        for scope in targets:
                            scope.edges[(obj, function), (callee_object or obj, callee)] += cost
                        callee_object = None
                        continue
                    counted += cost
                    for scope in targets:
                        scope.own_cost[obj, function] += cost
                    continue
                key, _, value = line.rstrip("\n").partition("=")
                if key in kinds:
                    text = _named(value, names[kinds[key]])
                    if key == "ob":
                        obj = text
                    elif key == "fn":
                        function = text
                    elif key == "cob":
                        callee_object = text
                    else:
                        callee = text
                elif key == "calls":
                    after_call = True
                elif line.startswith("part: "):
                    targets = _scopes_of_part(scopes, int(line.split()[1]), frames, steady_after)
                elif line.startswith("desc: Trigger: --dump-after="):
                    drawn += 1
                elif line.startswith("totals: "):
                    totals += float(line.split()[1])
    if drawn < frames:
        raise InputError(paths[0], f"the run drew {drawn} frames, not the {frames} to count", "desc: Trigger")
    if counted != totals:
        raise InputError(paths[0], f"the functions' costs add up to {counted:.0f}, callgrind's totals to "
                         f"{totals:.0f}", "totals")
    return scopes, drawn


def _scopes_of_part(scopes, part, frames, steady_after):
    """The scopes a dump's costs count in: the first frame's, the other frames' and, of those
    after the steady start, the steady frames' too."""
    if part == 1:
        return (scopes["startup"],)
    if part > frames:
        return ()
    if steady_after is not None and part > steady_after:
        return scopes["frames"], scopes["steady"]
    return (scopes["frames"],)


def _named(text, names):
    """ "(id) name" defines an id, "(id)" refers to one, a bare name stands for itself. Ids are
    kept across the files of one run."""
    if not text.startswith("("):
        return text
    end = text.index(")")
    number, rest = text[1:end], text[end + 1:].strip()
    if rest:
        names[number] = rest
    return names.get(number, text)


def by_nearest_caller(scope, own):
    """Every function's own instructions, those of the C and C++ libraries moved up the call graph
    to their nearest caller outside them; what reaches a caller-less library function stays
    there. Returns {(object, function): instructions}."""
    callers_of = defaultdict(list)
    for (caller, callee), cost in scope.edges.items():
        if caller != callee and cost > 0:
            callers_of[callee].append((caller, cost))
    in_library = {}

    def library(key):
        if key not in in_library:
            in_library[key] = category(key[0], own) == "c_cpp"
        return in_library[key]

    attributed = defaultdict(float)
    moving = defaultdict(float)
    for key, cost in scope.own_cost.items():
        (moving if library(key) else attributed)[key] += cost
    for _ in range(PASSES):
        if not moving:
            break
        onwards = defaultdict(float)
        for key, amount in moving.items():
            callers = callers_of.get(key)
            if not callers:
                attributed[key] += amount
                continue
            through = sum(cost for _, cost in callers)
            for caller, cost in callers:
                (onwards if library(caller) else attributed)[caller] += amount * cost / through
        moving = onwards
    # What still circles in a cycle of library functions after that many passes stays where it is.
    for key, amount in moving.items():
        attributed[key] += amount
    return attributed


def summarise(paths, frames, own, steady_after=None):
    """The run as the counts need it: per scope the instructions per (object, function), by their
    own code and by nearest caller, with names as the tables print them."""
    scopes, drawn = read_run(paths, frames, steady_after)
    result = {"frames": frames, "drawn": drawn, "scopes": {}}
    for name, scope in scopes.items():
        def entries(costs):
            merged = defaultdict(float)
            for (obj, function), cost in costs.items():
                merged[category(obj or "???", own), object_name(obj or "???", own),
                       function_name(obj or "???", function or "???")] += cost
            return [[c, o, f, v] for (c, o, f), v in merged.items() if v]
        result["scopes"][name] = {"own": entries(scope.own_cost), "by_caller": entries(by_nearest_caller(scope, own))}
    result["total"] = sum(v for name in ("startup", "frames") for *_, v in result["scopes"][name]["own"])
    return result


def write_run(paths, frames, own, out, steady_after=None):
    """One run's summary as costs.json, and its one-line report."""
    summary = summarise(paths, frames, own, steady_after)
    write_whole(out, json.dumps({**kinds.stamp(kinds.CALLGRIND_COSTS), **summary}, separators=(",", ":")))
    return f"{summary['drawn']} frames, {summary['total'] / 1e6:.1f} M instructions"
