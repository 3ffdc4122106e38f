#!/usr/bin/python3
"""Files of kinds the adapter does not read, and files whose format begins
where their audio does, driven through kelu-media-host.

    probe_host_test.py HOST FIXTURES

ffmpeg makes them at test time, each under a second of audio: RF64, Wave64,
Sun AU and Matroska files of noise, whose headers and samples hold bytes that
look like MPEG or ADTS frame headers; the same containers with ffmpeg's own
MP3 frames as their PCM samples; Matroska and WebM files of FLAC, Opus,
Vorbis and MP3 audio, whose headers hold the codec's own magic bytes; RF64
and Wave64 files of MP3 audio; an Ogg FLAC stream. Our generators add an
OptimFROG-style file (its signature, then a WAVE header 31 bytes in), an IFF
8SVX form of MP3 frames, and an m4a whose ftyp fixtures/mp4_fixtures.py
damages. MPEG program streams and VOBs of MP2 and MP3 audio and an MPEG
transport stream; a VOC file whose samples are the head of a FLAC file; a
CAF file of MP3 audio and a TAK stream keeping a WAVE header, each behind an
ID3v2 tag that mutagen writes. The headers of other programs' containers and
archives before MP3 frames (SMAF, RoQ, NUT, IRCAM, VOC and DAUD files from
ffmpeg; AVR, little-endian AU, HTK in either byte order, MATLAB 4, PVF and
Grandstream ring tones from sox; a stored ZIP, a tar and an ar archive, a WIM
of 7-Zip's and an lzop stream), DV from ffmpeg, whole or cut at its second
DIF sequence, ffmpeg's fragmented MP4 (DASH's and HLS's media segments, and
files that fixtures/splices.py cuts where a fragment begins), and FLV files
whose audio tags splices.py regroups to hold 2, 4 or 38 MP3 frames each; a
CAF, a program stream, an FLV and a DASH segment behind two ID3v2 tags.
Checks that each inspects
as "Unrecognized audio file format" and that no edit of it, with a stream
failure at any call or none, ever answers "ok" or writes a byte.

And the files whose junk is junk: MP3 audio after 300 zero bytes, after 400
random bytes, cut where a silent frame holds an MPEG start code and where
lame's capture first holds the start code of a header (a capture may begin
anywhere), and behind an ID3v2 tag with 300 random bytes, or "MPCK", "wvpk"
or "MAC " and no header of those, before its frames; with them every tone
file of FIXTURES (make_fixtures.sh). Checks that each edit answers "ok" with
the file's format, that mutagen (and, behind junk, ffprobe) reads the new
title back, and that the audio ffmpeg decodes keeps its md5. Then the tone files behind two ID3v2 tags, and
an MP3 whose second tag holds a 4 KB picture: each answers as behind the
first tag alone, an edit changes its primary tag (for MPEG and AAC the first
ID3v2 tag) and keeps every byte before the format's own when that tag is the
format's, mutagen and ffprobe read the new title, and ffmpeg decodes the
same audio.
"""

import io
import json
import os
import random
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "fixtures")]
import make_tak  # noqa: E402
import mp4_fixtures  # noqa: E402
import splices  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its sweeps
from host_case import ScratchCase, read, write  # noqa: E402

import mutagen  # noqa: E402
from mutagen import id3  # noqa: E402
from mutagen.mp4 import MP4Tags  # noqa: E402

UNRECOGNIZED = {"ok": False, "error": "Unrecognized audio file format"}
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
NOISE = ["-f", "lavfi", "-i", "anoisesrc=d=0.02:r=8000:a=0.3:s=1", "-fflags", "+bitexact"]
TONE = ["-f", "lavfi", "-i", "sine=duration=0.3", "-fflags", "+bitexact"]
# The MP3 frames below, taken as raw 16-bit samples; the byte order is the
# container's own, so the frames reach its sample data unchanged.
FRAMES_AS_PCM = {order: ["-fflags", "+bitexact", "-f", order, "-ar", "8000", "-ac", "1", "-i", "frames.mp3",
                         "-fflags", "+bitexact"] for order in ("s16le", "s16be", "u8")}
