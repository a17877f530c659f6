# SPDX-License-Identifier: Apache-2.0
"""Streams built by hand from the format's rules, for the reader's tests."""
import struct


def word(wire, count, tag):
    """A variant-0 header word: 3-bit wire type, 3-bit count field, 10-bit tag."""
    return struct.pack("<H", wire << 13 | count << 10 | tag)


END = word(0, 0, 0)


def stream(body, key=0, words=(11, 22, 44, 55, 66)):
    """Magic word of variant 0, six header words (the third is the key), body."""
    return struct.pack("<7I", 0x12EF54DC, words[0], words[1], key, *words[2:]) + body


def scrambled(values, key):
    return b"".join(struct.pack("<I", struct.unpack("<I", struct.pack("<f", v))[0] ^ key)
                    for v in values)


KEY = 0x01020304
FLOATS = (2.0, -0.5)

# Root block 7: a 16-bit-length string (tag 3), three 32-bit integers in the
# short form (tag 4), two floats stored XORed with the key (tag 5), two 16-bit
# integers (tag 8), a blob (sub-code 6, tag 9), a nested block named "in"
# with block number 5 (tag 6) and the sizes-table block of kind 2 with its
# text "2x2" (tags 989, 971, 793).
TREE = stream(
    word(0, 1, 7)
    + word(0, 2, 3) + struct.pack("<H", 5) + b"hello"
    + word(6, 2, 4) + struct.pack("<3i", -7, 0, 2**31 - 1)
    + word(4, 1, 5) + scrambled(FLOATS, KEY)
    + word(2, 1, 8) + struct.pack("<2h", -32768, 12)
    + word(0, 6, 9) + struct.pack("<H", 3) + b"\x00\xff\x01"
    + word(0, 1, 6) + struct.pack("<H", 0x2000 + 2) + b"in" + struct.pack("<H", 0x2400 + 5) + END
    + word(0, 1, 989) + word(0, 2, 971) + struct.pack("<H", 3) + b"2x2"
    + word(6, 0, 793) + struct.pack("<i", 2) + END
    + END,
    key=KEY)

# Offset of the string's length word: after the 28-byte header, the root's
# word and the string's word.
STRING_LENGTH_AT = 28 + 2 + 2
