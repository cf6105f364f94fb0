"""The benchmark commands (scripts/bench.sh, sweep.sh, bench.sh --instructions, states.sh, soak.sh,
bench-diff.sh) as one program: kestrin-run COMMAND [OPTIONS]."""