# The frames below in other containers, as they are.
FRAMES_COPIED = ["-i", "frames.mp3", "-fflags", "+bitexact", "-c:a", "copy"]
# One DV frame of 625 lines, its audio 48 kHz stereo samples.
DV = ["-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=0.04", "-f", "lavfi", "-i", "sine=r=48000:d=0.04", "-ac", "2",
      "-fflags", "+bitexact", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "dv"]
# What ffmpeg writes, by file name: the input and the codec and muxer options.
MADE = {
    "frames.mp3": [*TONE, "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0"],
    "rf64.wav": [*NOISE, "-c:a", "pcm_s16le", "-rf64", "always"],
    "noise.w64": [*NOISE, "-c:a", "pcm_s16le", "-f", "w64"],
    "noise.au": [*NOISE, "-c:a", "pcm_s16be"],
    "noise.mka": [*NOISE, "-c:a", "pcm_s16le"],
    "noise.m4a": [*NOISE, "-c:a", "aac", "-b:a", "16k"],
    "frames-rf64.wav": [*FRAMES_AS_PCM["s16le"], "-c:a", "pcm_s16le", "-rf64", "always"],
    "frames.w64": [*FRAMES_AS_PCM["s16le"], "-c:a", "pcm_s16le", "-f", "w64"],
    "frames.au": [*FRAMES_AS_PCM["s16be"], "-c:a", "pcm_s16be"],
    "frames.mka": [*FRAMES_AS_PCM["s16le"], "-c:a", "pcm_s16le"],
    "flac.mka": [*TONE, "-c:a", "flac"],
    "opus.mka": [*TONE, "-c:a", "libopus"],
    "vorbis.mka": [*TONE, "-c:a", "libvorbis"],
    "mp3.mka": [*TONE, "-c:a", "libmp3lame"],
    "opus.webm": [*TONE, "-c:a", "libopus"],
    "mp3-rf64.wav": [*TONE, "-c:a", "libmp3lame", "-rf64", "always", "-f", "wav"],
    "mp3.w64": [*TONE, "-c:a", "libmp3lame", "-f", "w64"],
    "flac.oga": [*TONE, "-c:a", "flac", "-f", "ogg"],
    "mp2.mpg": [*TONE, "-c:a", "mp2", "-f", "mpeg"],
    "mp3.mpg": [*TONE, "-c:a", "libmp3lame", "-f", "mpeg"],
    "mp2.vob": [*TONE, "-c:a", "mp2", "-f", "vob"],
    "mp3.vob": [*TONE, "-c:a", "libmp3lame", "-f", "vob"],
    "mp3.ts": [*TONE, "-c:a", "libmp3lame", "-f", "mpegts"],
    "frames.caf": [*TONE, "-c:a", "libmp3lame", "-f", "caf"],
    "tone.flac": [*TONE, "-c:a", "flac"],
    "tone.wav": [*TONE, "-c:a", "pcm_s16le"],
    "mp3.mmf": [*FRAMES_COPIED, "-f", "mmf"],
    "mp3.roq": [*FRAMES_COPIED, "-f", "roq"],
    "frames.nut": [*FRAMES_AS_PCM["s16le"], "-c:a", "pcm_s16le", "-f", "nut"],
    "frames.ircam": [*FRAMES_AS_PCM["s16le"], "-c:a", "pcm_s16le", "-f", "ircam"],
    "frames.voc": [*FRAMES_AS_PCM["u8"], "-c:a", "pcm_u8", "-f", "voc"],
    "one.dv": DV,
    "mp3.flv": [*FRAMES_COPIED, "-f", "flv"],
}
MADE_ONLY_AS_INPUT = ("frames.mp3", "noise.m4a", "frames.caf", "tone.flac", "tone.wav", "mp3.flv")


def sox_16(order):
    """sox's reading of the frames without their tag as 16-bit samples in the
    byte order given ("L" or "B"), in which it writes them where the format
    has a choice."""
    return ["sox", "-t", "s16", "-" + order, "-r", "8000", "-c", "1", "song.mp3", "-" + order, "-e", "signed", "-b", "16"]


