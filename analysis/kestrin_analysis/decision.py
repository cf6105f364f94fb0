"""The decision table of a counted sweep with the whole field in view: per mode, the engine's
techniques ranked by instructions per frame at every side, each one's cost split into the
engine's part per cube and the GL driver's per drawn cube, the repeat's noise marked, one sentence
naming the cheapest, and the GL floors apart, each with what it leaves out; and its chart."""

from collections import defaultdict

from . import charts, tables
from .catalog import GL_FLOORS

MODE_WORDS = {"dynamic": "rolling", "static": "still"}
# The deliverable's field: the sentence speaks of it where it was counted.
DELIVERABLE_SIDE = 250
CAVEAT = ("On llvmpipe the GL driver and its software rasteriser run on the CPU and are about three "
          "quarters of every instanced frame here (the driver's share below), so a GPU, which takes "
          "that work off the CPU, may rank these techniques differently: there the engine's part per "
          "cube weighs most.")
FLOOR_NOTES = {
    "raw-gl": (
        "the same field on OpenGL alone: every cube's roll and world matrix when the cubes roll, every "
        "cube's bounding sphere against the frustum, the seen cubes' matrices uploaded as instance data "
        "and drawn by one glDrawElementsInstanced. It leaves out the scene graph (nodes, their transform "
        "and bounds updates), the render queue and its sorting, the per-batch culling, bounds, auto "
        "parameters and pass state the engine sets, and the overlay. An engine technique can come in "
        "below it because the floor is a plain way to draw the field, not the cheapest: it culls and "
        "fills per cube where an engine batch is culled and filled whole, and a technique that sends "
        "less per instance (a matrix texture) or nothing (still batches) saves driver work the floor "
        "does."),
    "raw-gl-pretransformed": (
        "every seen cube's vertices transformed on the CPU into one buffer drawn by one glDrawElements, "
        "as static geometry draws (rewritten every frame when the cubes roll, only when other cubes "
        "come into view when they are still). It leaves out what raw-gl leaves out. Static geometry can "
        "come in below it, since the engine culls whole regions where the floor tests every cube; "
        "rolling, any instancing technique may, since the floor transforms 24 vertices per cube on "
        "the CPU where instancing hands one matrix to the vertex shader."),
}


def point_rows(rows, point_of):
    """The counted whole-view rows: mode -> side -> technique label -> row."""
    found = defaultdict(lambda: defaultdict(dict))
    for row in rows:
        point = point_of(row["row"])
        if point and point["view"] == "whole" and row["status"] == "counted":
            label = point["technique"] + (f" ×{point['per_batch']}" if point["per_batch"] else "")
            found[point["mode"]][point["side"]][label] = row
    return found


def split(row, side):
    """A row's frame: its total, the GL driver's part (by nearest caller: the driver and the
    rasteriser, with the C library work they call) and the rest, the engine's (the program's own
    code, the engine and the libraries they call), with the cubes the field has and draws."""
    total = row["per_frame"]["instructions"]
    driver = row["per_frame"]["by_caller"].get("gl", 0.0)
    drawn = row.get("cubes") or {}
    cubes = drawn.get("cubes") or side * side
    return {"per_frame": total, "engine": total - driver, "driver": driver, "cubes": cubes,
            "drawn": drawn.get("drawn") or drawn.get("in_frustum") or cubes,
            "drawn_counted": drawn.get("drawn") is not None}


def noise_share(repeat):
    """The share of a per-frame figure the repeat moved it by, or None without a repeat."""
    return None if not repeat else repeat["per_frame_pm_pct"] / 100


def within_noise(a, b, share):
    """Two per-frame figures lie within noise when their ± (the repeat's share of each) overlap."""
    return share is not None and abs(a - b) <= share * (a + b)


def per_cube(figures, sides, part, per):
    """A technique's part per cube from its two largest sides: the added instructions over the
    added cubes, which leaves out what every frame costs whatever the field; one side: the mean."""
    counted = [side for side in sides if side in figures]
    if not counted:
        return None
    if len(counted) == 1:
        only = figures[counted[-1]]
        return only[part] / only[per]
    small, large = figures[counted[-2]], figures[counted[-1]]
    return (large[part] - small[part]) / (large[per] - small[per])


