#!/usr/bin/python3
"""MP4 edits driven through kelu-media-host over real files.

    mp4_edit_test.py HOST

ffmpeg makes the files at test time: an m4a of two interleaved tracks (so
that each track has many chunk offsets) with the moov after the media data
and one with it before (faststart), and a fragmented mp4; fixtures/
mp4_fixtures.py rewrites them with co64 chunk offsets, without their
udta, meta or ilst, and with a first box other than ftyp; mutagen tags one.
Checks the exact report of every edit (each equal to a fresh inspection of
what was written), that mutagen reads
back every item written, that ffmpeg decodes the audio of every edited file
to the same samples as the original (its md5 output), growing and shrinking
the ilst, and that a stream failure at the calls of an edit is never
answered with "ok" true.
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing lands in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
import mp4_fixtures  # noqa: E402
from report_test import ordered  # noqa: E402
from host_case import ScratchCase, read, write  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its call counts

from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm  # noqa: E402

HOST = None


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


# A whole 2x2 PNG: ffmpeg decodes the cover it finds while it reads the file.
PNG = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
       png_chunk(b"IDAT", zlib.compress(b"\0" + b"\xff\0\0" * 2 + b"\0" + b"\0\0\xff" * 2)) +
       png_chunk(b"IEND", b""))
FIELDS = ["title", "artist", "album", "year", "track", "genre", "comment", "albumArtist", "composer", "conductor",
          "lyricist", "publisher", "copyright", "language", "disc", "isrc", "key", "bpm", "grouping", "subtitle",
          "catalog", "barcode"]
MULTI_FIELDS = ["title", "artist", "album", "genre", "albumArtist", "composer", "conductor", "lyricist",
                "publisher", "language", "grouping", "subtitle"]
HINT = "Name or ----:namespace:name (case sensitive)"
TONE = "sine=frequency={}:sample_rate=8000:duration={}"
EXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1", "-c:a", "aac", "-b:a", "16k"]

REQUEST = {"title": "Edited", "artist": "Singer", "track": "3/12", "disc": "1/2", "bpm": "120",
           "__values": {"genre": ["Pop", "Rock"]}, "__custom": {"KARAOKE_PROVIDER": ["SC"]},
           "__artwork": [{"mime": "image/png", "type": 0, "description": "",
                          "data": base64.b64encode(PNG).decode()}]}


def host(*args):
    completed = subprocess.run([HOST, *map(str, args)], capture_output=True, timeout=60)
    report = json.loads(completed.stdout) if completed.stdout else None
    counts = {part.split("=")[0]: int(part.split("=")[1]) for part in completed.stderr.decode().split()[1:]}
    return completed.returncode, report, sum(counts.values()), counts.get("write", 0) + counts.get("setlen", 0)


def audio_md5(path):
    """ffmpeg's md5 of every decoded audio stream; it must decode without a word on stderr."""
    completed = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                               capture_output=True, timeout=60)
    assert completed.returncode == 0 and completed.stderr == b"", completed.stderr
    return completed.stdout


def raw(key, values, types, read_only=False):
    return {"key": key, "values": values, "value": values[0] if values else "[non-text]", "dataTypes": types,
            "nativeValueCount": len(types), "readOnly": read_only}


