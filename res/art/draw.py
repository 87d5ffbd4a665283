#!/usr/bin/python3
"""Draws all of Tidor's artwork: every bitmap in this folder and tidor.ico.

Runs with Debian's Python 3 and Pillow (apt-get install -y python3-pil):

    /usr/bin/python3 res/art/draw.py          writes the files next to itself
    /usr/bin/python3 res/art/draw.py --check  verifies the written files

Pillow only draws; the files are written by the small writers below, because
Pillow cannot write 4-bit bitmaps and pads colour tables its own way, while
the resource compiler and the oldest Windows versions want plain files:
BITMAPINFOHEADER, no compression, bottom-up rows padded to 4 bytes, and a
full colour table for the palette depths. The output is the same, byte for
byte, on every run.
"""

import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The program's colours: its blue, the light blue of its dialogs, white.
BLUE = (2, 77, 246)
LIGHT = (207, 233, 254)
WHITE = (255, 255, 255)
# Pixels of this colour in the skin become transparent, so it must survive
# quantising exactly, and nothing inside the window may come near it.
MAGENTA = (255, 0, 255)
# Shades of the blue for gradients, borders and hover states.
NAVY = (1, 40, 140)
DEEP = (1, 58, 196)
BRIGHT = (66, 132, 252)
PALE = (130, 178, 253)
GLOW = (236, 245, 255)
# Colours a palette image must keep exactly: large flat areas that have to
# match the surfaces around the image, and the skin's transparent colour.
EXACT = (MAGENTA, BLUE, LIGHT, WHITE)

NORMAL, FOCUS, DISABLED = "normal", "focus", "disabled"

# Shapes are drawn this many times larger and shrunk, for smooth edges.
SS = 4


# --- drawing helpers -------------------------------------------------------

def font(size):
    return ImageFont.truetype(FONT, size)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def gradient(size, stops):
    """A vertical gradient through (position 0..1, colour) stops."""
    w, h = size
    img = Image.new("RGB", size)
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = (y + 0.5) / h
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t <= t1 or (t1, c1) == stops[-1]:
                d.line([(0, y), (w - 1, y)], fill=mix(c0, c1, min(1.0, max(0.0, (t - t0) / (t1 - t0)))))
                break
    return img


def paint(img, colour_or_image, mask):
    """Lays a colour or an image over img through an 8-bit coverage mask."""
    src = colour_or_image
    if not isinstance(src, Image.Image):
        src = Image.new("RGB", img.size, src)
    img.paste(src, (0, 0), mask)


def shrink(img, size):
    return img.resize(size, Image.BOX)


def round_box_mask(size, box, radius):
    """Smooth coverage of a rounded box given in final pixels, drawn large."""
    w, h = size
    big = Image.new("L", (w * SS, h * SS), 0)
    x0, y0, x1, y1 = box
    ImageDraw.Draw(big).rounded_rectangle(
        [x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1], radius * SS, fill=255)
    return shrink(big, size)


def text_width(text, fnt, tracking=0):
    return fnt.getlength(text) + tracking * (len(text) - 1)


def cap_height(fnt):
    return -fnt.getbbox("H", anchor="ls")[1]


def fitted(text, size, max_width):
    """The largest font up to size whose text fits in max_width."""
    while font(size).getlength(text) > max_width:
        size -= 1
    return font(size)


def text_mask(size, x, baseline, text, fnt, tracking=0):
    mask = Image.new("L", size, 0)
    d = ImageDraw.Draw(mask)
    for ch in (text if tracking else [text]):
        d.text((round(x), baseline), ch, font=fnt, fill=255, anchor="ls")
        x += fnt.getlength(ch) + tracking
    return mask