def decide_mode(by_side, share):
    sides = sorted(by_side)
    figures = defaultdict(dict)
    for side in sides:
        for label, row in by_side[side].items():
            figures[label][side] = split(row, side)
    engine = [label for label in figures if label not in GL_FLOORS]
    floors = [label for label in GL_FLOORS if label in figures]
    speaks_of = DELIVERABLE_SIDE if DELIVERABLE_SIDE in sides else sides[-1]
    ranks = {}
    for side in sides:
        here = sorted((label for label in engine if side in figures[label]),
                      key=lambda label: figures[label][side]["per_frame"])
        best = figures[here[0]][side]["per_frame"] if here else None
        for rank, label in enumerate(here, 1):
            value = figures[label][side]["per_frame"]
            ranks.setdefault(label, {})[side] = {
                "rank": rank, "per_frame": value, "pm": None if share is None else value * share,
                "over_cheapest": value / best, "within_noise_of_cheapest": rank > 1 and within_noise(value, best, share),
                "driver_share": figures[label][side]["driver"] / value}
    order = sorted(engine, key=lambda label: (speaks_of not in figures[label],
                                              figures[label].get(speaks_of, {}).get("per_frame", 0)))
    techniques = [{"technique": label, "at": ranks.get(label, {}),
                   "engine_per_cube": per_cube(figures[label], sides, "engine", "cubes"),
                   "driver_per_drawn_cube": per_cube(figures[label], sides, "driver", "drawn"),
                   "drawn_counted": all(f["drawn_counted"] for f in figures[label].values())}
                  for label in order]
    cheapest_at = {side: min((label for label in engine if side in figures[label]),
                             key=lambda label: figures[label][side]["per_frame"], default=None) for side in sides}
    floor_rows = []
    for floor in floors:
        floor_rows.append({
            "floor": floor, "note": FLOOR_NOTES[floor],
            "at": {side: {"per_frame": f["per_frame"], "cheapest": cheapest_at[side],
                          "cheapest_over_floor": figures[cheapest_at[side]][side]["per_frame"] / f["per_frame"]
                          if cheapest_at[side] else None}
                   for side, f in figures[floor].items()},
            "engine_per_cube": per_cube(figures[floor], sides, "engine", "cubes"),
            "driver_per_drawn_cube": per_cube(figures[floor], sides, "driver", "drawn")})
    return {"sides": sides, "speaks_of": speaks_of, "techniques": techniques, "floors": floor_rows,
            "figures": figures}


def decide(rows, repeat, point_of):
    """Per mode counted with the whole field in view, its decision; {} without such rows."""
    share = noise_share(repeat)
    return {mode: decide_mode(by_side, share) for mode, by_side in sorted(point_rows(rows, point_of).items())}


def sentence(mode, decision, share):
    side = decision["speaks_of"]
    here = [t for t in decision["techniques"] if side in t["at"]]
    if not here:
        return f"No engine technique was counted at side {side}."
    best = here[0]
    cubes = f"{side * side:,}"
    text = (f"For {cubes} {MODE_WORDS.get(mode, mode)} cubes here, {best['technique']} "
            f"({best['at'][side]['per_frame'] / 1e6:,.0f} M instructions a frame)")
    close = [t["technique"] for t in here[1:] if t["at"][side]["within_noise_of_cheapest"]]
    if close:
        return text + f"; {', '.join(close)} within noise."
    if len(here) == 1:
        return text + "."
    nxt = here[1]
    noise = "no repeat to say the noise" if share is None else f"the noise ± {100 * share:.2f} %"
    return text + (f"; the next, {nxt['technique']}, costs {nxt['at'][side]['over_cheapest']:.3f}× as much "
                   f"({noise}).")


def rank_cell(at, share):
    if at is None:
        return "-"
    text = f"{at['per_frame'] / 1e6:,.1f}"
    if at["pm"] is not None:
        text += f" ± {at['pm'] / 1e6:.1f}"
    text += f" (#{at['rank']}"
    if at["rank"] > 1:
        text += f", {at['over_cheapest']:.3f}×" + (", WITHIN NOISE" if at["within_noise_of_cheapest"] else "")
    return text + ")"


def cost_cell(value):
    return "-" if value is None else f"{value:,.0f}"


def mode_table(decision, share):
    sides = decision["sides"]
    rows = []
    for t in decision["techniques"]:
        at = t["at"].get(decision["speaks_of"])
        rows.append([t["technique"]] + [rank_cell(t["at"].get(side), share) for side in sides]
                    + [cost_cell(t["engine_per_cube"]),
                       cost_cell(t["driver_per_drawn_cube"]),
                       "-" if at is None else f"{100 * at['driver_share']:.0f} %"])
    return tables.render(["Technique"] + [f"side {side} ({side * side:,} cubes): M per frame" for side in sides]
                         + ["engine per cube", "driver per drawn cube", f"driver's share at side {decision['speaks_of']}"],
                         rows)


def floor_table(decision):
    sides = decision["sides"]
    rows = []
    for f in decision["floors"]:
        cells = []
        for side in sides:
            at = f["at"].get(side)
            cells.append("-" if at is None else f"{at['per_frame'] / 1e6:,.1f} ({at['cheapest']} "
                         f"{at['cheapest_over_floor']:.3f}×)" if at["cheapest"] else f"{at['per_frame'] / 1e6:,.1f}")
        rows.append([f["floor"]] + cells + [cost_cell(f["engine_per_cube"]), cost_cell(f["driver_per_drawn_cube"])])
    return tables.render(["Floor"] + [f"side {side}: M per frame (cheapest engine technique over it)" for side in sides]
                         + ["own work per cube", "driver per drawn cube"], rows)


