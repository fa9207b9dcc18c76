#!/usr/bin/env python3
"""Draws the fixture set's art: plain geometry, no lettering.

usage: draw_ui.py REQUESTS.tsv OUTDIR
REQUESTS.tsv has one line per art symbol: symbol, width, height (tab-separated).
The same requests always give the same PNG files.
"""
import sys
import zlib

from PIL import Image, ImageDraw


def colour(symbol):
    h = zlib.crc32(symbol.encode())
    return (64 + (h & 127), 64 + ((h >> 8) & 127), 64 + ((h >> 16) & 127), 255)


def draw(symbol, width, height):
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    d.rectangle([0, 0, width - 1, height - 1], fill=colour(symbol), outline=(240, 240, 240, 255))
    if "Cursor" in symbol:
        image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
        d = ImageDraw.Draw(image)
        d.polygon([(0, 0), (0, height * 3 // 4), (width // 2, height // 2)], fill=(255, 255, 255, 255))
    return image


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as requests:
        for line in requests:
            if not line.strip():
                continue
            symbol, width, height = line.rstrip("\n").split("\t")
            draw(symbol, int(width), int(height)).save(f"{sys.argv[2]}/{symbol}.png", optimize=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
