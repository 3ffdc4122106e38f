#!/usr/bin/python3
"""Conversions of tags written by mutagen and of legacy tags, read back by mutagen.

    conversion_interop.py KELU_MARLIX CONVERT_TAG LEGACY_FIXTURES

Writes MP3 files whose ID3v2.3 and ID3v2.4 tags come from mutagen (with one
frame flag set afterwards, as mutagen never writes flags), then for each
conversion: `kelu-marlix compatibility` without answers must exit 2 with the
expected open issues; with a plan that answers them it must exit 0. The
converted tag comes from the library itself (CONVERT_TAG, which prints the
same report and writes the tag in front of the source's audio in a copy);
mutagen must read that copy as the report's target view describes it, and
the report's sizes and offsets must match its bytes. Archived frames are then
converted back and must come out byte for byte. The legacy fixtures
(taglib/id3/tests/fixtures/legacy, made by legacy_interop.py) go through
`kelu-marlix legacy` with plans in the same way: mutagen must read the same
texts and pictures in the converted copy as in the legacy source, and the copy
must end with the whole source tag in its private archive. kelu-marlix must
leave every file it reads unchanged.
"""

import io
import json
import os
import struct
import subprocess
import sys
import tempfile

from mutagen.id3 import (APIC, COMM, ID3, IPLS, POPM, PRIV, TALB, TCON, TDAT, TDOR, TDRC, TIME,
                         TIT2, TIT3, TMCL, TPE1, TPE2, TRCK, TXXX, TYER, USLT, ID3TimeStamp)

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")

# Field key of the view -> frame id; year and comment are handled apart.
FIELD_FRAMES = {
    "title": "TIT2", "artist": "TPE1", "album": "TALB", "track": "TRCK", "genre": "TCON",
    "albumArtist": "TPE2", "composer": "TCOM", "conductor": "TPE3", "lyricist": "TEXT",
    "publisher": "TPUB", "copyright": "TCOP", "language": "TLAN", "disc": "TPOS",
    "isrc": "TSRC", "key": "TKEY", "bpm": "TBPM", "grouping": "TIT1", "subtitle": "TIT3",
}
FRAME_ARCHIVE_OWNER = "org.kelu.marlix.frame-archive.v1"
TAG_ARCHIVE_OWNER = "org.kelu.marlix.tag-archive.v1"


def mpeg_frames(count=4):
    header = bytes([0xFF, 0xFB, 0x90, 0x00])
    return (header + bytes(417 - len(header))) * count


def syncsafe(data):
    value = 0
    for b in data:
        value = value << 7 | b
    return value


def walk(tag):
    """The frames of a plain tag: (id, payload, status flags, format flags, raw bytes)."""
    version = tag[3]
    end = 10 + syncsafe(tag[6:10])
    frames = []
    pos = 10
    while pos < end and tag[pos] != 0:
        size = syncsafe(tag[pos + 4:pos + 8]) if version == 4 else struct.unpack(
            ">I", tag[pos + 4:pos + 8])[0]
        frames.append((tag[pos:pos + 4].decode("ascii"), tag[pos + 10:pos + 10 + size],
                       tag[pos + 8], tag[pos + 9], tag[pos:pos + 10 + size]))
        pos += 10 + size
    return frames


def leading_tag(path):
    with open(path, "rb") as f:
        data = f.read()
    return data[:10 + syncsafe(data[6:10])]


def write_source(directory, name, frames, version, flagged):
    """A file with mutagen's tag, and the frame `flagged` given status flag 0x40."""
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(mpeg_frames())
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(path, v2_version=version, v23_sep=None, padding=lambda info: 0)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pos = 10
    for frame_id, payload, _, _, raw in walk(bytes(data[:len(leading_tag(path))])):
        if frame_id == flagged:
            data[pos + 8] = 0x40
        pos += len(raw)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Checks:
    def __init__(self):
        self.count = 0
        self.failures = []

    def equal(self, name, got, expected):
        self.count += 1
        if got != expected:
            self.failures.append(f"{name}:\n  got      {got!r}\n  expected {expected!r}")


