"""What every counted run holds the same, for the run (count_run.py, which says why each is
needed) and for the results that name them (counts.py)."""

# The C library's allocator: one arena, and the mmap and trim thresholds held where glibc's own
# rule lifts them at most (32 MiB and twice that).
GLIBC_TUNABLES = ("glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:"
                  "glibc.malloc.trim_threshold=67108864:glibc.malloc.top_pad=131072")

# Valgrind's thread scheduling: the turn goes to the threads in the order they asked for it.
SCHEDULING = "--fair-sched=yes"

# The roll's time step in every counted run of a program that rolls its cubes and takes --step:
# the angles, and with them the work of sin and cos, are then the same in every process (with
# the real elapsed time, a rolling row's count moved by 0.35 % between two processes, all of it in
# sincosf). The tuned rows roll their own way and take no --step.
STEP = "0.02"
