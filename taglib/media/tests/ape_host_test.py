#!/usr/bin/python3
"""The APE adapter driven through kelu-media-host over real files.

    ape_host_test.py HOST

WavPack files come from ffmpeg and are tagged by mutagen (value lists, a
picture, a locator, a binary item; read-only flags set in the bytes mutagen
wrote, since it writes none); Musepack files from sox and mpcenc; TAK streams
from fixtures/make_tak.py. Checks the exact reports, the edit answers (each
equal to a fresh inspection of what was written), that mutagen reads back
every tag written, that ffmpeg still decodes the audio, and that a stream
failure at any call of an edit is never answered with "ok" true.
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "fixtures")]
import make_tak  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its call counts
from host_case import ScratchCase, read, write  # noqa: E402

import mutagen.apev2 as apev2  # noqa: E402
import mutagen.musepack  # noqa: E402
import mutagen.wavpack  # noqa: E402

HOST = None
PNG = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">II", 2, 2) + b"\x08\x02\x00\x00\x00"
JPEG = (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
        b"\xff\xc0\x00\x11\x08\x00\x03\x00\x03\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01")
MULTI_FIELDS = ["title", "artist", "album", "genre", "albumArtist", "composer", "conductor", "lyricist",
                "publisher", "language", "grouping", "subtitle"]
FIELDS = ["title", "artist", "album", "year", "track", "genre", "comment", "albumArtist", "composer", "conductor",
          "lyricist", "publisher", "copyright", "language", "disc", "isrc", "key", "bpm", "grouping", "subtitle",
          "catalog", "barcode"]


def host(*args):
    completed = subprocess.run([HOST, *map(str, args)], capture_output=True, timeout=60)
    report = json.loads(completed.stdout) if completed.stdout else None
    calls = sum(int(part.split("=")[1]) for part in completed.stderr.decode().split()[1:])
    writes = [int(part.split("=")[1]) for part in completed.stderr.decode().split()[1:]
              if part.startswith(("write=", "setlen="))]
    return completed.returncode, report, calls, sum(writes)


def set_item_read_only(path, key):
    """Sets bit 0 of the flags of the stored item `key`."""
    data = bytearray(read(path))
    at = data.index(key.encode() + b"\0") - 4
    data[at] |= 1
    write(path, bytes(data))


def set_tag_read_only(path, tag_end):
    """Sets bit 0 of the flags of the footer that ends at `tag_end` and of its header."""
    data = bytearray(read(path))
    size = struct.unpack("<I", data[tag_end - 20:tag_end - 16])[0]
    for flags in (tag_end - 12, tag_end - size - 32 + 20):
        data[flags] |= 1
    write(path, bytes(data))


def empty_fields():
    return {field: "" for field in FIELDS}


def expected_report(fmt, fields, multiple, custom, raw, artwork, read_only=False, warnings=(), writable=None,
                    multi_writable=None):
    """The report of an APE tag, reservedCustomNames aside (checked on its own)."""
    all_multiple = {field: [] for field in FIELDS}
    all_multiple.update(multiple)
    all_fields = empty_fields()
    all_fields.update(fields)
    return {
        "customNameStyle": "ape", "custom": custom, "customWritable": not read_only, "customMultiple": True,
        "multiWritableFields": [] if read_only else (MULTI_FIELDS if multi_writable is None else multi_writable),
        "ok": True, "format": fmt, "tagType": "Ape", "fields": all_fields, "multiple": all_multiple, "raw": raw,
        "warnings": list(warnings), "artwork": artwork,
        "writableFields": [] if read_only else (FIELDS if writable is None else writable),
        "artworkWritable": not read_only,
    }


def without_reserved(report):
    report = dict(report)
    reserved = report.pop("reservedCustomNames")
    assert len(reserved) == 115 and reserved[:2] == ["Album", "DiscSubtitle"], reserved
    assert reserved[-4:] == ["ID3", "TAG", "OGGS", "MP+"] and "Cover Art (Front)" in reserved, reserved
    return report


def artwork_entry(mime, kind, description, data, index, read_only=False):
    return {"mime": mime, "type": kind, "description": description, "data": base64.b64encode(data).decode(),
            "sourceIndex": index, "readOnly": read_only}


def decodes(path):
    completed = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True,
                               timeout=60)
    return completed.returncode == 0 and completed.stdout == b"" and completed.stderr == b""


class ApeHostTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.make_wavpack()
        cls.make_musepack()
        cls.make_tak()

    @classmethod
    def make_wavpack(cls):
        plain = cls.path("plain.wv")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=8000:duration=0.05", "-ac", "1", "-fflags", "+bitexact",
                        "-flags:a", "+bitexact", "-map_metadata", "-1", "-c:a", "wavpack", plain], check=True)
        tagged = cls.path("tagged.wv")
        shutil.copy(plain, tagged)
        tags = mutagen.wavpack.WavPack(tagged)
        tags.add_tags()
        tags["Title"] = ["Tone", "Second"]
        tags["Artist"] = "Someone"
        tags["KARAOKE_PROVIDER"] = "ZZ"
        tags["Mood"] = "calm"
        tags["Cover Art (Front)"] = apev2.APEValue(b"Front\0" + PNG, apev2.BINARY)
        tags["Home"] = apev2.APEValue("http://example.org", apev2.EXTERNAL)
        tags["Blob"] = apev2.APEValue(b"\0\1", apev2.BINARY)
        tags["Locked"] = "fixed"
        tags.save()
        set_item_read_only(tagged, "Locked")
        read_only = cls.path("read-only.wv")
        shutil.copy(tagged, read_only)
        set_tag_read_only(read_only, os.path.getsize(read_only))
        noted = cls.path("noted.wv")
        shutil.copy(plain, noted)
        tags = mutagen.wavpack.WavPack(noted)
        tags.add_tags()
        tags["Cover Art (Back)"] = "a note where a picture belongs"
        tags.save()

    @classmethod
    def make_musepack(cls):
        wav = cls.path("tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.1", "sine", "440"],
                       check=True)
        subprocess.run(["mpcenc", "--silent", "--thumb", "--artist", "Mpc Artist", "--title", "Mpc Title", wav,
                        cls.path("tone.mpc")], check=True, capture_output=True)

    @classmethod
    def make_tak(cls):
        cls.tak_audio = make_tak.audio_bytes(300)
        cls.tak_plain = make_tak.tak_stream(cls.tak_audio)
        write(cls.path("plain.tak"), cls.tak_plain)
        cls.tak_tail = make_tak.id3v1("TAK tone")
        write(cls.path("tail.tak"), cls.tak_plain + cls.tak_tail)
        # The last frame ends where the audio does; "TAG" stands 128 bytes
        # before the end of that audio.
        audio = cls.tak_audio[:172] + b"TAG" + cls.tak_audio[175:]
        cls.tak_framed = make_tak.tak_stream(audio, last_frame_size=150)
        write(cls.path("framed-bare.tak"), cls.tak_framed)
        framed = cls.path("framed.tak")
        write(framed, cls.tak_framed)
        tags = apev2.APEv2()
        tags["Title"] = "Framed"
        tags.save(framed)
        broken = bytearray(cls.tak_plain)
        broken[12] ^= 1  # inside the stream information, under its CRC
        write(cls.path("broken.tak"), bytes(broken))

    def edit(self, source, request, name="out"):
        request_path = self.path(name + ".json")
        write(request_path, json.dumps(request).encode())
        staged = self.path(name + os.path.splitext(source)[1])
        status, report, _, writes = host(self.path(source), "--edit", request_path, "--staged", staged)
        return status, report, staged, writes

    def inspect(self, path):
        status, report, _, writes = host(path)
        self.assertEqual(writes, 0)
        return status, report

    def assert_answer_is_a_fresh_inspection(self, report, staged):
        status, fresh = self.inspect(staged)
        self.assertEqual((status, report), (0, fresh))

    def test_wavpack_report(self):
        status, report = self.inspect(self.path("tagged.wv"))
        self.assertEqual(status, 0, report)
        stored = list(apev2.APEv2(self.path("tagged.wv")).keys())
        raw_values = {"Title": "Tone\0Second", "Artist": "Someone", "KARAOKE_PROVIDER": "ZZ", "Mood": "calm",
                      "Cover Art (Front)": "[binary/locator]", "Home": "[binary/locator]",
                      "Blob": "[binary/locator]", "Locked": "fixed"}
        custom_entries = {
            "KARAOKE_PROVIDER": {"key": "KARAOKE_PROVIDER", "value": "ZZ", "values": ["ZZ"], "readOnly": False},
            "Home": {"key": "Home", "value": "[binary/locator]", "values": ["http://example.org"], "readOnly": True},
            "Blob": {"key": "Blob", "value": "[binary/locator]", "values": [], "readOnly": True},
            "Locked": {"key": "Locked", "value": "fixed", "values": ["fixed"], "readOnly": True},
        }
        expected = expected_report(
            "WavPack", {"title": "Tone", "artist": "Someone"},
            {"title": ["Tone", "Second"], "artist": ["Someone"]},
            [custom_entries[key] for key in stored if key in custom_entries],
            [{"key": key, "value": raw_values[key], "readOnly": key == "Locked"} for key in stored],
            [artwork_entry("image/png", 3, "Front", PNG, 0)],
            warnings=["title: multiple values; changing this field replaces them"])
        self.assertEqual(without_reserved(report), expected)
        self.assertEqual(list(report), ["customNameStyle", "reservedCustomNames", *list(expected)[1:]])

        status, report = self.inspect(self.path("read-only.wv"))
        self.assertEqual(status, 0)
        self.assertEqual((report["writableFields"], report["multiWritableFields"], report["customWritable"],
                          report["artworkWritable"]), ([], [], False, False))

    def test_wavpack_edits_read_back_in_mutagen_and_decode(self):
        status, report = self.inspect(self.path("tagged.wv"))
        front = report["artwork"][0]
        request = {"title": "New", "__values": {"artist": ["A", "B"]},
                   "__custom": {"KARAOKE_PROVIDER": ["SF"], "Extra": ["x", "y"]},
                   "__artwork": [{"mime": "image/jpeg", "type": 4, "description": "Back",
                                  "data": base64.b64encode(JPEG).decode()}, front]}
        status, report, staged, _ = self.edit("tagged.wv", request)
        self.assertEqual(status, 0, report)
        self.assert_answer_is_a_fresh_inspection(report, staged)
        self.assertEqual(report["fields"]["title"], "New")
        self.assertEqual(report["multiple"]["artist"], ["A", "B"])
        self.assertEqual([entry for entry in report["raw"] if entry["key"] == "Locked"],
                         [{"key": "Locked", "value": "fixed", "readOnly": True}])
        tags = apev2.APEv2(staged)
        self.assertEqual(list(tags["Title"]), ["New"])
        self.assertEqual(list(tags["Artist"]), ["A", "B"])
        self.assertEqual(list(tags["KARAOKE_PROVIDER"]), ["SF"])
        self.assertEqual(list(tags["Extra"]), ["x", "y"])
        self.assertEqual(tags["Home"].kind, apev2.EXTERNAL)
        self.assertEqual(bytes(tags["Blob"]), b"\0\1")
        self.assertEqual(bytes(tags["Cover Art (Back)"]), b"Back\0" + JPEG)
        self.assertEqual(bytes(tags["Cover Art (Front)"]), b"Front\0" + PNG)
        self.assertEqual(list(tags.keys())[-2:], ["Cover Art (Back)", "Cover Art (Front)"])
        self.assertTrue(decodes(staged))
        self.assertEqual(mutagen.wavpack.WavPack(staged).info.sample_rate, 8000)

        # A tag whose last item goes leaves the file as ffmpeg wrote it.
        status, report, titled, _ = self.edit("plain.wv", {"title": "Only"}, "only")
        self.assertEqual(status, 0, report)
        self.assertEqual(list(apev2.APEv2(titled)["Title"]), ["Only"])
        status, report, untitled, _ = self.edit(os.path.basename(titled), {"title": ""}, "untitled")
        self.assertEqual(status, 0, report)
        self.assertEqual(read(untitled), read(self.path("plain.wv")))

    def test_wavpack_refusals_and_unchanged_values(self):
        rows = [
            ("tagged.wv", {"__custom": {"Locked": ["other"]}}, "Custom item is read-only or non-text"),
            ("tagged.wv", {"__custom": {"Home": ["http://other"]}}, "Custom item is read-only or non-text"),
            ("tagged.wv", {"__custom": {"MOOD": ["x"]}}, "Duplicate/reserved custom name; use its dedicated field"),
            ("tagged.wv", {"__values": {"year": ["1"]}}, "Multiple-value editing unavailable for this field"),
            ("tagged.wv", {"fields": {}}, "Unknown metadata field"),
            ("read-only.wv", {"title": "X"}, "title is read-only"),
            ("read-only.wv", {"__artwork": []}, "APE artwork is read-only"),
            ("noted.wv", {"__artwork": [{"mime": "image/png", "type": 3, "description": "",
                                         "data": base64.b64encode(PNG).decode()}]}, "APE artwork is read-only"),
        ]
        for source, request, error in rows:
            status, report, staged, writes = self.edit(source, request)
            self.assertEqual((status, report), (1, {"ok": False, "error": error}), request)
            self.assertEqual(writes, 0, request)
            self.assertEqual(read(staged), read(self.path(source)), request)

        # Values sent back as reported change nothing, even on a read-only tag.
        _, inspected = self.inspect(self.path("read-only.wv"))
        same = {"title": "Tone", "__values": {"artist": ["Someone"]}, "__artwork": inspected["artwork"],
                "__custom": {"Locked": ["fixed"], "KARAOKE_PROVIDER": ["ZZ"], "Absent": []}}
        status, report, staged, writes = self.edit("read-only.wv", same)
        self.assertEqual((status, writes), (0, 0), report)
        self.assertEqual(report, inspected)

    def test_musepack(self):
        status, report = self.inspect(self.path("tone.mpc"))
        self.assertEqual(status, 0, report)
        expected = expected_report(
            "Mpc", {"title": "Mpc Title", "artist": "Mpc Artist"},
            {"title": ["Mpc Title"], "artist": ["Mpc Artist"]}, [],
            [{"key": "Title", "value": "Mpc Title", "readOnly": False},
             {"key": "Artist", "value": "Mpc Artist", "readOnly": False}], [])
        self.assertEqual(without_reserved(report), expected)
        status, report, staged, _ = self.edit("tone.mpc", {"album": "Mpc Album", "__custom": {"KARAOKE_PROVIDER": ["SC"]}})
        self.assertEqual(status, 0, report)
        self.assert_answer_is_a_fresh_inspection(report, staged)
        tags = mutagen.musepack.Musepack(staged).tags
        self.assertEqual((tags["Title"][0], tags["Album"][0], tags["KARAOKE_PROVIDER"][0]),
                         ("Mpc Title", "Mpc Album", "SC"))
        self.assertTrue(decodes(staged))

    def test_tak_layouts(self):
        status, report = self.inspect(self.path("plain.tak"))
        self.assertEqual(status, 0, report)
        layout = {key: report[key] for key in ("format", "apeOffset", "apeSize", "nativeAudioEnd",
                                               "secondaryId3v1Present")}
        self.assertEqual(layout, {"format": "Tak", "apeOffset": len(self.tak_plain), "apeSize": 0,
                                  "nativeAudioEnd": None, "secondaryId3v1Present": False})
        self.assertEqual(list(report)[-5:], ["artworkWritable", "apeOffset", "apeSize", "nativeAudioEnd",
                                             "secondaryId3v1Present"])
        self.assertEqual(report["fields"], empty_fields())

        # "TAG" 128 bytes before the end of the last frame is audio.
        status, report = self.inspect(self.path("framed-bare.tak"))
        self.assertEqual(status, 0, report)
        self.assertEqual((report["apeOffset"], report["nativeAudioEnd"], report["secondaryId3v1Present"]),
                         (len(self.tak_framed), len(self.tak_framed), False))
        status, report = self.inspect(self.path("framed.tak"))
        self.assertEqual(status, 0, report)
        self.assertEqual((report["fields"]["title"], report["apeOffset"], report["apeSize"], report["nativeAudioEnd"]),
                         ("Framed", len(self.tak_framed), 84, len(self.tak_framed)))
        self.assertEqual(self.inspect(self.path("broken.tak")), (1, {"ok": False, "error": "TAK metadata CRC mismatch"}))

    def test_tak_edits(self):
        # A new tag goes in between the audio and the ID3v1 tag.
        status, report, staged, _ = self.edit("tail.tak", {"title": "Tak", "__custom": {"KARAOKE_PROVIDER": ["SC"]}})
        self.assertEqual(status, 0, report)
        self.assert_answer_is_a_fresh_inspection(report, staged)
        data = read(staged)
        self.assertEqual(data[:len(self.tak_plain)], self.tak_plain)
        self.assertEqual(data[-128:], self.tak_tail)
        self.assertEqual((report["apeOffset"], report["apeSize"], report["secondaryId3v1Present"]),
                         (len(self.tak_plain), len(data) - len(self.tak_plain) - 128, True))
        tags = apev2.APEv2(staged)
        self.assertEqual((list(tags.keys()), tags["Title"][0]), (["Title", "KARAOKE_PROVIDER"], "Tak"))

        # Removing every item takes the tag's bytes out again.
        status, report, removed, _ = self.edit(os.path.basename(staged), {"title": "", "__custom": {"KARAOKE_PROVIDER": []}},
                                               "removed")
        self.assertEqual(status, 0, report)
        self.assertEqual(read(removed), self.tak_plain + self.tak_tail)
        self.assertEqual(report["apeSize"], 0)

        # With the last frame known the tag stays right after it.
        status, report, staged, _ = self.edit("framed.tak", {"title": "Longer framed title"}, "framed-edit")
        self.assertEqual(status, 0, report)
        self.assert_answer_is_a_fresh_inspection(report, staged)
        self.assertEqual(read(staged)[:len(self.tak_framed)], self.tak_framed)
        self.assertEqual(apev2.APEv2(staged)["Title"][0], "Longer framed title")

    def test_a_failure_at_any_call_of_an_edit_is_never_ok(self):
        sweeps = [("tagged.wv", {"title": "New", "__custom": {"Extra": ["x"]}}),
                  ("tone.mpc", {"title": ""}),
                  ("tail.tak", {"title": "Tak"})]
        for source, request in sweeps:
            with self.subTest(source=source):
                self.sweep(source, request)

    def sweep(self, source, request):
        request_path = self.path("sweep.json")
        write(request_path, json.dumps(request).encode())
        args = [self.path(source), "--edit", request_path, "--staged"]
        clean, runs = media_host.host_sweep(*args, self.path("sweep"))
        self.assertEqual(clean.status, 0, clean.report)
        media_host.assert_each_failure_is_the_answer(self, source, clean, runs)


if __name__ == "__main__":
    HOST = media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