def run_marlix(program, path, plan, directory, command="compatibility"):
    plan_path = os.path.join(directory, "plan.json")
    with open(plan_path, "w", encoding="utf-8") as f:
        json.dump(plan, f)
    before = {p: (open(p, "rb").read(), os.stat(p).st_mtime_ns) for p in (path, plan_path)}
    result = subprocess.run([program, command, path, plan_path], capture_output=True)
    for p, state in before.items():
        if (open(p, "rb").read(), os.stat(p).st_mtime_ns) != state:
            raise AssertionError(f"{p} changed")
    if result.stderr or result.returncode not in (0, 2):
        raise AssertionError(f"{path}: status {result.returncode}, {result.stderr!r}")
    return result.returncode, json.loads(result.stdout)


def convert(converter, path, plan, directory, copy_name, command="compatibility"):
    plan_path = os.path.join(directory, "plan.json")
    with open(plan_path, "w", encoding="utf-8") as f:
        json.dump(plan, f)
    copy = os.path.join(directory, copy_name)
    out = subprocess.run([converter, command, path, plan_path, copy],
                         capture_output=True, check=True).stdout
    return json.loads(out), copy


def text(value):
    # mutagen shows a timestamp's date and time apart with a space, the frame
    # with the "T" that the tag stores.
    return str(value).replace(" ", "T") if isinstance(value, ID3TimeStamp) else str(value)


def texts(tags, frame_id):
    return [[text(t) for t in frame.text] for frame in tags.getall(frame_id)]


def check_target(checks, name, report, copy):
    """mutagen reads the copy as the report's target view says."""
    target = report["target"]
    tag = leading_tag(copy)
    with open(copy, "rb") as f:
        data = f.read()
    checks.equal(f"{name}: audioOffset", target["audioOffset"], len(tag))
    checks.equal(f"{name}: audio after the tag", data[len(tag):], mpeg_frames())
    frames = walk(tag)
    # A legacy conversion may end with the whole source tag's archive.
    converted = frames[:-1] if report.get("sourceArchived") else frames
    checks.equal(f"{name}: raw frames", [(r["key"], r["bytes"], r["flags"]) for r in target["raw"]],
                 [(i, len(p), [s, fl]) for i, p, s, fl, _ in frames])
    checks.equal(f"{name}: outputs", [i for c in report["changes"] for i in c.get("output", [])],
                 [f[0] for f in converted])
    tags = ID3(copy, translate=False)
    checks.equal(f"{name}: version", tags.version, (2, report["targetVersion"], 0))
    checks.equal(f"{name}: size", tags.size, len(tag))
    fields = target["fields"]
    multiple = target["multiple"]
    for key, frame_id in FIELD_FRAMES.items():
        read = texts(tags, frame_id)
        values = [v for frame in read for v in frame]
        checks.equal(f"{name}: {key}", fields[key], values[0] if values else "")
        if key in multiple:
            checks.equal(f"{name}: {key} values", multiple[key], values)
    year = texts(tags, "TDRC" if report["targetVersion"] == 4 else "TYER")
    checks.equal(f"{name}: year", fields["year"], year[0][0] if year else "")
    comments = [f for f in tags.getall("COMM") if f.desc == ""]
    checks.equal(f"{name}: comment", fields["comment"],
                 str(comments[0].text[0]).strip() if comments else "")
    # Restored frames keep their own encoding; every other text is in the plan's.
    encoding = {"latin1": 0, "utf16": 1, "utf8": 3}[report["encoding"]]
    restored = [c["note"].startswith("Original frame restored") for c in report["changes"]
                for _ in c.get("output", [])]
    for (frame_id, payload, _, _, _), kept in zip(converted, restored):
        if frame_id.startswith("T") and not kept:
            checks.equal(f"{name}: {frame_id} encoding", payload[0], encoding)
    return tags


def answers(report, words):
    """The plan's resolutions: each open issue's frame answered by its word."""
    return {str(issue["index"]): words[issue["frame"]] for issue in report["issues"]}


