#!/usr/bin/env python3
"""Draws the art of the test content set: plain geometry, no lettering.

usage: draw_ui.py REQUESTS.tsv OUTDIR
REQUESTS.tsv has one line per art symbol: symbol, width, height (tab-separated).
Each symbol is drawn by the first rule below whose prefix it starts with; the
same requests always give the same PNG files.
"""
import math
import sys

from PIL import Image, ImageDraw

CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
LINE = (200, 208, 220, 255)
# The identity of a pass that doubles the colour beneath.
NEUTRAL = (128, 128, 128, 255)
DARK = (24, 28, 36, 230)
BODY = (40, 46, 60, 235)
BUTTON = (70, 84, 110, 255)
PRESSED = (46, 56, 76, 255)
DISABLED = (64, 64, 64, 200)
ACCENT = (220, 170, 60, 255)


def panel(d, w, h, fill, outline=LINE, inset=0, width=2):
    d.rectangle([inset, inset, w - 1 - inset, h - 1 - inset], fill=fill, outline=outline, width=width)


def cells(d, w, h, cw, ch, count, draw_cell):
    per_row = max(1, w // cw)
    for i in range(count):
        x, y = (i % per_row) * cw, (i // per_row) * ch
        draw_cell(d, x, y, cw, ch, i)


def cursor(d, w, h, n):
    if n == 0:
        d.polygon([(0, 0), (0, 22), (6, 17), (10, 26), (13, 25), (9, 16), (16, 16)], fill=WHITE, outline=(0, 0, 0, 255))
    elif n == 1:
        d.rectangle([6, 0, 10, 20], fill=WHITE, outline=(0, 0, 0, 255))
        d.rectangle([6, 12, 22, 28], fill=WHITE, outline=(0, 0, 0, 255))
    else:
        # Centred marks: a cross, a ring, a diamond and a square.
        c = 16
        if n == 2:
            d.rectangle([c - 1, 2, c + 1, 30], fill=WHITE)
            d.rectangle([2, c - 1, 30, c + 1], fill=WHITE)
        elif n == 3:
            d.ellipse([4, 4, 28, 28], outline=WHITE, width=3)
        elif n == 4:
            d.polygon([(c, 2), (30, c), (c, 30), (2, c)], outline=WHITE, fill=(255, 255, 255, 96))
        else:
            d.rectangle([6, 6, 26, 26], outline=WHITE, width=3)


def world_cursor(d, foe):
    # The arrow of cursor 0 with a mark at its lower right: a ring over an
    # agent, a red cross over a foe.
    fill = (230, 70, 60, 255) if foe else WHITE
    d.polygon([(0, 0), (0, 22), (6, 17), (10, 26), (13, 25), (9, 16), (16, 16)], fill=fill, outline=(0, 0, 0, 255))
    if foe:
        d.line([(18, 18), (30, 30)], fill=fill, width=3)
        d.line([(30, 18), (18, 30)], fill=fill, width=3)
    else:
        d.ellipse([17, 17, 30, 30], outline=WHITE, width=2)


def shape_cell(d, x, y, cw, ch, i, colours=((90, 150, 230, 255), (230, 190, 60, 255), (220, 80, 70, 255))):
    m = min(cw, ch) // 6
    box = [x + m, y + m, x + cw - 1 - m, y + ch - 1 - m]
    colour = colours[i % len(colours)]
    if i % 3 == 0:
        d.ellipse(box, fill=colour, outline=WHITE)
    elif i % 3 == 1:
        d.polygon([(x + cw // 2, y + m), (x + cw - 1 - m, y + ch - 1 - m), (x + m, y + ch - 1 - m)], fill=colour,
                  outline=WHITE)
    else:
        d.rectangle(box, fill=colour, outline=WHITE)


def state_cell(d, x, y, cw, ch, i):
    """Cells of a control in its states: each a little brighter than the last."""
    v = 70 + 40 * (i % 4)
    d.rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], fill=(v, v + 10, v + 30, 255), outline=LINE)
    if i >= 4:
        d.line([x + 3, y + ch // 2, x + cw - 4, y + ch // 2], fill=WHITE, width=2)


def check_cell(d, x, y, cw, ch, i):
    d.rectangle([x + 2, y + 2, x + cw - 3, y + ch - 3], fill=(30, 34, 44, 255) if i < 4 else DISABLED, outline=LINE)
    if i in (2, 3, 4):
        d.line([(x + 5, y + ch // 2), (x + cw // 2 - 1, y + ch - 6), (x + cw - 5, y + 5)], fill=ACCENT, width=2)


def deco_cell(d, x, y, cw, ch, i):
    """Icon decorations: slot border, empty skill slot, elite mark and two corner marks."""
    if i == 0:
        d.rectangle([x, y, x + cw - 1, y + ch - 1], outline=LINE, width=3)
    elif i == 1:
        d.rectangle([x + 4, y + 4, x + cw - 5, y + ch - 5], fill=(30, 34, 44, 255), outline=LINE)
    elif i == 2:
        d.rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], outline=ACCENT, width=3)
    elif i == 3:
        d.polygon([(x + cw - 16, y + 2), (x + cw - 3, y + 2), (x + cw - 3, y + 15)], fill=ACCENT)
    else:
        d.polygon([(x + 2, y + ch - 16), (x + 2, y + ch - 3), (x + 15, y + ch - 3)], fill=WHITE)


def arrow_cell(d, x, y, cw, ch, i, vertical):
    """Scroll arrows: cells 1 and 3 the first arrow (the bar's forward end: the
    bottom of a vertical bar, the right of a horizontal one), pointing that way;
    cells 0 and 2 the second arrow (top, left); 2 and 3 pressed."""
    d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=PRESSED if i in (2, 3) else BUTTON, outline=LINE)
    first = i in (1, 3)
    c = cw // 2
    if vertical:
        pts = [(x + 3, y + 5), (x + cw - 4, y + 5), (x + c, y + 11)] if first else \
              [(x + 3, y + 10), (x + cw - 4, y + 10), (x + c, y + 4)]
    else:
        pts = [(x + 5, y + 3), (x + 5, y + ch - 4), (x + 11, y + c)] if first else \
              [(x + 10, y + 3), (x + 10, y + ch - 4), (x + 4, y + c)]
    d.polygon(pts, fill=WHITE)


def bullet_cell(d, x, y, cw, ch, i):
    colours = [WHITE, ACCENT, (90, 150, 230, 255), (120, 200, 120, 255)]
    shape_cell(d, x + 2, y + 2, cw - 4, ch - 4, i, (colours[(i // 3) % 4],))


def band(d, w, h, fill):
    for y in range(h):
        a = int(fill[3] * min(1.0, (y + 1) / (h / 2)))
        d.line([0, y, w - 1, y], fill=(fill[0], fill[1], fill[2], a))
    d.line([0, 0, w - 1, 0], fill=LINE)


def slider_track(d, w, h, colour):
    d.rectangle([0, h // 2 - 2, w - 1, h // 2 + 1], fill=DARK, outline=colour)


def slider_thumb(d, w, h, fill, outline):
    d.rectangle([w // 2 - 5, 4, w // 2 + 4, h - 5], fill=fill, outline=outline)


def logo(d, w, h):
    # Three interlocking rings and a bar: an emblem without lettering.
    for i, colour in enumerate([(90, 150, 230, 255), ACCENT, (220, 80, 70, 255)]):
        x = w // 2 - 150 + i * 100
        d.ellipse([x, 14, x + 100, h - 14], outline=colour, width=8)
    d.rectangle([40, h // 2 - 4, w - 41, h // 2 + 4], fill=(255, 255, 255, 160))


BAR_COLOURS = [(90, 150, 230, 255), (220, 80, 70, 255), (120, 200, 120, 255), ACCENT, (170, 110, 220, 255),
               (80, 200, 210, 255), (230, 130, 60, 255), (200, 200, 200, 160), (240, 220, 90, 255), (150, 150, 250, 255)]


def bar_cell(d, w, h, fill_end, edge, colour):
    # Filled up to the fill column, a bright lip up to the edge column, the empty track after it.
    d.rectangle([0, 0, w - 1, h - 1], fill=(20, 24, 30, 220))
    d.rectangle([0, 2, fill_end, h - 3], fill=colour)
    if edge > fill_end + 1:
        d.rectangle([fill_end + 1, 2, edge - 1, h - 3], fill=WHITE)


def arrows(d, w, h):
    # Cell 0 points left (a falling run), cell 1 right (a rising one).
    d.polygon([(8, 3), (1, 8), (8, 13)], fill=(220, 80, 70, 255))
    d.polygon([(11, 3), (18, 8), (11, 13)], fill=(120, 200, 120, 255))


def mask_cell(d, x, y, cw, ch, i):
    """Frame shapes of the skill icons: white masks, each cut differently."""
    r = [x + 2, y + 2, x + cw - 3, y + ch - 3]
    kind = i % 4
    if kind == 0:
        d.rectangle(r, fill=WHITE)
    elif kind == 1:
        d.rounded_rectangle(r, radius=cw // 5, fill=WHITE)
    elif kind == 2:
        k = cw // 4
        d.polygon([(r[0] + k, r[1]), (r[2] - k, r[1]), (r[2], r[1] + k), (r[2], r[3] - k), (r[2] - k, r[3]),
                   (r[0] + k, r[3]), (r[0], r[3] - k), (r[0], r[1] + k)], fill=WHITE)
    else:
        d.ellipse(r, fill=WHITE)
    if i >= 8:
        d.rectangle([x + cw // 2 - 3, y + 2, x + cw // 2 + 2, y + 8], fill=CLEAR)


def anim_cell(d, x, y, cw, ch, i):
    """Sixteen steps of a turning bar: the adrenaline fill and the animated marker."""
    import math
    cx, cy, r = x + cw / 2, y + ch / 2, cw / 2 - 4
    a = i / 16 * 2 * math.pi
    d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=(170, 60, 50, 150))
    d.line([(cx - r * math.cos(a), cy - r * math.sin(a)), (cx + r * math.cos(a), cy + r * math.sin(a))], fill=ACCENT,
           width=4)


SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digit_cell(d, x, y, cw, ch, i):
    """Quantity digits as seven segments (cells 0 to 9) and the corner mark (cell 11)."""
    if i == 11:
        d.polygon([(x + cw - 3, y + 3), (x + cw - 3, y + ch - 3), (x + 3, y + ch - 3)], fill=ACCENT)
        return
    if i > 9:
        return
    l, t, w, h = x + 5, y + 2, cw - 10, (ch - 4) // 2
    seg = {"a": [l, t, l + w, t + 1], "b": [l + w - 1, t, l + w, t + h], "c": [l + w - 1, t + h, l + w, t + 2 * h],
           "d": [l, t + 2 * h - 1, l + w, t + 2 * h], "e": [l, t + h, l + 1, t + 2 * h], "f": [l, t, l + 1, t + h],
           "g": [l, t + h - 1, l + w, t + h]}
    for k in SEGMENTS[i]:
        d.rectangle(seg[k], fill=WHITE)


FLOAT_COLOURS = {
    "Gain": (90, 230, 100, 255),
    "Energy": (90, 150, 250, 255),
    "Loss": (235, 60, 50, 255),
    "Harm": (250, 160, 50, 255),
    "Other": WHITE,
}


def float_digit_cell(d, x, y, cw, ch, i, colour):
    """Floating numbers: digits 0-9 as thick segments, minus (10) and plus (11)."""
    l, t, w, h, k = x + 8, y + 3, cw - 16, (ch - 6) // 2, 3
    if i == 10 or i == 11:
        d.rectangle([l, y + ch // 2 - 2, l + w, y + ch // 2 + 1], fill=colour, outline=(0, 0, 0, 255))
        if i == 11:
            d.rectangle([x + cw // 2 - 2, t + 4, x + cw // 2 + 1, t + 2 * h - 4], fill=colour, outline=(0, 0, 0, 255))
        return
    seg = {"a": [l, t, l + w, t + k], "b": [l + w - k, t, l + w, t + h], "c": [l + w - k, t + h, l + w, t + 2 * h],
           "d": [l, t + 2 * h - k, l + w, t + 2 * h], "e": [l, t + h, l + k, t + 2 * h], "f": [l, t, l + k, t + h],
           "g": [l, t + h - 1, l + w, t + h + 1]}
    for s in SEGMENTS[i]:
        d.rectangle(seg[s], fill=colour, outline=(0, 0, 0, 255))


def coin_cell(d, x, y, cw, ch, i):
    """Coins: platinum (0) and gold (1)."""
    face, rim = [((210, 215, 225, 255), (140, 145, 160, 255)), ((240, 200, 70, 255), (170, 120, 30, 255))][i]
    d.ellipse([x + 3, y + 3, x + cw - 4, y + ch - 4], fill=face, outline=rim, width=3)
    d.ellipse([x + 11, y + 11, x + cw - 12, y + ch - 12], outline=rim, width=2)


def swatch_cell(d, x, y, cw, ch, i):
    """Colour swatches: the frame, pressed, highlighted, and the white shape the colours tint."""
    if i == 3:
        d.rounded_rectangle([x + 4, y + 4, x + cw - 5, y + ch - 5], radius=4, fill=WHITE)
    else:
        d.rounded_rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], radius=5, outline=[LINE, PRESSED, ACCENT][i], width=2)


def inv_slot_cell(d, x, y, cw, ch, i):
    """Item slot backgrounds: 0-9 empty equipment silhouettes, 10-12 bag slots,
    13 the open bag, 14 costume, 15 none, 16 occupied, 17 locked cape, 18 cape."""
    if i == 15:
        return
    fill = {13: PRESSED, 16: (54, 62, 80, 235), 17: DISABLED}.get(i, DARK)
    outline = ACCENT if i == 13 else LINE
    d.rounded_rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], radius=4, fill=fill, outline=outline, width=2)
    if i < 10 or i == 14 or i >= 17:
        # A faint mark of the slot's kind.
        m = 14
        mark = (90, 100, 120, 255)
        if i % 3 == 0:
            d.ellipse([x + m, y + m + 6, x + cw - 1 - m, y + ch - 1 - m - 6], outline=mark, width=2)
        elif i % 3 == 1:
            d.polygon([(x + cw // 2, y + m), (x + cw - 1 - m, y + ch - 1 - m), (x + m, y + ch - 1 - m)], outline=mark)
        else:
            d.rectangle([x + m, y + m + 4, x + cw - 1 - m, y + ch - 1 - m - 4], outline=mark, width=2)
    elif i in (10, 11, 12):
        d.rectangle([x + 14, y + 22, x + cw - 15, y + ch - 18], outline=(90, 100, 120, 255), width=2)


def trash(d, w, h):
    d.rectangle([8, 9, w - 9, h - 3], fill=(90, 96, 110, 255), outline=LINE)
    d.rectangle([5, 5, w - 6, 8], fill=LINE)
    d.rectangle([13, 2, w - 14, 5], fill=LINE)
    for x in (12, 16, 20):
        d.line([(x, 12), (x, h - 6)], fill=DARK, width=1)


# Book pages: parchment of a colour, with a margin line on the page's outer
# edge (left, right or none).
BOOK_PAGES = {
    "BkLeftPage": ((226, 208, 168, 255), "left"),
    "BkLeftPagePlain": ((214, 196, 158, 255), "left"),
    "BkRightPage": ((232, 216, 178, 255), "right"),
    "BkCipherPage": ((200, 210, 190, 255), "right"),
    "BkCipherSpine": ((96, 60, 36, 255), None),
    "BkPictureBook": ((236, 224, 196, 255), None),
    "BkAlbumBackground": ((70, 52, 36, 255), None),
}


def book_page(d, w, h, fill, edge):
    d.rectangle([0, 0, w - 1, h - 1], fill=fill)
    dark = tuple(max(0, c - 60) for c in fill[:3]) + (255,)
    if edge == "left":
        d.rectangle([0, 0, 5, h - 1], fill=dark)
    elif edge == "right":
        d.rectangle([w - 6, 0, w - 1, h - 1], fill=dark)
    else:
        d.rectangle([0, 0, w - 1, h - 1], outline=dark, width=4)


# Ranks 1 to 3: gold, silver and bronze; a fourth trophy for the rest.
RANK_COLOURS = ((230, 190, 60, 255), (200, 204, 212, 255), (190, 120, 60, 255), (120, 140, 170, 255))


def medal_cell(d, x, y, cw, ch, i):
    d.polygon([(x + 8, y), (x + cw // 2, y + 12), (x + cw - 9, y)], fill=(60, 90, 170, 255))
    d.ellipse([x + 5, y + 8, x + cw - 6, y + ch - 3], fill=RANK_COLOURS[i], outline=WHITE)


def trophy_cell(d, x, y, cw, ch, i):
    colour = RANK_COLOURS[i]
    d.pieslice([x + 10, y - 30, x + cw - 11, y + 50], 0, 180, fill=colour, outline=WHITE)
    d.rectangle([x + cw // 2 - 4, y + 50, x + cw // 2 + 3, y + 72], fill=colour)
    d.rectangle([x + 14, y + 72, x + cw - 15, y + 82], fill=colour, outline=WHITE)


def tabard_cell(d, x, y, cw, ch, i):
    """The emblem cell: its frame (0), the selection (1) and the background (2)."""
    if i == 0:
        d.rectangle([x, y, x + cw - 1, y + ch - 1], outline=LINE, width=2)
    elif i == 1:
        d.rectangle([x + 3, y + 3, x + cw - 4, y + ch - 4], outline=ACCENT, width=4)
    else:
        d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=(52, 60, 80, 255))


def tabard_arrow_cell(d, x, y, cw, ch, i):
    """Pattern arrows by pairs (normal, pressed): large left, left, right,
    large right, and the zoom's lens."""
    look, pressed = divmod(i, 2)
    d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=PRESSED if pressed else BUTTON, outline=LINE)
    m = y + ch // 2
    if look == 4:
        d.ellipse([x + 4, y + 4, x + 14, y + 14], outline=ACCENT, width=2)
        d.line([(x + 13, y + 13), (x + 17, y + 17)], fill=ACCENT, width=2)
        return
    points = [(x + 14, m - 6), (x + 6, m), (x + 14, m + 6)] if look in (0, 1) else [(x + 6, m - 6), (x + 14, m), (x + 6, m + 6)]
    d.polygon(points, fill=ACCENT)
    if look in (0, 3):
        shift = -4 if look == 3 else 4
        d.polygon([(px + shift, py) for px, py in points], fill=ACCENT)


def menu_arrow_cell(d, x, y, cw, ch, i):
    """A drop menu's arrow: disabled, plain, lit."""
    fill = [DISABLED, BUTTON, (110, 130, 170, 255)][i]
    d.rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], fill=fill, outline=LINE)
    d.polygon([(x + 6, y + 9), (x + cw - 7, y + 9), (x + cw // 2, y + ch - 8)],
              fill=(150, 150, 150, 255) if i == 0 else WHITE)


def view_mode_cell(d, x, y, cw, ch, i):
    """The party view's modes, plain then lit: two rows joined (paired), then
    three lines (a list)."""
    colour = WHITE if i % 2 else LINE
    d.rectangle([x + 1, y + 1, x + cw - 2, y + ch - 2], fill=BUTTON if i % 2 == 0 else (110, 130, 170, 255))
    if i // 2 == 0:
        d.rectangle([x + 5, y + 5, x + cw - 6, y + 10], outline=colour)
        d.rectangle([x + 5, y + 13, x + cw - 6, y + 18], outline=colour)
        d.line([(x + 4, y + 7), (x + 4, y + 16)], fill=ACCENT, width=2)
    else:
        for k in range(3):
            d.line([(x + 5, y + 6 + 6 * k), (x + cw - 6, y + 6 + 6 * k)], fill=colour, width=2)


def pair_underlay(d, w, h):
    """The strip at a pair's left edge (u 16 to 64 of the texture): a soft
    band that fades to the right."""
    for x in range(16, w):
        a = int(140 * (1 - (x - 16) / (w - 16)))
        d.line([(x, 2), (x, h - 3)], fill=(220, 170, 60, a))


def emblem(d, w, h, n):
    """A white figure of its own for each emblem: the designer tints it."""
    c, r = w // 2, w // 2 - 6
    if n % 3 == 0:
        d.polygon([(c + r * math.cos(math.pi / 2 + k * math.pi * 4 / 5), c - r * math.sin(math.pi / 2 + k * math.pi * 4 / 5))
                   for k in range(5)], fill=WHITE)
    elif n % 3 == 1:
        d.rectangle([c - 6, 6, c + 5, h - 7], fill=WHITE)
        d.rectangle([6, c - 6, w - 7, c + 5], fill=WHITE)
    else:
        d.polygon([(c, 6), (w - 7, c), (c, h - 7), (6, c)], fill=WHITE)
    for k in range(n // 3 + 1):
        d.ellipse([6 + 8 * k, h - 12, 11 + 8 * k, h - 7], fill=WHITE)


def assist_cell(d, x, y, cw, ch, i):
    """A pointer toward the entry: odd cells stand right of it; the last two
    mark the most recent call."""
    fill = ACCENT if i >= 2 else (200, 200, 200, 255)
    if i & 1:
        d.polygon([(x + 4, y + ch // 2), (x + cw - 5, y + 2), (x + cw - 5, y + ch - 3)], fill=fill, outline=LINE)
    else:
        d.polygon([(x + cw - 5, y + ch // 2), (x + 4, y + 2), (x + 4, y + ch - 3)], fill=fill, outline=LINE)


def ready_cell(d, x, y, cw, ch, i):
    """The party's small buttons; cell 19 is the ready tick, 20 not ready."""
    if i == 19:
        d.line([(x + 4, y + ch // 2), (x + cw // 2 - 2, y + ch - 5), (x + cw - 4, y + 4)], fill=(90, 210, 90, 255), width=3)
    elif i == 20:
        d.ellipse([x + 5, y + 5, x + cw - 6, y + ch - 6], outline=(150, 150, 150, 255), width=2)
    else:
        state_cell(d, x, y, cw, ch, i)


SHEETS = {
    # symbol: cell width, height, count, cell painter
    "BkButtonCells": (32, 32, 15, state_cell),
    "BkTurnButton": (64, 36, 3, state_cell),
    "BkTurnButtonAlt": (64, 36, 3, state_cell),
    "BkScrollCells": (16, 16, 4, lambda d, x, y, cw, ch, i: arrow_cell(d, x, y, cw, ch, i, True)),
    "InvElementIcons": (16, 16, 41, shape_cell),
    "InvVisOptionIcons": (24, 24, 8, check_cell),
    "InvVisButtons": (24, 24, 2, state_cell),
    "InvSalvageIcons": (64, 64, 14, shape_cell),
    "InvStorageTabs": (32, 32, 10, shape_cell),
    "UiMsgBoxIcons": (64, 64, 3, shape_cell),
    "UiReconnectIcons": (64, 64, 4, shape_cell),
    "UiDlgClose": (16, 16, 3, state_cell),
    "UiTipClose": (16, 16, 3, state_cell),
    "UiHintClose": (16, 16, 2, state_cell),
    "UiToggle": (32, 16, 3, state_cell),
    "GuildMemberMenu": (32, 16, 3, state_cell),
    "UiBtnCheck": (21, 21, 6, check_cell),
    "UiCaptionButtons": (21, 21, 6, state_cell),
    "UiCheckMarks": (32, 32, 4, check_cell),
    "GmCmdPetButtons": (32, 32, 6, state_cell),
    "GmCmdHeroButtons": (32, 32, 6, state_cell),
    "GmCmdTargetButton": (32, 32, 4, state_cell),
    "GmDeckToggle": (64, 16, 4, state_cell),
    "UiExpandArrow": (16, 16, 4, state_cell),
    "UiEditImeSheet": (17, 17, 24, state_cell),
    "UiMarkupImage": (16, 16, 16, bullet_cell),
    "UiIconDecorations": (56, 56, 5, deco_cell),
    **{f"UiStoreTab{i}": (64, 64, 4, state_cell) for i in range(5)},
    "UiStorePromoBullet": (16, 16, 4, bullet_cell),
    "UiStoreMarks": (32, 32, 4, check_cell),
    "UiDnQuality": (16, 16, 3, shape_cell),
    "UiDnDownload": (16, 16, 1, shape_cell),
    "UiPartyMarker": (16, 16, 1, shape_cell),
    "GmStatusDots": (16, 16, 4, shape_cell),
    "GmStatusMarkers": (16, 16, 3, state_cell),
    "GmEffectTally": (56, 56, 2, check_cell),
    "UiSkillFrames": (56, 56, 5, deco_cell),
    "GmSkShapes": (56, 56, 16, mask_cell),
    "GmSkAdrenaline": (64, 64, 16, anim_cell),
    "GmSkAnimMarker": (64, 64, 16, anim_cell),
    "GmSkKeyLabels": (24, 24, 22, state_cell),
    "GmSkClassBadges": (32, 32, 6, shape_cell),
    "GmSkTargetBadges": (32, 32, 6, shape_cell),
    "GmSkWeaponBadges": (21, 64, 9, shape_cell),
    "GmItemSlotBackground": (52, 64, 4, state_cell),
    "VnProfessionIcons": (32, 32, 22, shape_cell),
    "VnItemTypeIcons": (32, 32, 24, shape_cell),
    "VnBagSelectArt": (32, 32, 20, state_cell),
    "GmItemSlotBorder": (52, 64, 4, check_cell),
    "GmItemKeyLabels": (24, 24, 22, state_cell),
    "GmItemDigits": (20, 20, 12, digit_cell),
    "GmColorSwatches": (32, 32, 4, swatch_cell),
    "GmSkStatIcons": (16, 16, 11, shape_cell),
    "GmChatBtnStates": (40, 32, 2, state_cell),
    "GmGoldCoins": (32, 32, 2, coin_cell),
    "PtSearchRequestIcons": (32, 16, 3, shape_cell),
    "PtBattleItemArt": (64, 64, 4, shape_cell),
    "ScoreBoxIcons": (52, 52, 18, lambda d, x, y, cw, ch, i: shape_cell(d, x, y, cw, ch, i, ((255, 255, 255, 255),))),
    "VnTabardCellFrames": (64, 64, 3, tabard_cell),
    "VnTabardArrows": (21, 21, 10, tabard_arrow_cell),
    "AttribButtons": (32, 32, 8, state_cell),
    "UiMenuArrows": (24, 24, 3, menu_arrow_cell),
    "AtnViewModeIcons": (24, 24, 4, view_mode_cell),
    **{f"AttribAllegiance{k}": (32, 32, 1, lambda d, x, y, cw, ch, i, k=k: shape_cell(d, x, y, cw, ch, k))
       for k in range(4)},
    "ObIconStrip": (24, 24, 31, shape_cell),
    "FeatMedals": (32, 32, 3, lambda d, x, y, cw, ch, i: medal_cell(d, x, y, cw, ch, i)),
    "FeatTrophies": (64, 96, 4, lambda d, x, y, cw, ch, i: trophy_cell(d, x, y, cw, ch, i)),
    "TemplatesListIcons": (16, 16, 3, shape_cell),
    "TemplatesMenuIcons": (24, 24, 2, shape_cell),
    "TemplatesMenuEntries": (24, 24, 10, shape_cell),
    "GmNpcIconsLarge": (32, 32, 26, shape_cell),
    "GmNpcIconsSmall": (16, 16, 22, shape_cell),
    "PtAssistMarkers": (32, 16, 4, assist_cell),
    "PtCommanderButton": (20, 20, 2, state_cell),
    "PtModeButtons": (22, 22, 6, state_cell),
    "PtReadyIcons": (22, 22, 21, ready_cell),
    "PtObserveStrip": (32, 32, 6, state_cell),
}

PANELS = [
    # prefix: fill, outline, inset
    ("VnProfessionChecked", CLEAR, ACCENT, 0),
    ("VnProfessionHover", (255, 255, 255, 48), (255, 255, 255, 96), 0),
    ("VnBagSelectHover", (255, 255, 255, 48), (255, 255, 255, 96), 0),
    ("UiStoreOverlay", (20, 24, 40, 110), (20, 24, 40, 110), 0),
    ("UiStoreTopBar", (230, 190, 60, 255), (230, 190, 60, 255), 0),
    ("UiStoreHighlight", CLEAR, (255, 255, 255, 200), 0),
    ("UiStore", (40, 46, 60, 200), LINE, 0),
    ("UiDlgBodyFilled", (40, 46, 60, 120), LINE, 0),
    ("UiDlgBody", BODY, LINE, 0),
    ("GmStartMenuPopup", BODY, LINE, 0),
    ("UiDlgBackground", (30, 34, 44, 245), LINE, 0),
    ("UiDlgTitle", (60, 74, 100, 255), LINE, 0),
    ("UiBtnSmallPressed", PRESSED, LINE, 2),
    ("UiBtnSmallDisabled", DISABLED, (120, 120, 120, 255), 2),
    ("UiBtnSmall", BUTTON, LINE, 2),
    ("UiBtnPressed", PRESSED, LINE, 0),
    ("UiBtnDisabled", DISABLED, (120, 120, 120, 255), 0),
    ("UiBtnNormalAlt", (84, 70, 110, 255), LINE, 0),
    ("UiBtnNormal", BUTTON, LINE, 0),
    ("UiBtnGlow", (255, 255, 255, 48), (255, 255, 255, 96), 0),
    ("UiTipFrameColoured", (60, 50, 30, 230), ACCENT, 0),
    ("UiTipFrame", DARK, LINE, 0),
    ("UiBorder", CLEAR, LINE, 1),
    ("UiArtBorderCell0", CLEAR, LINE, 0),
    ("UiArtBorderCell1", CLEAR, ACCENT, 0),
    ("UiArtBorderCell2", (220, 170, 60, 64), ACCENT, 0),
    ("UiEditFocused", (20, 24, 30, 255), ACCENT, 0),
    ("UiEdit", (20, 24, 30, 255), LINE, 0),
    ("UiListFrame", DARK, LINE, 0),
    ("UiPageFrame", BODY, LINE, 0),
    ("UiPageTabSelected", (70, 84, 110, 255), LINE, 0),
    ("UiPageTab", (46, 52, 66, 255), LINE, 0),
    ("UiHintFrame", (30, 40, 60, 230), (120, 160, 220, 255), 0),
    ("UiDropBoxOpen", PRESSED, ACCENT, 0),
    ("UiDropBoxDisabled", DISABLED, (120, 120, 120, 255), 0),
    ("UiDropBox", BUTTON, LINE, 0),
    ("UiScrollTrack", (20, 24, 30, 200), (60, 64, 72, 255), 0),
    ("UiScrollThumb", BUTTON, LINE, 1),
    ("UiExpandPressed", PRESSED, LINE, 0),
    ("UiExpandHover", (255, 255, 255, 48), LINE, 0),
    ("UiArtPanel", BODY, LINE, 0),
    ("UiIconEmptySlot", DARK, LINE, 2),
    ("UiMotdFrame", DARK, LINE, 0),
    ("UiInfoUnderlay", (20, 24, 30, 160), CLEAR, 0),
    ("UiCardDefault", (60, 74, 100, 255), WHITE, 0),
    ("CrCardChapter", (70, 90, 130, 255), WHITE, 2),
    ("CrCardProfession", (110, 80, 60, 255), WHITE, 2),
    ("CrCardSex", (60, 100, 90, 255), WHITE, 2),
    ("CrAdvert", (40, 46, 60, 255), ACCENT, 4),
    ("CrPickBackdrop", (30, 34, 44, 200), LINE, 0),
    ("CrLabelArt", (60, 74, 100, 200), CLEAR, 0),
    ("CrBodyScale", (60, 74, 100, 220), LINE, 0),
    ("CrState", (60, 74, 100, 255), LINE, 0),
    ("CrDownloadIcons", (230, 190, 60, 255), LINE, 2),
    ("CrDollFloor", (60, 70, 80, 160), CLEAR, 0),
    ("CrDollCursor", CLEAR, WHITE, 4),
    ("CrCameraHelp", (200, 200, 200, 255), LINE, 4),
    ("UiCardBackground0", (50, 80, 60, 255), CLEAR, 0),
    ("UiCardBackground7", (80, 60, 50, 255), CLEAR, 0),
    ("GmSkDefaultIcon", (60, 74, 100, 255), LINE, 6),
    ("GmSkCapture", (255, 240, 200, 160), ACCENT, 8),
    ("GmSkUnavailable", (120, 30, 30, 255), CLEAR, 0),
    ("GmSkUnmet", (160, 40, 40, 140), CLEAR, 0),
    ("GmSkDownload", (30, 34, 44, 200), LINE, 10),
    ("GmSkHighlight", CLEAR, (255, 255, 255, 220), 1),
    ("GmSkMarkerB", CLEAR, (120, 200, 120, 255), 2),
    ("GmSkMarkerC", CLEAR, (120, 160, 220, 255), 3),
    ("GmSkMarkerE", CLEAR, (170, 110, 220, 255), 4),
    ("GmItemMarkerB", (220, 170, 60, 200), CLEAR, 8),
    ("GmItemFixedIcon", (90, 96, 110, 255), LINE, 6),
    # The plate draws it over its rectangle grown by 7 at the sides and 9 above
    # and below: the panel keeps a clear margin of 8, so it meets the plate.
    ("AtPlateBackground", DARK, LINE, 8),
    ("AtBubble", DARK, LINE, 0),  # under the white text of a speech bubble
    ("GmEffectCounter", (60, 74, 100, 255), ACCENT, 6),
    ("GmEffectMoraleBoost", (50, 120, 60, 255), LINE, 6),
    ("GmEffectMoralePenalty", (130, 40, 40, 255), LINE, 6),
    ("GmSkBarBack", (30, 34, 44, 200), LINE, 0),
    ("GmSkSparkle", (255, 255, 255, 160), ACCENT, 0),
    ("GmChatTab", (46, 52, 66, 255), LINE, 0),
    ("InvBagBorder", CLEAR, LINE, 1),
    ("InvBackdropOwn", (34, 40, 54, 235), LINE, 0),
    ("InvBackdropHero", (44, 38, 54, 235), LINE, 0),
    ("InvElementBackground", (30, 34, 44, 255), CLEAR, 0),
    ("InvVisSingle", BUTTON, LINE, 2),
    ("GmNpcEntryBack", (40, 46, 60, 235), LINE, 2),
]


# The character's pictures (composite blit 1), each a few flat colours a
# check can find; a low-resolution companion is the same drawing at half size.
SHIRT = (60, 130, 150, 255)
TROUSERS = (110, 80, 50, 255)
SKIN = (220, 180, 140, 255)
HAIR = (70, 45, 30, 255)


def char_picture(d, w, h, part):
    if part == "Trunk":
        d.rectangle([0, 0, w - 1, h * 45 // 100 - 1], fill=SHIRT)
        d.rectangle([0, h * 45 // 100, w - 1, h * 50 // 100 - 1], fill=(40, 30, 20, 255))
        d.rectangle([0, h * 50 // 100, w - 1, h * 90 // 100 - 1], fill=TROUSERS)
        d.rectangle([0, h * 90 // 100, w - 1, h - 1], fill=(30, 26, 24, 255))
    elif part.startswith("Block"):
        d.rectangle([0, 0, w - 1, h - 1], fill={"4": (200, 160, 60, 255), "5": (180, 60, 50, 255),
                                                "6": (70, 140, 70, 255)}[part[-1]])
    elif part == "Face":
        d.rectangle([0, 0, w - 1, h - 1], fill=SKIN)
        for x in (w // 4, w * 5 // 8):
            d.rectangle([x, h * 3 // 8, x + w // 8 - 1, h // 2 - 1], fill=(20, 20, 30, 255))
            d.rectangle([x - w // 32, h // 4, x + w // 8 + w // 32 - 1, h * 5 // 16 - 1], fill=(160, 160, 160, 255))
    elif part in ("FaceB", "FaceC", "FaceD", "FaceE"):
        # The other faces: the same skin and brows (the mask is shared), their
        # own eyes and mouth.
        d.rectangle([0, 0, w - 1, h - 1], fill=SKIN)
        dark, mouth = (20, 20, 30, 255), (150, 60, 60, 255)
        for x in (w // 4, w * 5 // 8):
            d.rectangle([x - w // 32, h // 4, x + w // 8 + w // 32 - 1, h * 5 // 16 - 1], fill=(160, 160, 160, 255))
            if part == "FaceB":
                d.ellipse([x - w // 32, h * 11 // 32, x + w // 8 + w // 32 - 1, h * 17 // 32 - 1], fill=dark)
            elif part == "FaceC":
                d.rectangle([x, h * 11 // 32, x + w // 8 - 1, h * 9 // 16 - 1], fill=(40, 80, 200, 255))
            elif part == "FaceD":
                d.rectangle([x + w // 32, h * 13 // 32, x + w * 3 // 32 - 1, h * 15 // 32 - 1], fill=dark)
                d.ellipse([x - w // 16, h * 9 // 16, x + w * 3 // 16 - 1, h * 23 // 32 - 1], fill=(220, 120, 110, 255))
            else:
                d.rectangle([x - w // 32, h * 3 // 8, x + w // 8 + w // 32 - 1, h // 2 - 1], fill=WHITE)
                d.rectangle([x + w // 32, h * 3 // 8, x + w * 3 // 32 - 1, h // 2 - 1], fill=(40, 150, 60, 255))
        if part == "FaceB":
            d.rectangle([w * 3 // 8, h * 3 // 4, w * 5 // 8 - 1, h * 25 // 32 - 1], fill=mouth)
        elif part == "FaceE":
            d.rectangle([w // 4, h * 23 // 32, w * 3 // 4 - 1, h * 3 // 4 - 1], fill=mouth)
            d.rectangle([w // 4, h * 11 // 16, w // 4 + w // 16 - 1, h * 23 // 32 - 1], fill=mouth)
            d.rectangle([w * 11 // 16, h * 11 // 16, w * 3 // 4 - 1, h * 23 // 32 - 1], fill=mouth)
    elif part == "FaceMask":
        # Clear but for the brows, which take the hair colour.
        d.rectangle([0, 0, w - 1, h - 1], fill=CLEAR)
        for x in (w // 4, w * 5 // 8):
            d.rectangle([x - w // 32, h // 4, x + w // 8 + w // 32 - 1, h * 5 // 16 - 1], fill=WHITE)
    elif part == "Hair":
        d.rectangle([0, 0, w - 1, h - 1], fill=HAIR)
    elif part == "Coat":
        # The starting outfit's coat over the trunk: blue cloth with a seam
        # down the front and a belt; the trousers and boots below show through.
        d.rectangle([0, 0, w - 1, h * 60 // 100 - 1], fill=(96, 132, 170, 255))
        d.rectangle([w // 2 - w // 64, 0, w // 2 + w // 64, h * 60 // 100 - 1], fill=(40, 50, 70, 255))
        d.rectangle([0, h * 45 // 100, w - 1, h * 50 // 100 - 1], fill=(90, 60, 30, 255))
        d.rectangle([0, h * 60 // 100, w - 1, h * 90 // 100 - 1], fill=TROUSERS)
        d.rectangle([0, h * 90 // 100, w - 1, h - 1], fill=(30, 26, 24, 255))
    elif part in ("Gloves", "Leggings", "Boots"):
        # The outfit's other pieces cover a block of the body in one colour
        # with a darker band, so each shows where it is worn.
        fill = {"Gloves": (140, 92, 52, 255), "Leggings": (120, 84, 48, 255), "Boots": (50, 54, 66, 255)}[part]
        d.rectangle([0, 0, w - 1, h - 1], fill=fill)
        d.rectangle([0, h * 3 // 4, w - 1, h - 1], fill=tuple(c // 2 for c in fill[:3]) + (255,))
    else:
        raise SystemExit(f"draw_ui.py: no character picture {part}")


# The compass (the minimap disc and its parts). Every picture is plain
# geometry with a visible orientation, so a turned or mirrored draw shows.
TILE_COLOURS = {"17": (70, 110, 70), "18": (110, 100, 60), "33": (60, 90, 120), "34": (100, 70, 100)}


def compass_tile(d, w, h, base):
    # A ground colour, a grid line every 64 texels, a brighter one every 256,
    # and a corner mark at the tile's top left.
    d.rectangle([0, 0, w - 1, h - 1], fill=base + (255,))
    light = tuple(min(255, c + 60) for c in base) + (255,)
    for k in range(0, w, 64):
        d.line([(k, 0), (k, h - 1)], fill=light, width=4 if k % 256 == 0 else 2)
        d.line([(0, k), (w - 1, k)], fill=light, width=4 if k % 256 == 0 else 2)
    d.polygon([(0, 0), (w // 4, 0), (0, h // 4)], fill=(230, 230, 230, 255))


def compass_ring(d, box, colour, width):
    d.ellipse(box, outline=colour, width=width)


def compass_flag(d, x, y, cw, ch, colour):
    # A pole and a pennant pointing right.
    m = cw // 8
    d.rectangle([x + 2 * m, y + m, x + 2 * m + max(1, cw // 16), y + ch - m], fill=WHITE)
    d.polygon([(x + 2 * m + 1, y + m), (x + cw - m, y + ch * 3 // 10), (x + 2 * m + 1, y + ch // 2)], fill=colour)


FLAG_COLOURS = [(90, 160, 240, 255), (230, 190, 60, 255), (120, 210, 120, 255), (220, 110, 200, 255)]


def compass_button_cell(d, x, y, cw, ch, i):
    # Cells 0-23: button i (i % 4) normal, hovered, placed, hovered placed,
    # active, unavailable; 24-26 the clear button: ready, hovered, disabled.
    m = cw // 10
    box = [x + m, y + m, x + cw - 1 - m, y + ch - 1 - m]
    if i >= 24:
        fill = [(120, 40, 40, 230), (180, 60, 60, 255), (70, 70, 70, 160)][i - 24]
        d.ellipse(box, fill=fill, outline=LINE, width=2)
        c = cw // 2
        d.line([(x + c - cw // 5, y + c - ch // 5), (x + c + cw // 5, y + c + ch // 5)], fill=WHITE, width=4)
        d.line([(x + c + cw // 5, y + c - ch // 5), (x + c - cw // 5, y + c + ch // 5)], fill=WHITE, width=4)
        return
    state, button = i // 4, i % 4
    fill = [BUTTON, (100, 120, 160, 255), (60, 110, 70, 255), (90, 150, 100, 255), (160, 130, 50, 255),
            DISABLED][state]
    d.ellipse(box, fill=fill, outline=ACCENT if state == 4 else LINE, width=2)
    compass_flag(d, x + cw // 6, y + ch // 6, cw * 2 // 3, ch * 2 // 3,
                 (120, 120, 120, 255) if state == 5 else FLAG_COLOURS[button])


def compass_flag_cell(d, x, y, cw, ch, i):
    # Row 0: the party flag and the three heroes' flags; row 1: the same lit.
    colour = FLAG_COLOURS[i % 4]
    if i >= 4:
        d.ellipse([x + 1, y + 1, x + cw - 2, y + ch - 2], fill=(255, 255, 200, 90))
    compass_flag(d, x, y, cw, ch, colour)


def compass_cursor(d, w, h, mode):
    # The placing cursor of each flag: its flag with the hot spot's mark at (0, 0).
    d.polygon([(0, 0), (0, 10), (10, 0)], fill=WHITE, outline=(0, 0, 0, 255))
    compass_flag(d, 8, 6, 24, 24, FLAG_COLOURS[mode])


def compass(d, symbol, w, h):
    if symbol.startswith("CompassTile"):
        compass_tile(d, w, h, TILE_COLOURS[symbol[len("CompassTileR2C"):]])
    elif symbol == "CompassMapInstance":
        compass_tile(d, w, h, (80, 120, 90))
        for k in range(0, w, 16):
            d.line([(k, 0), (k, h - 1)], fill=(150, 190, 150, 255), width=1)
    elif symbol == "CompassDefaultMap":
        d.rectangle([0, 0, w - 1, h - 1], fill=(34, 40, 52, 255))
        for k in range(0, w, 16):
            d.line([(k, 0), (k, h - 1)], fill=(48, 56, 70, 255))
            d.line([(0, k), (w - 1, k)], fill=(48, 56, 70, 255))
    elif symbol == "CompassFaceRose":
        # Turns with the view: a red north point, a white south, ticks between.
        c = w / 2
        for k in range(16):
            a = 2 * math.pi * k / 16
            r0 = w * (0.40 if k % 4 == 0 else 0.43)
            d.line([(c + r0 * math.sin(a), c - r0 * math.cos(a)), (c + w * 0.47 * math.sin(a), c - w * 0.47 * math.cos(a))],
                   fill=WHITE, width=3 if k % 4 == 0 else 1)
        d.polygon([(c, w * 0.04), (c - w * 0.05, w * 0.13), (c + w * 0.05, w * 0.13)], fill=(220, 60, 50, 255))
        d.polygon([(c, w * 0.96), (c - w * 0.04, w * 0.88), (c + w * 0.04, w * 0.88)], fill=WHITE)
    elif symbol == "CompassFaceFrame":
        compass_ring(d, [2, 2, w - 3, h - 3], (150, 130, 90, 255), w // 32)
        compass_ring(d, [w // 12, h // 12, w - 1 - w // 12, h - 1 - h // 12], LINE, 2)
        d.polygon([(w // 2, h // 12 - 2), (w // 2 - 8, 0), (w // 2 + 8, 0)], fill=ACCENT)
    elif symbol == "CompassFaceMask":
        # The face's last pass doubles what lies beneath by this picture:
        # mid-grey leaves the world, the minimap and the face as they are,
        # inside the disc and around it; only the rim gets a soft shadow.
        d.rectangle([0, 0, w - 1, h - 1], fill=NEUTRAL)
        compass_ring(d, [0, 0, w - 1, h - 1], (96, 96, 96, 255), w // 64)
    elif symbol == "CompassPlate":
        d.pieslice([w // 16, h // 16, w - 1 - w // 16, h - 1 - h // 16], 0, 180, fill=(40, 46, 60, 200), outline=LINE)
    elif symbol == "CompassButtons":
        cells(d, w, h, 64, 64, 27, compass_button_cell)
    elif symbol == "CompassFlags":
        cells(d, w, h, 32, 32, 8, compass_flag_cell)
    elif symbol == "CompassDots":
        # Top row: the plain dot and the outlined dot, full to their cells'
        # middle edge, where a line's texels are read.
        d.ellipse([0, 0, 31, 31], fill=WHITE)
        d.ellipse([32, 0, 63, 31], fill=WHITE, outline=(0, 0, 0, 255), width=4)
    elif symbol == "CompassRing":
        compass_ring(d, [2, 2, 29, 29], WHITE, 3)
        compass_ring(d, [34, 2, 61, 29], WHITE, 6)
    elif symbol == "CompassQuestMarks":
        # Left: the quest spot, a star; right: the arrow, pointing up.
        pts = []
        for k in range(10):
            r = 15 if k % 2 == 0 else 6
            a = math.pi * k / 5
            pts.append((16 + r * math.sin(a), 16 - r * math.cos(a)))
        d.polygon(pts, fill=(255, 200, 60, 255), outline=WHITE)
        d.polygon([(48, 1), (62, 20), (53, 20), (53, 31), (43, 31), (43, 20), (34, 20)], fill=(255, 200, 60, 255),
                  outline=WHITE)
    elif symbol == "CompassQuestBurst":
        compass_ring(d, [4, 4, w - 5, h - 5], (255, 150, 40, 255), w // 10)
    elif symbol == "CompassPingIcon":
        d.polygon([(w // 2, 1), (w - 2, h // 2), (w // 2, h - 2), (1, h // 2)], fill=WHITE, outline=(0, 0, 0, 255))
    elif symbol == "CompassPingRing":
        compass_ring(d, [2, 2, w - 3, h - 3], WHITE, w // 12)
    elif symbol.startswith("CompassCursor"):
        compass_cursor(d, w, h, int(symbol[-1]))
    else:
        return False
    return True


# The world map and the map window. The background is sea with land and its
# cell's number in dots, so a misplaced cell shows; the cover is hatched
# parchment; tag pictures tell apart by shape and colour, their odd cells
# (under the pointer) lit.
TAG_SHAPES = ("circle", "diamond", "square", "triangle", "shield", "star")
TAG_HUES = [(200, 80, 70), (80, 150, 220), (230, 190, 60), (110, 190, 110), (190, 110, 200), (220, 140, 60),
            (90, 200, 200), (170, 170, 170)]


def map_tag_cell(d, x, y, cw, ch, i, picture):
    shape = TAG_SHAPES[(picture // 2 + i // 2) % len(TAG_SHAPES)]
    base = TAG_HUES[(picture + i // 2) % len(TAG_HUES)]
    lit = i % 2 == 1
    fill = tuple(min(255, c + 50) for c in base) + (255,) if lit else base + (255,)
    edge = WHITE if lit else (20, 20, 20, 255)
    s = min(cw, ch)
    m = max(1, s // 8)
    cx, cy = x + cw // 2, y + ch // 2
    r = s // 2 - m
    box = [cx - r, cy - r, cx + r - 1, cy + r - 1]
    if shape == "circle":
        d.ellipse(box, fill=fill, outline=edge, width=max(1, s // 16))
    elif shape == "diamond":
        d.polygon([(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)], fill=fill, outline=edge)
    elif shape == "square":
        d.rectangle(box, fill=fill, outline=edge, width=max(1, s // 16))
    elif shape == "triangle":
        d.polygon([(cx, cy - r), (cx + r, cy + r - 1), (cx - r, cy + r - 1)], fill=fill, outline=edge)
    elif shape == "shield":
        d.polygon([(cx - r, cy - r), (cx + r, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)], fill=fill,
                  outline=edge)
    else:
        pts = []
        for k in range(10):
            rr = r if k % 2 == 0 else r * 2 // 5
            a = math.pi * k / 5
            pts.append((cx + rr * math.sin(a), cy - rr * math.cos(a)))
        d.polygon(pts, fill=fill, outline=edge)
    if cw > 2 * ch:
        # A wide cell (a banner): a bar under the shape.
        d.rectangle([x + m, y + ch - 2 * m, x + cw - 1 - m, y + ch - m], fill=fill)


def map_back(d, w, h, cell):
    d.rectangle([0, 0, w - 1, h - 1], fill=(30, 60, 96, 255))
    land = [(60, 96, 60, 255), (96, 90, 58, 255), (70, 84, 70, 255)][cell % 3]
    d.ellipse([w // 8, h // 6, w * 7 // 8, h * 5 // 6], fill=land)
    d.ellipse([w // 4 + cell * 8, h // 3, w // 2 + cell * 8, h * 2 // 3], fill=tuple(c + 20 for c in land[:3]) + (255,))
    for k in range(cell + 1):
        d.ellipse([16 + 24 * k, 16, 32 + 24 * k, 32], fill=WHITE)


def map_cover(d, w, h):
    d.rectangle([0, 0, w - 1, h - 1], fill=(196, 180, 140, 255))
    for k in range(-h, w, 32):
        d.line([(k, 0), (k + h, h - 1)], fill=(170, 152, 110, 255), width=3)


def map_clouds(d, w, h, seed):
    for k in range(9):
        cx = (seed * 37 + k * 71) % w
        cy = (seed * 53 + k * 43) % h
        r = w // 8 + (k * 13 + seed * 7) % (w // 8)
        d.ellipse([cx - r, cy - r // 2, cx + r, cy + r // 2], fill=(255, 255, 255, 110))


def map_band(d, w, h, colour):
    # Opaque at the middle line (v 0.5), fading to clear at both edges.
    for y in range(h):
        a = int(255 * max(0.0, 1 - abs(y - (h - 1) / 2) / (h / 2)))
        d.line([(0, y), (w - 1, y)], fill=colour + (a,))
    for x in range(0, w, 16):
        d.line([(x, h // 2 - 2), (x + 8, h // 2 - 2)], fill=WHITE, width=2)


def map_lens(d, plus):
    d.ellipse([2, 2, 20, 20], outline=WHITE, width=3)
    d.line([(18, 18), (30, 30)], fill=WHITE, width=4)
    d.line([(7, 11), (15, 11)], fill=WHITE, width=2)
    if plus:
        d.line([(11, 7), (11, 15)], fill=WHITE, width=2)


def worldmap(d, symbol, w, h):
    if symbol.startswith("MapTag"):
        # MapTag<file>C<cell w>x<cell h>
        file, cell = symbol[len("MapTag"):].split("C")
        cw, ch = (int(v) for v in cell.split("x"))
        n = (w // cw) * (h // ch)
        cells(d, w, h, cw, ch, n, lambda d, x, y, cw, ch, i: map_tag_cell(d, x, y, cw, ch, i, int(file)))
    elif symbol.startswith("MapBackR2C"):
        map_back(d, w, h, int(symbol[len("MapBackR2C"):]))
    elif symbol.startswith("MapOverR2C"):
        map_cover(d, w, h)
    elif symbol == "MapShared":
        d.rectangle([0, 0, w - 1, h - 1], fill=(236, 232, 220, 255))
        for k in range(0, w, 8):
            d.line([(k, 0), (k, h - 1)], fill=(226, 222, 208, 255))
    elif symbol in ("MapBand0", "MapBand1"):
        map_band(d, w, h, (220, 70, 60) if symbol == "MapBand0" else (70, 110, 220))
    elif symbol == "MapGridPattern":
        for k in range(0, w, 32):
            d.line([(k, 0), (k, h - 1)], fill=(255, 255, 255, 60))
            d.line([(0, k), (w - 1, k)], fill=(255, 255, 255, 60))
    elif symbol.startswith("MapCloud"):
        map_clouds(d, w, h, {"MapCloudBack": 1, "MapCloudFront0": 2, "MapCloudFront1": 3}[symbol])
    elif symbol == "MapFootprint":
        d.ellipse([w // 4, h // 4, w * 3 // 4 - 1, h * 3 // 4 - 1], fill=(250, 240, 200, 255))
    elif symbol in ("MapArrow", "MapObserverArrow"):
        fill = (255, 220, 60, 255) if symbol == "MapArrow" else (120, 220, 255, 255)
        d.polygon([(w // 2, 1), (w - 4, h - 3), (w // 2, h * 3 // 4), (3, h - 3)], fill=fill, outline=(0, 0, 0, 255))
    elif symbol == "MapRing":
        d.ellipse([3, 3, w - 4, h - 4], outline=(255, 220, 60, 255), width=w // 12)
    elif symbol in ("MapCursorOverview", "MapCursorDetail"):
        map_lens(d, symbol == "MapCursorDetail")
    elif symbol == "MapCursorGrab":
        d.rectangle([2, 2, 10, 10], outline=WHITE, width=2)
        for a, b in (((6, 0), (6, 12)), ((0, 6), (12, 6))):
            d.line([a, b], fill=WHITE, width=2)
    elif symbol == "MapCursorTag":
        d.polygon([(0, 0), (0, 22), (6, 17), (10, 26), (13, 25), (9, 16), (16, 16)], fill=WHITE, outline=(0, 0, 0, 255))
        compass_flag(d, 14, 10, 18, 18, ACCENT)
    else:
        return False
    return True


# Item pictures (a model's UI picture, 64 x 64): a plain object on a clear
# ground, one shape for each kind of thing, so that slots tell apart.
ITEM_COLOURS = {
    "metal": (190, 198, 210, 255), "wood": (150, 104, 60, 255), "cloth": (96, 132, 170, 255),
    "leather": (140, 92, 52, 255), "stone": (128, 128, 136, 255), "gold": (226, 184, 64, 255),
    "green": (86, 160, 76, 255), "red": (204, 84, 60, 255), "paper": (226, 214, 180, 255),
    "dark": (50, 54, 66, 255),
}


def item_icon(d, w, h, kind):
    c = ITEM_COLOURS
    s = w / 64.0

    def box(x0, y0, x1, y1, fill, outline=(30, 30, 36, 255)):
        d.rectangle([x0 * s, y0 * s, x1 * s, y1 * s], fill=fill, outline=outline, width=2)

    def poly(points, fill, outline=(30, 30, 36, 255)):
        d.polygon([(x * s, y * s) for x, y in points], fill=fill, outline=outline)

    if kind in ("Blade", "Sword"):
        blade = c["metal"] if kind == "Sword" else (214, 206, 180, 255)
        poly([(30, 6), (36, 6), (36, 42), (33, 48), (30, 42)], blade)
        box(22, 42, 44, 46, c["gold"] if kind == "Blade" else c["dark"])
        box(30, 46, 36, 58, c["wood"])
    elif kind == "Shield":
        poly([(14, 10), (50, 10), (50, 32), (32, 56), (14, 32)], c["wood"])
        d.ellipse([26 * s, 22 * s, 38 * s, 34 * s], fill=c["metal"], outline=(30, 30, 36, 255))
    elif kind == "Coat":
        poly([(20, 8), (44, 8), (56, 22), (50, 28), (46, 24), (46, 56), (18, 56), (18, 24), (14, 28), (8, 22)], c["cloth"])
        d.line([32 * s, 10 * s, 32 * s, 56 * s], fill=(30, 30, 36, 255), width=2)
    elif kind == "Leggings":
        poly([(18, 8), (46, 8), (48, 56), (36, 56), (32, 24), (28, 56), (16, 56)], c["leather"])
    elif kind == "Helm":
        d.pieslice([14 * s, 10 * s, 50 * s, 50 * s], 180, 360, fill=c["metal"], outline=(30, 30, 36, 255))
        box(14, 30, 50, 36, c["metal"])
    elif kind == "Gloves":
        for x in (10, 34):
            box(x, 22, x + 20, 50, c["leather"])
            for f in range(4):
                box(x + 1 + 5 * f, 12, x + 4 + 5 * f, 22, c["leather"])
    elif kind == "Boots":
        for x in (10, 34):
            poly([(x, 12), (x + 12, 12), (x + 12, 42), (x + 20, 46), (x + 20, 52), (x, 52)], c["dark"])
    elif kind in ("Bag", "Satchel"):
        fill = c["cloth"] if kind == "Bag" else c["leather"]
        box(12, 22, 52, 56, fill)
        d.arc([20 * s, 8 * s, 44 * s, 36 * s], 180, 360, fill=(30, 30, 36, 255), width=3)
        if kind == "Satchel":
            poly([(12, 22), (52, 22), (44, 38), (20, 38)], c["wood"])
    elif kind == "Stone":
        d.ellipse([12 * s, 18 * s, 52 * s, 50 * s], fill=c["stone"], outline=(30, 30, 36, 255), width=2)
    elif kind.startswith("Dye"):
        fill = c["green"] if kind == "DyeMoss" else c["red"]
        box(26, 8, 38, 16, c["wood"])
        d.ellipse([14 * s, 16 * s, 50 * s, 56 * s], fill=fill, outline=(30, 30, 36, 255), width=2)
    elif kind in ("SalvageKit", "AppraisalKit"):
        box(10, 20, 54, 52, c["wood"] if kind == "SalvageKit" else c["dark"])
        box(26, 14, 38, 20, c["metal"])
        if kind == "SalvageKit":
            d.line([18 * s, 28 * s, 46 * s, 46 * s], fill=c["metal"], width=4)
        else:
            d.ellipse([24 * s, 28 * s, 40 * s, 44 * s], outline=c["gold"], width=3)
    elif kind == "Edge":
        poly([(10, 50), (50, 10), (56, 16), (16, 56)], c["metal"])
    elif kind in ("Book", "Tome"):
        box(14, 8, 50, 56, c["leather"] if kind == "Book" else (96, 60, 140, 255))
        box(18, 12, 46, 52, c["paper"])
        if kind == "Tome":
            d.ellipse([24 * s, 22 * s, 40 * s, 38 * s], fill=c["gold"], outline=(30, 30, 36, 255))
    elif kind == "Oil":
        poly([(24, 20), (40, 20), (48, 54), (16, 54)], c["gold"])
        box(28, 8, 36, 20, c["dark"])
    elif kind == "Rope":
        for r in (22, 15, 8):
            d.ellipse([(32 - r) * s, (32 - r) * s, (32 + r) * s, (32 + r) * s], outline=c["wood"], width=4)
    elif kind == "Crown":
        poly([(8, 48), (8, 18), (20, 32), (32, 12), (44, 32), (56, 18), (56, 48)], c["gold"])
    else:
        raise SystemExit(f"draw_ui.py: no item picture {kind}")


# Skill pictures (64 x 64): a disc of the skill's colour with as many rays as
# its number's last digit, so that each of the bar's slots looks its own.
def skill_icon(d, w, h, n):
    hues = [(200, 80, 70), (80, 150, 220), (110, 190, 100), (220, 180, 60), (170, 100, 200), (70, 190, 190)]
    hue = hues[n % len(hues)]
    d.rectangle([0, 0, w - 1, h - 1], fill=(30, 34, 44, 255))
    d.ellipse([w * 0.18, h * 0.18, w * 0.82, h * 0.82], fill=hue + (255,), outline=WHITE, width=2)
    rays = n % 7 + 1
    for k in range(rays):
        a = 2 * math.pi * k / rays
        d.line([w / 2, h / 2, w / 2 + math.cos(a) * w * 0.3, h / 2 + math.sin(a) * h * 0.3], fill=WHITE, width=3)


def draw(symbol, w, h):
    image = Image.new("RGBA", (w, h), CLEAR)
    d = ImageDraw.Draw(image)
    if symbol.startswith("Compass") and compass(d, symbol, w, h):
        pass
    elif symbol.startswith("Map") and worldmap(d, symbol, w, h):
        pass
    elif symbol.startswith("ItemIcon"):
        item_icon(d, w, h, symbol[len("ItemIcon"):])
    elif symbol.startswith("SkillIcon"):
        skill_icon(d, w, h, int(symbol[len("SkillIcon"):]))
    elif symbol in ("UiCardPve", "UiCardPvp"):
        play_style_card(d, w, h, symbol == "UiCardPvp")
    elif symbol.startswith("UiPurchase"):
        purchase_picture(d, w, h, symbol[len("UiPurchase"):])
    elif symbol.startswith("UiCursor"):
        cursor(d, w, h, int(symbol[len("UiCursor"):]))
    elif symbol in ("GmCursorAgent", "GmCursorFoe"):
        world_cursor(d, symbol == "GmCursorFoe")
    elif symbol in ("GmSkCursorRefused", "GmSkCursorImage"):
        world_cursor(d, symbol == "GmSkCursorRefused")
    elif symbol.startswith("InvSlotImages"):
        # The list reads the sheet as 260 wide: five cells of 52 drawn at
        # that width, then fitted into the texture's 256.
        sheet = Image.new("RGBA", (260, h), CLEAR)
        cells(ImageDraw.Draw(sheet), 260, h, 52, 64, 20, inv_slot_cell)
        image.paste(sheet.resize((w, h), Image.LANCZOS), (0, 0))
    elif symbol == "InvTrash":
        trash(d, w, h)
    elif symbol == "TestMapPlantLeaves":
        plant_leaves(d, w, h)
    elif symbol in ("InvDyeCursor", "InvDragPointer", "InvComponentCursor", "InvSalvageCursor", "InvKitCursor"):
        # The arrow with a mark of what it carries; the dye's is white, so
        # that its tint shows.
        d.polygon([(0, 0), (0, 22), (6, 17), (10, 26), (13, 25), (9, 16), (16, 16)], fill=WHITE, outline=(0, 0, 0, 255))
        mark = {"InvDyeCursor": WHITE, "InvComponentCursor": (120, 200, 120, 255),
                "InvSalvageCursor": (230, 70, 60, 255), "InvKitCursor": ACCENT}.get(symbol)
        if mark:
            d.ellipse([17, 17, 30, 30], fill=mark, outline=(0, 0, 0, 255))
    elif symbol == "GmGoldCursor":
        # A coin held at the hot spot (7, 14).
        coin_cell(d, 0, 7, 15, 15, 1)
        d.polygon([(12, 0), (12, 18), (16, 14), (19, 22), (22, 21), (19, 13), (25, 13)], fill=WHITE,
                  outline=(0, 0, 0, 255))
    elif symbol.startswith("AtFloatDigits"):
        colour = FLOAT_COLOURS[symbol[len("AtFloatDigits"):]]
        cells(d, w, h, w // 4, h // 4, 12, lambda d, x, y, cw, ch, i: float_digit_cell(d, x, y, cw, ch, i, colour))
    elif symbol == "GmDollHighlightBack":
        for r in range(w // 2, 0, -4):
            a = int(120 * (1 - r / (w / 2)))
            d.ellipse([w // 2 - r, h // 2 - r, w // 2 + r - 1, h // 2 + r - 1], fill=(120, 200, 255, a))
    elif symbol == "GmDollHighlightFront":
        d.ellipse([4, h - 40, w - 5, h - 5], outline=(120, 200, 255, 255), width=3)
    elif symbol == "AtnPairUnderlay":
        pair_underlay(d, w, h)
    elif symbol in SHEETS:
        cw, ch, count, painter = SHEETS[symbol]
        cells(d, w, h, cw, ch, count, painter)
    elif symbol.startswith("UiScrollArrows"):
        cells(d, w, h, 16, 16, 4, lambda d, x, y, cw, ch, i: arrow_cell(d, x, y, cw, ch, i, symbol.endswith("V")))
    elif symbol == "UiExpandPicture":
        # The button keeps 10 on each side of its 32 x 32 box and centres
        # the cell in the 12 x 12 left: only (0..11, 10..21) of it shows.
        d.rectangle([32, 10, 43, 21], fill=BUTTON, outline=LINE)
        d.polygon([(34, 13), (41, 13), (37, 19)], fill=WHITE)
    elif symbol in ("UiArtBanner", "UiArtBand"):
        band(d, w, h, (30, 34, 44, 230))
    elif symbol == "UiSelectorBand":
        band(d, w, h, (24, 28, 36, 200))
    elif symbol == "UiTipSeparator":
        d.rectangle([8, h // 2 - 1, w - 9, h // 2], fill=LINE)
    elif symbol.startswith("UiSliderTrack"):
        slider_track(d, w, h, (120, 120, 120, 255) if symbol.endswith("Disabled") else LINE)
    elif symbol.startswith("UiSliderThumb"):
        if symbol.endswith("Disabled"):
            slider_thumb(d, w, h, DISABLED, (120, 120, 120, 255))
        else:
            slider_thumb(d, w, h, BUTTON, LINE)
    elif symbol.startswith("UiProgressLoad") and symbol[-1].isdigit():
        bar_cell(d, w, h, 180, 186, BAR_COLOURS[int(symbol[-1])])
    elif symbol.startswith("UiProgressAttribSlot"):
        bar_cell(d, w, h, 4, 4, BAR_COLOURS[int(symbol[-1])])
    elif symbol == "UiProgressAttribTeam":
        bar_cell(d, w, h, 4, 4, (180, 180, 180, 255))
    elif symbol == "UiProgressMissionFill":
        bar_cell(d, w, h, 5, 5, ACCENT)
    elif symbol == "UiProgressMissionOverlay":
        d.rectangle([0, 2, 5, 5], fill=(255, 255, 255, 90))
    elif symbol == "UiProgressArrows":
        arrows(d, w, h)
    elif symbol.startswith("UiProgressLoadFlash"):
        panel(d, w, h, (255, 255, 255, 60), WHITE if symbol.endswith("0") else ACCENT, 1, 3)
    elif symbol.startswith("UiProgressAttribHighlight"):
        panel(d, w, h, CLEAR, [WHITE, ACCENT, (120, 200, 120, 255)][int(symbol[-1])], 0, 2)
    elif symbol in ("UiProgressLoadBorder", "UiProgressMissionBorder"):
        panel(d, w, h, CLEAR, LINE, 1)
    elif symbol.startswith("UiProgressAttribBackdrop"):
        # Drawn over the bar: a frame with a faint glass.
        panel(d, w, h, (255, 255, 255, 24), (90, 96, 110, 255), 0, 1)
    elif symbol == "LdPicture0":
        # Sky over a field, with a sun: each part a flat colour a check can find.
        d.rectangle([0, 0, w - 1, h // 2 - 1], fill=(70, 110, 170, 255))
        d.rectangle([0, h // 2, w - 1, h - 1], fill=(60, 110, 60, 255))
        d.ellipse([w - 260, 60, w - 140, 180], fill=(240, 210, 90, 255))
    elif symbol == "LdArt":
        for y in range(h):
            d.line([(0, y), (w - 1, y)], fill=(150 + 3 * y, 120 + 2 * y, 60, 255))
    elif symbol == "TestMapSky":
        # The dome maps v = 0 to its top and v = 1 to the horizon.
        for y in range(h):
            t = y / max(h - 1, 1)
            d.line([(0, y), (w - 1, y)], fill=(int(40 + 150 * t), int(90 + 130 * t), int(200 + 50 * t), 255))
    elif symbol == "TestMapWater":
        for y in range(h):
            for x in range(w):
                r = math.sin(2 * math.pi * (3 * x / w + 2 * y / h)) + math.sin(2 * math.pi * (x / w - 4 * y / h))
                image.putpixel((x, y), (int(30 + 12 * r), int(80 + 18 * r), int(110 + 20 * r), 255))
    elif symbol == "TestMapClouds":
        # Soft white clouds: the alpha of a few waves tiled across the texture.
        for y in range(h):
            for x in range(w):
                u, v = 2 * math.pi * x / w, 2 * math.pi * y / h
                c = math.sin(u * 3 + 1) * math.sin(v * 4) + 0.6 * math.sin(u * 7 + v * 3) + 0.3 * math.cos(u * 2 - v * 9)
                image.putpixel((x, y), (255, 255, 255, max(0, min(255, int(200 * (c - 0.2))))))
    elif symbol == "TestMapSurf":
        for y in range(h):
            d.line([(0, y), (w - 1, y)], fill=(255, 255, 255, int(230 * (1 - y / max(h - 1, 1)))))
    elif symbol.startswith("TestMapWaterFrame"):
        # Grey ripples around mid-grey, moving one step of 32 per frame.
        step = int(symbol[len("TestMapWaterFrame"):]) / 32
        for y in range(h):
            for x in range(w):
                r = math.sin(2 * math.pi * (2 * x / w + y / h + step)) + math.sin(2 * math.pi * (x / w - 2 * y / h - step))
                g = int(128 + 50 * r)
                image.putpixel((x, y), (g, g, g, 255))
    elif symbol.startswith("Char") and "Picture" in symbol:
        char_picture(d, w, h, symbol[len("Char"):symbol.index("Picture")])
    elif symbol == "CharHealthBar":
        # Rows of 32 texels, read 2 texels in from each edge: the plain and the
        # marked colour row, then the filled and the empty row.
        for row, fill in enumerate([(200, 200, 200, 255), (255, 255, 255, 255), (255, 255, 255, 255), (40, 40, 40, 160)]):
            top = row * 32
            d.rectangle([0, top, w - 1, top + 31], fill=(0, 0, 0, 255))
            d.rectangle([2, top + 2, w - 3, top + 29], fill=fill)
    elif symbol == "CharRingMarker":
        d.polygon([(4, 6), (w - 5, 6), (w // 2, h - 5)], fill=WHITE, outline=LINE)
    elif symbol == "GmStartMenuIcons":
        cells(d, w, h, 24, 24, 72, menu_icon_cell)
    elif symbol == "GmStartMenuButton":
        cells(d, w, h, 128, 27, 4, menu_button_cell)
    elif symbol.startswith("VnTabardEmblem"):
        emblem(d, w, h, int(symbol[len("VnTabardEmblem"):]))
    elif symbol == "UiLogo":
        logo(d, w, h)
    elif symbol == "UiArtMarker":
        d.polygon([(4, 3), (12, 8), (4, 13)], fill=ACCENT)
    elif symbol in BOOK_PAGES:
        book_page(d, w, h, *BOOK_PAGES[symbol])
    elif symbol.startswith("BkFoldShadow"):
        # Dark at the fold (the left edge), fading out.
        for x in range(w):
            d.line([(x, 0), (x, h - 1)], fill=(0, 0, 0, int(150 * (1 - x / w) ** 2)))
    elif symbol == "BkCorner":
        d.polygon([(w - 1, 0), (w - 1, h - 1), (0, h - 1)], fill=(200, 180, 140, 255), outline=(120, 90, 50, 255))
        d.line([(w - 1, 0), (0, h - 1)], fill=(90, 60, 30, 255), width=2)
    elif symbol == "BkMissingPage":
        panel(d, w, h, (0, 0, 0, 0), (120, 90, 50, 255), 4, 3)
        d.line([(16, 16), (w - 17, h - 17)], fill=(150, 60, 40, 255), width=5)
        d.line([(w - 17, 16), (16, h - 17)], fill=(150, 60, 40, 255), width=5)
    elif symbol in ("BkCipherEntry", "BkAlbumSlot"):
        panel(d, w, h, (60, 44, 28, 200), (170, 140, 90, 255), 2, 2)
    elif symbol == "BkScrollTrack":
        d.rectangle([5, 0, w - 6, h - 1], fill=(110, 84, 50, 255))
    elif symbol == "BkScrollThumb":
        panel(d, w, h, (170, 130, 80, 255), (90, 60, 30, 255), 1, 1)
    else:
        for prefix, fill, outline, inset in PANELS:
            if symbol.startswith(prefix):
                panel(d, w, h, fill, outline, inset)
                if symbol == "UiArtMarker":
                    d.polygon([(4, 3), (12, 8), (4, 13)], fill=ACCENT)
                break
        else:
            raise SystemExit(f"draw_ui.py: no rule draws {symbol}")
    return image


def purchase_picture(d, w, h, name):
    # A dark card with a shape and a number of dots of its own, so that the
    # offers tell apart: kinds are rings, flags are diamonds.
    n = int(name.lstrip("KindBit"))
    panel(d, w, h, (30 + 7 * (n % 5), 36, 52 + 5 * (n % 7), 240), ACCENT, 4, 3)
    cx, cy, r = w // 2, h // 2 - h // 10, min(w, h) // 4
    hue = [(90, 150, 230, 255), (230, 190, 60, 255), (120, 200, 120, 255), (220, 80, 70, 255)][n % 4]
    if name.startswith("Kind"):
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=hue, width=max(3, r // 6))
    else:
        d.polygon([(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)], fill=hue, outline=WHITE)
    dots = n % 10 + 1
    step = w // (dots + 1)
    for k in range(dots):
        x = step * (k + 1)
        d.ellipse([x - 4, h - h // 6 - 4, x + 4, h - h // 6 + 4], fill=WHITE)


def play_style_card(d, w, h, pvp):
    # The play-style page's two cards: a meadow under the sun for play against
    # the world, two crossed blades on red for play against other players.
    if pvp:
        d.rectangle([0, 0, w - 1, h - 1], fill=(110, 30, 34, 255))
        for k in range(0, h, h // 8):
            d.rectangle([0, k, w - 1, k + h // 16 - 1], fill=(128, 40, 42, 255))
        for flip in (False, True):
            x0, x1 = (w * 3 // 4, w // 4) if flip else (w // 4, w * 3 // 4)
            d.line([(x0, h * 3 // 4), (x1, h // 4)], fill=(210, 214, 224, 255), width=w // 14)
            gx = x0 + (x1 - x0) // 5
            gy = h * 3 // 4 - h // 10
            d.line([(gx - w // 10, gy - h // 14), (gx + w // 10, gy + h // 14)] if not flip else
                   [(gx - w // 10, gy + h // 14), (gx + w // 10, gy - h // 14)], fill=ACCENT, width=w // 24)
    else:
        d.rectangle([0, 0, w - 1, h * 3 // 5], fill=(110, 160, 220, 255))
        d.rectangle([0, h * 3 // 5, w - 1, h - 1], fill=(70, 140, 60, 255))
        d.ellipse([w * 5 // 8, h // 10, w * 7 // 8, h * 7 // 20], fill=(250, 210, 80, 255))
        d.rectangle([w // 4 - w // 32, h * 2 // 5, w // 4 + w // 32, h * 7 // 10], fill=(100, 70, 40, 255))
        d.ellipse([w // 8, h // 5, w * 3 // 8, h // 2], fill=(40, 110, 40, 255))
    d.rectangle([0, 0, w - 1, h - 1], outline=LINE, width=3)


def plant_leaves(d, w, h):
    # Blades fanning up from the middle of the bottom edge, with a few broad
    # leaves on them: the ground shows between them (clear texels).
    base = (w / 2, h - 1)
    greens = [(52, 120, 40, 255), (74, 150, 52, 255), (40, 100, 34, 255), (96, 168, 64, 255)]
    for k, angle in enumerate((-50, -32, -16, -4, 8, 22, 38, 54)):
        a = math.radians(angle)
        length = h * (0.95 - 0.08 * (k % 3))
        tip = (base[0] + math.sin(a) * length * 0.55, base[1] - math.cos(a) * length)
        side = w * 0.035
        d.polygon([(base[0] - side, base[1]), tip, (base[0] + side, base[1])], fill=greens[k % 4])
        mid = ((base[0] + tip[0]) / 2, (base[1] + tip[1]) / 2)
        d.ellipse([mid[0] - w * 0.07, mid[1] - h * 0.04, mid[0] + w * 0.07, mid[1] + h * 0.04],
                  fill=greens[(k + 1) % 4])


def menu_icon_cell(d, x, y, cw, ch, i):
    # Cell 4 * picture + state: normal, lit, pressed, pressed and lit.
    picture, state = divmod(i, 4)
    hue = [(90, 150, 230, 255), (230, 190, 60, 255), (120, 200, 120, 255), (220, 80, 70, 255)][picture % 4]
    fill = tuple(min(255, c + 50) for c in hue[:3]) + (255,) if state & 1 else hue
    inset = 3 if state & 2 else 2
    d.rectangle([x + inset, y + inset, x + cw - 1 - inset, y + ch - 1 - inset], fill=fill, outline=LINE)
    # The picture's number as bars, so that the icons tell apart.
    for bar in range(picture % 6 + 1):
        d.line([x + 5 + 2 * bar, y + 7, x + 5 + 2 * bar, y + ch - 8], fill=WHITE)


def menu_button_cell(d, x, y, cw, ch, i):
    fill = [BUTTON, (90, 106, 136, 255), PRESSED, PRESSED][i]
    d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=fill, outline=ACCENT if i & 1 else LINE, width=2)
    d.polygon([(x + 6, y + ch // 2 - 5), (x + 16, y + ch // 2), (x + 6, y + ch // 2 + 5)], fill=ACCENT)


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
