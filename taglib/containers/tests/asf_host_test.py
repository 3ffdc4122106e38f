#!/usr/bin/python3
"""ASF files inspected and edited through kelu-media-host, read back by
independent tools.

    asf_host_test.py HOST FIXTURES

HOST is the built kelu-media-host, FIXTURES the directory of WMA files and
checked reports that make_fixtures.sh writes. Every edit is read back with
Debian's mutagen and ffprobe, and the edited file must still decode with
ffmpeg without a message. A request that changes nothing writes nothing, and
a stream failure at any call of an edit is never a success.
"""

import json
import os
import struct
import subprocess
import sys
import unittest
import zlib
from base64 import b64encode
from concurrent.futures import ThreadPoolExecutor

from mutagen.asf import ASF

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "media", "tests"))
import host_test as media_host  # noqa: E402  the host's runner and its call counts
from host_case import ScratchCase  # noqa: E402

FIXTURES = None

host = media_host.host


def fixture(name):
    return os.path.join(FIXTURES, name)


def png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"\x40" * 3 * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def native(path):
    """The file's attributes as mutagen reads them: name to list of texts or bytes."""
    values = {}
    for name, value in ASF(path).tags:
        values.setdefault(name, []).append(value.value)
    return values


def probed_tags(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                         capture_output=True, check=True, timeout=60)
    return json.loads(out.stdout)["format"].get("tags", {})


def decode_messages(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                         capture_output=True, timeout=60)
    return out.stdout + out.stderr


def declared_file_size(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 30
    while at < struct.unpack_from("<Q", data, 16)[0]:
        if data[at:at + 16] == bytes.fromhex("A1DCAB8C47A9CF118EE400C00C205365"):
            return struct.unpack_from("<Q", data, at + 24 + 16)[0]
        at += struct.unpack_from("<Q", data, at + 16)[0]
    return None


class AsfHostTest(ScratchCase):
    def request(self, name, value):
        path = self.path(name)
        with open(path, "w", encoding="utf-8") as out:
            json.dump(value, out, ensure_ascii=False)
        return path

    def edit(self, source, value, name="staged.wma", *extra):
        return host(fixture(source), "--edit", self.request(name + ".json", value), "--staged",
                    self.path(name), *extra)

    def test_reports_are_the_checked_ones(self):
        for name in ("plain", "meta", "tagged", "broadcast"):
            with open(fixture(name + ".report.json"), encoding="utf-8") as f:
                expected = json.load(f)
            run = host(fixture(name + ".wma"))
            self.assertEqual(run.status, 0, name)
            self.assertEqual(json.dumps(run.report), json.dumps(expected), name)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)

    def test_edits_read_back_by_independent_tools(self):
        picture = png(3, 2)
        artwork = [{"mime": "image/png", "type": 3, "description": "Vorderseite",
                    "data": b64encode(picture).decode()}]
        rows = [
            ("meta.wma", {"title": "Neuer Titel", "artist": "Ärzte", "album": "Platte"},
             {"Title": ["Neuer Titel"], "Author": ["Ärzte"], "WM/AlbumTitle": ["Platte"]},
             {"title": "Neuer Titel", "artist": "Ärzte", "album": "Platte"}),
            ("plain.wma", {"title": "T", "track": "7", "year": "1999", "comment": "c", "copyright": "x"},
             {"Title": ["T"], "WM/TrackNumber": ["7"], "WM/Year": ["1999"], "Description": ["c"],
              "Copyright": ["x"]},
             {"title": "T", "track": "7", "comment": "c", "copyright": "x"}),
            ("tagged.wma", {"genre": "ignored", "__values": {"genre": ["Jazz", "Blues", "Soul"]}},
             {"WM/Genre": ["Jazz", "Blues", "Soul"]}, {"title": "Tagged Tone"}),
            ("tagged.wma", {"genre": "", "__values": {"artist": ["Solo"]}},
             {"WM/Genre": None, "Author": ["Solo"]}, {"artist": "Solo"}),
            ("tagged.wma", {"__custom": {"KARAOKE_PROVIDER": ["AB"], "Stimmung": [], "Tempo": ["schnell"]}},
             {"KARAOKE_PROVIDER": ["AB"], "Stimmung": None, "Tempo": ["schnell"]},
             {"KARAOKE_PROVIDER": "AB", "Tempo": "schnell"}),
            ("tagged.wma", {"__artwork": artwork},
             {"WM/Picture": [b"\x03" + struct.pack("<I", len(picture)) + "image/png\0".encode("utf-16-le") +
                             "Vorderseite\0".encode("utf-16-le") + picture]}, {}),
            ("tagged.wma", {"__artwork": []}, {"WM/Picture": None}, {}),
        ]
        staged = []
        for i, (source, edits, stored, probed) in enumerate(rows):
            run = self.edit(source, edits, f"read-back-{i}.wma")
            self.assertEqual(run.status, 0, run.report)
            path = self.path(f"read-back-{i}.wma")
            self.assertEqual(run.report, host(path).report, edits)
            staged.append(path)
