#!/usr/bin/python3
"""Writes tagged media files with independent tools: ffmpeg encodes 50 ms of
a tone, mutagen (or ffmpeg's own muxer) writes the tags. Used by the report
and indexer tests at test time; nothing here uses the code under test.

    make_tagged_media.py OUTDIR [NAME...]

Without names every file of FILES is written. Each is named as its key.
"""

import base64
import os
import struct
import subprocess
import sys

from mutagen import id3
from mutagen.aiff import AIFF
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.oggopus import OggOpus
from mutagen.oggspeex import OggSpeex
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.05", "-ac", "1"]
EXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]


def png(width, height):
    """The PNG signature and an IHDR chunk: all the picture checks read."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr + b"\0\0\0\0"


COVER = png(2, 3)


def encode(path, codec_args, metadata=()):
    meta = []
    for key, value in metadata:
        meta += ["-metadata", f"{key}={value}"]
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *TONE, *EXACT, *meta,
                    *codec_args, path], check=True)


def flac_picture():
    picture = Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.desc = "front"
    picture.width, picture.height, picture.depth = 2, 3, 24
    picture.data = COVER
    return picture


def vorbis_comments(tags, comments, picture_comment=False):
    tags.clear()
    for pair in comments:
        tags.append(pair)
    if picture_comment:
        data = base64.b64encode(flac_picture().write()).decode()
        tags.append(("METADATA_BLOCK_PICTURE", data))


PROVIDER_COMMENTS = [("TITLE", "A"), ("KARAOKE_PROVIDER", "SC"), ("karaoke_provider", "SF"),
                     ("TITLE", "B"), ("ARTIST", "Singer"), ("TRACKNUMBER", "3"), ("TRACKTOTAL", "12"),
                     ("YEAR", "1999"), ("Rating:Kelu", "5")]


def make_flac(path, comments=PROVIDER_COMMENTS):
    encode(path, ["-c:a", "flac"])
    audio = FLAC(path)
    audio.clear_pictures()
    if audio.tags is None:
        audio.add_tags()
    vorbis_comments(audio.tags, comments)
    audio.add_picture(flac_picture())
    audio.save()


def make_ogg(path, codec, cls, comments=PROVIDER_COMMENTS):
    encode(path, codec)
    audio = cls(path)
    vorbis_comments(audio.tags, comments, picture_comment=True)
    audio.save()


def make_mp4(path, extra=(), provider=(b"SC",)):
    encode(path, ["-c:a", "aac", "-b:a", "16k", *extra])
    audio = MP4(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags.clear()
    audio.tags["\xa9nam"] = ["Tone", "Second"]
    audio.tags["\xa9ART"] = ["Singer"]
    audio.tags["trkn"] = [(3, 12)]
    audio.tags["disk"] = [(1, 2)]
    audio.tags["tmpo"] = [120]
    audio.tags["covr"] = [MP4Cover(COVER, imageformat=MP4Cover.FORMAT_PNG)]
    audio.tags["----:com.apple.iTunes:ISRC"] = [MP4FreeForm(b"USXXX0000001")]
    if provider:
        audio.tags["----:com.apple.iTunes:KARAOKE_PROVIDER"] = [MP4FreeForm(v) for v in provider]
    audio.tags["----:org.example:Mood:Night"] = [MP4FreeForm(b"calm")]
    audio.save()


def id3_frames(tags, provider="SC"):
    tags.add(id3.TIT2(encoding=3, text=["Tone", "Second"]))
    tags.add(id3.TPE1(encoding=1, text=["Singer"]))
    tags.add(id3.TRCK(encoding=3, text=["3/12"]))
    tags.add(id3.TCON(encoding=3, text=["17"]))
    tags.add(id3.COMM(encoding=3, lang="eng", desc="", text=["A comment"]))
    tags.add(id3.TXXX(encoding=3, desc="CATALOGNUMBER", text=["CAT-1"]))
    if provider:
        tags.add(id3.TXXX(encoding=3, desc="KARAOKE_PROVIDER", text=[provider]))
    tags.add(id3.WOAR(url="https://example.org/singer"))
    tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="front", data=COVER))


def make_mp3(path, provider="SC"):
    encode(path, ["-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0", "-id3v2_version", "0"])
    tags = id3.ID3()
    id3_frames(tags, provider)
    tags.save(path, v2_version=4)


def make_wav_info(path):
    encode(path, ["-c:a", "pcm_u8"], [("title", "Tone"), ("artist", "Singer"), ("genre", "Pop"),
                                      ("comment", "Info comment"), ("KARAOKE_PROVIDER", "SC")])


def make_wav_id3(path):
    make_wav_info(path)
    audio = WAVE(path)
    audio.add_tags()
    id3_frames(audio.tags)
    audio.save()


def comt(texts):
    """A COMT chunk's body: the count, then per comment a time stamp, a marker
    id, the text's length and the text, padded to an even length."""
    body = struct.pack(">H", len(texts))
    for text in texts:
        body += struct.pack(">IHH", 0, 0, len(text)) + text + (b"\0" if len(text) % 2 else b"")
    return body


def with_form_chunks(path, chunks):
    """Appends (id, body) chunks to the FORM of an AIFF or AIFF-C file, each
    padded to an even length, and counts them in the form's size."""
    with open(path, "r+b") as out:
        data = bytearray(out.read())
        for name, body in chunks:
            data += name + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
        data[4:8] = struct.pack(">I", len(data) - 8)
        out.seek(0)
        out.write(data)


