#!/usr/bin/python3
"""Files of kinds the adapter does not read, driven through kelu-media-host.

    probe_host_test.py HOST

ffmpeg makes them at test time, each under a second of audio: RF64, Wave64,
Sun AU and Matroska files of noise, whose headers and samples hold bytes that
look like MPEG or ADTS frame headers; the same containers with ffmpeg's own
MP3 frames as their PCM samples; Matroska and WebM files of FLAC, Opus,
Vorbis and MP3 audio, whose headers hold the codec's own magic bytes; RF64
and Wave64 files of MP3 audio; an Ogg FLAC stream. Our generators add an
OptimFROG-style file (its signature, then a WAVE header 31 bytes in), an IFF
8SVX form of MP3 frames, and an m4a whose ftyp fixtures/mp4_fixtures.py
damages. Checks that each inspects as "Unrecognized audio file format" and
that no edit of it, with a stream failure at any call or none, ever answers
"ok" or writes a byte.
"""

import os
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "fixtures")]
import mp4_fixtures  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its sweeps
from host_case import ScratchCase, read, write  # noqa: E402

UNRECOGNIZED = {"ok": False, "error": "Unrecognized audio file format"}
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
NOISE = ["-f", "lavfi", "-i", "anoisesrc=d=0.02:r=8000:a=0.3:s=1", "-fflags", "+bitexact"]
TONE = ["-f", "lavfi", "-i", "sine=duration=0.3", "-fflags", "+bitexact"]
# The MP3 frames below, taken as raw 16-bit samples; the byte order is the
# container's own, so the frames reach its sample data unchanged.
FRAMES_AS_PCM = {order: ["-fflags", "+bitexact", "-f", order, "-ar", "8000", "-ac", "1", "-i", "frames.mp3",
                         "-fflags", "+bitexact"] for order in ("s16le", "s16be")}
# What ffmpeg writes, by file name: the input and the codec and muxer options.
MADE = {
    "frames.mp3": [*TONE, "-c:a", "libmp3lame", "-b:a", "32k"],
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
}
MADE_ONLY_AS_INPUT = ("frames.mp3", "noise.m4a")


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


class LookAlikeTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, args in MADE.items():
            subprocess.run([*FFMPEG, *args, cls.path(name)], check=True, cwd=cls.scratch.name)
        write(cls.path("damaged.m4a"), mp4_fixtures.retype(read(cls.path("noise.m4a")), b"ftyq"))
        write(cls.path("optimfrog.ofr"), optimfrog_like(read(cls.path("rf64.wav")).replace(b"RF64", b"RIFF", 1)))
        write(cls.path("frames.8svx"), iff_8svx(read(cls.path("frames.mp3"))))
        cls.files = [name for name in MADE if name not in MADE_ONLY_AS_INPUT] + [
            "damaged.m4a", "optimfrog.ofr", "frames.8svx"]
        cls.edit = cls.scratch_file("edit.json", b'{"title":"X"}')

    def test_the_pcm_samples_carry_two_frame_headers_a_frame_apart(self):
        # Without them those files would be look-alikes of nothing.
        self.assertEqual(media_host.host(self.path("frames.mp3")).report["format"], "Mpeg")
        mp3 = read(self.path("frames.mp3"))
        audio = mp3[10 + int.from_bytes(mp3[6:10], "big"):]  # past ffmpeg's empty ID3v2 tag
        two_headers = audio[:audio.index(audio[:2], 4) + 4]
        for name in ("frames-rf64.wav", "frames.w64", "frames.au", "frames.mka", "frames.8svx"):
            self.assertIn(two_headers, read(self.path(name)), name)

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


if __name__ == "__main__":
    media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
