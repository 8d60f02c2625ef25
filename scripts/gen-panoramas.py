#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the demo tour's two equirectangular panoramas as PNG files (standard library only).

Each image spans 360 degrees across and 180 degrees down: column x is the longitude
(x / width * 360 - 180), row y the latitude (90 - y / height * 180).
"""
import math
import os
import struct
import zlib

WIDTH, HEIGHT = 2048, 1024
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "examples", "demo-tour", "panoramas")


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ridge(lon, seeds):
    return sum(amp * math.sin(lon * freq + phase) for amp, freq, phase in seeds)


def scene(sky_top, sky_low, ground_near, ground_far, hills, sun_lon, sun_lat, posts):
    rows = []
    for y in range(HEIGHT):
        lat = 90.0 - (y + 0.5) * 180.0 / HEIGHT
        row = bytearray()
        for x in range(WIDTH):
            lon = (x + 0.5) * 360.0 / WIDTH - 180.0
            rad = math.radians(lon)
            horizon = 4.0 + ridge(rad, hills)
            if lat > horizon:
                colour = mix(sky_low, sky_top, (lat - horizon) / 70.0)
                sun = math.hypot((lon - sun_lon) * math.cos(math.radians(lat)), lat - sun_lat)
                if sun < 5.0:
                    colour = mix((255, 246, 214), colour, (sun - 3.5) / 1.5)
            elif lat > 0.0:
                shade = 0.55 + 0.45 * (horizon - lat) / max(horizon, 1.0)
                colour = tuple(c * shade for c in mix(ground_far, (70, 90, 120), 0.35))
            else:
                colour = mix(ground_far, ground_near, -lat / 90.0)
                # A ground grid shows motion when the view turns.
                if abs(((lon + 180.0) % 15.0) - 7.5) > 7.2 or (abs(lat) % 10.0) < 0.25:
                    colour = mix(colour, (255, 255, 255), 0.25)
            for post_lon, post_colour in posts:
                if abs(lon - post_lon) < 1.6 and -12.0 < lat < 16.0:
                    colour = post_colour
            row.extend(int(c) for c in colour)
        rows.append(row)
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "valley.png"), scene(
        sky_top=(40, 90, 170), sky_low=(170, 205, 235), ground_near=(60, 110, 50), ground_far=(120, 160, 80),
        hills=[(6.0, 3, 0.4), (3.0, 7, 1.9), (1.5, 13, 0.7)], sun_lon=-60.0, sun_lat=35.0,
        posts=[(40.0, (230, 90, 40)), (-120.0, (240, 200, 40))]))
    write_png(os.path.join(OUT, "lake.png"), scene(
        sky_top=(25, 30, 80), sky_low=(230, 140, 90), ground_near=(30, 60, 110), ground_far=(80, 120, 170),
        hills=[(8.0, 2, 2.1), (2.5, 9, 0.3), (1.0, 17, 1.1)], sun_lon=100.0, sun_lat=8.0,
        posts=[(-140.0, (40, 200, 160)), (10.0, (250, 250, 250))]))


if __name__ == "__main__":
    main()
