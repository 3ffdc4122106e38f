#!/usr/bin/python3
"""Legacy ID3v2 tags from independent makers, and what an independent reader
(mutagen) reports for them.

    legacy_interop.py generate DIR   writes the fixtures DIR/*.id3 and DIR/expected.json
    legacy_interop.py check DIR      reads every fixture with mutagen again and fails
                                     unless the report still equals expected.json

The tags come from mutagen, id3v2 (id3lib) and eyeD3 where those can write
them (plain ID3v2.3 and 2.4 tags), and from bytes built here for what none of
them writes: ID3v2.2 tags, unsynchronisation, extended headers, the
experimental flag, footers and per-frame encodings. Each fixture is the
leading tag alone. The normaliser's test (legacy_test.cpp) reads the fixtures
and checks that they normalise to the frames in expected.json.

For each frame expected.json holds the identifier mutagen gives it (an
ID3v2.2 frame under the ID3v2.3 identifier mutagen upgrades it to) and its
payload as mutagen hands it to the frame parser, after mutagen has undone the
unsynchronisation and data length indicators. An ID3v2.2 picture is reported
in the ID3v2.3 layout, with the MIME type that mutagen's own upgrade gives its
image format. "comment" is the text of the last comment with an empty
description, its values joined with U+0000.
"""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import mutagen
from mutagen.id3 import APIC, COMM, ID3, TALB, TIT2, TPE1, TXXX, TYER, TDRC, USLT, Frame
from mutagen.id3 import Encoding, ID3Tags


# --- what mutagen reports ------------------------------------------------------------------

def picture_mime(pic):
    """The MIME type mutagen's upgrade gives an ID3v2.2 picture."""
    tags = ID3Tags()
    tags.add(pic._upgrade_frame())
    tags.update_to_v24()
    return tags.getall("APIC")[0].mime


def mutagen_report(path):
    # mutagen reads the whole body after an extended header, so it needs bytes
    # after the tag, as a file's audio would be; zero bytes read as padding.
    with open(path, "rb") as f:
        data = f.read() + bytes(64)
    captured = []
    original = Frame._readData

    def capture(self, id3, data):
        original(self, id3, data)
        captured.append((self, bytes(data)))

    Frame._readData = capture
    try:
        tags = ID3(io.BytesIO(data), translate=False)
    finally:
        Frame._readData = original

    frames = []
    comment = None
    for frame, data in captured:
        name = type(frame).__name__
        if len(name) == 3:
            name = type(frame).__base__.__name__
            if name == "APIC":
                data = data[:1] + picture_mime(frame).encode("latin-1") + b"\0" + data[4:]
        frames.append({"id": name, "body": data.hex()})
        if name == "COMM" and frame.desc == "":
            comment = "\0".join(frame.text)
    return {"version": tags.version[1], "frames": frames, "comment": comment}


# --- tags from the tools -------------------------------------------------------------------

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")
JPEG = bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffd9")


def dummy_mp3(path):
    # Four silent MPEG-1 layer III frames, enough for the tools to take the file.
    with open(path, "wb") as f:
        f.write((b"\xff\xfb\x90\x64" + bytes(413)) * 4)


def leading_tag(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:3] == b"ID3", path
    size = 0
    for b in data[6:10]:
        size = size << 7 | b
    return data[:10 + size]


def mutagen_tag(work, version):
    path = os.path.join(work, "mutagen.id3")
    open(path, "wb").close()
    enc = Encoding.UTF16 if version == 3 else Encoding.UTF8
    tags = ID3()
    tags.add(TIT2(encoding=enc, text=["Título"]))
    tags.add(TPE1(encoding=enc, text=["Artist A", "Artist B"]))
    tags.add(TALB(encoding=Encoding.LATIN1, text=["Album"]))
    tags.add(TDRC(encoding=enc, text=["1999"]) if version == 4 else TYER(encoding=enc, text=["1999"]))
    tags.add(COMM(encoding=enc, lang="eng", desc="", text=["A comment"]))
    tags.add(COMM(encoding=enc, lang="eng", desc="note", text=["Not the comment"]))
    tags.add(TXXX(encoding=enc, desc="KARAOKE_PROVIDER", text=["SF"]))
    tags.add(USLT(encoding=enc, lang="eng", desc="", text="La la"))
    tags.add(APIC(encoding=enc, mime="image/png", type=3, desc="cover", data=PNG))
    tags.save(path, v2_version=version, padding=lambda info: 16)
    return leading_tag(path)


