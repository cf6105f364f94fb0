"""The kinds of JSON file Kestrin writes, each stated in the file as `kind` with the
`schema_version` of its shape; schemas/KIND.schema.json declares each. A reader takes the versions
up to the one written here; a file written before files stated their kind is version 0."""

BENCH_RECORD, PLAIN_FIELD_RECORD, RAW_GL_RECORD = "bench_record", "plain_field_record", "raw_gl_record"
PROGRAM_RECORDS = (BENCH_RECORD, PLAIN_FIELD_RECORD, RAW_GL_RECORD)
COMPARE, SWEEP, COUNTS, COUNTED_SWEEP, DIFF = "compare", "sweep", "counts", "counted_sweep", "diff"
STATES = "states"
RUN_FACTS, ROUND_ORDER, CALLGRIND_COSTS = "run_facts", "round_order", "callgrind_costs"

# The version each kind is written in today; raise one when its readers must tell the shapes apart.
VERSIONS = {kind: 1 for kind in (*PROGRAM_RECORDS, COMPARE, SWEEP, COUNTS, COUNTED_SWEEP, DIFF, STATES, RUN_FACTS,
                                 ROUND_ORDER, CALLGRIND_COSTS)}


def stamp(kind):
    """The fields that open a file of this kind."""
    return {"kind": kind, "schema_version": VERSIONS[kind]}
