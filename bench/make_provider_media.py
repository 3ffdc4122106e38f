#!/usr/bin/python3
"""Writes real-shaped tagged media for the provider-read benchmark with
independent tools: ffmpeg encodes 5 s of a tone, mutagen writes the tags
(title, artist, album, track and KARAOKE_PROVIDER=ZK) and, when asked, a
504,928-byte front cover: a PNG of pseudo-random pixels, which deflate
cannot shrink. Nothing here uses the code under test.

    make_provider_media.py OUTDIR

writes flac.flac, m4a.m4a, ogg.ogg and mp3.mp3, each also as cover.EXT.
"""

import base64
import os
import random
import struct
import subprocess
import sys
import zlib

from mutagen import id3
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.oggvorbis import OggVorbis

TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=5", "-ac", "1"]
EXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]
COVER_BYTES = 504928
TAGS = {"title": "Dancing Queen", "artist": "ABBA", "album": "Arrival", "track": "3"}
PROVIDER = "ZK"


def chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def cover():
    """A 408 x 408 RGB PNG of seeded random pixels, a tEXt chunk bringing it
    to exactly COVER_BYTES."""
    side = 408
    rng = random.Random(31)
    rows = b"".join(b"\0" + rng.randbytes(side * 3) for _ in range(side))
    ihdr = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    tail = chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    pad = COVER_BYTES - len(head) - len(tail) - 12 - len(b"Comment\0")
    return head + chunk(b"tEXt", b"Comment\0" + b"k" * pad) + tail


def encode(path, codec_args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *TONE, *EXACT,
                    *codec_args, path], check=True)


def flac_picture(data):
    picture = Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.width, picture.height, picture.depth = 408, 408, 24
    picture.data = data
    return picture


def make_flac(path, data):
    encode(path, ["-c:a", "flac"])
    audio = FLAC(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags.clear()
    for key, value in TAGS.items():
        audio.tags[key.upper() if key != "track" else "TRACKNUMBER"] = value
    audio.tags["KARAOKE_PROVIDER"] = PROVIDER
    if data:
        audio.add_picture(flac_picture(data))
    audio.save()


def make_ogg(path, data):
    encode(path, ["-c:a", "libvorbis", "-q:a", "0"])
    audio = OggVorbis(path)
    audio.tags.clear()
    for key, value in TAGS.items():
        audio.tags[key.upper() if key != "track" else "TRACKNUMBER"] = value
    audio.tags["KARAOKE_PROVIDER"] = PROVIDER
    if data:
        audio.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(flac_picture(data).write()).decode()
    audio.save()


def make_m4a(path, data):
    encode(path, ["-c:a", "aac", "-b:a", "32k", "-f", "ipod"])
    audio = MP4(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags.clear()
    audio.tags["\xa9nam"] = [TAGS["title"]]
    audio.tags["\xa9ART"] = [TAGS["artist"]]
    audio.tags["\xa9alb"] = [TAGS["album"]]
    audio.tags["trkn"] = [(3, 0)]
    audio.tags["----:com.apple.iTunes:KARAOKE_PROVIDER"] = [MP4FreeForm(PROVIDER.encode())]
    if data:
        audio.tags["covr"] = [MP4Cover(data, imageformat=MP4Cover.FORMAT_PNG)]
    audio.save()


def make_mp3(path, data):
    encode(path, ["-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"])
    tags = id3.ID3()
    tags.add(id3.TIT2(encoding=3, text=[TAGS["title"]]))
    tags.add(id3.TPE1(encoding=3, text=[TAGS["artist"]]))
    tags.add(id3.TALB(encoding=3, text=[TAGS["album"]]))
    tags.add(id3.TRCK(encoding=3, text=[TAGS["track"]]))
    tags.add(id3.TXXX(encoding=3, desc="KARAOKE_PROVIDER", text=[PROVIDER]))
    if data:
        tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="", data=data))
    tags.save(path, v2_version=3)


MAKERS = {"flac": make_flac, "m4a": make_m4a, "ogg": make_ogg, "mp3": make_mp3}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    picture = cover()
    assert len(picture) == COVER_BYTES
    for kind, make in MAKERS.items():
        make(os.path.join(out, f"{kind}.{kind}"), None)
        make(os.path.join(out, f"cover.{kind}"), picture)


if __name__ == "__main__":
    main()