# What other tools make of the frames without their tag (and of a CD+G file
# of noise beside them), in the scratch folder: a karaoke ZIP stored without
# compression, a tar and an ar archive, 7-Zip's WIM and lzop's stream (each
# keeps bytes it cannot shrink as they are); sox's AVR of the frames as 8-bit
# samples, its little-endian AU, HTK in either byte order, MATLAB 4 and PVF
# of them as 16-bit samples, and its Grandstream ring tone of them as A-law
# samples, which it keeps as they are.
ARCHIVED = {
    "song.zip": ["zip", "-q", "-0", "song.zip", "song.mp3", "song.cdg"],
    "song.tar": ["tar", "cf", "song.tar", "song.mp3", "song.cdg"],
    "song.a": ["ar", "rc", "song.a", "song.mp3"],
    "song.wim": ["7z", "a", "-twim", "-bso0", "-bsp0", "song.wim", "song.mp3"],
    "song.lzo": ["lzop", "-q", "-o", "song.lzo", "song.mp3"],
    "frames.avr": ["sox", "-t", "u8", "-r", "8000", "-c", "1", "song.mp3", "-t", "avr", "frames.avr"],
    "frames-le.au": [*sox_16("L"), "-t", "au", "frames-le.au"],
    "frames.htk": [*sox_16("B"), "-t", "htk", "frames.htk"],
    "frames-le.htk": [*sox_16("L"), "-t", "htk", "frames-le.htk"],
    "frames.mat4": [*sox_16("L"), "-t", "mat4", "frames.mat4"],
    "frames.pvf": [*sox_16("B"), "-t", "pvf", "frames.pvf"],
    "frames.gsrt": ["sox", "-t", "al", "-r", "8000", "-c", "1", "song.mp3", "-t", "gsrt", "frames.gsrt"],
}
# DAUD of the frames, ten times over and padded to whole samples, as the
# six-channel 16-bit samples at 96 kHz that its muxer alone takes: two
# packets, the second's header past the probe's window.
DAUD = ["-fflags", "+bitexact", "-f", "s16be", "-ar", "96000", "-ac", "6", "-i", "frames-10.raw", "-fflags", "+bitexact",
        "-c:a", "pcm_s16be", "-f", "daud", "frames.daud"]
# ffmpeg's fragmented MP4 of the frames, by the file it is told to write:
# DASH's and HLS's media segments, which begin with a "styp" box, and a
# fragmented file and DASH's single file, which the tests cut where a
# fragment begins.
SEGMENTED = {
    "dash/out.mpd": [*FRAMES_COPIED, "-f", "dash", "-seg_duration", "2"],
    "dash/single.mpd": [*FRAMES_COPIED, "-f", "dash", "-seg_duration", "2", "-single_file", "1"],
    "hls/out.m3u8": [*FRAMES_COPIED, "-f", "hls", "-hls_segment_type", "fmp4", "-hls_time", "2"],
    "fragmented.mp4": [*FRAMES_COPIED, "-movflags", "+frag_keyframe+empty_moov", "-frag_duration", "100000"],
}
# The segments and cuts those give: their files, and the first box kept.
SEGMENTS = {"dash-chunk.m4s": ("dash/chunk-stream0-00001.m4s", b"styp"), "hls-chunk.m4s": ("hls/out0.m4s", b"styp"),
            "cut-at-moof.mp4": ("fragmented.mp4", b"moof"), "cut-at-sidx.mp4": ("dash/single-stream0.mp4", b"sidx")}
# MPEG audio without a tag, which the junk files below put behind their junk.
PLAIN_MP3 = [*TONE, "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0", "-write_xing", "0"]
# Stereo silence, whose frames' side information holds 00 00 01 00 and
# 00 00 01 A4: the start codes of a picture and of a slice.
SILENT_MP3 = ["-f", "lavfi", "-i", "anullsrc=d=0.3:cl=stereo:r=44100", "-fflags", "+bitexact", "-c:a", "libmp3lame",
              "-id3v2_version", "0", "-write_xing", "0"]
