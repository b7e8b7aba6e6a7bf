#!/usr/bin/env python3
"""Draws the pointing-hand cursor HAND-M.CUR (32x32, 32-bit colour with an
AND mask, hot spot at the fingertip) into data/cursors/. The file is
committed; run this again only to change the drawing."""
import os
import struct

# '#' outline, '.' fill, ' ' transparent. The index finger points up.
HAND = [
    "      ##                        ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..###                     ",
    "     #..#..###                  ",
    "     #..#..#..##                ",
    "     #..#..#..#.#               ",
    " ### #..#..#..#..#              ",
    " #..##..........#               ",
    " #...#..........#               ",
    "  #..#..........#               ",
    "  #.............#               ",
    "   #............#               ",
    "   #...........#                ",
    "    #..........#                ",
    "    #.........#                 ",
    "     #........#                 ",
    "     #........#                 ",
    "     ##########                 ",
]
SIZE = 32
HOT_SPOT = (6, 0)


def pixel(x, y):
    row = HAND[y] if y < len(HAND) else ""
    ch = row[x] if x < len(row) else " "
    if ch == "#":
        return (0, 0, 0, 255)
    if ch == ".":
        return (255, 255, 255, 255)
    return (0, 0, 0, 0)


def cursor_bytes():
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        bits = 0
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            colour += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)
        mask += struct.pack(">I", bits)  # one 32-bit row, most significant first
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT_SPOT[0], HOT_SPOT[1],
                        len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "data", "cursors", "HAND-M.CUR")
    with open(target, "wb") as f:
        f.write(cursor_bytes())
    print(os.path.normpath(target))


if __name__ == "__main__":
    main()