def markdown(decisions, repeat):
    share = noise_share(repeat)
    noise = ("no row was counted twice: the noise is not known" if share is None else
             f"± is the repeat's share of a per-frame figure ({100 * share:.2f} %, {repeat['row']} counted "
             "in two processes of its own), applied to every figure; WITHIN NOISE where a technique's ± overlaps the cheapest's")
    out = ["## Decision table: the whole field in view, counted", "", CAVEAT, "",
           "Per mode the engine's techniques ranked by instructions per frame at each side (#1 the cheapest, "
           "its multiple of the cheapest after it); " + noise + ". Engine per cube: the instructions outside "
           "the GL driver (own code, engine, and the libraries they call, by nearest caller) added per added "
           "cube between the two largest sides; driver per drawn cube: the GL driver's and rasteriser's, per "
           "added cube drawn (cubes in view where the record does not count the cubes drawn).", ""]
    for mode, decision in decisions.items():
        out += [f"### {MODE_WORDS.get(mode, mode).capitalize()} cubes", "", sentence(mode, decision, share), "",
                mode_table(decision, share), ""]
        if not all(t["drawn_counted"] for t in decision["techniques"]):
            out += ["These records do not count the cubes drawn: the cubes in view stand for them, which with "
                    "the whole field in view are all the field's.", ""]
    out += ["## The GL floors", "",
            "Not techniques to choose: each is the field drawn with no engine, the count of what OpenGL alone "
            "spends for the same picture. A ratio below 1 to a floor means the engine technique does less "
            "than that floor, not that it costs nothing.", ""]
    for floor in GL_FLOORS:
        if any(f["floor"] == floor for d in decisions.values() for f in d["floors"]):
            out += [f"- **{floor}**: {FLOOR_NOTES[floor]}"]
    out.append("")
    for mode, decision in decisions.items():
        if decision["floors"]:
            out += [f"### Floors, {MODE_WORDS.get(mode, mode)} cubes", "", floor_table(decision), ""]
    return "\n".join(out)


def draw(decisions, repeat, title, path):
    """Per mode: every technique's frame over the cheapest's at each side, with the repeat's noise
    as a band around 1; the engine's part per cube and the driver's per drawn cube at each side."""
    share = noise_share(repeat)
    modes = list(decisions)
    fig, axes = charts.figure(1700, 1500, 3, len(modes))
    fig.suptitle(title, fontsize=10)
    labels = sorted({label for d in decisions.values() for label in d["figures"] if label not in GL_FLOORS})
    labels += [floor for floor in GL_FLOORS if any(floor in d["figures"] for d in decisions.values())]
    colours = {label: charts.COLOURS[i % len(charts.COLOURS)] for i, label in enumerate(labels)}
    for column, mode in enumerate(modes):
        decision = decisions[mode]
        figures = decision["figures"]
        engine = [label for label in figures if label not in GL_FLOORS]
        cheapest = {side: min((figures[label][side]["per_frame"] for label in engine if side in figures[label]),
                              default=None) for side in decision["sides"]}
        panels = (("instructions per frame over the cheapest engine technique's", "ratio",
                   lambda f, side: f["per_frame"] / cheapest[side]),
                  ("engine's instructions per cube (outside the GL driver)", "log", lambda f, side: f["engine"] / f["cubes"]),
                  ("GL driver's instructions per drawn cube", "log", lambda f, side: f["driver"] / f["drawn"]))
        for row, (what, scale, value_of) in enumerate(panels):
            ax = axes[row][column]
            ax.set_title(f"{what}, {MODE_WORDS.get(mode, mode)} cubes, whole field in view", fontsize=9)
            plotted = {}
            for label, by_side in figures.items():
                sides = [side for side in decision["sides"] if side in by_side and cheapest[side]]
                if sides:
                    plotted[label] = ([side * side for side in sides], [value_of(by_side[side], side) for side in sides])
            values = [v for _, vs in plotted.values() for v in vs]
            span = charts.panel_span(values, scale, 1.3 if scale == "ratio" else None)
            if row == 0 and share is not None:
                ax.axhspan(1 - 2 * share, 1 + 2 * share, color="#dddddd", zorder=0)
            for label, (x, v) in sorted(plotted.items()):
                charts.clipped_curve(ax, x, v, [None] * len(v), [None] * len(v), span, colours[label], label,
                                     label in GL_FLOORS)
            if row == 0:
                ax.axhline(1.0, color="grey", linestyle=":", linewidth=1)
                ax.yaxis.set_minor_locator(charts.matplotlib.ticker.MultipleLocator(0.01))
            charts.finish_axes(ax, span, scale, [x for xs, _ in plotted.values() for x in xs])
            ax.grid(alpha=0.3, which="both" if row == 0 else "major")
    handles = [charts.line_handle(colours[label], label, label in GL_FLOORS) for label in labels]
    if share is not None:
        handles.append(charts.band_handle("#dddddd", f"the repeat's noise, ± {200 * share:.2f} % of a ratio"))
    handles.append(charts.marker_handle("^", "#555555", "cut at the panel's edge"))
    fig.legend(handles=handles, loc="lower center", ncol=min(len(handles), 5), fontsize=9, frameon=False)
    fig.tight_layout(rect=(0, 0.05, 1, 0.97))
    charts.save(fig, path)
