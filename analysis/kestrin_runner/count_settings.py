"""What every counted run holds the same: the roll's time step of a program that rolls its cubes."""

STEP = "0.02"
