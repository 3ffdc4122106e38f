#!/usr/bin/env python3
"""Reads tags written by the rich edits with an independent ID3 reader.

Usage: mutagen_check.py WRITER

WRITER (tests/mutagen/write_tags.cpp) writes each case's edited tag and a
list of the cases, with the edit request that made each tag, into a
temporary folder. This script reads every tag with mutagen and checks, from
the request alone, that the fields, value lists, user texts, pictures, lyrics
and chapters stand in the tag as asked, and that the source frames that had
to survive did.
"""

import base64
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from mutagen.id3 import ID3, CTOCFlags

# Field key -> frame id; catalog and barcode are user texts.
FIELD_FRAMES = {
    "title": "TIT2", "artist": "TPE1", "album": "TALB", "track": "TRCK",
    "genre": "TCON", "albumArtist": "TPE2", "composer": "TCOM",
    "conductor": "TPE3", "lyricist": "TEXT", "publisher": "TPUB",
    "copyright": "TCOP", "language": "TLAN", "disc": "TPOS", "isrc": "TSRC",
    "key": "TKEY", "bpm": "TBPM", "grouping": "TIT1", "subtitle": "TIT3",
}
USER_TEXT_FIELDS = {"catalog": "CATALOGNUMBER", "barcode": "BARCODE"}
UNUSED_OFFSET = 0xFFFFFFFF


class Check:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append(f"{what}: read {actual!r}, asked for {expected!r}")


def text_of(tags, key):
    frame = tags.get(key)
    return None if frame is None else [str(t) for t in frame.text]


def check_fields(check, tags, version, edits):
    for key, value in edits.items():
        if key.startswith("__"):
            continue
        expected = [value.strip()] if value.strip() else None
        if key == "year":
            check.equal("year", text_of(tags, "TYER" if version == 3 else "TDRC"), expected)
        elif key == "comment":
            comments = [f for f in tags.getall("COMM") if f.desc == ""]
            check.equal("comment", [(f.lang, list(f.text)) for f in comments],
                        [("eng", expected)] if expected else [])
        elif key in USER_TEXT_FIELDS:
            check.equal(key, text_of(tags, "TXXX:" + USER_TEXT_FIELDS[key]), expected)
        else:
            check.equal(key, text_of(tags, FIELD_FRAMES[key]), expected)
    for key, values in edits.get("__values", {}).items():
        check.equal(key + " values", text_of(tags, FIELD_FRAMES[key]), values)
    for name, values in edits.get("__custom", {}).items():
        check.equal("TXXX " + name, text_of(tags, "TXXX:" + name), values or None)


def check_artwork(check, tags, edits):
    if "__artwork" not in edits:
        return
    read = [(p.mime, int(p.type), p.desc, p.data) for p in tags.getall("APIC")]
    asked = [(p["mime"], p["type"], p["description"], base64.b64decode(p["data"]))
             for p in edits["__artwork"]]
    check.equal("pictures", read, asked)


def check_lyrics(check, tags, edits):
    if "__lyrics" not in edits:
        return
    plain = sorted((f.lang, f.desc, f.text) for f in tags.getall("USLT"))
    synced = sorted((f.lang, f.desc, f.format, f.type, [tuple(c) for c in f.text])
                    for f in tags.getall("SYLT"))
    asked_plain = sorted((r["language"], r["description"], r["text"])
                         for r in edits["__lyrics"] if r["kind"] == "plain")
    asked_synced = sorted((r["language"], r["description"], r["timestampFormat"],
                           r["contentType"], [(c["text"], c["time"]) for c in r["cues"]])
                          for r in edits["__lyrics"] if r["kind"] == "synchronized")
    check.equal("plain lyrics", plain, asked_plain)
    check.equal("synchronised lyrics", synced, asked_synced)


def sub_title(frame):
    title = frame.sub_frames.get("TIT2")
    return None if title is None else str(title.text[0]) if title.text else ""


def offset(value):
    return UNUSED_OFFSET if value is None else value


def check_chapters(check, tags, edits):
    if "__chapters" not in edits:
        return
    read = {}
    for f in tags.getall("CHAP"):
        read[f.element_id] = ("chapter", f.start_time, f.end_time, f.start_offset,
                              f.end_offset, sub_title(f))
    for f in tags.getall("CTOC"):
        read[f.element_id] = ("toc", bool(f.flags & CTOCFlags.TOP_LEVEL),
                              bool(f.flags & CTOCFlags.ORDERED), list(f.child_element_ids),
                              sub_title(f))
    asked = {}
    for r in edits["__chapters"]:
        title = r["title"] if r["titlePresent"] else None
        if r["kind"] == "chapter":
            asked[r["elementId"]] = ("chapter", r["startTime"], r["endTime"],
                                     offset(r["startOffset"]), offset(r["endOffset"]), title)
        else:
            asked[r["elementId"]] = ("toc", r["topLevel"], r["ordered"], r["children"], title)
    check.equal("chapters", read, asked)


def check_kept(check, tags, kept):
    privs = {(f.owner, f.data) for f in tags.getall("PRIV")}
    for frame in kept:
        owner, data = base64.b64decode(frame["body"]).split(b"\0", 1)
        if (owner.decode("latin-1"), data) not in privs:
            check.failures.append(f"source {frame['id']} frame lost")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.argv[1], folder], check=True)
        cases = json.loads(Path(folder, "cases.json").read_text(encoding="utf-8"))
        passed = failed = 0
        for case in cases:
            check = Check(case["file"])
            tags = ID3(str(Path(folder, case["file"])), translate=False)
            check.equal("version", tags.version[:2], (2, case["version"]))
            check_fields(check, tags, case["version"], case["edits"])
            check_artwork(check, tags, case["edits"])
            check_lyrics(check, tags, case["edits"])
            check_chapters(check, tags, case["edits"])
            check_kept(check, tags, case["kept"])
            if check.failures:
                failed += 1
                for failure in check.failures:
                    print(f"{check.name}: {failure}")
            else:
                passed += 1
        print(f"mutagen: {passed} passed, {failed} failed")
        return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