def expected_edit_report():
    """The report of REQUEST written into an empty item list."""
    fields = {field: "" for field in FIELDS}
    fields.update({"title": "Edited", "artist": "Singer", "track": "3/12", "genre": "Pop", "disc": "1/2",
                   "bpm": "120"})
    multiple = {field: [] for field in FIELDS}
    multiple.update({"title": ["Edited"], "artist": ["Singer"], "track": ["3"], "genre": ["Pop", "Rock"],
                     "disc": ["1"], "bpm": ["120"]})
    provider = "----:com.apple.iTunes:KARAOKE_PROVIDER"
    return {
        "ok": True, "format": "Mp4", "tagType": "Mp4Ilst", "fields": fields, "multiple": multiple,
        "writableFields": [field for field in FIELDS if field != "publisher"],
        "multiWritableFields": [field for field in MULTI_FIELDS if field != "publisher"],
        "customNameStyle": "mp4", "customNameHint": HINT,
        "custom": [{"key": "KARAOKE_PROVIDER", "nativeKey": provider, "value": "SC", "values": ["SC"],
                    "readOnly": False}],
        "customWritable": True, "customMultiple": True,
        "artwork": [{"mime": "image/png", "type": 0, "description": "", "data": base64.b64encode(PNG).decode(),
                     "sourceIndex": 0, "readOnly": False}],
        "artworkWritable": True,
        "raw": [raw("\xa9nam", ["Edited"], ["Utf8"]), raw("\xa9ART", ["Singer"], ["Utf8"]),
                raw("trkn", [], ["Reserved"], True), raw("disk", [], ["Reserved"], True),
                raw("tmpo", [], ["BeSignedInteger"], True), raw("\xa9gen", ["Pop", "Rock"], ["Utf8", "Utf8"]),
                raw(provider, ["SC"], ["Utf8"]), raw("covr", [], ["Png"], True)],
        "warnings": ["genre: multiple values; use Values to retain every entry"],
    }


def without_reserved(report):
    report = dict(report)
    reserved = report.pop("reservedCustomNames")
    assert len(reserved) == 80 and reserved[:2] == ["----:com.apple.iTunes:DISCSUBTITLE", "DISCSUBTITLE"], reserved
    return report


