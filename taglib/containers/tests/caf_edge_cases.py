#!/usr/bin/python3
"""CAF files that no encoder writes on request, spelled out byte by byte.

    caf_edge_cases.py DIR    writes every case into DIR

Each case is 10 ms of a 440 Hz tone as 16-bit big-endian PCM at 8 kHz, mono,
so that ffmpeg decodes every one of them; only the chunks around the audio
differ. Written from the file format alone (Python standard library only).
"""

import math
import os
import struct
import sys

OPEN_SIZE = 0xFFFFFFFFFFFFFFFF  # a "data" chunk that runs to the end of the file
TRAILING = b"\0\0kept after the last entry"


def chunk(kind, payload, size=None):
    return kind + struct.pack(">Q", len(payload) if size is None else size) + payload


def desc():
    # sample rate, format, flags (big-endian integers), bytes and frames per
    # packet, channels, bits per channel
    return chunk(b"desc", struct.pack(">d4sIIIII", 8000.0, b"lpcm", 0, 2, 1, 1, 16))


def info(entries, trailing=b""):
    payload = struct.pack(">I", len(entries))
    for key, value in entries:
        payload += key.encode() + b"\0" + value.encode() + b"\0"
    return chunk(b"info", payload + trailing)


def data(open_ended=False):
    samples = b"".join(struct.pack(">h", round(8000 * math.sin(2 * math.pi * 440 * n / 8000)))
                       for n in range(80))
    payload = b"\0\0\0\0" + samples  # the edit count, then the audio
    return chunk(b"data", payload, OPEN_SIZE if open_ended else None)


def midi():
    # a MIDI file header: format 0, one track, 96 ticks per quarter note
    return chunk(b"midi", b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96))


def caf(*chunks):
    return b"caff" + struct.pack(">HH", 1, 0) + b"".join(chunks)


CASES = {
    # bytes after the last declared entry, which every rewrite must keep
    "caf_trailing.caf": caf(desc(), info([("title", "Edge"), ("artist", "Ann")], TRAILING), data()),
    # one key twice: the metadata is read only
    "caf_duplicates.caf": caf(desc(), info([("title", "One"), ("title", "Two"), ("MOOD", "calm")]),
                              data()),
    # key and tempo text beside a MIDI chunk
    "caf_midi.caf": caf(desc(), info([("title", "Tune"), ("key signature", "C"), ("tempo", "120")]),
                        midi(), data()),
    # the audio data sized -1, after an information chunk and without one
    "caf_open.caf": caf(desc(), info([("title", "Open")]), data(open_ended=True)),
    "caf_open_bare.caf": caf(desc(), data(open_ended=True)),
}


def write_all(directory):
    for name, content in CASES.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(content)
    return sorted(CASES)


if __name__ == "__main__":
    write_all(sys.argv[1])
