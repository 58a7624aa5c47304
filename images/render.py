#!/usr/bin/env python3
"""Draws the program's pictures and writes them into this folder.

The icons, DIP-switch pictures, the front-USB animation and the logo are all drawn here as
SVG text and rendered with ImageMagick's `convert` (run this after changing a drawing and
commit the rendered files: the build packs them as they are and needs no drawing tool).

    python3 images/render.py
    python3 images/render.py --repack   # only store the committed PNGs' rows unfiltered

Every PNG is written with its rows unfiltered (PNG filter type 0) and deflated at level 9: the
program decodes some of them while a window opens (the logo), and undoing the row filters
ImageMagick picks was a third of that work. For these flat drawings unfiltered rows also pack
smaller. The pixels are the same either way.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The three states of every icon: normal, under the pointer, disabled.
STATE_COLOURS = {
    "LightBlue": "#53BAEB",
    "DarkBlue": "#1C6EA4",
    "Grey": "#8C8E90",
}

# name -> (width, height) in pixels
ICON_SIZES = {
    "clear_eq": (210, 209),
    "export_tunings": (209, 209),
    "import_tunings": (209, 209),
    "load_config": (209, 209),
    "locate_speaker": (210, 209),
    "new_config": (242, 272),
    "rename_eq": (210, 209),
    "save_config": (209, 209),
    "speaker_delay": (209, 209),
    "speaker_rename": (209, 209),
    "speaker_trim": (209, 209),
}

STROKE = 14


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">{body}</svg>')


def ring(c):
    return f'<circle cx="104" cy="104" r="94" fill="none" stroke="{c}" stroke-width="{STROKE}"/>'


def line(x1, y1, x2, y2, c, w=STROKE):
    return (f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{c}" stroke-width="{w}" '
            f'stroke-linecap="round"/>')


def poly(points, c, w=STROKE, fill="none"):
    pts = " ".join(f"{x},{y}" for x, y in points)
    return (f'<polyline points="{pts}" fill="{fill}" stroke="{c}" stroke-width="{w}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def eq_curve(c):
    return (f'<path d="M 40 120 C 65 120 70 70 95 70 C 120 70 120 140 145 140 C 160 140 165 110 172 110" '
            f'fill="none" stroke="{c}" stroke-width="{STROKE}" stroke-linecap="round"/>')


def pencil(c, x, y, scale=1.0):
    # A pencil pointing to the lower left, its tip at (x, y), its body rising to the upper right.
    import math
    ux, uy = math.sqrt(0.5), -math.sqrt(0.5)   # along the pencil
    nx, ny = -uy, ux                            # across it
    half = 11 * scale

    def p(a, b):
        return f"{x + ux * a * scale + nx * b:.1f},{y + uy * a * scale + ny * b:.1f}"
    tip = f'<polygon points="{p(0, 0)} {p(14, -half)} {p(14, half)}" fill="{c}"/>'
    body = f'<polygon points="{p(18, -half)} {p(90, -half)} {p(90, half)} {p(18, half)}" fill="{c}"/>'
    cap = f'<polygon points="{p(95, -half)} {p(108, -half)} {p(108, half)} {p(95, half)}" fill="{c}"/>'
    return tip + body + cap


def icon_body(name, c):
    if name == "clear_eq":
        return ring(c) + eq_curve(c) + line(120, 125, 160, 165, c, 12) + line(160, 125, 120, 165, c, 12)
    if name == "export_tunings":
        return (ring(c) + poly([(70, 90), (55, 90), (55, 155), (150, 155), (150, 90), (135, 90)], c)
                + line(103, 125, 103, 45, c) + poly([(80, 68), (103, 45), (126, 68)], c))
    if name == "import_tunings":
        return (ring(c) + poly([(70, 90), (55, 90), (55, 155), (150, 155), (150, 90), (135, 90)], c)
                + line(103, 45, 103, 125, c) + poly([(80, 102), (103, 125), (126, 102)], c))
    if name == "load_config":
        return ring(c) + poly([(50, 150), (50, 65), (85, 65), (95, 78), (155, 78), (155, 95)], c) + \
            poly([(50, 150), (70, 100), (170, 100), (150, 150), (50, 150)], c)
    if name == "locate_speaker":
        return (ring(c) + f'<rect x="78" y="55" width="54" height="100" rx="8" fill="none" stroke="{c}" stroke-width="10"/>'
                + f'<circle cx="105" cy="80" r="10" fill="{c}"/>'
                + f'<circle cx="105" cy="122" r="20" fill="none" stroke="{c}" stroke-width="10"/>'
                + line(105, 14, 105, 40, c, 10) + line(105, 170, 105, 196, c, 10)
                + line(14, 104, 60, 104, c, 10) + line(150, 104, 196, 104, c, 10))
    if name == "new_config":
        page = poly([(40, 20), (150, 20), (202, 72), (202, 252), (40, 252), (40, 20)], c)
        fold = poly([(150, 20), (150, 72), (202, 72)], c)
        return page + fold + line(121, 110, 121, 210, c, 18) + line(71, 160, 171, 160, c, 18)
    if name == "rename_eq":
        return ring(c) + line(45, 75, 120, 75, c) + line(45, 105, 100, 105, c) + line(45, 135, 80, 135, c) + \
            pencil(c, 98, 150, 0.85)
    if name == "save_config":
        return (ring(c)
                + poly([(52, 52), (140, 52), (157, 69), (157, 157), (52, 157), (52, 52)], c, 12)
                + f'<rect x="75" y="52" width="55" height="35" fill="{c}"/>'
                + f'<rect x="72" y="112" width="65" height="45" fill="none" stroke="{c}" stroke-width="10"/>')
    if name == "speaker_delay":
        return (ring(c) + f'<circle cx="104" cy="104" r="60" fill="none" stroke="{c}" stroke-width="10"/>'
                + line(104, 104, 104, 64, c, 12) + line(104, 104, 134, 118, c, 12))
    if name == "speaker_rename":
        return (ring(c) + f'<rect x="50" y="60" width="44" height="88" rx="6" fill="none" stroke="{c}" stroke-width="10"/>'
                + f'<circle cx="72" cy="122" r="12" fill="{c}"/>' + pencil(c, 100, 150, 0.8))
    if name == "speaker_trim":
        return (ring(c) + line(70, 50, 70, 160, c, 8) + line(138, 50, 138, 160, c, 8)
                + f'<rect x="52" y="120" width="36" height="20" rx="4" fill="{c}"/>'
                + f'<rect x="120" y="70" width="36" height="20" rx="4" fill="{c}"/>')
    raise KeyError(name)


def dip_picture(n):
    """A three-way DIP switch set to preset n: switch 1 is the lowest bit, a lever up is ON."""
    body = ['<rect x="4" y="4" width="228" height="98" rx="8" fill="#B3262E" stroke="#5C1015" stroke-width="4"/>',
            '<text x="18" y="32" font-family="DejaVu Sans" font-weight="bold" font-size="20" fill="#FFFFFF">ON</text>',
            '<polygon points="60,14 52,28 68,28" fill="#FFFFFF"/>']
    for i in range(3):
        x = 92 + i * 46
        on = (n >> i) & 1
        body.append(f'<rect x="{x}" y="14" width="30" height="66" rx="3" fill="#F4F4F4"/>')
        lever_y = 18 if on else 46
        body.append(f'<rect x="{x + 4}" y="{lever_y}" width="22" height="28" rx="2" fill="#202020"/>')
        body.append(f'<text x="{x + 9}" y="98" font-family="DejaVu Sans" font-weight="bold" font-size="16" '
                    f'fill="#FFFFFF">{i + 1}</text>')
    return svg(236, 106, "".join(body))


# The front-USB animation's picture: wide enough for the whole stick where it starts, right of
# the cabinet, with the cabinet's margin beyond it (the stick is never cut by the edge).
FRONT_USB_SIZE = (376, 368)


def front_usb_frame(t):
    """One frame of the USB stick sliding into the speaker's front port; t from 0 to 1."""
    w, h = FRONT_USB_SIZE
    body = [f'<rect width="{w}" height="{h}" fill="#3F4142"/>',
            # cabinet, tweeter, woofer
            '<rect x="32" y="16" width="170" height="336" rx="10" fill="#1E1F20" stroke="#8C8E90" stroke-width="3"/>',
            '<circle cx="117" cy="78" r="30" fill="#2C2E30" stroke="#8C8E90" stroke-width="3"/>',
            '<circle cx="117" cy="78" r="12" fill="#53BAEB"/>',
            '<circle cx="117" cy="195" r="64" fill="#2C2E30" stroke="#8C8E90" stroke-width="3"/>',
            '<circle cx="117" cy="195" r="24" fill="#3A3C3E" stroke="#8C8E90" stroke-width="2"/>',
            # the front USB port, low on the right
            '<rect x="150" y="300" width="36" height="14" rx="2" fill="#000000" stroke="#C1E3F6" stroke-width="2"/>']
    # the stick: its plug starts right of the cabinet and ends inside the port
    x = 248 - t * (248 - 154)
    body.append(f'<rect x="{x + 26:.1f}" y="293" width="70" height="28" rx="5" fill="#53BAEB"/>')
    body.append(f'<rect x="{x:.1f}" y="300" width="30" height="14" fill="#D8D8D8"/>')
    body.append(f'<rect x="{x + 6:.1f}" y="304" width="6" height="4" fill="#606060"/>')
    body.append(f'<rect x="{x + 18:.1f}" y="304" width="6" height="4" fill="#606060"/>')
    if t >= 1.0:
        body.append('<circle cx="117" cy="332" r="5" fill="#7CFC00"/>')
    return svg(w, h, "".join(body))