class Mp4EditTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        two_tracks = ["-f", "lavfi", "-i", TONE.format(440, 2), "-f", "lavfi", "-i", TONE.format(880, 2),
                      "-map", "0", "-map", "1", "-ac", "1"]
        one_track = ["-f", "lavfi", "-i", TONE.format(440, 0.5), "-ac", "1"]
        cls.ffmpeg(two_tracks, "moov-last.m4a")
        cls.ffmpeg(two_tracks + ["-movflags", "+faststart"], "faststart.m4a")
        cls.ffmpeg(one_track + ["-movflags", "+faststart"], "small.m4a")
        cls.ffmpeg(["-f", "lavfi", "-i", TONE.format(440, 2), "-ac", "1", "-movflags", "frag_keyframe+empty_moov",
                    "-frag_duration", "500000"], "fragmented.mp4")
        for source in ("moov-last.m4a", "faststart.m4a"):
            write(cls.path("co64-" + source), mp4_fixtures.to_co64(read(cls.path(source))))
            write(cls.path("bare-" + source), mp4_fixtures.remove(read(cls.path(source)), "moov.udta"))
        faststart = read(cls.path("faststart.m4a"))
        write(cls.path("no-meta.m4a"), mp4_fixtures.remove(faststart, "moov.udta.meta"))
        write(cls.path("no-ilst.m4a"), mp4_fixtures.remove(faststart, "moov.udta.meta.ilst"))
        # QuickTime-style files need no ftyp: their first box may be another.
        write(cls.path("free-moov-last.m4a"), mp4_fixtures.retype(read(cls.path("moov-last.m4a")), b"free"))
        write(cls.path("wide-faststart.m4a"), mp4_fixtures.retype(faststart, b"wide"))
        cls.layouts = ["moov-last.m4a", "faststart.m4a", "co64-moov-last.m4a", "co64-faststart.m4a",
                       "fragmented.mp4", "bare-moov-last.m4a", "bare-faststart.m4a", "no-meta.m4a", "no-ilst.m4a",
                       "free-moov-last.m4a", "wide-faststart.m4a"]
        # Every rewritten layout must decode to the samples of the file ffmpeg made.
        made = ["moov-last.m4a", "faststart.m4a", "fragmented.mp4"]
        with ThreadPoolExecutor(max_workers=3) as pool:
            cls.md5 = dict(zip(made, pool.map(lambda name: audio_md5(cls.path(name)), made)))
        for layout in cls.layouts:
            cls.md5.setdefault(layout, cls.md5["faststart.m4a" if "faststart" in layout or "no-" in layout
                                               else "moov-last.m4a"])

    @classmethod
    def ffmpeg(cls, args, name):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args, *EXACT, cls.path(name)],
                       check=True)

    def edit(self, source, request, name):
        request_path = self.path(name + ".json")
        write(request_path, json.dumps(request).encode())
        staged = self.path(name + os.path.splitext(source)[1])
        status, report, _, writes = host(self.path(source), "--edit", request_path, "--staged", staged)
        return status, report, staged, writes

    def assert_answer_is_a_fresh_inspection(self, report, staged):
        status, fresh, _, writes = host(staged)
        self.assertEqual((status, writes), (0, 0))
        self.assertEqual(ordered(report), ordered(fresh))

    def test_every_layout_takes_an_edit_that_mutagen_reads_and_ffmpeg_decodes(self):
        def run(source):
            status, report, staged, _ = self.edit(source, REQUEST, "edited-" + source)
            return source, status, report, staged, host(staged), audio_md5(staged)

        with ThreadPoolExecutor(max_workers=4) as pool:
            edits = list(pool.map(run, self.layouts))
        for source, status, report, staged, (fresh_status, fresh, _, fresh_writes), md5 in edits:
            with self.subTest(source=source):
                self.assertEqual(status, 0, report)
                self.assertEqual(ordered(without_reserved(report)), ordered(expected_edit_report()))
                self.assertEqual((fresh_status, fresh_writes), (0, 0))
                self.assertEqual(ordered(report), ordered(fresh))
                tags = MP4(staged).tags
                self.assertEqual((tags["\xa9nam"], tags["\xa9ART"], tags["\xa9gen"]),
                                 (["Edited"], ["Singer"], ["Pop", "Rock"]))
                self.assertEqual((tags["trkn"], tags["disk"], tags["tmpo"]), ([(3, 12)], [(1, 2)], [120]))
                self.assertEqual(tags["----:com.apple.iTunes:KARAOKE_PROVIDER"], [MP4FreeForm(b"SC")])
                self.assertEqual(tags["covr"], [MP4Cover(PNG, MP4Cover.FORMAT_PNG)])
                self.assertEqual(md5, self.md5[source])

    def test_growing_and_shrinking_the_ilst(self):
        for source in ("co64-faststart.m4a", "fragmented.mp4"):
            with self.subTest(source=source):
                # Grown past its padding: the rest of the file moves.
                long_comment = {"comment": "c" * 4000, "title": "Grown"}
                status, report, grown, _ = self.edit(source, long_comment, "grown-" + source)
                self.assertEqual(status, 0, report)
                self.assertGreater(os.path.getsize(grown), os.path.getsize(self.path(source)) + 4000)
                self.assertEqual(MP4(grown).tags["\xa9cmt"], ["c" * 4000])
                self.assertEqual(audio_md5(grown), self.md5[source])
                # Shrunk, then grown again within the room left: nothing moves.
                previous = grown
                for name, comment in (("shrunk-", ""), ("regrown-", "back")):
                    status, report, edited, _ = self.edit(os.path.basename(previous), {"comment": comment},
                                                          name + source)
                    self.assertEqual(status, 0, report)
                    self.assert_answer_is_a_fresh_inspection(report, edited)
                    self.assertEqual(os.path.getsize(edited), os.path.getsize(grown))
                    self.assertEqual(MP4(edited).tags.get("\xa9cmt"), [comment] if comment else None)
                    self.assertEqual(MP4(edited).tags["\xa9nam"], ["Grown"])
                    self.assertEqual(audio_md5(edited), self.md5[source])
                    previous = edited

    def test_items_another_tagger_wrote_are_kept(self):
        tagged = self.path("tagged.m4a")
        shutil.copy(self.path("faststart.m4a"), tagged)
        audio = MP4(tagged)
        if audio.tags is None:
            audio.add_tags()
        audio.tags["\xa9nam"] = ["Tone", "Second"]
        audio.tags["\xa9day"] = ["1999"]
        audio.tags["covr"] = [MP4Cover(PNG, MP4Cover.FORMAT_PNG)]
        audio.tags["----:org.example:Mood"] = [MP4FreeForm(b"calm")]
        audio.save()
        status, before, _, _ = host(tagged)
        self.assertEqual(status, 0, before)
        status, report, staged, _ = self.edit("tagged.m4a", {"__values": {"title": ["One", "Two", "Three"]},
                                                             "__custom": {"----:org.example:Mood": ["night"]}},
                                              "retagged")
        self.assertEqual(status, 0, report)
        self.assert_answer_is_a_fresh_inspection(report, staged)
        self.assertEqual([entry["key"] for entry in report["raw"]],
                         [entry["key"] for entry in before["raw"] if entry["key"] not in ("\xa9nam", "----:org.example:Mood")]
                         + ["\xa9nam", "----:org.example:Mood"])
        self.assertEqual(report["artwork"], before["artwork"])
        tags = MP4(staged).tags
        self.assertEqual((tags["\xa9nam"], tags["\xa9day"]), (["One", "Two", "Three"], ["1999"]))
        self.assertEqual(tags["----:org.example:Mood"], [MP4FreeForm(b"night")])
        self.assertEqual(audio_md5(staged), audio_md5(tagged))

    def test_refusals_and_unchanged_requests_write_nothing(self):
        rows = [
            ({"publisher": "Label"}, "publisher has unsupported data; original preserved"),
            ({"track": "3/"}, "MP4 totals must be 0–65535"),
            ({"__custom": {"MOOD": ["calm"]}}, "Reserved MP4 name; use its dedicated field"),
            ({"__artwork": [dict(REQUEST["__artwork"][0], type=3)]},
             "MP4 pictures have no type or description; use Other and an empty description"),
        ]
        for request, error in rows:
            status, report, staged, writes = self.edit("faststart.m4a", request, "refused")
            self.assertEqual((status, report, writes), (1, {"ok": False, "error": error}, 0), request)
            self.assertEqual(read(staged), read(self.path("faststart.m4a")), request)
        status, inspected, _, _ = host(self.path("faststart.m4a"))
        same = dict(inspected["fields"], __artwork=[], __custom={"Absent": []})
        status, report, staged, writes = self.edit("faststart.m4a", same, "same")
        self.assertEqual((status, writes, report), (0, 0, inspected))

    def test_quicktime_keyed_metadata_is_read_only(self):
        # Its items are numbered after a "keys" box: a title atom written
        # beside them would be a second title.
        self.ffmpeg(["-f", "lavfi", "-i", TONE.format(440, 0.5), "-ac", "1", "-metadata", "title=Keyed",
                     "-metadata", "KARAOKE_PROVIDER=SC", "-movflags", "use_metadata_tags"], "keyed.m4a")
        status, inspected, _, _ = host(self.path("keyed.m4a"))
        self.assertEqual(status, 0, inspected)
        self.assertEqual((inspected["sourceReadOnly"], inspected["writableFields"], inspected["customWritable"]),
                         (True, [], False))
        self.assertTrue(inspected["warnings"][-1].startswith("Localized/flagged or unmodeled MP4 child data"))
        preserving = "MP4 locale/flags or unmodeled child data require a preserving adapter; original retained"
        for request in ({"title": "Another"}, {"__custom": {"KARAOKE_PROVIDER": ["SF"]}}):
            status, report, staged, writes = self.edit("keyed.m4a", request, "keyed-refused")
            self.assertEqual((status, report, writes), (1, {"ok": False, "error": preserving}, 0), request)
            self.assertEqual(read(staged), read(self.path("keyed.m4a")), request)
        status, report, _, writes = self.edit("keyed.m4a", inspected["fields"], "keyed-same")
        self.assertEqual((status, writes, report), (0, 0, inspected))

    def test_a_failure_at_any_call_of_an_edit_is_never_ok(self):
        request_path = self.path("sweep.json")
        write(request_path, json.dumps({"title": "t" * 2000, "__custom": {"KARAOKE_PROVIDER": ["SC"]}}).encode())
        clean_run, runs = media_host.host_sweep(self.path("small.m4a"), "--edit", request_path, "--staged",
                                                self.path("sweep"))
        self.assertEqual(clean_run.status, 0, clean_run.report)
        media_host.assert_each_failure_is_the_answer(self, "small.m4a", clean_run, runs)


if __name__ == "__main__":
    HOST = media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