def review(checks, program, converter, directory, name, path, plan, issues, words):
    """Without answers: exit 2 and the issues; with them: exit 0, the copy read by mutagen."""
    status, report = run_marlix(program, path, plan, directory)
    checks.equal(f"{name}: open status", status, 2)
    checks.equal(f"{name}: open issues",
                 sorted((i["frame"], i["reason"]) for i in report["issues"]), sorted(issues))
    checks.equal(f"{name}: open target", report["target"], None)
    complete = dict(plan, resolutions=answers(report, words))
    status, report = run_marlix(program, path, complete, directory)
    checks.equal(f"{name}: ready status", status, 0)
    checks.equal(f"{name}: ready", report["ready"], True)
    library_report, copy = convert(converter, path, complete, directory, name + ".mp3")
    checks.equal(f"{name}: the library's report", library_report, report)
    return report, check_target(checks, name, report, copy), copy


def v23_source(directory):
    return write_source(directory, "v23.mp3", [
        TIT2(encoding=1, text=["T\u00edtulo"]),
        TPE1(encoding=0, text=["Ann/Bob"]),
        TALB(encoding=0, text=["Album"]),
        TRCK(encoding=0, text=["3/12"]),
        TYER(encoding=0, text=["2021"]),
        TDAT(encoding=0, text=["0703"]),
        TIME(encoding=0, text=["1405"]),
        TCON(encoding=0, text=["(17)Rock"]),
        COMM(encoding=1, lang="eng", desc="", text=["Nice \u00e9"]),
        TXXX(encoding=1, desc="MOOD", text=["sad"]),
        IPLS(encoding=0, people=[["mix", "Ann"]]),
        USLT(encoding=1, lang="eng", desc="", text="la la"),
        APIC(encoding=0, mime="image/png", type=3, desc="cover", data=PNG),
        PRIV(owner="example.org", data=b"\x01\x02"),
        TIT3(encoding=0, text=["Flagged"]),
    ], 3, "TIT3")


def v24_source(directory):
    return write_source(directory, "v24.mp3", [
        TIT2(encoding=3, text=["X", "Y"]),
        TPE1(encoding=3, text=["Ann", "Bob"]),
        TPE2(encoding=1, text=["Band"]),
        TDRC(encoding=3, text=["2020-05-17T13:45"]),
        TDOR(encoding=3, text=["1999-06"]),
        TYER(encoding=3, text=["2020"]),
        TCON(encoding=3, text=["Rock", "Pop"]),
        TMCL(encoding=3, people=[["guitar", "Ann"]]),
        TXXX(encoding=3, desc="MOOD", text=["sad", "happy"]),
        COMM(encoding=3, lang="eng", desc="", text=["5 \u20ac"]),
        POPM(email="a@b", rating=128, count=3),
        TIT3(encoding=3, text=["Flagged"]),
    ], 4, "TIT3")


FLAGS = "Frame flags require an explicit archive or discard decision"
NONE = "Frame has no supported representation in the target version"


def check_v23(checks, program, converter, directory):
    path = v23_source(directory)
    slash = ("TPE1", "Legacy slash-separated credits are ambiguous; choose literal text or "
             "separate entries")
    for encoding in ("utf8", "utf16"):
        name = f"v23 to v24 {encoding}"
        report, tags, _ = review(checks, program, converter, directory, name, path,
                                 {"version": 4, "encoding": encoding},
                                 [slash, ("TIT3", FLAGS)], {"TPE1": "split", "TIT3": "archive"})
        checks.equal(f"{name}: TDRC", texts(tags, "TDRC"), [["2021-03-07T14:05"]])
        checks.equal(f"{name}: TPE1", texts(tags, "TPE1"), [["Ann", "Bob"]])
        checks.equal(f"{name}: TCON", texts(tags, "TCON"), [["17", "Rock"]])
        checks.equal(f"{name}: TIPL", [f.people for f in tags.getall("TIPL")], [[["mix", "Ann"]]])
        checks.equal(f"{name}: TIT2", texts(tags, "TIT2"), [["T\u00edtulo"]])
        checks.equal(f"{name}: no TDAT, TIME or TYER",
                     [tags.getall(i) for i in ("TDAT", "TIME", "TYER")], [[], [], []])
        archives = [f for f in tags.getall("PRIV") if f.owner == FRAME_ARCHIVE_OWNER]
        flagged = [raw for i, _, _, _, raw in walk(leading_tag(path)) if i == "TIT3"]
        checks.equal(f"{name}: archived TIT3", [f.data for f in archives],
                     [b"KPR1\x03" + flagged[0]])
        checks.equal(f"{name}: other PRIV", [f.data for f in tags.getall("PRIV:example.org")],
                     [b"\x01\x02"])
        checks.equal(f"{name}: merged", [c["frame"] for c in report["changes"]
                                         if c["action"] == "merge"], ["TDAT", "TIME"])

    name = "v23 to v23 latin1"
    _, tags, _ = review(checks, program, converter, directory, name, path,
                        {"version": 3, "encoding": "latin1"}, [("TIT3", FLAGS)], {"TIT3": "drop"})
    checks.equal(f"{name}: TPE1", texts(tags, "TPE1"), [["Ann/Bob"]])
    checks.equal(f"{name}: TCON", texts(tags, "TCON"), [["(17)Rock"]])
    checks.equal(f"{name}: TYER TDAT TIME", [texts(tags, i) for i in ("TYER", "TDAT", "TIME")],
                 [[["2021"]], [["0703"]], [["1405"]]])
    checks.equal(f"{name}: comment", [list(f.text) for f in tags.getall("COMM")], [["Nice \u00e9"]])


