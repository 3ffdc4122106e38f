#!/usr/bin/python3
"""Edits of the generic path driven through kelu-media-host over real files.

    generic_edit_test.py HOST

ffmpeg encodes and mutagen tags every file at test time (FLAC, Ogg Vorbis,
Opus, Speex, MP3, WAV and AIFF, through make_tagged_media.py, with a picture
that decodes). Checks that every answer equals a fresh inspection of what was
written, that mutagen reads back each edit with every untouched comment, frame
and picture as before, that ffmpeg still decodes the audio, that a request
that changes nothing writes nothing, that the frames of a karaoke MP3 beside
its title stay byte for byte, that the first ID3v2 tag of an AIFF or AIFF-C
holds every value of its text chunks in one frame per key (read alike by
mutagen, ffprobe and the host after mutagen saved it), that texts of millions
of records are read to their bound under a limit on the address space, that
an edit which would take a WAV or AIFF form past 65,536 chunks or a FLAC
stream past 65,536 metadata blocks is refused before a byte is written, and
that a stream failure at any call of an edit is never answered with "ok"
true. The host runs are batched (--runs,
--fail-each) and ffmpeg decodes each test's files in one run, so that the
test stays quick under the sanitizers.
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
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_tagged_media  # noqa: E402
from host_case import ScratchCase, read, write  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its sweeps

import mutagen  # noqa: E402
from mutagen import id3  # noqa: E402
from mutagen.aiff import AIFF  # noqa: E402
from mutagen.flac import FLAC, Picture  # noqa: E402

HOST = None
VORBIS = ["tagged.flac", "tagged.ogg", "tagged.opus", "tagged.spx"]
ID3 = ["tagged.mp3", "id3.wav", "info.wav", "id3.aiff", "text.aiff"]
# The frames beside the edited ones of a new ID3v2 tag in a file whose only
# tag was RIFF INFO or AIFF text chunks: every value of the fields its report
# showed (mutagen joins a frame's values with NULs; the one comment frame holds
# every comment, one a line).
STARTED_FROM_FIELDS = {"info.wav": [("TCON", "Pop"), ("COMM::eng", "Info comment")],
                       "text.aiff": [("COMM::eng", "An annotation\nFirst\nSecond!"), ("TCOP", "(c) Kelu")]}
# AIFF and AIFF-C files of text chunks alone: texts of NUL-separated records,
# and two COMT comments beside two annotations. The frames of the first ID3v2
# tag a title edit gives each, as mutagen reads them: every value, the
# comments as the lines of one.
AIFF_TEXTS = {
    "nul.aiff": {"TIT2": ["New title"], "TPE1": ["Singer", "Band"],
                 "COMM::eng": ["date: 2001\nuser: someone\nprogram: CopyAudio"]},
    "comments.aiff": {"TIT2": ["New title"], "COMM::eng": ["First\nSecond!\nOne note\nAnother note"]},
}
AIFF_TEXTS.update({name.replace(".aiff", ".aifc"): frames for name, frames in AIFF_TEXTS.items()})


def png(width, height, seed=1):
    """A PNG that decodes: noise, so that it does not compress away."""
    state, rows = seed, b""
    for _ in range(height):
        row = bytearray(b"\0")
        for _ in range(width * 3):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(state >> 16 & 0xFF)
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def host(*args):
    run = media_host.host(*args)
    return run.status, run.report, run.ops


def host_lines(completed, runs):
    """(exit status, report, ops) of each run from a host's one line per run."""
    results = [(run.status, run.report, run.ops) for run in media_host.runs_of(completed)]
    assert len(results) == runs, completed.stderr
    return results


def host_runs(list_path, runs):
    """Each command line of `runs` in one host process (--runs), in order."""
    write(list_path, "".join("\t".join(map(str, args)) + "\n" for args in runs).encode())
    completed = subprocess.run([HOST, "--runs", list_path], capture_output=True, timeout=120)
    return host_lines(completed, len(runs))


def decodes(paths):
    """Whether ffmpeg decodes every file, printing nothing; one run for them all."""
    inputs, outputs = [], []
    for index, path in enumerate(paths):
        inputs += ["-i", path]
        outputs += ["-map", f"{index}:a", "-f", "null", "-"]
    completed = subprocess.run(["ffmpeg", "-v", "error", *inputs, *outputs], capture_output=True, timeout=60)
    return completed.returncode == 0 and completed.stdout == b"" and completed.stderr == b""