# A capture of lame's, whose frames' main data hold the start code of a header
# (00 00 01, then a code of B0 or more) by chance: in this one about once in
# 8,000 bytes.
LAME_SINE = ["-f", "lavfi", "-i", "sine=duration=3", "-fflags", "+bitexact", "sine.wav"]
LAME = ["lame", "--quiet", "-t", "-b", "64", "sine.wav", "lame.mp3"]
# A VOC file whose unsigned 8-bit samples are the first 600 bytes of a FLAC
# file: its "fLaC" stands 32 bytes in.
FLAC_HEAD_VOC = ["-fflags", "+bitexact", "-f", "u8", "-ar", "8000", "-ac", "1", "-i", "flac-head.u8",
                 "-fflags", "+bitexact", "-c:a", "pcm_u8", "-f", "voc", "flac-head.voc"]


def le32(value):
    return value.to_bytes(4, "little")


def optimfrog_like(wav):
    """The signature and a header of the size field's 23 bytes, then a WAVE
    file's header and samples: the WAVE header stands 31 bytes in."""
    header = bytes(range(23))
    return b"OFR " + le32(len(header)) + header + wav[:4096]


def iff_8svx(frames):
    """An IFF form other than AIFF: a voice header and a body of MP3 frames."""
    vhdr = b"VHDR" + (20).to_bytes(4, "big") + bytes(20)
    body = b"BODY" + len(frames).to_bytes(4, "big") + frames
    return b"FORM" + (4 + len(vhdr) + len(body)).to_bytes(4, "big") + b"8SVX" + vhdr + body


def id3v2_tag(title, picture_bytes=0):
    """An ID3v2.4 tag of one title frame (and a picture of so many bytes) and
    no padding, as mutagen writes it."""
    tags = id3.ID3()
    tags.add(id3.TIT2(encoding=3, text=[title]))
    if picture_bytes:
        png = b"\x89PNG\r\n\x1a\n" + bytes(picture_bytes - 8)
        tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="", data=png))
    out = io.BytesIO()
    tags.save(out, v1=0, v2_version=4, padding=lambda info: 0)
    return out.getvalue()


def random_bytes(count, seed):
    generator = random.Random(seed)
    return bytes(generator.randrange(256) for _ in range(count))


FLV_FRAMES_A_TAG = (2, 4, 38)
MADE_AFTER = [*ARCHIVED, "frames.daud", *SEGMENTS, "cut.dv", *(f"frames-{count}.flv" for count in FLV_FRAMES_A_TAG),
              "tags-frames.caf", "tags-mp3.mpg", "tags-frames-2.flv", "tags-dash-chunk.m4s"]


def make_look_alikes(cls):
    """The files of MADE, then those made from them, in the scratch folder."""
    for name, args in MADE.items():
        subprocess.run([*FFMPEG, *args, cls.path(name)], check=True, cwd=cls.scratch.name)
    write(cls.path("flac-head.u8"), read(cls.path("tone.flac"))[:600])
    subprocess.run([*FFMPEG, *FLAC_HEAD_VOC], check=True, cwd=cls.scratch.name)
    tag = id3v2_tag("Old")
    write(cls.path("tagged.caf"), tag + read(cls.path("frames.caf")))
    wave_header = make_tak.block(3, read(cls.path("tone.wav"))[:44])
    write(cls.path("tagged.tak"), tag + make_tak.tak_stream(make_tak.audio_bytes(300), extra_blocks=wave_header))
    frames = read(cls.path("frames.mp3"))
    write(cls.path("song.mp3"), frames[splices.leading_tags_end(frames):])
    write(cls.path("song.cdg"), random_bytes(2400, 3))
    for args in ARCHIVED.values():
        subprocess.run(args, check=True, cwd=cls.scratch.name)
    song = read(cls.path("song.mp3")) * 10
    write(cls.path("frames-10.raw"), song + bytes(-len(song) % 12))
    subprocess.run([*FFMPEG, *DAUD], check=True, cwd=cls.scratch.name)
    for output, args in SEGMENTED.items():
        os.makedirs(os.path.dirname(cls.path(output)), exist_ok=True)
        subprocess.run([*FFMPEG, *args, output], check=True, cwd=cls.scratch.name)
    for name, (source, first_box) in SEGMENTS.items():
        write(cls.path(name), splices.from_first_box(read(cls.path(source)), first_box))
    write(cls.path("cut.dv"), read(cls.path("one.dv"))[12000:])  # at its second DIF sequence
    for count in FLV_FRAMES_A_TAG:
        write(cls.path(f"frames-{count}.flv"), splices.flv_with_frames_per_tag(read(cls.path("mp3.flv")), count))
    two_tags = tag + id3v2_tag("Second")
    for name in ("frames.caf", "mp3.mpg", "frames-2.flv", "dash-chunk.m4s"):
        write(cls.path("tags-" + name), two_tags + read(cls.path(name)))


