#!/usr/bin/env python3
"""Writes firmware-placeholder.bin: 327,680 bytes of xorshift32 output.

The bytes change from offset to offset, so an addressing fault (a block sent
from the wrong offset, a block sent twice) changes what the device receives.
It is not firmware."""
import pathlib

x = 0x4B6F7276
out = bytearray()
for _ in range(327680):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    out.append(x & 0xFF)
pathlib.Path(__file__).with_name("firmware-placeholder.bin").write_bytes(out)