def id3v2_tag(work):
    path = os.path.join(work, "id3v2.mp3")
    dummy_mp3(path)
    subprocess.run(["id3v2", "-2", "-a", "Artist", "-t", "Title", "-A", "Album", "-c", "A comment",
                    "-y", "1999", "-T", "3/12", "-g", "12", "--TXXX", "KARAOKE_PROVIDER:SF", path],
                   check=True, stdout=subprocess.DEVNULL)
    return leading_tag(path)


def eyed3_tag(work, version):
    path = os.path.join(work, "eyed3.mp3")
    dummy_mp3(path)
    subprocess.run(["eyeD3", "--quiet", "--to-v2.%d" % version, "-a", "Artist", "-t", "Títle",
                    "-A", "Album", "-c", "A comment", "--user-text-frame", "KARAOKE_PROVIDER:SF",
                    "--max-padding", "64", path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return leading_tag(path)


# --- tags built by hand --------------------------------------------------------------------

def syncsafe(value, width=4):
    return bytes((value >> (7 * (width - 1 - k))) & 0x7F for k in range(width))


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def header(version, flags, size):
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(size)


def v22_frame(fid, data):
    return fid + struct.pack(">I", len(data))[1:] + data


def v23_frame(fid, data, flags=0):
    return fid + struct.pack(">IH", len(data), flags) + data


def v24_frame(fid, data, flags=0):
    return fid + syncsafe(len(data)) + struct.pack(">H", flags) + data


def utf16(text):
    return b"\x01\xff\xfe" + text.encode("utf-16-le")


def v22_tags(unsynchronised):
    frames = (v22_frame(b"TT2", b"\x00Title") +
              v22_frame(b"TP1", utf16("Artist \u00ff")) +
              v22_frame(b"TAL", b"\x00Album") +
              v22_frame(b"TYE", b"\x001999") +
              v22_frame(b"COM", b"\x00eng\x00A comment") +
              v22_frame(b"COM", b"\x00engnote\x00Other") +
              v22_frame(b"TXX", b"\x00KARAOKE_PROVIDER\x00SF") +
              v22_frame(b"ULT", b"\x00eng\x00La la") +
              v22_frame(b"PIC", b"\x00JPG\x03front\x00" + JPEG) +
              v22_frame(b"PIC", b"\x00PNG\x00\x00" + PNG) +
              v22_frame(b"PIC", b"\x00-->\x04\x00http://example.invalid/cover.jpg") +
              bytes(12))
    if unsynchronised:
        body = unsynchronise(frames)
        return header(2, 0x80, len(body)) + body
    return header(2, 0, len(frames)) + frames


def v23_unsynchronised_with_crc():
    frames = (v23_frame(b"TIT2", utf16("Title \u00ff")) +
              v23_frame(b"TPE1", b"\x00Artist") +
              v23_frame(b"COMM", b"\x01eng\xff\xfe\x00\x00" + "A comment".encode("utf-16-le")) +
              v23_frame(b"APIC", b"\x00image/jpeg\x00\x03\x00" + JPEG))
    padding = 8
    while True:
        crc = zlib.crc32(frames)
        extended = struct.pack(">IHII", 10, 0x8000, padding, crc)
        # mutagen reads the extended header before decoding, so keep it free of FF.
        if b"\xff" not in extended:
            break
        padding += 1
    body = unsynchronise(extended + frames + bytes(padding))
    return header(3, 0x80 | 0x40, len(body)) + body


def v23_experimental_extended():
    frames = v23_frame(b"TIT2", b"\x00Title") + v23_frame(b"TALB", b"\x03Alb\xc3\xbcm")
    body = struct.pack(">IHI", 6, 0, 4) + frames + bytes(4)
    return header(3, 0x40 | 0x20, len(body)) + body


def v24_footer_extended():
    title = "Títle ÿ".encode("utf-8")
    frames = (v24_frame(b"TIT2", unsynchronise(b"\x03" + title), 0x0002) +
              v24_frame(b"TPE1", syncsafe(7) + b"\x03Artist", 0x0001) +
              v24_frame(b"APIC", syncsafe(len(JPEG) + 14) +
                        unsynchronise(b"\x00image/jpeg\x00\x03\x00" + JPEG), 0x0003) +
              v24_frame(b"COMM", b"\x03eng\x00A comment"))
    crc = zlib.crc32(frames)
    extended = syncsafe(14) + b"\x01\x30" + b"\x05" + syncsafe(crc, 5) + b"\x01\x0a"
    body = extended + frames
    head = header(4, 0x40 | 0x10, len(body))
    return head + body + b"3DI" + head[3:]


def v24_unsynchronised():
    frames = (v24_frame(b"TIT2", unsynchronise(b"\x01\xff\xfeT\x00i\x00"), 0x0002) +
              v24_frame(b"TPE1", unsynchronise(b"\x03Artist \xc3\xbf"), 0x0002) +
              v24_frame(b"APIC", syncsafe(len(JPEG) + 14) +
                        unsynchronise(b"\x00image/jpeg\x00\x00\x00" + JPEG), 0x0003))
    body = frames + bytes(16)
    return header(4, 0x80, len(body)) + body


def v24_flagged_frames():
    """No header flags, but primary frames with per-frame encodings: the plain parser
    refuses such a tag, the normalisation undoes them."""
    title = "T\u00edtle".encode("utf-8")
    comment = b"\x00eng\x00A comment"
    frames = (v24_frame(b"TIT2", syncsafe(len(title) + 1) + b"\x03" + title, 0x0001) +
              v24_frame(b"TPE1", unsynchronise(b"\x00Artist \xff"), 0x0002) +
              v24_frame(b"TALB", b"\x03Album") +
              v24_frame(b"COMM", syncsafe(len(comment)) + unsynchronise(comment), 0x0003))
    body = frames + bytes(8)
    return header(4, 0, len(body)) + body


# --- the commands --------------------------------------------------------------------------

def fixtures(work):
    return [
        ("mutagen-v23.id3", "mutagen %s, ID3v2.3" % mutagen.version_string, mutagen_tag(work, 3)),
        ("mutagen-v24.id3", "mutagen %s, ID3v2.4" % mutagen.version_string, mutagen_tag(work, 4)),
        ("id3v2.id3", "id3v2 (id3lib), ID3v2.3", id3v2_tag(work)),
        ("eyed3-v23.id3", "eyeD3, ID3v2.3", eyed3_tag(work, 3)),
        ("eyed3-v24.id3", "eyeD3, ID3v2.4", eyed3_tag(work, 4)),
        ("v22.id3", "by hand, ID3v2.2", v22_tags(False)),
        ("v22-unsync.id3", "by hand, ID3v2.2 unsynchronised", v22_tags(True)),
        ("v23-unsync-crc.id3", "by hand, ID3v2.3 unsynchronised, extended header with CRC",
         v23_unsynchronised_with_crc()),
        ("v23-experimental.id3", "by hand, ID3v2.3 experimental, extended header",
         v23_experimental_extended()),
        ("v24-footer-crc.id3",
         "by hand, ID3v2.4 footer, extended header with CRC and restrictions, frame encodings",
         v24_footer_extended()),
        ("v24-unsync.id3", "by hand, ID3v2.4 unsynchronised", v24_unsynchronised()),
        ("v24-flagged-frames.id3",
         "by hand, ID3v2.4 without header flags, frame encodings on primary frames",
         v24_flagged_frames()),
    ]


def generate(directory):
    os.makedirs(directory, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        made = fixtures(work)
    finally:
        shutil.rmtree(work)
    expected = []
    for name, maker, data in made:
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        expected.append(dict(file=name, maker=maker, **mutagen_report(path)))
    with open(os.path.join(directory, "expected.json"), "w", encoding="utf-8") as f:
        json.dump({"fixtures": expected}, f, indent=1, ensure_ascii=False)
        f.write("\n")


def check(directory):
    with open(os.path.join(directory, "expected.json"), encoding="utf-8") as f:
        expected = json.load(f)["fixtures"]
    failed = 0
    for entry in expected:
        report = mutagen_report(os.path.join(directory, entry["file"]))
        wanted = {key: entry[key] for key in report}
        if report != wanted:
            failed += 1
            print("%s: mutagen reports %s" % (entry["file"], json.dumps(report)))
    print("%d passed, %d failed" % (len(expected) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("generate", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "generate":
        generate(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
