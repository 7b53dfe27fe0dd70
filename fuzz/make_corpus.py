#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: small maps in every image format, small datafiles, configurations.

Run from anywhere: python3 fuzz/make_corpus.py.  Needs the library's `dat` tool for the datafiles.
"""
import os
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

G, W, WALL, T, RED, BLUE = (0, 255, 0), (0, 0, 255), (128, 128, 128), (0, 128, 0), (255, 0, 128), (128, 128, 255)
MAP = [
    [G, G, W, G, G, G],
    [G, RED, W, T, G, G],
    [G, G, WALL, G, BLUE, G],
    [(255, 0, 0), G, G, G, G, (64, 0, 255)],
]


def bmp(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0" * (stride - w * 3) for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 54) + info + pixels


def bmp_v5(rows):
    """32 bits with alpha in bit fields behind the 124-byte header, as ImageMagick and paint programs write."""
    h, w = len(rows), len(rows[0])
    pixels = b"".join(bytes((b, g, r, 255)) for row in reversed(rows) for r, g, b in row)
    info = struct.pack("<IiiHHIIiiII", 124, w, h, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"BGRs"
    info += b"\0" * (124 - len(info))
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


def tga(rows):
    h, w = len(rows), len(rows[0])
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0x20)
    return head + b"".join(bytes((b, g, r)) for row in rows for r, g, b in row)


def pcx(rows):
    h, w = len(rows), len(rows[0])
    line = w + (w & 1)
    head = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, w - 1, h - 1, 72, 72)
    head += b"\0" * 48 + struct.pack("<BBHH", 0, 3, line, 1) + b"\0" * 58
    body = bytearray()
    for row in rows:
        for plane in range(3):
            for v in [c[plane] for c in row] + [0] * (line - w):
                if v >= 0xC0:
                    body.append(0xC1)
                body.append(v)
    return head + bytes(body)


def lbm(rows):
    """An 8-plane picture: the library reads only palette pictures from these."""
    h, w = len(rows), len(rows[0])
    colours = sorted({c for row in rows for c in row})
    cmap = b"".join(bytes(c) for c in colours) + b"\0" * 3 * (256 - len(colours))
    words = (w + 15) // 16
    body = bytearray()
    for row in rows:
        index = [colours.index(c) for c in row] + [0] * (words * 16 - w)
        for plane in range(8):
            bits = 0
            for v in index:
                bits = bits << 1 | (v >> plane & 1)
            body += bits.to_bytes(words * 2, "big")
    bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, 8, 0, 0, 0, 0, 1, 1, w, h)

    def chunk(name, data):
        return name + struct.pack(">I", len(data)) + data + b"\0" * (len(data) & 1)

    form = b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", bytes(body))
    return b"FORM" + struct.pack(">I", len(form)) + form


def write(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data)


def datafiles():
    with tempfile.TemporaryDirectory() as tmp:
        tile = [[(x * 8, y * 8, 64) for x in range(32)] for y in range(32)]
        with open(os.path.join(tmp, "tile.bmp"), "wb") as f:
            f.write(bmp(tile))
        with open(os.path.join(tmp, "frame.bmp"), "wb") as f:
            f.write(bmp([[(255, 128, 0)] * 5] * 3))
        with wave.open(os.path.join(tmp, "beep.wav"), "wb") as s:
            s.setnchannels(1)
            s.setsampwidth(1)
            s.setframerate(11025)
            s.writeframes(bytes(128 + (40 if i % 20 < 10 else -40) for i in range(200)))
        for name, pack in (("plain.dat", "-c0"), ("packed.dat", "-c1"), ("global.dat", "-c2")):
            out = os.path.join(tmp, name)
            for obj, kind in (("tile.bmp", "BMP"), ("frame.bmp", "BMP"), ("beep.wav", "SAMP")):
                subprocess.run(["dat", "-n0", pack, "-bpp", "16", "-t", kind, out, "-a", obj],
                               cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                write("datafile", name, f.read())


def configs():
    keys = ["width", "height", "colordepth", "fullscreen", "lighting", "sound", "randommap", "intro",
            "cache_size", "cache_accuracy", "gamma", "randommapsize", "random_variety", "buildabase"]
    write("config", "default.cfg", b"width = 640\nheight = 480\ncolordepth = 16\nrandommapsize = 12\n")
    write("config", "every_key.cfg", "".join(f"{k} = 1\n" for k in keys).encode()
          .replace(b"width = 1", b"width = 800").replace(b"height = 1", b"height = 600")
          .replace(b"colordepth = 1", b"colordepth = 15").replace(b"randommapsize = 1", b"randommapsize = 20"))
    write("config", "extremes.cfg", b"[]\n" + "".join(f"{k}=-2147483648\n" for k in keys[8:]).encode()
          + b"width = 4096\nheight=200\n# comment\ncache_size = 0x7fffffff\n")


def net():
    """Datagrams a joining player gets: each behind its channel and delay (one byte) and its length."""
    proof = 0x5155415252495846

    def frame(channel, ms, body):
        return bytes((ms << 1 | channel, len(body))) + body

    def inputs(first, keys, ack=3, sent=0, received=0, digest_tick=0, digest=0, stamp=0):
        head = struct.pack("<BBIBIIIIQHHH", 8, 3, first, len(keys), ack, sent, received, digest_tick, digest,
                           stamp, 0, 0xFFFF)
        return head + bytes(keys)

    def event(number, kind, tick, value=0):
        return struct.pack("<BIBIi", 9, number, kind, tick, value)

    opening = (frame(1, 0, b"\x01QRXN" + struct.pack("<HQB", 1, proof, 0)) + frame(1, 5, b"\x05setup") +
               frame(0, 5, struct.pack("<BII", 3, 0, 0)) + frame(1, 5, b"\x07\x03"))
    play = [frame(0, 33, inputs(3 + t, [t % 3, 0x41], digest_tick=30 if t > 30 else 0, digest=0x1234,
                                stamp=t * 33)) for t in range(40)]
    events = (frame(1, 1, event(0, 1, 20)) + frame(0, 33, inputs(20, [1, 2, 4], sent=1)) +
              frame(1, 40, event(1, 2, 20)) + frame(1, 1, event(2, 3, 24, 1)) +
              frame(1, 1, event(3, 4, 25)) + frame(0, 33, inputs(23, [8, 16, 64, 128], sent=4)) +
              frame(1, 1, event(4, 5, 30)) + frame(1, 1, event(5, 7, 30)))
    write("net_packet", "opening.bin", opening)
    write("net_packet", "play.bin", opening + b"".join(play))
    write("net_packet", "events.bin", opening + b"".join(play[:12]) + events)
    write("net_packet", "refused.bin", frame(1, 0, b"\x02\x01"))
    write("net_packet", "other_version.bin", frame(1, 0, b"\x01QRXN\x02\x00"))


write("map_image", "map.bmp", b"\0" + bmp(MAP))
write("map_image", "map_v5.bmp", b"\0" + bmp_v5(MAP))
write("map_image", "map.pcx", b"\1" + pcx(MAP))
write("map_image", "map.tga", b"\2" + tga(MAP))
write("map_image", "map.lbm", b"\3" + lbm(MAP))
datafiles()
configs()
net()