def make_junk_files(cls):
    """MPEG audio behind junk, in the scratch folder; their names."""
    subprocess.run([*FFMPEG, *PLAIN_MP3, cls.path("plain.mp3")], check=True)
    subprocess.run([*FFMPEG, *SILENT_MP3, cls.path("silent.mp3")], check=True)
    subprocess.run([*FFMPEG, *LAME_SINE], check=True, cwd=cls.scratch.name)
    subprocess.run(LAME, check=True, cwd=cls.scratch.name)
    mp3 = read(cls.path("plain.mp3"))
    silent = read(cls.path("silent.mp3"))
    tag = id3v2_tag("Old")
    junk_files = {
        "silence-cut-at-start-code.mp3": silent[silent.index(b"\0\0\x01"):],
        "lame-cut-at-start-code.mp3": splices.cut_at_first_start_code(read(cls.path("lame.mp3"))),
        "zeros.mp3": bytes(300) + mp3,
        "random.mp3": random_bytes(400, 1) + mp3,
        "tag-random.mp3": tag + random_bytes(300, 2) + mp3,
        "tag-mpck.mp3": tag + b"MPCK" + mp3,
        "tag-wvpk.mp3": tag + b"wvpk" + mp3,
        "tag-mac.mp3": tag + b"MAC " + mp3,
    }
    for name, data in junk_files.items():
        write(cls.path(name), data)
    return list(junk_files)


class LookAlikeTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        make_look_alikes(cls)
        write(cls.path("damaged.m4a"), mp4_fixtures.retype(read(cls.path("noise.m4a")), b"ftyq"))
        write(cls.path("optimfrog.ofr"), optimfrog_like(read(cls.path("rf64.wav")).replace(b"RF64", b"RIFF", 1)))
        write(cls.path("frames.8svx"), iff_8svx(read(cls.path("frames.mp3"))))
        cls.files = [name for name in MADE if name not in MADE_ONLY_AS_INPUT] + [
            "damaged.m4a", "optimfrog.ofr", "frames.8svx", "flac-head.voc", "tagged.caf", "tagged.tak", *MADE_AFTER]
        cls.edit = cls.scratch_file("edit.json", b'{"title":"X"}')

    def test_the_look_alikes_carry_two_frame_headers_a_frame_apart_within_the_junk_limit(self):
        # Without them those files would be look-alikes of nothing: the
        # frames of MP3 audio behind 1,024 bytes of junk at most.
        self.assertEqual(media_host.host(self.path("frames.mp3")).report["format"], "Mpeg")
        mp3 = read(self.path("frames.mp3"))
        audio = mp3[10 + int.from_bytes(mp3[6:10], "big"):]  # past ffmpeg's empty ID3v2 tag
        two_headers = audio[:audio.index(audio[:2], 4) + 4]
        for name in ("frames-rf64.wav", "frames.w64", "frames.au", "frames.mka", "frames.8svx", "frames.nut",
                     "frames.ircam", "frames.voc", "mp3.mmf", "mp3.roq", *ARCHIVED, "frames.daud", *SEGMENTS,
                     *(f"frames-{count}.flv" for count in FLV_FRAMES_A_TAG)):
            self.assertIn(two_headers, read(self.path(name))[:1024 + len(two_headers)], name)

    def test_none_is_recognised(self):
        for name in self.files:
            run = media_host.host(self.path(name))
            self.assertEqual((run.status, run.report), (1, UNRECOGNIZED), name)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)

    def test_no_edit_ever_answers_ok_or_writes(self):
        def sweep(name):
            staged = self.path("staged-" + name)
            return media_host.host_sweep(self.path(name), "--edit", self.edit, "--staged", staged), read(staged)

        with ThreadPoolExecutor(max_workers=4) as pool:
            swept = list(pool.map(sweep, self.files))
        for name, ((clean, runs), staged) in zip(self.files, swept):
            with self.subTest(file=name):
                self.assertEqual((clean.status, clean.report), (1, UNRECOGNIZED))
                self.assertEqual((clean.ops["write"], clean.ops["setlen"]), (0, 0))
                media_host.assert_each_failure_is_the_answer(self, name, clean, runs)
                self.assertFalse(any(run.ops["write"] or run.ops["setlen"] for run in runs))
                self.assertEqual(staged, read(self.path(name)))


    def test_the_look_alikes_hold_what_the_probe_once_took(self):
        # The signature, magic bytes or WAVE header behind which an editor
        # would write a tag of the wrong kind.
        for name, inside in (("flac-head.voc", b"fLaC"), ("tagged.tak", b"RIFF"), ("mp3.mpg", b"\0\0\x01\xba"),
                             ("mp2.vob", b"\0\0\x01\xba"), ("mp3.ts", b"G")):
            self.assertIn(inside, read(self.path(name))[:1024], name)
        self.assertEqual(read(self.path("tagged.caf"))[len(id3v2_tag("Old")):][:4], b"caff")


def title_of(path):
    """The title mutagen reads, from whichever kind of tag the file holds."""
    tags = mutagen.File(path).tags if read(path)[:3] != b"ID3" else id3.ID3(path)
    if isinstance(tags, id3.ID3):
        return tags["TIT2"].text[0]
    if isinstance(tags, MP4Tags):
        return tags["\xa9nam"][0]
    return str(tags["title"][0])


# The demuxer ffmpeg is told to use where its own probe could choose another:
# for a tiny ADTS stream behind a tag, and for MPEG audio behind junk that
# begins like another format's magic bytes.
DEMUXERS = {"Mpeg": ["-f", "mp3"], "Aac": ["-f", "aac"]}


def audio_md5(path, format_name, demuxer=None):
    demuxer_args = ["-f", demuxer] if demuxer else DEMUXERS.get(format_name, [])
    completed = subprocess.run(["ffmpeg", "-v", "error", *demuxer_args, "-i", path, "-map", "0:a",
                                "-f", "md5", "-"], capture_output=True, check=True, timeout=60)
    return completed.stdout


# The demuxer of each format for ffprobe and ffmpeg, whose own probe takes a
# file that begins with ID3v2 tags for MPEG audio.
FORMAT_DEMUXERS = {"Flac": "flac", "Vorbis": "ogg", "Opus": "ogg", "Speex": "ogg", "WavPack": "wv", "Mpeg": "mp3",
                   "Aac": "aac"}
ID3_PRIMARY = ("Mpeg", "Aac")


def ffprobe_titles(path, format_name):
    completed = subprocess.run(["ffprobe", "-v", "error", "-f", FORMAT_DEMUXERS[format_name], "-show_entries",
                                "format_tags:stream_tags", "-of", "json", path], capture_output=True, check=True,
                               timeout=60)
    found = json.loads(completed.stdout)
    tag_sets = [found.get("format", {}).get("tags", {})] + [stream.get("tags", {}) for stream in found["streams"]]
    return [value for tags in tag_sets for key, value in tags.items() if key.lower() == "title"]