def audio_md5(path):
    """The MD5 ffmpeg gives of the audio it decodes."""
    completed = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                               capture_output=True, check=True, timeout=60)
    return completed.stdout


def ffprobe_tags(path):
    completed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                               capture_output=True, check=True, timeout=60)
    return json.loads(completed.stdout)["format"]["tags"]


def id3_frames(tag):
    """The frames of an ID3v2.3/2.4 tag as stored: (id, bytes), in order."""
    version, size = tag[3], 0
    for byte in tag[6:10]:
        size = size << 7 | byte
    frames, at, end = [], 10, 10 + size
    while at + 10 <= end and tag[at] != 0:
        raw = tag[at + 4:at + 8]
        length = struct.unpack(">I", raw)[0] if version == 3 else sum(b << (7 * (3 - i)) for i, b in enumerate(raw))
        frames.append((tag[at:at + 4].decode(), tag[at:at + 10 + length]))
        at += 10 + length
    return frames


def stored_id3_tag(path):
    """The bytes from where the primary ID3v2 tag starts: the file's start, or
    the body of the first ID3 chunk of a WAV or AIFF form."""
    data = read(path)
    if data[:4] not in (b"RIFF", b"FORM"):
        return data if data[:3] == b"ID3" else b""
    order = "<" if data[:4] == b"RIFF" else ">"
    at = 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack(order + "I", data[at + 4:at + 8])[0]
        if name in (b"ID3 ", b"id3 "):
            return data[at + 8:at + 8 + size]
        at += 8 + size + size % 2
    return b""


def mutagen_view(path):
    """What mutagen reads: each entry as (key, value text) in stored order, and the pictures."""
    audio = mutagen.File(path)
    entries, pictures = [], []
    if isinstance(audio, FLAC):
        pictures = [(p.type, p.mime, p.desc, p.data) for p in audio.pictures]
    if audio.tags is None:
        return entries, pictures
    if isinstance(audio.tags, id3.ID3):
        for frame in audio.tags.values():
            if isinstance(frame, id3.APIC):
                pictures.append((frame.type, frame.mime, frame.desc, frame.data))
            else:
                entries.append((frame.HashKey, str(frame)))
    else:
        entries = [(key, value) for key, value in audio.tags]
    return entries, pictures


class GenericEditTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        make_tagged_media.COVER = png(2, 3)
        makers = [lambda name=name: make_tagged_media.FILES[name](cls.path(name))
                  for name in VORBIS + ID3 + list(AIFF_TEXTS)]
        makers.append(cls.make_karaoke_mp3)
        makers.append(lambda: make_tagged_media.make_flac(
            cls.path("provider.flac"), [("TITLE", "Old"), ("KARAOKE_PROVIDER", "SC"), ("Title", "Older")]))
        with ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(lambda make: make(), makers))

    @classmethod
    def make_karaoke_mp3(cls):
        path = cls.path("karaoke.mp3")
        make_tagged_media.encode(path, ["-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0",
                                        "-id3v2_version", "0"])
        tags = id3.ID3()
        tags.add(id3.TIT2(encoding=3, text=["Song"]))
        tags.add(id3.TXXX(encoding=1, desc="KARAOKE_PROVIDER", text=["SC"]))
        tags.add(id3.PRIV(owner="org.example.karaoke", data=b"\x00\x01\x02"))
        tags.add(id3.CHAP(element_id="ch0", start_time=0, end_time=25, sub_frames=[id3.TIT2(text=["Verse"])]))
        tags.add(id3.CTOC(element_id="toc", flags=id3.CTOCFlags.TOP_LEVEL | id3.CTOCFlags.ORDERED,
                          child_element_ids=["ch0"], sub_frames=[]))
        tags.add(id3.SYLT(encoding=3, lang="eng", format=2, type=1, text=[("La", 0), ("la", 20)]))
        tags.save(path, v2_version=4)

    def setUp(self):
        self.written = []

    @classmethod
    def mpeg_audio(cls):
        """MPEG audio frames without a tag."""
        path = cls.path("plain.mp3")
        if not os.path.exists(path):
            make_tagged_media.encode(path, ["-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0",
                                            "-id3v2_version", "0"])
        return read(path)

    def tearDown(self):
        """ffmpeg still decodes every file the test edited."""
        if self.written and not decodes(self.written):
            self.fail([path for path in self.written if not decodes([path])])

    def inspect(self, sources):
        runs = [[self.path(source)] for source in sources]
        return [report for _, report, _ in host_runs(self.path("inspect.runs"), runs)]

    def edits(self, rows, name="out"):
        """Each (source, request) edited over a staged copy of its own, all in
        one host process: (status, report, ops, staged) for each."""
        runs, staged = [], []
        for source, request in rows:
            number = len(self.written) + len(staged)
            request_path = self.path(f"{name}-{number}.json")
            write(request_path, json.dumps(request).encode())
            staged.append(self.path(f"{name}-{number}-{os.path.basename(source)}"))
            runs.append([self.path(source), "--edit", request_path, "--staged", staged[-1]])
        results = host_runs(self.path(name + ".runs"), runs)
        return [(status, report, ops, path) for (status, report, ops), path in zip(results, staged)]

    def assert_edits(self, rows, name="out"):
        """Edits that succeed; each answer is what a fresh inspection of the
        written file reports. The test's end decodes the files."""
        results = self.edits(rows, name)
        for (source, request), (status, report, _, _) in zip(rows, results):
            self.assertEqual(status, 0, (source, request, report))
        staged = [path for _, _, _, path in results]
        self.written += staged
        for (source, _), (_, report, _, _), inspected in zip(rows, results, self.inspect(staged)):
            self.assertEqual(inspected, report, source)
        return [(report, path) for _, report, _, path in results]

    def test_edits_read_back_in_mutagen_with_everything_else_as_before(self):
        request = {"title": "New title", "artist": "Someone", "track": "5/9", "year": "2001"}
        edited = self.assert_edits([(source, request) for source in VORBIS + ID3])
        for source, (report, staged) in zip(VORBIS + ID3, edited):
            with self.subTest(source=source):
                for field, value in request.items():
                    self.assertEqual(report["fields"][field], value, field)
                before, before_pictures = mutagen_view(self.path(source))
                after, after_pictures = mutagen_view(staged)
                self.assertEqual(after_pictures, before_pictures)
                if source in VORBIS:
                    changed = {"title", "artist", "tracknumber", "tracktotal", "date", "year"}
                    self.assertEqual([e for e in after if e[0].lower() not in changed],
                                     [e for e in before if e[0].lower() not in changed])
                    self.assertEqual([e for e in after if e[0].lower() in changed],
                                     [("TITLE", "New title"), ("ARTIST", "Someone"), ("DATE", "2001"),
                                      ("TRACKNUMBER", "5"), ("TRACKTOTAL", "9")])
                else:
                    changed = {"TIT2", "TPE1", "TRCK", "TDRC"}
                    self.assertEqual([e for e in after if e[0] not in changed],
                                     STARTED_FROM_FIELDS.get(source, [e for e in before if e[0] not in changed]))
                    values = dict(after)
                    self.assertEqual([values["TIT2"], values["TPE1"], values["TRCK"], values["TDRC"]],
                                     ["New title", "Someone", "5/9", "2001"])

    def test_a_new_id3v2_tag_starts_from_the_fields_the_other_tag_showed(self):
        """A file whose only tag is RIFF INFO, AIFF text chunks or ID3v1 gets
        an ID3v2 tag that holds every field its report showed: the edit
        changes only what it names. The other tag stays as it was."""
        make_tagged_media.encode(self.path("v1.mp3"), ["-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0",
                                                       "-id3v2_version", "0"])
        # id3v2 -1 writes the ID3v1 tail alone (genre 13 is Pop).
        subprocess.run(["id3v2", "-1", "-t", "Tone", "-a", "Singer", "-A", "Album", "-g", "13", "-T", "7",
                        self.path("v1.mp3")], check=True, capture_output=True)
        sources = ["info.wav", "text.aiff", "v1.mp3"]
        before = self.inspect(sources)
        self.assertEqual([report["tagType"] for report in before], ["Id3v2"] * 3)
        edited = self.assert_edits([(source, {"title": "New title"}) for source in sources], "started")
        for source, report, (answer, staged) in zip(sources, before, edited):
            with self.subTest(source=source):
                self.assertEqual(answer["fields"], dict(report["fields"], title="New title",
                                                        comment="\n".join(report["multiple"]["comment"])))
                self.assertNotEqual([v for v in report["fields"].values() if v], ["Tone"], "more than the title")
                tags = id3.ID3(staged, load_v1=False) if source.endswith(".mp3") else mutagen.File(staged).tags
                self.assertEqual(str(tags["TIT2"]), "New title")
                self.assertEqual(str(tags["TPE1"]), report["fields"]["artist"])
        # The ID3v1 tail is the file's last 128 bytes, as it was.
        self.assertEqual(read(edited[2][1])[-128:], read(self.path("v1.mp3"))[-128:])

    def test_an_aiff_of_text_chunks_gets_an_id3v2_tag_of_every_text(self):
        """A title edit of an AIFF or AIFF-C whose only tag is its text chunks
        writes a valid ID3v2 tag of every value of every text: each record of
        a text whose NULs separate records, and every comment, in the one
        comment frame a tag may hold for its language and descriptor, a line
        each. The report after it shows every other value as before; mutagen
        and ffprobe read the same, and so does the host again after mutagen
        has saved the tag; the text chunks and the audio stay."""
        sources = list(AIFF_TEXTS)
        before = self.inspect(sources)
        edited = self.assert_edits([(source, {"title": "New title"}) for source in sources], "texts")
        for source, report, (answer, staged) in zip(sources, before, edited):
            with self.subTest(source=source):
                frames = AIFF_TEXTS[source]
                original = read(self.path(source))
                self.assertEqual(original[8:12], b"AIFC" if source.endswith(".aifc") else b"AIFF")
                [comment] = frames["COMM::eng"]
                self.assertEqual(comment.split("\n"), report["multiple"]["comment"])
                self.assertEqual(answer["fields"], dict(report["fields"], title="New title", comment=comment))
                self.assertEqual(answer["multiple"], dict(report["multiple"], title=["New title"], comment=[comment]))
                tags = mutagen.File(staged).tags
                self.assertEqual({key: frame.text for key, frame in tags.items()}, frames)
                # One stored frame per key: mutagen would merge two of one key.
                self.assertEqual(len(id3_frames(stored_id3_tag(staged))), len(tags))
                # ffmpeg's AIFF reader takes the comment of the text chunks;
                # its ID3v2 reader reads the tag in front of MPEG audio.
                self.assertEqual(ffprobe_tags(staged)["title"], "New title")
                probed = ffprobe_tags(self.scratch_file("tag-" + source + ".mp3",
                                                        stored_id3_tag(staged) + self.mpeg_audio()))
                self.assertEqual((probed["title"], probed["comment"]), ("New title", comment))
                self.assertEqual(audio_md5(staged), audio_md5(self.path(source)))
                # The new "ID3 " chunk follows the form's own, which stay as they were.
                self.assertEqual(read(staged)[8:len(original) + 4], original[8:] + b"ID3 ")
                resaved = self.path("resaved-" + source)
                shutil.copy(staged, resaved)
                AIFF(resaved).save()
                self.assertEqual({key: frame.text for key, frame in AIFF(resaved).tags.items()}, frames)
                self.assertEqual(self.inspect([resaved]), [answer])
                self.written.append(resaved)

    def test_the_records_of_aiff_texts_are_read_to_a_bound(self):
        """An AIFF whose ANNO chunk of 16 MiB holds 8 Mi records ("a\\0"
        repeated), and one of four such chunks (64 MiB): an inspection reads
        the first 65,536 records and says so, and a title edit is refused
        before a byte is written, as a first ID3v2 tag of them would lose the
        rest; each answers under a limit of 1 GiB of address space, at a
        bounded peak. At the bound the edit keeps every record."""
        records = b"a\0" * (8 * media_host.MIB)
        big = {"records.aiff": [(b"NAME", b"Tone"), (b"ANNO", records)],
               "records-64.aiff": [(b"NAME", b"Tone")] + [(b"ANNO", records)] * 4}
        for name, chunks in big.items():
            make_tagged_media.make_aiff_chunks(self.path(name), "pcm_s16be", chunks)
        del records
        sanitized = media_host.address_sanitized()
        limit = 0 if sanitized else 1024 * media_host.MIB
        request = self.scratch_file("bounded.json", b'{"title":"New title"}')
        warning = "AIFF text inspection limited to 65536 records and 16 MiB; editing disabled"
        for name in big:
            with self.subTest(file=name):
                source, staged = self.path(name), self.path("staged-" + name)
                inspected, inspect_peak = media_host.host_with_peak(source, address_space=limit)
                report = inspected.report
                self.assertEqual((inspected.status, report["ok"], report["fields"]["title"]), (0, True, "Tone"))
                self.assertEqual(report["warnings"], ["comment: multiple values; changing this field replaces them",
                                                      warning])
                self.assertEqual((report["multiple"]["comment"], len(report["raw"])), (["a"] * 64, 512))
                edited, edit_peak = media_host.host_with_peak(source, "--edit", request, "--staged", staged,
                                                              address_space=limit)
                self.assertEqual((edited.status, edited.report), (1, {"ok": False, "error": (
                    "AIFF texts exceed 65536 records or 16 MiB; an ID3v2 tag of them would lose the rest")}))
                self.assertEqual((edited.ops["write"], edited.ops["setlen"]), (0, 0))
                self.assertEqual(read(staged), read(source))
                if not sanitized:
                    self.assertLess(max(inspect_peak, edit_peak), 256 * media_host.MIB)
                print(f"\n{name}: peak {inspect_peak / media_host.MIB:.1f} MiB to inspect, "
                      f"{edit_peak / media_host.MIB:.1f} MiB to edit", file=sys.stderr)
                os.remove(staged)
        make_tagged_media.make_aiff_chunks(self.path("bound.aiff"), "pcm_s16be",
                                           [(b"NAME", b"Tone"), (b"ANNO", b"a\0" * 65535)])
        [(answer, staged)] = self.assert_edits([("bound.aiff", {"title": "New title"})], "bound")
        self.assertEqual(answer["fields"]["comment"], "\n".join(["a"] * 65535))
        self.assertEqual(answer["warnings"], [])
        self.assertEqual(mutagen.File(staged).tags["COMM::eng"].text, ["\n".join(["a"] * 65535)])

    def test_a_request_that_changes_nothing_writes_nothing(self):
        sources = VORBIS + ID3 + ["karaoke.mp3"] + list(AIFF_TEXTS)
        reports = self.inspect(sources)
        rows = []
        for source, report in zip(sources, reports):
            request = dict(report["fields"])
            request["__artwork"] = report["artwork"]
            request["__custom"] = {e["key"]: e["values"] for e in report["custom"] if not e["readOnly"]}
            request["__values"] = {k: report["multiple"][k] for k in report["multiWritableFields"]}
            rows.append((source, request))
        for source, report, (status, answer, ops, staged) in zip(sources, reports, self.edits(rows)):
            with self.subTest(source=source):
                self.assertEqual((status, answer), (0, report))
                self.assertEqual((ops["write"], ops["setlen"]), (0, 0))
                self.assertEqual(read(staged), read(self.path(source)))

    def test_a_karaoke_mp3_keeps_every_other_frame_byte_for_byte(self):
        [(_, staged)] = self.assert_edits([("karaoke.mp3", {"title": "Another song"})])
        before = id3_frames(stored_id3_tag(self.path("karaoke.mp3")))
        after = id3_frames(stored_id3_tag(staged))
        self.assertEqual([f for f in after if f[0] != "TIT2"], [f for f in before if f[0] != "TIT2"])
        self.assertEqual(sorted(f[0] for f in before), ["CHAP", "CTOC", "PRIV", "SYLT", "TIT2", "TXXX"])
        self.assertEqual(str(id3.ID3(staged)["TIT2"]), "Another song")
        self.assertEqual(len(read(staged)), len(read(self.path("karaoke.mp3"))), "the padding took it")

    def test_only_the_comments_of_changed_fields_move(self):
        base = make_tagged_media.PROVIDER_COMMENTS

        def without(*keys):
            return [entry for entry in base if entry[0] not in keys]

        rows = [
            ({"track": "3/12"}, base),
            ({"track": "3"}, without("TRACKTOTAL")),
            ({"track": ""}, without("TRACKNUMBER", "TRACKTOTAL")),
            ({"track": "3/"}, without("TRACKTOTAL") + [("TRACKTOTAL", "")]),
            ({"year": "2001"}, without("YEAR") + [("DATE", "2001")]),
            ({"title": "5", "__values": {"title": ["One", "Two"]}},
             without("TITLE") + [("TITLE", "One"), ("TITLE", "Two")]),
            ({"__custom": {"karaoke_PROVIDER": []}}, without("KARAOKE_PROVIDER", "karaoke_provider")),
        ]
        edited = self.assert_edits([("provider.flac", {"title": "New"})] +
                                   [("tagged.flac", request) for request, _ in rows])
        report, staged = edited[0]
        self.assertEqual(FLAC(staged).tags[:], [("KARAOKE_PROVIDER", "SC"), ("TITLE", "New")])
        self.assertEqual(report["custom"][0]["values"], ["SC"])
        for (request, expected), (_, staged) in zip(rows, edited[1:]):
            with self.subTest(request=request):
                self.assertEqual(FLAC(staged).tags[:], expected)

    def test_refusals_write_nothing(self):
        custom = {f"NAME{i}": ["x"] for i in range(129)}
        rows = [
            ("tagged.flac", {"fields": {"title": "x"}}, "Unknown metadata field"),
            ("tagged.flac", {"__custom": {"Singer_Note": ["a"], "SINGER_NOTE": ["b"]}}, "Duplicate custom names"),
            ("tagged.flac", {"__custom": custom}, "At most 128 custom edits are supported"),
            ("tagged.flac", {"title": "x" * 65537}, "Invalid metadata field"),
            ("tagged.flac", {"__custom": {"COVERART": ["x"]}},
             "Invalid/reserved Vorbis custom name; use its dedicated field"),
            ("id3.wav", {"__values": {"title": ["a"]}}, "Multiple-value editing unavailable for this container"),
            ("tagged.mp3", {"__custom": {"X": ["a"]}}, "Custom editing unavailable for this container"),
            ("tagged.ogg", {"__artwork": {}}, "Artwork must be an array"),
        ]
        results = self.edits([(source, request) for source, request, _ in rows], "refused")
        for (source, request, error), (status, report, ops, staged) in zip(rows, results):
            with self.subTest(source=source, error=error):
                self.assertEqual((status, report), (1, {"ok": False, "error": error}), (source, request))
                self.assertEqual((ops["write"], ops["setlen"]), (0, 0), (source, request))
                self.assertEqual(read(staged), read(self.path(source)))
        [(report, _)] = self.assert_edits([("id3.wav", {"__values": {}, "title": "y" * 65536})])
        self.assertEqual(len(report["fields"]["title"]), 65536)

    def test_an_edit_that_would_pass_the_chunk_or_block_bound_is_refused_unwritten(self):
        # A title edit adds an "ID3 " chunk to a form that has none, and a
        # PADDING block to a FLAC stream whose grown comment block no longer
        # fits where it stood: at the bound of 65,536 that is one too many.
        bases = {"plain.wav": ["-c:a", "pcm_s16le"], "plain.aiff": ["-c:a", "pcm_s16be"], "plain.flac": ["-c:a", "flac"]}
        for name, codec in bases.items():
            make_tagged_media.encode(self.path(name), codec)
        files = {}
        for chunks in (65535, 65536, 65537):
            for kind in ("wav", "aiff"):
                files[f"{chunks}.{kind}"] = make_tagged_media.with_empty_chunks(read(self.path("plain." + kind)), chunks)
        for blocks in (65535, 65536):
            files[f"{blocks}.flac"] = make_tagged_media.with_flac_blocks(read(self.path("plain.flac")), blocks)
        for name, data in files.items():
            write(self.path(name), data)
        request = {"title": "Past the bound"}
        forms, flac = "RIFF/AIFF form exceeds 65536 chunks", "FLAC metadata exceeds 65536 blocks"
        refused = [("65536.wav", forms), ("65536.aiff", forms), ("65537.wav", forms), ("65537.aiff", forms),
                   ("65536.flac", flac)]
        results = self.edits([(name, request) for name, _ in refused], "bound")
        for (name, error), (status, report, ops, staged) in zip(refused, results):
            with self.subTest(file=name):
                self.assertEqual((status, report), (1, {"ok": False, "error": error}))
                self.assertEqual((ops["write"], ops["setlen"]), (0, 0))
                self.assertEqual(read(staged), files[name])
        within = ["65535.wav", "65535.aiff", "65535.flac"]
        for name, (_, staged) in zip(within, self.assert_edits([(name, request) for name in within], "within")):
            self.assertEqual(str(mutagen.File(staged).tags["TIT2" if name != "65535.flac" else "TITLE"][0]),
                             "Past the bound", name)

    def test_pictures_are_reordered_byte_for_byte_and_new_ones_may_move_the_audio(self):
        big = png(160, 120, seed=7)
        record = {"mime": "image/png", "type": 4, "description": "back", "data": base64.b64encode(big).decode()}
        sources = VORBIS + ["tagged.mp3", "id3.aiff"]
        reports = self.inspect(sources)
        added = self.assert_edits([(source, {"__artwork": [record, report["artwork"][0]]})
                                   for source, report in zip(sources, reports)], "added")
        for source, (report, staged) in zip(sources, added):
            with self.subTest(source=source):
                self.assertEqual([(a["type"], a["description"]) for a in report["artwork"]],
                                 [(4, "back"), (3, "front")])
                _, pictures = mutagen_view(staged)
                if source in ("tagged.ogg", "tagged.opus", "tagged.spx"):
                    pictures = [(p.type, p.mime, p.desc, p.data) for p in
                                (Picture(base64.b64decode(v)) for v in mutagen.File(staged)["metadata_block_picture"])]
                self.assertEqual([p[3] for p in pictures], [big, make_tagged_media.COVER])
                self.assertGreater(len(read(staged)), len(read(self.path(source))))
                shutil.copy(staged, self.path("two-" + source))
        # Back to the one old picture, kept by its source index.
        kept = [report["artwork"][1] for report, _ in added]
        removed = self.assert_edits([("two-" + source, {"__artwork": [entry]}) for source, entry in zip(sources, kept)],
                                    "removed")
        for source, entry, (report, _) in zip(sources, kept, removed):
            with self.subTest(source=source):
                self.assertEqual(report["artwork"], [dict(entry, sourceIndex=0)])

    def test_a_new_flac_picture_carries_the_size_and_colours_of_its_header(self):
        # (file, pixel format, bits per pixel, colours): ffmpeg writes every
        # palette PNG with 256 entries, and every JPEG of three components.
        pictures = [("rgb.png", "rgb24", 24, 0), ("rgba.png", "rgba", 32, 0), ("grey.png", "gray", 8, 0),
                    ("grey-alpha.png", "ya8", 16, 0), ("deep.png", "rgb48be", 48, 0),
                    ("palette.png", "pal8", 8, 256), ("colour.jpg", "yuvj420p", 24, 0)]
        for name, pixels, _, _ in pictures:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=6x4", "-frames:v", "1",
                            "-pix_fmt", pixels, "-fflags", "+bitexact", "-flags", "+bitexact", self.path(name)],
                           check=True)
        rows = []
        for name, _, _, _ in pictures:
            record = {"mime": "image/png" if name.endswith(".png") else "image/jpeg", "type": 3, "description": "",
                      "data": base64.b64encode(read(self.path(name))).decode()}
            rows += [(source, {"__artwork": [record]}) for source in ("tagged.flac", "tagged.ogg")]
        edited = self.assert_edits(rows, "colours")
        for index, (name, _, depth, colours) in enumerate(pictures):
            flac_staged, ogg_staged = edited[2 * index][1], edited[2 * index + 1][1]
            ogg_pictures = [Picture(base64.b64decode(v)) for v in mutagen.File(ogg_staged)["metadata_block_picture"]]
            for picture in FLAC(flac_staged).pictures + ogg_pictures:
                with self.subTest(picture=name):
                    self.assertEqual((picture.width, picture.height, picture.depth, picture.colors),
                                     (6, 4, depth, colours))

    def test_a_failure_at_any_call_of_an_edit_is_never_ok(self):
        record = {"mime": "image/png", "type": 4, "description": "", "data": base64.b64encode(png(60, 60)).decode()}
        sweeps = [("tagged.opus", {"title": "New"}),
                  ("info.wav", {"title": "New"}),
                  ("id3.aiff", {"artist": "New"}),
                  ("tagged.flac", {"__artwork": [record]}),
                  ("nul.aifc", {"title": "New"}),
                  ("comments.aiff", {"title": "New"})]
        with ThreadPoolExecutor(max_workers=4) as pool:
            swept = list(pool.map(self.sweep, *zip(*sweeps)))
        for (source, _), (clean, runs) in zip(sweeps, swept):
            with self.subTest(source=source):
                self.assertEqual(clean.status, 0, clean.report)
                media_host.assert_each_failure_is_the_answer(self, source, clean, runs)

    def sweep(self, source, request):
        """The clean edit and the edit failing at each of its calls and at
        one more, run by one host process."""
        request_path = self.path(f"sweep-{source}.json")
        write(request_path, json.dumps(request).encode())
        return media_host.host_sweep(self.path(source), "--edit", request_path, "--staged",
                                     self.path("sweep-" + source))


if __name__ == "__main__":
    HOST = media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
