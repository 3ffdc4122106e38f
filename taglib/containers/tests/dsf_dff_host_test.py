#!/usr/bin/python3
"""The DSF and DSDIFF adapters driven through kelu-media-host over real files.

    dsf_dff_host_test.py HOST

HOST is the built kelu-media-host. The files come from fixtures/make_dsd_files.py
and, for tags another writer made, from mutagen; what the editors write is read
back with mutagen and ffprobe, and ffmpeg must still decode the audio.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "media", "tests"))
import host_test as media_host  # noqa: E402  the host's runner and its call counts
from host_case import ScratchCase  # noqa: E402
import make_dsd_files as dsd  # noqa: E402

import mutagen.dsdiff  # noqa: E402
import mutagen.dsf  # noqa: E402
import mutagen.id3  # noqa: E402

host = media_host.host


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def decode_errors(path):
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, timeout=60)
    return done.stdout + done.stderr


def ffprobe_tags(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                          capture_output=True, timeout=60, check=True)
    return json.loads(done.stdout).get("format", {}).get("tags", {})


def read_with_ffmpeg(paths):
    """For each path, what ffmpeg says when it decodes the file (nothing is
    right) and the tags ffprobe reads, side by side."""
    with ThreadPoolExecutor(max_workers=8) as pool:
        errors = pool.map(decode_errors, paths)
        tags = pool.map(ffprobe_tags, paths)
        return dict(zip(paths, zip(errors, tags)))


# --- DSDIFF chunk walk of a written file --------------------------------------

def chunks(data, start, end):
    found, position = [], start
    while position + 12 <= end:
        chunk_id = data[position:position + 4].decode("latin-1")
        size = struct.unpack(">Q", data[position + 4:position + 12])[0]
        found.append((chunk_id, position, data[position + 12:position + 12 + size]))
        position += 12 + size + size % 2
    assert position == end, (position, end)
    return found


def top_level(data):
    return chunks(data, 16, len(data))


def payload(found, chunk_id):
    return next(body for name, _, body in found if name == chunk_id)


def offset(found, chunk_id):
    return next(position for name, position, _ in found if name == chunk_id)


def nested_tag(data):
    prop = [c for c in top_level(data) if c[0] == "PROP"][0]
    return payload(chunks(data, prop[1] + 16, prop[1] + 12 + len(prop[2])), "id3 ")


def id3_of(tag_bytes, scratch):
    path = os.path.join(scratch, "tag.id3")
    with open(path, "wb") as out:
        out.write(tag_bytes)
    return mutagen.id3.ID3(path)


class DsfDffHostTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.files = {}
        for name, data in dsd.fixtures().items():
            cls.files[name] = cls.scratch_file(name, data)
        cls.files["mutagen.dsf"] = cls.tag_with_mutagen(mutagen.dsf.DSF, "untagged.dsf", "mutagen.dsf")
        cls.files["mutagen.dff"] = cls.tag_with_mutagen(mutagen.dsdiff.DSDIFF, "plain.dff", "mutagen.dff")

    @classmethod
    def tag_with_mutagen(cls, kind, source, name):
        path = os.path.join(cls.scratch.name, name)
        shutil.copyfile(cls.files[source], path)
        audio = kind(path)
        audio.add_tags()
        audio.tags.add(mutagen.id3.TIT2(encoding=3, text=["Tone", "Again"]))
        audio.tags.add(mutagen.id3.TPE1(encoding=3, text=["Kelu"]))
        audio.tags.add(mutagen.id3.TXXX(encoding=3, desc="KARAOKE_PROVIDER", text=["ZZ"]))
        audio.save()
        return path

    def edit(self, name, request, *extra):
        staged = os.path.join(self.scratch.name, "staged-" + name)
        run = host(self.files[name], "--edit", self.scratch_file("request.json", json.dumps(request).encode()),
                   "--staged", staged, *extra)
        return run, staged

    def assert_ok(self, run, context=""):
        self.assertEqual(run.status, 0, f"{context}: {run.report}")
        self.assertIs(run.report["ok"], True, context)

    def assert_decodes(self, path):
        self.assertEqual(decode_errors(path), b"", path)

    # --- DSF ------------------------------------------------------------------

    def test_a_dsf_tag_that_mutagen_wrote_is_reported(self):
        run = host(self.files["mutagen.dsf"])
        self.assert_ok(run)
        report = run.report
        self.assertEqual((report["format"], report["tagType"], report["sourceReadOnly"]), ("Dsf", "Id3v2", False))
        self.assertEqual(report["fields"]["title"], "Tone")
        self.assertEqual(report["multiple"]["title"], ["Tone", "Again"])
        self.assertEqual(report["custom"][0]["key"], "KARAOKE_PROVIDER")
        self.assertEqual(report["custom"][0]["values"], ["ZZ"])
        self.assertEqual(report["warnings"], ["title: 2 values; changing this field replaces them"])
        self.assertEqual(list(report)[-4:], ["format", "tagType", "sourceReadOnly", "requiresConversion"])
        self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0))

    def check_dsf_header(self, data):
        declared, pointer = struct.unpack("<QQ", data[12:28])
        self.assertEqual(declared, len(data))
        return pointer

    def test_a_dsf_tag_is_appended_and_rewritten_as_mutagen_reads_it(self):
        written = []
        for name in ("untagged.dsf", "tagged.dsf", "padded.dsf", "mutagen.dsf"):
            with self.subTest(file=name):
                before = read(self.files[name])
                data_end = 80 + struct.unpack("<Q", before[84:92])[0]
                run, staged = self.edit(name, {"title": "Edited", "__values": {"artist": ["One", "Two"]},
                                               "__custom": {"KARAOKE_PROVIDER": ["AB"]}})
                self.assert_ok(run, name)
                after = read(staged)
                self.assertEqual(self.check_dsf_header(after), data_end)
                self.assertEqual(after[:12], before[:12])
                self.assertEqual(after[28:data_end], before[28:data_end])
                tags = mutagen.dsf.DSF(staged).tags
                self.assertEqual(tags["TIT2"].text, ["Edited"])
                self.assertEqual(tags["TPE1"].text, ["One", "Two"])
                self.assertEqual(tags["TXXX:KARAOKE_PROVIDER"].text, ["AB"])
                self.assertEqual(run.report["fields"]["title"], "Edited")
                written.append(staged)
        for path, (errors, tags) in read_with_ffmpeg(written).items():
            self.assertEqual(errors, b"", path)
            self.assertEqual(tags["title"], "Edited", path)

    def test_dsf_requests_that_change_nothing_write_nothing(self):
        rows = [("untagged.dsf", {"title": ""}), ("tagged.dsf", {"title": "Tone", "artist": "Kelu"}),
                ("wrong-size.dsf", {"title": "Tone"}), ("v22.dsf", {}), ("mutagen.dsf", {"__values": {"title": ["Tone", "Again"]}})]
        for name, request in rows:
            run, staged = self.edit(name, request)
            self.assert_ok(run, name)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)
            self.assertEqual(read(staged), read(self.files[name]), name)
            self.assertEqual(run.report, host(self.files[name]).report, name)

    def test_read_only_dsf_sources_refuse_changes(self):
        for name in ("wrong-size.dsf", "v22.dsf"):
            run, _ = self.edit(name, {"title": "New"})
            self.assertEqual(run.error, "DSF metadata is read only; unchanged copies preserve exact bytes", name)
            self.assertEqual(run.ops["write"], 0, name)

    # --- DSDIFF ---------------------------------------------------------------

    def check_dff(self, data):
        self.assertEqual(struct.unpack(">Q", data[4:12])[0], len(data) - 12)
        found = top_level(data)
        if any(name == "DSTI" for name, _, _ in found):
            dst = [c for c in found if c[0] == "DST "][0]
            frames = [position + 12 for name, position, _ in chunks(data, dst[1] + 12, dst[1] + 12 + len(dst[2]))
                      if name == "DSTF"]
            index = payload(found, "DSTI")
            self.assertEqual([struct.unpack(">Q", index[i:i + 8])[0] for i in range(0, len(index), 12)], frames)
        return found

    def test_a_dsdiff_tag_that_mutagen_wrote_is_reported(self):
        run = host(self.files["mutagen.dff"])
        self.assert_ok(run)
        report = run.report
        self.assertEqual((report["format"], report["tagType"], report["nativeDff"]["hasId3"]), ("Dff", "Id3v2", True))
        self.assertEqual(report["multiple"]["title"], ["Tone", "Again"])
        self.assertEqual(report["custom"][0]["values"], ["ZZ"])
        self.assertEqual([entry["key"] for entry in report["raw"]][-3:], ["FVER", "PROP", "DSD "])

    def test_each_dsdiff_policy_writes_what_it_says(self):
        rows = [
            ("native.dff", {"title": "Edited"}, "Edited", None),
            ("native.dff", {"title": "Edited", "__dff": {"native": "preserve"}}, "Tone", "Edited"),
            ("native.dff", {"__dff": {"native": "remove"}}, None, "Tone"),
            ("id3.dff", {"title": "Edited"}, "Edited", "Edited"),
            ("id3.dff", {"title": "Caf\u00e9", "__dff": {"native": "preserve"}}, "Tone", "Caf\u00e9"),
            ("plain.dff", {"title": "Edited", "album": "Album"}, None, "Edited"),
            ("mutagen.dff", {"title": "Edited"}, None, "Edited"),
        ]
        native_titles = {}
        for number, (name, request, native_title, id3_title) in enumerate(rows):
            with self.subTest(file=name, request=request):
                run, staged = self.edit(name, request)
                self.assert_ok(run, name)
                kept = self.scratch_file(f"policy-{number}.dff", read(staged))
                data = read(kept)
                found = self.check_dff(data)
                self.assertEqual(payload(found, "DSD "), payload(top_level(read(self.files[name])), "DSD "))
                self.assertEqual(b"DITI" in data, native_title is not None)
                native_titles[kept] = native_title
                if id3_title is None:
                    self.assertFalse(any(c[0] == "ID3 " for c in found))
                else:
                    self.assertEqual(mutagen.dsdiff.DSDIFF(kept).tags["TIT2"].text, [id3_title])
        for path, (errors, tags) in read_with_ffmpeg(list(native_titles)).items():
            self.assertEqual(errors, b"", path)
            self.assertEqual(tags.get("title"), native_titles[path], path)

    def test_a_dst_file_moves_its_index_and_chapters_with_the_sound_data(self):
        before = read(self.files["dst.dff"])
        sound_before = offset(top_level(before), "DST ")
        # The chapter points into the sound data, which the growing tag moves.
        tag = dsd.id3_tag([dsd.text_frame("TIT2", "Tone"),
                           dsd.chap("ch0", 0, 500, sound_before + 40, sound_before + 90, "Intro")], 4, 32)
        source = self.scratch_file("dst-chapters.dff", dsd.dst_file(dsd.dst_frames(3), dsd.chunk("id3 ", tag),
                                                             [dsd.diin("Tone", "Kelu")]))
        self.files["dst-chapters.dff"] = source
        run, staged = self.edit("dst-chapters.dff", {"title": "Tone" + "x" * 40, "artist": "Kelu"})
        self.assert_ok(run)
        data = read(staged)
        found = self.check_dff(data)
        shift = offset(found, "DST ") - sound_before
        self.assertGreater(shift, 0)
        tags = id3_of(nested_tag(data), self.scratch.name)
        self.assertEqual(tags["TIT2"].text, ["Tone" + "x" * 40])
        chapter = tags.getall("CHAP")[0]
        self.assertEqual((chapter.start_offset, chapter.end_offset), (sound_before + 40 + shift, sound_before + 90 + shift))
        self.assertEqual(ffprobe_tags(staged)["title"], "Tone" + "x" * 40)
        self.assert_decodes(staged)

    def test_dsdiff_requests_that_change_nothing_write_nothing(self):
        rows = [("native.dff", {"title": "Tone"}), ("id3.dff", {"__dff": {"native": "sync"}}),
                ("wrong-size.dff", {"title": ""}), ("v22.dff", {"__dff": {"native": "preserve"}}), ("plain.dff", {})]
        for name, request in rows:
            run, staged = self.edit(name, request)
            self.assert_ok(run, name)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)
            self.assertEqual(read(staged), read(self.files[name]), name)

    def test_read_only_dsdiff_sources_refuse_changes(self):
        for name in ("wrong-size.dff", "v22.dff"):
            run, _ = self.edit(name, {"title": "New"})
            self.assertEqual(run.error, "DFF metadata is read only; unchanged copies preserve exact bytes", name)
            self.assertEqual(run.ops["write"], 0, name)

    # --- both -----------------------------------------------------------------

    def test_stream_lengths_at_the_bounds(self):
        rows = [
            ("tagged.dsf", 91, "DSF size exceeds bounds"),
            ("tagged.dsf", 4294967296, "DSF metadata exceeds 16 MiB"),
            ("tagged.dsf", 4294967297, "Audio stream exceeds 4 GiB"),
            ("plain.dff", 15, "DFF file size exceeds bounds"),
            ("plain.dff", 4294967296, "failed to fill whole buffer"),
        ]
        for name, length, error in rows:
            self.assertEqual(host(self.files[name], "--length", length).error, error, (name, length))

    def test_short_reads_change_nothing(self):
        for name in ("mutagen.dsf", "dst.dff", "native.dff"):
            self.assertEqual(host(self.files[name], "--short-reads", 3).report, host(self.files[name]).report, name)
            run, staged = self.edit(name, {"title": "Short"}, "--short-reads", 5)
            self.assert_ok(run, name)
            clean, clean_staged = self.edit(name, {"title": "Short"})
            self.assertEqual(read(staged), read(clean_staged), name)

    def test_a_failure_at_any_call_of_an_edit_is_never_ok(self):
        # Every call of the editors fails in turn in the unit tests too; here
        # through a real host, once for each format.
        for name, request in (("tagged.dsf", {"title": "Failing"}), ("plain.dff", {"title": "Failing"})):
            with self.subTest(file=name):
                self.sweep(name, request)

    def sweep(self, name, request):
        path = self.scratch_file(f"sweep-{name}.json", json.dumps(request).encode())
        clean, runs = media_host.host_sweep(self.files[name], "--edit", path, "--staged",
                                            os.path.join(self.scratch.name, f"sweep-{name}"))
        self.assert_ok(clean, name)
        media_host.assert_each_failure_is_the_answer(self, name, clean, runs)


if __name__ == "__main__":
    media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
