#!/usr/bin/python3
"""The CAF adapter as a host drives it, over files that ffmpeg and sox wrote
and over the edge cases of caf_edge_cases.py.

    caf_host_test.py HOST FIXTURES

HOST is the built kelu-media-host, FIXTURES the directory of caf_*.caf files
that caf_make_fixtures.sh writes. Checks exact reports, that ffprobe reads
back what each edit wrote and that the audio decodes to the same samples
after it, that requests which change nothing write nothing, the length bounds
and a stream failure at every call of an edit.
"""

import json
import os
import struct
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "media", "tests"))
import caf_edge_cases  # noqa: E402
import host_test as media_host  # noqa: E402  (the host's answer and call counts)
from host_case import ScratchCase  # noqa: E402

FIXTURES = None

host = media_host.host

FIELDS = ["title", "artist", "album", "year", "track", "genre", "comment", "albumArtist", "composer",
          "conductor", "lyricist", "publisher", "copyright", "language", "disc", "isrc", "key", "bpm",
          "grouping", "subtitle", "catalog", "barcode"]
MULTI = ["title", "artist", "album", "genre", "albumArtist", "composer", "conductor", "lyricist",
         "publisher", "language", "grouping", "subtitle"]
RESERVED = ["title", "artist", "album", "year", "date", "track number", "tracknumber", "genre",
            "comments", "comment", "ALBUMARTIST", "composer", "CONDUCTOR", "lyricist", "PUBLISHER",
            "copyright", "LANGUAGE", "DISCNUMBER", "ISRC", "key signature", "tempo", "GROUPING",
            "SUBTITLE", "CATALOGNUMBER", "BARCODE"]
PICTURE_NOTE = "CAF has no standard embedded-picture field; other chunks are preserved"


def expected_report(values=None, writable=FIELDS, custom=(), raw=(), warnings=(), read_only=False):
    """A CAF report spelled out: `values` maps a field to its stored value list."""
    values = values or {}
    return {
        "ok": True, "format": "Caf", "tagType": "CafInfo",
        "fields": {f: values.get(f, [""])[0] for f in FIELDS},
        "multiple": {f: values.get(f, []) for f in FIELDS},
        "writableFields": list(writable),
        "multiWritableFields": [f for f in writable if f in MULTI],
        "customNameStyle": "caf", "reservedCustomNames": RESERVED,
        "custom": list(custom), "customWritable": not read_only, "customMultiple": True,
        "artwork": [], "artworkWritable": False,
        "artworkWarning": "CAF has no standard embedded-picture field. Other chunks remain preserved.",
        "raw": list(raw), "warnings": [PICTURE_NOTE, *warnings],
        "sourceReadOnly": read_only, "valueSeparator": ",",
    }


def raw(key, value, read_only=True):
    return {"key": key, "value": value, "size": len(value.encode()), "readOnly": read_only}


def tags(path):
    """The information entries as ffprobe reads them."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", path],
                         capture_output=True, check=True).stdout
    return json.loads(out)["format"].get("tags", {})


def decoded(path):
    """The decoded audio's MD5, and whatever ffmpeg complained about."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "md5", "-"], capture_output=True)
    return done.stdout, done.stderr


def info_trailing(path):
    """The bytes after the last entry of the first information chunk, read independently."""
    with open(path, "rb") as f:
        content = f.read()
    at = 8
    while at < len(content):
        kind, size = content[at:at + 4], struct.unpack(">Q", content[at + 4:at + 12])[0]
        if kind == b"info":
            payload = content[at + 12:at + 12 + size]
            count, cursor = struct.unpack(">I", payload[:4])[0], 4
            for _ in range(2 * count):
                cursor = payload.index(b"\0", cursor) + 1
            return payload[cursor:]
        at += 12 + size
    return None


class CafHostTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.files = {name: os.path.join(FIXTURES, name) for name in os.listdir(FIXTURES)
                     if name.endswith(".caf")}
        for name in caf_edge_cases.write_all(cls.scratch.name):
            cls.files[name] = os.path.join(cls.scratch.name, name)

    def edit(self, name, request, staged, *extra):
        request_path = self.path(staged + ".json")
        with open(request_path, "w") as out:
            json.dump(request, out)
        return host(self.files[name], "--edit", request_path, "--staged", self.path(staged), *extra)

    def assert_failure(self, run, error, context=""):
        self.assertEqual((run.status, run.report), (1, {"ok": False, "error": error}), context)

    def test_reports_of_encoder_files_are_exact(self):
        pcm = expected_report(
            {"title": ["Tone"], "artist": ["Ann", "Bob"], "year": ["2001"], "comment": ["Sung, softly"]},
            custom=[{"key": "KARAOKE_PROVIDER", "value": "ZZ", "values": ["ZZ"], "readOnly": False}],
            raw=[raw("title", "Tone"), raw("artist", "Ann,Bob"), raw("date", "2001"),
                 raw("comment", "Sung, softly"), raw("KARAOKE_PROVIDER", "ZZ", False)],
            warnings=["artist: comma-separated values; use Values to keep every entry"])
        rows = [
            ("caf_pcm.caf", pcm),
            ("caf_alac.caf", expected_report({"title": ["Lossless"]}, raw=[raw("title", "Lossless")])),
            ("caf_pipe.caf", expected_report({"title": ["Pipe"]}, raw=[raw("title", "Pipe")])),
            ("caf_sox.caf", expected_report()),
        ]
        for name, report in rows:
            run = host(self.files[name])
            self.assertEqual(run.status, 0, name)
            self.assertEqual(json.dumps(run.report), json.dumps(report), name)

    def test_reports_of_edge_cases_are_exact(self):
        unwritable = [f + ": native CAF values are read only" for f in FIELDS]
        rows = [
            ("caf_trailing.caf", expected_report({"title": ["Edge"], "artist": ["Ann"]},
                                                 raw=[raw("title", "Edge"), raw("artist", "Ann")])),
            ("caf_duplicates.caf", expected_report(
                {"title": ["One"]}, writable=[], read_only=True,
                custom=[{"key": "MOOD", "value": "calm", "values": ["calm"], "readOnly": True}],
                raw=[raw("title", "One"), raw("title", "Two"), raw("MOOD", "calm")],
                warnings=unwritable)),
            ("caf_midi.caf", expected_report(
                {"title": ["Tune"], "key": ["C"], "bpm": ["120"]},
                writable=[f for f in FIELDS if f not in ("key", "bpm")],
                raw=[raw("title", "Tune"), raw("key signature", "C"), raw("tempo", "120")],
                warnings=["key: native CAF values are read only", "bpm: native CAF values are read only"])),
            ("caf_open.caf", expected_report({"title": ["Open"]}, raw=[raw("title", "Open")])),
            ("caf_open_bare.caf", expected_report()),
        ]
        rows[1][1]["warnings"].insert(0, "Duplicate/invalid UTF-8 CAF entries retained read only")
        rows[2][1]["warnings"].insert(0, "MIDI takes precedence over CAF key/tempo text; those fields are read only")
        for name, report in rows:
            run = host(self.files[name])
            self.assertEqual(run.status, 0, name)
            self.assertEqual(json.dumps(run.report), json.dumps(report), name)

    def test_edits_read_back_by_ffprobe_and_the_audio_unchanged(self):
        rows = [
            ("caf_pcm.caf",
             {"title": "Neuer Titel", "__values": {"artist": ["Ann", "Bob", "Cy"]}, "year": "2002",
              "__custom": {"KARAOKE_PROVIDER": [], "LABEL": ["Kelu"]}},
             {"title": "Neuer Titel", "artist": "Ann,Bob,Cy", "date": "2002", "comment": "Sung, softly",
              "LABEL": "Kelu"}),
            ("caf_alac.caf", {"album": "An album with a longer name"},
             {"title": "Lossless", "album": "An album with a longer name"}),
            ("caf_pipe.caf", {"title": ""}, {}),
            ("caf_sox.caf", {"title": "Fresh", "__custom": {"KARAOKE_PROVIDER": ["ZZ"]}},
             {"title": "Fresh", "KARAOKE_PROVIDER": "ZZ"}),
            ("caf_trailing.caf", {"artist": "Bea"}, {"title": "Edge", "artist": "Bea"}),
            ("caf_midi.caf", {"title": "Tune renamed"},
             {"title": "Tune renamed", "key signature": "C", "tempo": "120"}),
            ("caf_open.caf", {"title": "Open wider"}, {"title": "Open wider"}),
            ("caf_open_bare.caf", {"genre": "Jazz"}, {"genre": "Jazz"}),
        ]
        def edited(row):
            name, request, _ = row
            staged = "edited-" + name
            run = self.edit(name, request, staged)
            return run, tags(self.path(staged)), decoded(self.path(staged)), decoded(self.files[name]), \
                host(self.path(staged)).report

        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(edited, rows))
        for (name, _, expected), (run, read_back, audio, original_audio, inspected) in zip(rows, results):
            with self.subTest(file=name):
                self.assertEqual(run.status, 0, run.report)
                self.assertGreater(run.ops["write"], 0)
                self.assertEqual(read_back, expected)
                self.assertEqual(audio, (original_audio[0], b""))
                self.assertEqual(inspected, run.report)
        self.assertEqual(info_trailing(self.path("edited-caf_trailing.caf")), caf_edge_cases.TRAILING)

    def test_requests_that_change_nothing_write_nothing(self):
        rows = [
            ("caf_pcm.caf", {}),
            ("caf_pcm.caf", {"title": "Tone", "artist": "Ann", "year": "2001", "__artwork": []}),
            ("caf_pcm.caf", {"__values": {"artist": ["Ann", "Bob"]}, "__custom": {"KARAOKE_PROVIDER": ["ZZ"]}}),
            ("caf_sox.caf", {"title": "", "__custom": {"LABEL": []}}),
            ("caf_duplicates.caf", {"title": "One", "__custom": {"MOOD": ["calm"]}}),
        ]
        for k, (name, request) in enumerate(rows):
            run = self.edit(name, request, f"unchanged-{k}")
            self.assertEqual(run.status, 0, (name, request, run.report))
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), (name, request))
            self.assertEqual(run.report, host(self.files[name]).report, (name, request))

    def test_refused_edits_write_nothing(self):
        rows = [
            ("caf_duplicates.caf", {"__custom": {"MOOD": ["warm"]}}, "CAF source is read only"),
            ("caf_duplicates.caf", {"title": "Three"}, "Conflicting CAF aliases are read only"),
            ("caf_midi.caf", {"key": "D"}, "MIDI overrides CAF key/tempo text"),
            ("caf_pcm.caf", {"comment": "é" * 4097}, "Each value must contain 1–4096 characters and no NUL"),
            ("caf_pcm.caf", {"__artwork": [{"mime": "image/png"}]}, "CAF has no standard embedded-picture field"),
        ]
        for k, (name, request, error) in enumerate(rows):
            run = self.edit(name, request, f"refused-{k}")
            self.assert_failure(run, error, name)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)

    def test_lengths_at_their_bounds(self):
        rows = [
            ("caf_open.caf", 4294967296, None),
            ("caf_open.caf", 4294967297, "Audio stream exceeds 4 GiB"),
            ("caf_pcm.caf", 4294967296, "failed to fill whole buffer"),
            ("caf_pcm.caf", 68, "Truncated CAF chunk"),
            ("caf_pcm.caf", 67, "CAF file length exceeds bounds"),
        ]
        for name, length, error in rows:
            run = host(self.files[name], "--length", length)
            if error is None:
                self.assertEqual((run.status, run.report["fields"]["title"]), (0, "Open"), (name, length))
            else:
                self.assert_failure(run, error, (name, length))

    def test_short_reads_change_no_answer(self):
        def both(name):
            return host(self.files[name], "--short-reads", 3).report, host(self.files[name]).report

        with ThreadPoolExecutor(max_workers=4) as pool:
            for name, (short, plain) in zip(sorted(self.files), pool.map(both, sorted(self.files))):
                self.assertEqual(short, plain, name)
        request = {"title": "Short", "__custom": {"LABEL": ["Kelu"]}}
        short = self.edit("caf_sox.caf", request, "short", "--short-reads", 5)
        self.assertEqual(short.report, self.edit("caf_sox.caf", request, "plain").report)
        self.assertEqual(tags(self.path("short")), {"title": "Short", "LABEL": "Kelu"})

    def test_a_failure_at_any_call_of_an_edit_is_never_a_success(self):
        # The in-memory tests fail every call of a rewrite and of an insertion;
        # here a real host fails every call of an edit that moves the audio.
        # A failed signature read is the answer, never a file without a
        # signature, which the probe would judge by its audio (caf_pipe.caf's
        # holds an MPEG frame header look-alike).
        request = {"title": "A title long enough to move the audio", "__custom": {"LABEL": ["Kelu"]}}
        request_path = self.path("sweep.json")
        with open(request_path, "w") as out:
            json.dump(request, out)
        for name in ("caf_pcm.caf", "caf_pipe.caf"):
            clean, runs = media_host.host_sweep(self.files[name], "--edit", request_path, "--staged",
                                                self.path("sweep"))
            self.assertEqual(clean.status, 0, name)
            media_host.assert_each_failure_is_the_answer(self, name, clean, runs)


if __name__ == "__main__":
    media_host.HOST, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