def logo():
    body = ['<circle cx="209" cy="190" r="170" fill="none" stroke="#53BAEB" stroke-width="34"/>',
            '<circle cx="209" cy="190" r="100" fill="none" stroke="#C1E3F6" stroke-width="14"/>',
            '<circle cx="209" cy="190" r="40" fill="#53BAEB"/>',
            '<text x="209" y="455" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" '
            'font-size="78" fill="#FFFFFF">ORVANE</text>']
    return svg(418, 497, "".join(body))


def png_chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length


def unfilter_rows(raw, width, height, bpp):
    """The pixel bytes of a PNG's inflated image data, its row filters undone."""
    stride = width * bpp
    out = bytearray()
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            up_left = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                pa, pb, pc = abs(up - up_left), abs(left - up_left), abs(left + up - 2 * up_left)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise ValueError(f"unknown PNG row filter {kind}")
        out += line
        prev = line
    return bytes(out)


def store_unfiltered(path):
    """Rewrites an 8-bit RGBA PNG with unfiltered rows deflated at level 9, pixels unchanged."""
    with open(path, "rb") as f:
        data = f.read()
    header, idat, before, after = None, b"", [], []
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        elif kind != b"IEND":
            (after if idat else before).append((kind, body))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: not an 8-bit RGBA PNG without interlacing")
    pixels = unfilter_rows(zlib.decompress(idat), width, height, 4)
    stride = width * 4
    rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    out += b"".join(chunk(k, b) for k, b in before)
    out += chunk(b"IDAT", zlib.compress(rows, 9))
    out += b"".join(chunk(k, b) for k, b in after)
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def render(svg_text, out_path, width, height, tmp):
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    src = os.path.join(tmp, "in.svg")
    with open(src, "w", encoding="utf-8") as f:
        f.write(svg_text)
    subprocess.run(["convert", "-background", "none", src, "-resize", f"{width}x{height}!",
                    "-strip", "-define", "png:color-type=6", "-define", "png:bit-depth=8",
                    "PNG32:" + out_path], check=True)
    store_unfiltered(out_path)


