#!/usr/bin/env python3
"""Writes files/pebbles.dat, the sample payload's binary file: every byte value once, then
3,840 bytes from a seeded generator, so that a rerun gives the same 4,096 bytes."""
import os
import random

rng = random.Random(20240605)
data = bytes(range(256)) + bytes(rng.randrange(256) for _ in range(3840))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "files", "pebbles.dat"),
          "wb") as f:
    f.write(data)