def check_v24(checks, program, converter, directory):
    path = v24_source(directory)
    name = "v24 to v23"
    report, tags, copy = review(
        checks, program, converter, directory, name, path, {"version": 3, "encoding": "latin1"},
        [("TIT2", "ID3v2.3 cannot represent this ordered value list"),
         ("TCON", "ID3v2.3 cannot retain multiple free-form genres in this order"),
         ("TDOR", "ID3v2.3 retains only the original release year"),
         ("TMCL", "Musician credits have no distinct ID3v2.3 frame"),
         ("TXXX", "ID3v2.3 custom text supports only one value"),
         ("COMM", "Text is not representable in Latin-1"),
         ("TIT3", FLAGS),
         ("TYER", "Conversion would produce a duplicate text frame")],
        {"TIT2": "first", "TCON": "first", "TDOR": "reduce", "TMCL": "archive", "TXXX": "first",
         "COMM": "archive", "TIT3": "drop", "TYER": "drop"})
    checks.equal(f"{name}: TYER TDAT TIME", [texts(tags, i) for i in ("TYER", "TDAT", "TIME")],
                 [[["2020"]], [["1705"]], [["1345"]]])
    checks.equal(f"{name}: TIT2", texts(tags, "TIT2"), [["X"]])
    checks.equal(f"{name}: TPE1", texts(tags, "TPE1"), [["Ann/Bob"]])
    checks.equal(f"{name}: TORY", texts(tags, "TORY"), [["1999"]])
    checks.equal(f"{name}: TCON", texts(tags, "TCON"), [["Rock"]])
    checks.equal(f"{name}: TXXX", texts(tags, "TXXX"), [["sad"]])
    checks.equal(f"{name}: POPM", [(f.email, f.rating, f.count) for f in tags.getall("POPM")],
                 [("a@b", 128, 3)])
    checks.equal(f"{name}: archives", report["archives"], 2)

    # Back to version 2.4: the archives come back byte for byte.
    name = "v23 back to v24"
    source_frames = {i: raw for i, _, _, _, raw in walk(leading_tag(path))}
    report, tags, _ = review(
        checks, program, converter, directory, name, copy, {"version": 4},
        [("TPE1", "Legacy slash-separated credits are ambiguous; choose literal text or "
                  "separate entries")], {"TPE1": "split"})
    checks.equal(f"{name}: restored", report["restored"], 2)
    back = {i: raw for i, _, _, _, raw in walk(leading_tag(os.path.join(directory, name + ".mp3")))}
    checks.equal(f"{name}: TMCL and COMM", [back.get("TMCL"), back.get("COMM")],
                 [source_frames["TMCL"], source_frames["COMM"]])
    checks.equal(f"{name}: TDRC", texts(tags, "TDRC"), [["2020-05-17T13:45"]])
    checks.equal(f"{name}: TPE1", texts(tags, "TPE1"), [["Ann", "Bob"]])

    name = "v24 to v24"
    _, tags, _ = review(checks, program, converter, directory, name, path, {"version": 4},
                        [("TYER", NONE), ("TIT3", FLAGS)], {"TYER": "drop", "TIT3": "archive"})
    checks.equal(f"{name}: TIT2", texts(tags, "TIT2"), [["X", "Y"]])
    checks.equal(f"{name}: TCON", texts(tags, "TCON"), [["Rock", "Pop"]])
    checks.equal(f"{name}: TMCL", [f.people for f in tags.getall("TMCL")], [[["guitar", "Ann"]]])
    checks.equal(f"{name}: comment", [list(f.text) for f in tags.getall("COMM")], [["5 \u20ac"]])