def main():
    if "--repack" in sys.argv[1:]:
        for path in sorted(glob.glob(os.path.join(HERE, "*", "*.png"))):
            store_unfiltered(path)
        return
    if shutil.which("convert") is None:
        sys.exit("ImageMagick's convert is needed to render the pictures")
    with tempfile.TemporaryDirectory() as tmp:
        for folder, colour in STATE_COLOURS.items():
            for name, (w, h) in ICON_SIZES.items():
                render(svg(w, h, icon_body(name, colour)), os.path.join(HERE, folder, name + ".png"), w, h, tmp)
        for n in range(8):
            render(dip_picture(n), os.path.join(HERE, "Dip", f"dip{n}.png"), 236, 106, tmp)
        render(logo(), os.path.join(HERE, "Other", "orvanelogo.png"), 418, 497, tmp)
        frames = []
        steps = 12
        for i in range(steps + 1):
            p = os.path.join(tmp, f"frame{i:02d}.png")
            render(front_usb_frame(i / steps), p, *FRONT_USB_SIZE, tmp)
            frames.append(p)
        gif = os.path.join(HERE, "Other", "FrontUSB.gif")
        # ~1.3 s sliding in, a pause with the stick seated, then again
        args = ["convert", "-loop", "0"]
        for i, p in enumerate(frames):
            args += ["-delay", "150" if i == steps else ("80" if i == 0 else "10"), p]
        args += ["-layers", "Optimize", gif]
        subprocess.run(args, check=True)


if __name__ == "__main__":
    main()