class WhereTheAudioBeginsTest(ScratchCase):
    """Junk before MPEG frames is passed over; every format we handle edits."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.junk_files = make_junk_files(cls)
        cls.tones = media_host.tones()
        cls.edit = cls.scratch_file("edit.json", b'{"title":"New"}')

    def test_each_edit_is_of_the_files_own_format_and_keeps_its_audio(self):
        files = [(self.path(name), "Mpeg") for name in self.junk_files]
        files += [(media_host.fixture(name), media_host.host(media_host.fixture(name)).report["format"])
                  for name in self.tones]
        for source, format_name in files:
            with self.subTest(file=os.path.basename(source)):
                staged = self.path("staged-" + os.path.basename(source))
                run = media_host.host(source, "--edit", self.edit, "--staged", staged)
                self.assertEqual((run.status, run.report["format"]), (0, format_name))
                self.assertEqual(run.report["fields"]["title"], "New")
                self.assertEqual(title_of(staged), "New")
                if source.startswith(self.scratch.name):
                    # (ffprobe shows a WAV's RIFF INFO title, which an edit keeps.)
                    self.assertIn("New", ffprobe_titles(staged, format_name))
                self.assertEqual(audio_md5(staged, format_name), audio_md5(source, format_name))


class StackedTagsTest(ScratchCase):
    """A file behind two leading ID3v2 tags answers as behind the first alone."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.edit = cls.scratch_file("edit.json", b'{"title":"New"}')
        first, second = id3v2_tag("Old"), id3v2_tag("Second")
        cls.pairs = {}  # name -> (behind the first tag, behind both)
        for name in media_host.tones():
            tone = read(media_host.fixture(name))
            body = tone[splices.leading_tags_end(tone):]
            cls.pairs[name] = (first + body, first + second + body)
        mp3 = read(media_host.fixture("tone.mp3"))
        mp3 = mp3[splices.leading_tags_end(mp3):]
        cls.pairs["picture.mp3"] = (first + mp3, first + id3v2_tag("Second", 4096) + mp3)
        for name, (one, two) in cls.pairs.items():
            write(cls.path("one-" + name), one)
            write(cls.path("two-" + name), two)

    def edit_of(self, source):
        staged = self.path("staged-" + os.path.basename(source))
        return media_host.host(source, "--edit", self.edit, "--staged", staged), staged

    def test_each_answers_as_behind_its_first_tag_alone(self):
        for name in self.pairs:
            with self.subTest(file=name):
                one, two = self.path("one-" + name), self.path("two-" + name)
                self.assertEqual(media_host.host(two).report, media_host.host(one).report)
                (edited_one, _), (edited_two, staged) = self.edit_of(one), self.edit_of(two)
                self.assertEqual((edited_two.status, edited_two.report), (edited_one.status, edited_one.report))
                if edited_two.status != 0:
                    self.assertEqual(read(staged), read(two))

    def test_each_edit_changes_the_primary_tag_and_keeps_the_audio(self):
        edited = 0
        for name in self.pairs:
            source = self.path("two-" + name)
            run, staged = self.edit_of(source)
            if run.status != 0:
                continue  # the same answer as behind one tag, checked above
            edited += 1
            format_name = run.report["format"]
            with self.subTest(file=name, format=format_name):
                before, after = read(source), read(staged)
                if format_name in ID3_PRIMARY:
                    self.assertEqual(id3.ID3(staged)["TIT2"].text, ["New"])
                else:
                    start = splices.leading_tags_end(before)
                    self.assertEqual(after[:start], before[:start])
                    self.assertEqual(title_of(self.scratch_file("format-" + name, after[start:])), "New")
                self.assertIn("New", ffprobe_titles(staged, format_name))
                demuxer = FORMAT_DEMUXERS[format_name]
                self.assertEqual(audio_md5(staged, format_name, demuxer), audio_md5(source, format_name, demuxer))
        # MPEG (with the picture or without), AAC, FLAC, Ogg Vorbis, Opus,
        # Speex and WavPack.
        self.assertEqual(edited, 8)


if __name__ == "__main__":
    media_host.HOST = sys.argv[1]
    media_host.FIXTURES = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
