#!/usr/bin/python3
"""Tags written by independent tools, read by kelu-marlix as those tools read them.

    id3v1_interop.py KELU_MARLIX

Writes small MP3 files whose ID3v1 tails (and leading ID3v2 tags) come from
id3v2 (id3lib) and from mutagen, then checks that `kelu-marlix id3v1` reports
each tail as mutagen's ID3v1 parser and `id3v2 -l` read it, that `kelu-marlix
inspect` reports the leading tag's primary fields as mutagen reads them, and
that no command changes a file's bytes or modification time.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

from mutagen.id3 import COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK, TYER, ParseID3v1


def mpeg_frames(count=4):
    # 128 kbit/s, 44.1 kHz, stereo: 417-byte silent frames.
    header = bytes([0xFF, 0xFB, 0x90, 0x00])
    return (header + bytes(417 - len(header))) * count


def new_file(directory, name):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(mpeg_frames())
    return path


def write_with_id3v2(directory, name, *options):
    path = new_file(directory, name)
    subprocess.run(["id3v2", *options, path], check=True, capture_output=True)
    return path


def write_with_mutagen(directory, name, frames, v2_version=3):
    path = new_file(directory, name)
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(path, v1=2, v2_version=v2_version)
    return path


def run_marlix(program, *args):
    """The report of a command that must succeed, checking the file is left alone."""
    path = args[1]
    with open(path, "rb") as f:
        before = f.read()
    mtime = os.stat(path).st_mtime_ns
    result = subprocess.run([program, *args], capture_output=True)
    with open(path, "rb") as f:
        if f.read() != before or os.stat(path).st_mtime_ns != mtime:
            raise AssertionError(f"{args}: the file changed")
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"{args}: status {result.returncode}, {result.stderr!r}")
    if not result.stdout.endswith(b"\n"):
        raise AssertionError(f"{args}: no line feed after the report")
    return json.loads(result.stdout)


def mutagen_tail(path):
    """The seven fields as mutagen's ID3v1 parser reads the file's last 128 bytes, or
    None for a version 1.0 tail whose comment fills its 30 bytes: mutagen then takes
    the comment's last byte for a track number as well (it does not ask for the zero
    byte before it), where id3lib and the ID3v1.1 layout see comment text."""
    with open(path, "rb") as f:
        data = f.read()[-128:]
    if data[125] != 0 and data[126] != 0:
        return None
    frames = ParseID3v1(data)
    if frames is None:
        raise AssertionError(f"{path}: mutagen finds no ID3v1 tail")
    text = lambda key: str(frames[key].text[0]) if key in frames else ""
    genre = int(text("TCON")) if "TCON" in frames else 255
    return {
        "fields": {
            "title": text("TIT2"), "artist": text("TPE1"), "album": text("TALB"),
            "year": text("TDRC"), "comment": text("COMM"), "track": text("TRCK"),
        },
        "genreCode": genre,
    }


ID3V2_LISTING = re.compile(
    r"Title  : (?P<title>.*?) +Artist: (?P<artist>.*?) *\n"
    r"Album  : (?P<album>.*?) +Year: (?P<year>.*?), Genre: .* \((?P<genre>\d+)\)\n"
    r"Comment: (?P<comment>.*?)(?: +Track: (?P<track>\d+))? *\n")


def id3v2_tail(path):
    """The fields as `id3v2 -l` lists the tail (its texts are Latin-1 bytes)."""
    listing = subprocess.run(["id3v2", "-l", path], capture_output=True, check=True).stdout
    match = ID3V2_LISTING.search(listing.decode("latin-1"))
    if match is None:
        raise AssertionError(f"{path}: unexpected listing {listing!r}")
    field = lambda key: match.group(key).strip(" ")
    track = match.group("track") or "0"  # listed only for version 1.1
    return {
        "fields": {
            "title": field("title"), "artist": field("artist"), "album": field("album"),
            "year": field("year"), "comment": field("comment"),
            "track": "" if track == "0" else track,
        },
        "genreCode": int(match.group("genre")),
    }


def our_tail(review):
    fields = dict(review["fields"])
    fields.pop("genre")
    return {"fields": fields, "genreCode": review["genreCode"]}


def mutagen_primary_fields(path):
    """The primary fields as mutagen reads the leading tag, in our key names."""
    tags = ID3(path, translate=False)
    keys = {"TIT2": "title", "TPE1": "artist", "TALB": "album", "TDRC": "year",
            "TYER": "year", "TRCK": "track", "TCON": "genre"}
    fields = {}
    for frame in tags.values():
        if frame.FrameID in keys:
            fields[keys[frame.FrameID]] = str(frame.text[0]).strip()
        elif frame.FrameID == "COMM" and frame.desc == "":
            fields["comment"] = str(frame.text[0]).strip()
    return fields


CHECKS = []


def check(name, got, expected, failures):
    CHECKS.append(name)
    if got != expected:
        failures.append(f"{name}:\n  kelu-marlix {got}\n  expected    {expected}")


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as directory:
        by_id3v2 = [
            write_with_id3v2(directory, "full.mp3", "-1", "-t", "Dancing Queen", "-a", "ABBA",
                             "-A", "Arrival", "-y", "1976", "-T", "3", "-g", "98", "-c",
                             "A comment here"),
            write_with_id3v2(directory, "latin1.mp3", "-1", "-t", b"Caf\xe9 au lait",
                             "-a", b"Bj\xf6rk", "-g", "17"),
            write_with_id3v2(directory, "long.mp3", "-1", "-t", "T" * 40, "-A", "A" * 31,
                             "-c", "C" * 40, "-T", "99"),
            write_with_id3v2(directory, "no-track.mp3", "-1", "-t", "Song", "-c", "C" * 30),
            write_with_id3v2(directory, "both.mp3", "-t", "Both Tags", "-a", "Artist",
                             "-y", "2001", "-T", "4/9", "-g", "13", "-c", "Hello"),
        ]
        by_mutagen = [
            write_with_mutagen(directory, "mutagen-full.mp3", [
                TIT2(encoding=0, text="Waterloo"), TPE1(encoding=1, text="ABBA"),
                TALB(encoding=1, text="Waterloo"), TDRC(encoding=1, text="1974-04-06"),
                TRCK(encoding=0, text="7/12"), TCON(encoding=0, text="Pop"),
                COMM(encoding=1, lang="eng", desc="", text="Eurovision winner"),
            ], v2_version=4),
            write_with_mutagen(directory, "mutagen-latin1.mp3", [
                TIT2(encoding=1, text="J\u00fcrgen's \u00c9t\u00e9"),
                TPE1(encoding=1, text="\u00c5sa"), TYER(encoding=0, text="1999"),
                TCON(encoding=0, text="(52)"),
            ]),
            write_with_mutagen(directory, "mutagen-truncated.mp3", [
                TIT2(encoding=1, text="A title longer than thirty characters"),
                COMM(encoding=1, lang="eng", desc="", text="A comment longer than 28 chars"),
                TRCK(encoding=0, text="200"), TCON(encoding=0, text="Not a genre"),
            ]),
        ]

        for path in by_id3v2 + by_mutagen:
            name = os.path.basename(path)
            review = run_marlix(program, "id3v1", path)
            expected = mutagen_tail(path)
            if expected is not None:
                check(f"{name} (mutagen's ID3v1 parser)", our_tail(review), expected, failures)
            if path in by_id3v2:
                check(f"{name} (id3v2 -l)", our_tail(review), id3v2_tail(path), failures)
            check(f"{name} warnings", review["warnings"], [], failures)

        for path in by_mutagen + by_id3v2[-1:]:
            name = os.path.basename(path)
            check(f"{name} inspect", run_marlix(program, "inspect", path),
                  mutagen_primary_fields(path), failures)

    for failure in failures:
        print(failure)
    print(f"{len(CHECKS)} checks, {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
