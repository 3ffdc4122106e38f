#!/usr/bin/python3
"""Files of kinds the adapter does not read, driven through kelu-media-host.

    probe_host_test.py HOST

ffmpeg makes them at test time from 20 ms of noise: an RF64 WAV, a Wave64,
a Sun AU and a Matroska audio file, whose headers and samples hold bytes
that look like MPEG or ADTS frame headers; fixtures/mp4_fixtures.py damages
the ftyp of an m4a that ffmpeg makes. Checks that each inspects as
"Unrecognized audio file format" and that no edit of it, with a stream
failure at any call or none, ever answers "ok" or writes a byte.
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
NOISE = ["-f", "lavfi", "-i", "anoisesrc=d=0.02:r=8000:a=0.3:s=1", "-fflags", "+bitexact"]
# What ffmpeg writes, by file name: the codec and muxer options.
MADE = {
    "rf64.wav": ["-c:a", "pcm_s16le", "-rf64", "always"],
    "noise.w64": ["-c:a", "pcm_s16le", "-f", "w64"],
    "noise.au": ["-c:a", "pcm_s16be"],
    "noise.mka": ["-c:a", "pcm_s16le"],
    "noise.m4a": ["-c:a", "aac", "-b:a", "16k"],
}


class LookAlikeTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, args in MADE.items():
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *NOISE, *args, cls.path(name)],
                           check=True)
        write(cls.path("damaged.m4a"), mp4_fixtures.retype(read(cls.path("noise.m4a")), b"ftyq"))
        cls.files = [name for name in MADE if name != "noise.m4a"] + ["damaged.m4a"]
        cls.edit = cls.scratch_file("edit.json", b'{"title":"X"}')

    def test_none_is_recognised(self):
        for name in self.files:
            run = media_host.host(self.path(name))
            self.assertEqual((run.status, run.report), (1, UNRECOGNIZED), name)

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