def centred_caps(img, text, fnt, colour, tracking, shadow):
    """Capital letters centred on their ink over a shadow one pixel lower:
    (colour, strength 0..255)."""
    w, h = img.size
    x = (w - text_width(text, fnt, tracking)) / 2
    baseline = round((h + cap_height(fnt)) / 2)
    colour_s, strength = shadow
    under = text_mask(img.size, x, baseline + 1, text, fnt, tracking)
    paint(img, colour_s, under.point(lambda v: v * strength // 255))
    paint(img, colour, text_mask(img.size, x, baseline, text, fnt, tracking))


def bezier(p0, p1, p2, p3, steps=24):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        pts.append(tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * e
                         for a, b, c, e in zip(p0, p1, p2, p3)))
    return pts


def shield_outline(x0, y0, w, h):
    """A heater shield in the box (x0, y0, w, h): a flat crown falling to the
    shoulders, straight sides, a point below."""
    def at(u, v):
        return (x0 + u * w, y0 + v * h)
    right = (bezier(at(0.5, 0.0), at(0.66, 0.0), at(0.84, 0.12), at(1.0, 0.12))
             + bezier(at(1.0, 0.12), at(1.0, 0.45), at(1.0, 0.45), at(1.0, 0.5))
             + bezier(at(1.0, 0.5), at(1.0, 0.78), at(0.72, 0.92), at(0.5, 1.0)))
    left = [(2 * x0 + w - x, y) for x, y in reversed(right)]
    return right + left


def shield(size, box, colours):
    """Layers of a shield, each inset from the last, with a check mark.

    colours: (outer rim, inner rim or None, fill top, fill bottom, mark)."""
    w, h = size
    k = SS * 4
    rim, band, top, bottom, mark = colours
    big = Image.new("RGBA", (w * k, h * k), (0, 0, 0, 0))
    x, y, bw, bh = (v * k for v in box)
    layers = [(0.0, rim)]
    if band:
        layers.append((0.075, band))
    layers.append((0.075 * len(layers), None))
    for inset, colour in layers:
        m = Image.new("L", big.size, 0)
        ImageDraw.Draw(m).polygon(
            shield_outline(x + inset * bw, y + inset * bw * 1.1,
                           bw * (1 - 2 * inset), bh * (1 - 2.4 * inset)), fill=255)
        fill = Image.new("RGBA", big.size, colour + (255,)) if colour else \
            gradient(big.size, [(y / big.size[1], top), ((y + bh) / big.size[1], bottom)]).convert("RGBA")
        big.paste(fill, (0, 0), m)
    d = ImageDraw.Draw(big)
    stroke = bw * (0.13 if band else 0.17)
    tick = [(x + bw * 0.28, y + bh * 0.5), (x + bw * 0.45, y + bh * 0.66), (x + bw * 0.73, y + bh * 0.33)]
    d.line(tick, fill=mark + (255,), width=round(stroke), joint="curve")
    for px, py in (tick[0], tick[-1]):
        r = stroke / 2
        d.ellipse([px - r, py - r, px + r, py + r], fill=mark + (255,))
    return big.resize(size, Image.BOX)


# --- buttons ---------------------------------------------------------------

def button(size, caption, state, radius):
    """A rounded push button on the light-blue surface it is drawn over."""
    w, h = size
    img = Image.new("RGB", size, LIGHT)
    if state == DISABLED:
        rim, stops = (160, 166, 176), [(0, (238, 240, 243)), (1, (206, 210, 216))]
    elif state == FOCUS:
        rim, stops = NAVY, [(0, PALE), (0.5, BRIGHT), (1, BLUE)]
    else:
        rim, stops = NAVY, [(0, BRIGHT), (0.55, BLUE), (1, DEEP)]
    paint(img, rim, round_box_mask(size, (0, 0, w, h), radius))
    paint(img, gradient(size, stops), round_box_mask(size, (1, 1, w - 1, h - 1), radius - 1))
    if state == FOCUS:
        # A white ring inside the rim marks the hovered or focused button.
        ring = round_box_mask(size, (1, 1, w - 1, h - 1), radius - 1)
        inner = round_box_mask(size, (2.5, 2.5, w - 2.5, h - 2.5), radius - 2.5)
        paint(img, WHITE, ImageChops.subtract(ring, inner))
    # Capitals about 40% of the button's height tall leave it room to breathe.
    fnt = font(round(h * 0.40 / cap_height(font(100)) * 100))
    tracking = 1 if h > 30 else 0
    if state == DISABLED:
        centred_caps(img, caption, fnt, (150, 155, 163), tracking, shadow=(WHITE, 255))
    else:
        centred_caps(img, caption, fnt, WHITE, tracking, shadow=(NAVY, 150))
    return img


def close_box(size, state):
    """The small close box on the title band: a rounded square with a white x."""
    w, h = size
    img = Image.new("RGB", size, BLUE)
    if state == FOCUS:
        rim, stops = WHITE, [(0, PALE), (1, BRIGHT)]
    else:
        rim, stops = PALE, [(0, DEEP), (1, NAVY)]
    paint(img, rim, round_box_mask(size, (0, 0, w, h), 4))
    paint(img, gradient(size, stops), round_box_mask(size, (1, 1, w - 1, h - 1), 3))
    k = SS * 2
    x = Image.new("L", (w * k, h * k), 0)
    d = ImageDraw.Draw(x)
    lo, hi = 6.5 * k, (w - 6.5) * k
    for line in (((lo, lo), (hi, hi)), ((lo, hi), (hi, lo))):
        d.line(line, fill=255, width=round(2.2 * k))
    paint(img, WHITE, shrink(x, size))
    return img


# --- the maker's logo and the two links ------------------------------------

def halvane_logo(size, state):
    """The maker's wordmark on the title band: "Hal" in white, "vane" in light
    blue, over a thin rule that ends in a vane's arrowhead."""
    w, h = size
    img = Image.new("RGB", size, BLUE)
    if state == FOCUS:
        # Hovering lifts the mark onto a lighter plate.
        paint(img, BRIGHT, round_box_mask(size, (0, 0, w, h), 6))
        paint(img, (34, 104, 250), round_box_mask(size, (1, 1, w - 1, h - 1), 5))
        rule = WHITE
    else:
        rule = PALE
    fnt = fitted("Halvane", 20, w - 12)
    x = (w - text_width("Halvane", fnt)) / 2
    paint(img, WHITE, text_mask(size, x, 23, "Hal", fnt))
    paint(img, LIGHT, text_mask(size, x + fnt.getlength("Hal"), 23, "vane", fnt))
    k = SS * 2
    vane = Image.new("L", (w * k, h * k), 0)
    d = ImageDraw.Draw(vane)
    d.rectangle([6 * k, 28.5 * k, (w - 12) * k, 29.5 * k], fill=255)
    d.polygon([((w - 14) * k, 26 * k), ((w - 6) * k, 29 * k), ((w - 14) * k, 32 * k)], fill=255)
    paint(img, rule, shrink(vane, size))
    return img


def arrow_disc(size, box):
    """Masks of a round bullet and of the downward arrow drawn on it."""
    w, h = size
    k = SS * 2
    big = Image.new("L", (w * k, h * k), 0)
    x0, y0, d = (v * k for v in box)
    ImageDraw.Draw(big).ellipse([x0, y0, x0 + d - 1, y0 + d - 1], fill=255)
    arrow = Image.new("L", big.size, 0)
    a = ImageDraw.Draw(arrow)
    cx, u = x0 + d / 2, d / 20
    a.rectangle([cx - 1.6 * u, y0 + 4 * u, cx + 1.6 * u, y0 + 11 * u], fill=255)
    a.polygon([(cx - 5.5 * u, y0 + 9.5 * u), (cx + 5.5 * u, y0 + 9.5 * u), (cx, y0 + 15.5 * u)], fill=255)
    return shrink(big, size), shrink(arrow, size)


def link(size, lines, state):
    """A text link on the light-blue surface: an emblem, then bold text whose
    last line is underlined; hovering darkens the text onto a paler plate.

    lines: (text, largest font size, baseline, colour) from the top down."""
    w, h = size
    img = Image.new("RGB", size, LIGHT)
    if state == FOCUS:
        paint(img, PALE, round_box_mask(size, (0, 0, w, h), 5))
        paint(img, GLOW, round_box_mask(size, (1, 1, w - 1, h - 1), 4))
    if len(lines) == 1:
        disc, arrow = arrow_disc(size, (5, (h - 20) / 2, 20))
        paint(img, BLUE if state == NORMAL else DEEP, disc)
        paint(img, WHITE, arrow)
        left = 32
    else:
        emblem = shield(size, (5, (h - 33) / 2, 28, 33), (NAVY, WHITE, BRIGHT, DEEP, WHITE))
        img.paste(emblem, (0, 0), emblem)
        left = 41
    for text, largest, baseline, colour in lines:
        fnt = fitted(text, largest, w - left - 6)
        if state == FOCUS:
            colour = mix(colour, NAVY, 0.45)
        paint(img, colour, text_mask(size, left, baseline, text, fnt))
        if text == lines[-1][0]:
            ImageDraw.Draw(img).line([(left, baseline + 2), (left + round(fnt.getlength(text)) - 1, baseline + 2)],
                                     fill=colour)
    return img


# --- the message-box pictures ----------------------------------------------

PICTURE_K = 8


def picture(size, shape, stops, rim, glyph, glyph_colour, gloss):
    """A glossy emblem with a soft shadow on the dialog's light blue.

    shape(draw, inset, fill) draws the emblem's outline inset by some pixels;
    glyph(draw) draws its sign, all in pixels of the final size times PICTURE_K."""
    w, h = size
    k = PICTURE_K
    big = (w * k, h * k)
    img = Image.new("RGB", size, LIGHT)

    def mask(inset):
        m = Image.new("L", big, 0)
        shape(ImageDraw.Draw(m), inset * k, 255)
        return m

    outline = mask(0)
    shadow = shrink(outline, size).filter(ImageFilter.GaussianBlur(1.2))
    shadow = ImageChops.offset(shadow, 0, 1).point(lambda v: v * 45 // 100)
    paint(img, (96, 130, 178), shadow)
    paint(img, rim, shrink(outline, size))
    inner = mask(1.1)
    paint(img, gradient(size, stops), shrink(inner, size))
    if gloss:
        shine = Image.new("L", big, 0)
        ImageDraw.Draw(shine).ellipse([9 * k, 3 * k, (w - 9) * k, 19 * k], fill=70)
        paint(img, WHITE, shrink(ImageChops.multiply(shine, inner), size))
    sign = Image.new("L", big, 0)
    glyph(ImageDraw.Draw(sign))
    paint(img, glyph_colour, shrink(sign, size))
    return img


def disc_shape(cx, cy, r):
    def draw(d, inset, fill):
        k = PICTURE_K
        d.ellipse([cx * k - r * k + inset, cy * k - r * k + inset,
                   cx * k + r * k - inset, cy * k + r * k - inset], fill=fill)
    return draw


def round_triangle_shape(points, radius):
    def draw(d, inset, fill):
        k = PICTURE_K
        # The outline is the triangle grown by the radius, so it reaches that
        # far beyond the corner points; insets shrink it evenly all round.
        r = radius * k - inset
        pts = [(x * k, y * k) for x, y in points]
        d.polygon(pts, fill=fill)
        d.line(pts + [pts[0]], fill=fill, width=round(2 * r), joint="curve")
        for x, y in pts:
            d.ellipse([x - r, y - r, x + r, y + r], fill=fill)
    return draw


def glyph_text(text, cx, cy, size):
    """A font glyph centred on its ink at (cx, cy)."""
    def draw(d):
        k = PICTURE_K
        fnt = font(size * k)
        x0, y0, x1, y1 = d.textbbox((0, 0), text, font=fnt, anchor="ls")
        d.text((cx * k - (x0 + x1) / 2, cy * k - (y0 + y1) / 2), text, font=fnt, fill=255, anchor="ls")
    return draw


def glyph_cross(cx, cy, half, width):
    def draw(d):
        k = PICTURE_K
        for sx in (-1, 1):
            a = ((cx - half) * k, (cy - sx * half) * k)
            b = ((cx + half) * k, (cy + sx * half) * k)
            d.line([a, b], fill=255, width=round(width * k))
            for x, y in (a, b):
                r = width * k / 2
                d.ellipse([x - r, y - r, x + r, y + r], fill=255)
    return draw


BLUE_DISC = dict(shape=disc_shape(21, 19.5, 17.5), rim=NAVY,
                 stops=[(0, BRIGHT), (0.5, BLUE), (1, DEEP)], glyph_colour=WHITE, gloss=True)


def info_picture(size):
    return picture(size, glyph=glyph_text("i", 21, 20, 25), **BLUE_DISC)


def question_picture(size):
    return picture(size, glyph=glyph_text("?", 21, 20, 24), **BLUE_DISC)


def exclamation_picture(size):
    return picture(size, round_triangle_shape([(21, 6.5), (35.5, 32.5), (6.5, 32.5)], 3.2),
                   [(0, (255, 222, 92)), (1, (246, 150, 18))], (196, 104, 0),
                   glyph_text("!", 21, 24, 19), (72, 40, 0), False)


def stop_picture(size):
    return picture(size, disc_shape(21, 19.5, 17.5), [(0, (246, 96, 84)), (1, (190, 24, 24))],
                   (132, 10, 10), glyph_cross(21, 19.5, 7, 4.4), WHITE, True)


# --- the skin --------------------------------------------------------------

SKIN_RADIUS = 20
BAND = 66  # the title band's height, its separator lines included


def window_mask(size, radius):
    """The window's outline, hard-edged: each pixel is in or out, never blended,
    because every pixel that is not exactly magenta becomes part of the window."""
    w, h = size
    m = Image.new("L", size, 255)
    for y in range(radius):
        for x in range(radius):
            if (x + 0.5 - radius) ** 2 + (y + 0.5 - radius) ** 2 > radius ** 2:
                for px, py in ((x, y), (w - 1 - x, y), (x, h - 1 - y), (w - 1 - x, h - 1 - y)):
                    m.putpixel((px, py), 0)
    return m


def erode(m):
    """The mask less its outermost pixel ring, the image's edge counting as outside."""
    w, h = m.size
    framed = Image.new("L", (w + 2, h + 2), 0)
    framed.paste(m, (1, 1))
    return framed.filter(ImageFilter.MinFilter(3)).crop((1, 1, w + 1, h + 1))


def skin(size):
    """The main window: a blue title band over a light-blue body, in a
    rounded outline with a thin dark border, magenta all around."""
    w, h = size
    body = Image.new("RGB", size, LIGHT)
    band = gradient((w, BAND - 2), [(0, BLUE), (0.74, BLUE), (1, DEEP)])
    body.paste(band, (0, 0))
    d = ImageDraw.Draw(body)
    d.line([(0, BAND - 2), (w - 1, BAND - 2)], fill=NAVY)
    d.line([(0, BAND - 1), (w - 1, BAND - 1)], fill=WHITE)
    outline = window_mask(size, SKIN_RADIUS)
    inner = erode(outline)
    # A lighter line just inside the border lifts the edge off the desktop.
    edge = ImageChops.subtract(inner, erode(inner))
    highlight = Image.new("RGB", size, WHITE)
    highlight.paste(Image.new("RGB", (w, BAND - 2), (44, 112, 250)), (0, 0))
    body.paste(highlight, (0, 0), edge)
    body.paste(NAVY, (0, 0), ImageChops.subtract(outline, inner))
    img = Image.new("RGB", size, MAGENTA)
    img.paste(body, (0, 0), outline)
    return img


# --- the icon --------------------------------------------------------------

def icon_images():
    """The program's shield at 32 and 16 pixels; the small one drops the
    white inner rim, which would blur into the fill at that size."""
    return [shield((32, 32), (2, 1, 28, 30.5), (NAVY, WHITE, BRIGHT, DEEP, WHITE)),
            shield((16, 16), (1, 0.5, 14, 15.5), (NAVY, None, BRIGHT, DEEP, WHITE))]


# --- the table of files ----------------------------------------------------

def _table():
    rows = []
    states = (("FOCUS", FOCUS, 8), ("NOTFOCUS", NORMAL, 8))
    for caption in ("SCAN", "DOWNLOAD"):
        for suffix, state, bits in states + (("DISABLE", DISABLED, 4),):
            rows.append((f"{caption}_{suffix}", (180, 33), bits, LIGHT,
                         lambda s, c=caption, st=state: button(s, c, st, 6)))
    for caption in ("OK", "CANCEL", "YES", "NO"):
        for suffix, state, bits in states:
            rows.append((f"{caption}_{suffix}", (92, 24), bits, LIGHT,
                         lambda s, c=caption, st=state: button(s, c, st, 5)))
    for suffix, state, bits in states:
        rows.append((f"X_{suffix}", (21, 21), bits, BLUE, lambda s, st=state: close_box(s, st)))
    for suffix, state, _ in states:
        rows.append((f"ULINK_{suffix}", (350, 28), 24, LIGHT, lambda s, st=state: link(
            s, [("Download free virus removal tools", 15, 19, BLUE)], st)))
        rows.append((f"DLINK_{suffix}", (350, 43), 24, LIGHT, lambda s, st=state: link(
            s, [("Get complete protection with", 13, 17, NAVY),
                ("Brevant 2014 Anti-virus", 17, 36, BLUE)], st)))
        rows.append((f"HALVANELOGO_{suffix}", (100, 36), 24, BLUE, lambda s, st=state: halvane_logo(s, st)))
    rows += [("info152", (42, 40), 24, LIGHT, info_picture),
             ("question153", (42, 40), 24, LIGHT, question_picture),
             ("exclamation154", (42, 40), 24, LIGHT, exclamation_picture),
             ("stop155", (42, 40), 24, LIGHT, stop_picture),
             ("skin156", (527, 338), 8, MAGENTA, skin)]
    return rows


# Each bitmap: name, size, bits per pixel, the colour of its bottom-left
# pixel (the surface it is drawn over), and how to draw it.
BITMAPS = _table()
ICON = "tidor.ico"
# The icon's images as (width and height, bits per pixel): full colour with
# alpha for current Windows, 256 colours for the oldest.
ICON_IMAGES = ((32, 32), (16, 32), (32, 8), (16, 8))


# --- the writers -----------------------------------------------------------

def indexed(img, bits):
    """A palette of at most 2**bits colours and one index per pixel, top row
    first. Images with few enough colours keep them all; others are cut down
    by median cut, the EXACT colours they use kept as they are, and every
    pixel takes its nearest palette colour."""
    pixels = list(img.getdata())
    colours = sorted(set(pixels))
    limit = 1 << bits
    if len(colours) > limit:
        exact = [c for c in EXACT if c in colours]
        q = img.quantize(limit - len(exact), method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        flat = q.getpalette()
        palette = exact + [tuple(flat[3 * i:3 * i + 3]) for i in sorted(set(q.getdata()))]

        def nearest(c):
            if c in exact:
                return c
            return min(palette, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, c)))
        remap = {c: nearest(c) for c in colours}
        pixels = [remap[c] for c in pixels]
        colours = sorted(set(pixels))
    index = {c: i for i, c in enumerate(colours)}
    return colours, bytes(index[c] for c in pixels)


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pixel_rows(size, bits, data):
    """Packs top-down pixel data (3 bytes BGR, 4 BGRA, or one index a pixel)
    into bottom-up rows padded to 4 bytes."""
    w, h = size
    per = w * {4: 1, 8: 1, 24: 3, 32: 4}[bits]
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = data[y * per:(y + 1) * per]
        if bits == 4:
            row = bytes((row[i] << 4) | (row[i + 1] if i + 1 < len(row) else 0) for i in range(0, len(row), 2))
        out += row + bytes(stride(w, bits) - len(row))
    return bytes(out)


def colour_table(bits, palette):
    """The full table for the depth, unused entries black."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return table + bytes(4 * (1 << bits) - len(table)) if bits <= 8 else b""


def info_header(size, bits, height, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, size[0], height, 1, bits, 0, image_bytes, 2835, 2835, 0, 0)


def bmp_file(img, bits):
    if bits == 24:
        palette, data = [], img.tobytes("raw", "BGR")
    else:
        palette, data = indexed(img, bits)
    table = colour_table(bits, palette)
    rows = pixel_rows(img.size, bits, data)
    offset = 14 + 40 + len(table)
    return (struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
            + info_header(img.size, bits, img.size[1], len(rows)) + table + rows)


def ico_file(images):
    """An icon file of the given RGBA images, each stored at each depth of
    ICON_IMAGES; the AND mask hides the pixels that are mostly transparent."""
    by_size = {im.size[0]: im for im in images}
    blobs = []
    for side, bits in ICON_IMAGES:
        im = by_size[side]
        size = im.size
        alpha = list(im.getchannel("A").getdata())
        if bits == 32:
            table, data = b"", im.tobytes("raw", "BGRA")
        else:
            # Without alpha, a pixel is either the shield's colour or hidden.
            flat = Image.new("RGB", size, (0, 0, 0))
            flat.paste(im.convert("RGB"), (0, 0), im.getchannel("A").point(lambda v: 255 if v >= 128 else 0))
            palette, data = indexed(flat, bits)
            table = colour_table(bits, palette)
        xor = pixel_rows(size, bits, data)
        mask = []
        for y in range(size[1]):
            row = 0
            for x in range(size[0]):
                row = (row << 1) | (alpha[y * size[0] + x] < 128)
            mask.append(row.to_bytes(size[0] // 8, "big"))
        and_rows = b"".join(m + bytes(stride(size[0], 1) - len(m)) for m in reversed(mask))
        blobs.append(info_header(size, bits, size[1] * 2, len(xor) + len(and_rows)) + table + xor + and_rows)
    head = struct.pack("<HHH", 0, 1, len(blobs))
    offset = len(head) + 16 * len(blobs)
    entries = b""
    for (side, bits), blob in zip(ICON_IMAGES, blobs):
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    return head + entries + b"".join(blobs)


# --- the check -------------------------------------------------------------

def check_bmp(blob, size, bits, corner):
    """Problems with one bitmap file against its row of the table."""
    if len(blob) < 54 or blob[:2] != b"BM":
        return ["not a BMP file"]
    problems = []
    file_size, _, _, offset = struct.unpack_from("<IHHI", blob, 2)
    (header, w, h, planes, bit_count, compression, image_bytes,
     _, _, used, _) = struct.unpack_from("<IiiHHIIiiII", blob, 14)
    entries = (1 << bits) if bits <= 8 else 0
    rows = stride(size[0], bits) * size[1]
    for what, got, want in (("file size field", file_size, len(blob)),
                            ("header size", header, 40),
                            ("width", w, size[0]), ("height (bottom-up)", h, size[1]),
                            ("planes", planes, 1), ("bits per pixel", bit_count, bits),
                            ("compression", compression, 0),
                            ("colours used (0: all)", used, 0),
                            ("pixel data offset", offset, 54 + 4 * entries),
                            ("image size field", image_bytes, rows),
                            ("file length", len(blob), 54 + 4 * entries + rows)):
        if got != want:
            problems.append(f"{what} is {got}, not {want}")
    if problems:
        return problems
    palette = [tuple(blob[54 + 4 * i + j] for j in (2, 1, 0)) for i in range(entries)]
    first = blob[offset]
    got = tuple(blob[offset + j] for j in (2, 1, 0)) if bits == 24 else \
        palette[first >> 4 if bits == 4 else first]
    if got != corner:
        problems.append(f"bottom-left pixel is {got}, not {corner}")
    if corner == MAGENTA:
        near = [p for p in palette if p != MAGENTA and sum((a - b) ** 2 for a, b in zip(p, MAGENTA)) < 150 ** 2]
        if near:
            problems.append(f"colours too near the transparent magenta: {near}")
    return problems


def check_ico(blob):
    problems = []
    reserved, kind, count = struct.unpack_from("<HHH", blob, 0)
    if (reserved, kind, count) != (0, 1, len(ICON_IMAGES)):
        return [f"icon directory is {reserved, kind, count}"]
    end = 6 + 16 * count
    for i, (side, bits) in enumerate(ICON_IMAGES):
        w, h, colours, _, planes, bit_count, length, offset = struct.unpack_from("<BBBBHHII", blob, 6 + 16 * i)
        if (w, h, colours, planes, bit_count) != (side, side, 0, 1, bits) or offset != end:
            problems.append(f"entry {i} is {w}x{h} {bit_count}-bit at {offset}, not {side}x{side} {bits}-bit at {end}")
            continue
        header, iw, ih, _, ibits, compression = struct.unpack_from("<IiiHHI", blob, offset)
        want = 40 + 4 * ((1 << bits) if bits <= 8 else 0) + (stride(side, bits) + stride(side, 1)) * side
        if (header, iw, ih, ibits, compression, length) != (40, side, 2 * side, bits, 0, want):
            problems.append(f"image {i} header or length is wrong")
        end = offset + length
    if end != len(blob):
        problems.append(f"file length is {len(blob)}, not {end}")
    return problems


def check():
    failures = 0
    expected = {f"{name}.bmp" for name, *_ in BITMAPS} | {ICON, "draw.py", "README.md"}
    for stray in sorted(set(os.listdir(HERE)) - expected):
        print(f"{stray}: not made by this script")
        failures += 1
    for name, size, bits, corner, _ in BITMAPS + [(ICON, None, None, None, None)]:
        path = os.path.join(HERE, name if name == ICON else f"{name}.bmp")
        if not os.path.exists(path):
            problems = ["missing"]
        else:
            with open(path, "rb") as f:
                blob = f.read()
            problems = check_ico(blob) if name == ICON else check_bmp(blob, size, bits, corner)
        for problem in problems:
            print(f"{os.path.basename(path)}: {problem}")
        failures += bool(problems)
    print(f"{len(BITMAPS) + 1} files checked, {failures} with problems")
    return failures == 0


def write():
    for name, size, bits, _, draw in BITMAPS:
        img = draw(size)
        assert img.size == size and img.mode == "RGB", name
        with open(os.path.join(HERE, f"{name}.bmp"), "wb") as f:
            f.write(bmp_file(img, bits))
    with open(os.path.join(HERE, ICON), "wb") as f:
        f.write(ico_file(icon_images()))


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(0 if check() else 1)
    if sys.argv[1:]:
        sys.exit("usage: draw.py [--check]")
    write()
