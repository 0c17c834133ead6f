#!/usr/bin/env python3
"""Prints the constants of src/codec/PowerOfTwoTable.h: T2[j] = 2^(j/64), j = 0..65, evaluated
with 300 bits by mpmath and rounded once to nearest binary64 and binary32, as C++ hex floats.
Also prints the SHA-256 of each table (66 little-endian values) for the unit test."""
import hashlib
import struct

import mpmath

mpmath.mp.prec = 300
exact = [mpmath.power(2, mpmath.mpf(j) / 64) for j in range(66)]


def rounded(value, bits):
    with mpmath.workprec(bits):
        return float(+value)


doubles = [rounded(v, 53) for v in exact]
floats = [rounded(v, 24) for v in exact]
print("double:")
for x in doubles:
    print(f"    {x.hex()},")
print("float:")
for x in floats:
    print(f"    {x.hex()}f,")
print("sha256 double", hashlib.sha256(b"".join(struct.pack("<d", x) for x in doubles)).hexdigest())
print("sha256 float ", hashlib.sha256(b"".join(struct.pack("<f", x) for x in floats)).hexdigest())