def same_content(checks, name, source_tag, copy, version):
    """What mutagen reads of the converted copy, as it reads the legacy source: with
    zero bytes after the source tag, as legacy_interop.py reads the fixtures (mutagen
    reads past an extended header into what follows). ID3v2.3 holds a value list as
    one text with "/" between the values."""
    a, b = ID3(io.BytesIO(source_tag + bytes(64))), ID3(copy)
    for key in ("TIT2", "TPE1", "TALB", "TDRC", "TXXX:KARAOKE_PROVIDER"):
        values = lambda tags: texts_of_key(tags, key, "/" if version == 3 else None)
        checks.equal(f"{name}: {key} as in the source", values(b), values(a))
    for kind in ("COMM", "USLT"):
        read = lambda tags: sorted((f.desc, str(f.text if kind == "USLT" else f.text[0]))
                                   for f in tags.getall(kind))
        checks.equal(f"{name}: {kind} as in the source", read(b), read(a))
    pictures = lambda tags: [(f.mime, f.type, f.desc, f.data) for f in tags.getall("APIC")]
    checks.equal(f"{name}: pictures as in the source", pictures(b), pictures(a))


def texts_of_key(tags, key, separator):
    frame = tags.get(key)
    if frame is None:
        return None
    values = [text(t) for t in frame.text]
    return [separator.join(values)] if separator else values


# The answers to the issues legacy fixtures raise: slash credits stay as they are.
LEGACY_WORDS = {"TPE1": "literal", "TCOM": "literal"}


def check_legacy(checks, program, converter, directory, fixtures):
    with open(os.path.join(fixtures, "expected.json"), encoding="utf-8") as f:
        names = [entry["file"] for entry in json.load(f)["fixtures"]]
    for fixture in names:
        with open(os.path.join(fixtures, fixture), "rb") as f:
            source_tag = f.read()
        path = os.path.join(directory, fixture + ".mp3")
        with open(path, "wb") as f:
            f.write(source_tag + mpeg_frames())
        for version in (3, 4):
            name = f"legacy {fixture} to v2{version}"
            status, report = run_marlix(program, path, {"version": version}, directory, "legacy")
            checks.equal(f"{name}: open status", status, 2)
            checks.equal(f"{name}: open decisions", report["structuralUnresolved"], 2)
            plan = {"version": version, "normalize": True, "archiveSource": True,
                    "resolutions": answers(report, LEGACY_WORDS)}
            status, report = run_marlix(program, path, plan, directory, "legacy")
            checks.equal(f"{name}: ready status", status, 0)
            checks.equal(f"{name}: source bytes", report["sourceBytes"], len(source_tag))
            library_report, copy = convert(converter, path, plan, directory, name + ".mp3", "legacy")
            checks.equal(f"{name}: the library's report", library_report, report)
            tags = check_target(checks, name, report, copy)
            archives = tags.getall("PRIV:" + TAG_ARCHIVE_OWNER)
            checks.equal(f"{name}: whole-source archive", [f.data for f in archives],
                         [b"KPR1" + source_tag])
            same_content(checks, name, source_tag, copy, version)


def main():
    program, converter, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
    checks = Checks()
    with tempfile.TemporaryDirectory() as directory:
        check_v23(checks, program, converter, directory)
        check_v24(checks, program, converter, directory)
        check_legacy(checks, program, converter, directory, fixtures)
    for failure in checks.failures:
        print(failure)
    print(f"{checks.count} checks, {len(checks.failures)} mismatches")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