#The independent tools are slow to start : they read all files at once.
        with ThreadPoolExecutor(max_workers=4) as pool:
            tags = list(pool.map(probed_tags, staged))
            messages = list(pool.map(decode_messages, staged))
        for (source, edits, stored, probed), path, probed_now, decoded in zip(rows, staged, tags, messages):
            with self.subTest(source=source, edits=edits):
                self.assertEqual(declared_file_size(path), os.path.getsize(path))
                values = native(path)
                for name, expected in stored.items():
                    self.assertEqual(values.get(name), expected, name)
                for name, expected in probed.items():
                    self.assertEqual(probed_now.get(name), expected, name)
                self.assertEqual(decoded, b"")

    def test_a_request_that_changes_nothing_writes_nothing(self):
        report = host(fixture("tagged.wma")).report
        same = {"title": report["fields"]["title"], "__artwork": report["artwork"],
                "__values": {"genre": report["multiple"]["genre"]},
                "__custom": {entry["key"]: entry["values"] for entry in report["custom"]
                             if not entry["readOnly"]}}
        run = self.edit("tagged.wma", same)
        self.assertEqual(run.status, 0)
        self.assertEqual(run.report, report)
        self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0))
        with open(fixture("tagged.wma"), "rb") as a, open(self.path("staged.wma"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_refusals_reach_the_host(self):
        rows = [
            ("tagged.wma", {"fields": {}}, "Unknown ASF edit field"),
            ("broadcast.wma", {"title": "New"}, "Protected/unmodeled ASF is read only"),
            ("tagged.wma", {"conductor": "New"}, "Scoped/non-text native ASF values are read only"),
            ("tagged.wma", {"__custom": {"WM/YEAR": ["1"]}}, "Reserved/duplicate ASF custom name"),
        ]
        for source, edits, error in rows:
            run = self.edit(source, edits)
            self.assertEqual((run.status, run.error), (1, error), edits)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), edits)

    def test_short_reads_change_nothing(self):
        edits = {"title": "Short", "__custom": {"Tempo": ["langsam"]}}
        clean = self.edit("tagged.wma", edits, "clean.wma")
        short = self.edit("tagged.wma", edits, "short.wma", "--short-reads", 3)
        self.assertEqual(clean.status, 0)
        self.assertEqual(short.report, clean.report)
        with open(self.path("clean.wma"), "rb") as a, open(self.path("short.wma"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_failure_at_any_call_is_never_a_success(self):
#One edit that grows the header and one that shrinks it.
        for source, edits in (("tagged.wma", {"title": "A longer title", "__custom": {"Tempo": ["x"]}}),
                              ("meta.wma", {"genre": "", "__custom": {"KARAOKE_PROVIDER": []}})):
            with self.subTest(source=source):
                self.sweep(source, edits)

    def sweep(self, source, edits):
        request = self.request("sweep.json", edits)
        clean, runs = media_host.host_sweep(fixture(source), "--edit", request, "--staged", self.path("sweep.wma"))
        self.assertEqual(clean.status, 0)
        media_host.assert_each_failure_is_the_answer(self, source, clean, runs)


if __name__ == "__main__":
    media_host.HOST, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