def make_aiff_text(path):
    encode(path, ["-c:a", "pcm_s16be"], [("title", "Tone"), ("author", "Singer"),
                                         ("copyright", "(c) Kelu"), ("comment", "An annotation")])
    # ffmpeg writes no COMT chunk: one with two comments is appended by hand.
    with_form_chunks(path, [(b"COMT", comt([b"First", b"Second!"]))])


# Texts of NUL-separated records, as the AFsp tools write an annotation.
NUL_TEXTS = [(b"NAME", b"Tone\0Take 2"), (b"AUTH", b"Singer\0Band"),
             (b"ANNO", b"date: 2001\0user: someone\0program: CopyAudio")]
# Four comments: two in a COMT chunk, then two annotations.
COMMENT_TEXTS = [(b"NAME", b"Tone"), (b"COMT", comt([b"First", b"Second!"])), (b"ANNO", b"One note"),
                 (b"ANNO", b"Another note")]


def make_aiff_chunks(path, codec, chunks):
    """ffmpeg's AIFF muxer writes a FORM/AIFF of pcm_s16be and a FORM/AIFC of
    any other codec (pcm_s16le as "sowt"); the text chunks follow its own."""
    encode(path, ["-c:a", codec, "-f", "aiff"])
    with_form_chunks(path, chunks)


def make_aiff_id3(path):
    encode(path, ["-c:a", "pcm_s16be"], [("title", "Text title")])
    audio = AIFF(path)
    audio.add_tags()
    id3_frames(audio.tags)
    audio.save()


def make_aac(path):
    encode(path, ["-c:a", "aac", "-b:a", "16k", "-f", "adts", "-write_id3v2", "1"],
           [("title", "Tone"), ("artist", "Singer")])


def with_empty_chunks(form, chunks):
    """A WAV (RIFF) or AIFF (FORM) form of `chunks` chunks in all: its own,
    then empty "JUNK" chunks behind the first (the format chunk), its size
    field counting them."""
    order = "<" if form[:4] == b"RIFF" else ">"
    at, own = 12, []
    while at + 8 <= len(form):
        size = struct.unpack(order + "I", form[at + 4:at + 8])[0]
        own.append(form[at:at + 8 + size + size % 2])
        at += 8 + size + size % 2
    empty = (b"JUNK" + struct.pack(order + "I", 0)) * (chunks - len(own))
    body = form[8:12] + own[0] + empty + b"".join(own[1:])
    return form[:4] + struct.pack(order + "I", len(body)) + body


def flac_blocks(data):
    """The metadata blocks of a FLAC file as (type, body), and its audio frames."""
    at, blocks = 4, []
    while True:
        header = data[at]
        length = int.from_bytes(data[at + 1:at + 4], "big")
        blocks.append((header & 0x7F, data[at + 4:at + 4 + length]))
        at += 4 + length
        if header & 0x80:
            return blocks, data[at:]


def with_flac_blocks(data, count):
    """A FLAC file of `count` metadata blocks and no padding: its own blocks
    but PADDING, then APPLICATION blocks of 4 bytes each."""
    own, frames = flac_blocks(data)
    own = [block for block in own if block[0] != 1]
    blocks = own + [(2, b"kelu")] * (count - len(own))
    out = b"fLaC"
    for index, (kind, body) in enumerate(blocks):
        last = 0x80 if index == len(blocks) - 1 else 0
        out += bytes([kind | last]) + len(body).to_bytes(3, "big") + body
    return out + frames


FILES = {
    "tagged.flac": make_flac,
    "tagged.ogg": lambda p: make_ogg(p, ["-c:a", "libvorbis", "-q:a", "0"], OggVorbis),
    "tagged.opus": lambda p: make_ogg(p, ["-c:a", "libopus", "-b:a", "16k"], OggOpus),
    "tagged.spx": lambda p: make_ogg(p, ["-c:a", "libspeex", "-f", "ogg"], OggSpeex),
    "tagged.m4a": lambda p: make_mp4(p, ["-f", "ipod"]),
    "faststart.m4a": lambda p: make_mp4(p, ["-f", "ipod", "-movflags", "+faststart"]),
    "tagged.mp4": lambda p: make_mp4(p, ["-f", "mp4"]),
    "info.wav": make_wav_info,
    "id3.wav": make_wav_id3,
    "text.aiff": make_aiff_text,
    "id3.aiff": make_aiff_id3,
    "nul.aiff": lambda p: make_aiff_chunks(p, "pcm_s16be", NUL_TEXTS),
    "nul.aifc": lambda p: make_aiff_chunks(p, "pcm_s16le", NUL_TEXTS),
    "comments.aiff": lambda p: make_aiff_chunks(p, "pcm_s16be", COMMENT_TEXTS),
    "comments.aifc": lambda p: make_aiff_chunks(p, "pcm_s16le", COMMENT_TEXTS),
    "tagged.mp3": make_mp3,
    "tagged.aac": make_aac,
}


def main_into(out, names=()):
    os.makedirs(out, exist_ok=True)
    for name in names or FILES:
        FILES[name](os.path.join(out, name))


def main():
    main_into(sys.argv[1], sys.argv[2:])


if __name__ == "__main__":
    main()
