#!/usr/bin/python3
"""A stream failure at every call of an edit, over every container's files.

    fail_op_sweep_test.py HOST

HOST is the built kelu-media-host. The files are the fixtures beside the
adapter's and the containers' tests (MPEG, ADTS, FLAC, Ogg Vorbis, Opus,
Speex, WAV, AIFF, MP4, WavPack, CAF, ASF) and files made at test time by
their generators and mutagen (DSF, DSDIFF, TAK, Musepack, the CAF edge cases,
QuickTime-style MP4 whose first box is free or wide). Each is edited once
cleanly, then once for every call K of that clean edit and one past it, each
run failing at call K (--fail-op K) and writing its own staged copy, all
listed for one host process (--runs). For every K the run is never "ok"
unless its bytes are the clean edit's; up to the clean edit's count it is
the stream failure's answer, the signature read (K = 3) no exception; past
it, the clean edit. A file that does not begin with an ID3v2 tag never gets
one at its start.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing lands in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
CONTAINER_TESTS = os.path.join(HERE, "..", "..", "containers", "tests")
sys.path[:0] = [HERE, os.path.join(HERE, "fixtures"), CONTAINER_TESTS, os.path.join(CONTAINER_TESTS, "fixtures")]
import caf_edge_cases  # noqa: E402
import host_test as media_host  # noqa: E402  the host's runner and its answers
import make_dsd_files  # noqa: E402
import make_tak  # noqa: E402
import mp4_fixtures  # noqa: E402
from host_case import ScratchCase, read, write  # noqa: E402

import mutagen.dsf  # noqa: E402
import mutagen.id3  # noqa: E402

MEDIA_FIXTURES = os.path.join(HERE, "fixtures")
CAF_FIXTURES = os.path.join(CONTAINER_TESTS, "fixtures")
ASF_FIXTURES = os.path.join(CAF_FIXTURES, "asf")
STREAM_FAILED = {"ok": False, "error": media_host.STREAM_FAILED}
# The edit of the report that found the defect, and one whose tag outgrows
# the room the file has, so that the audio moves.
REQUESTS = {"short": {"title": "X"}, "long": {"title": "A title long enough to move the audio " * 8}}
# Files the adapter reads but keeps read only, whose clean edit is refused:
# still never "ok" at any K.
REFUSED = {"broadcast.wma", "caf_duplicates.caf", "wrong-size.dsf", "wrong-size.dff", "v22.dsf", "v22.dff"}


def files_in(directory, suffixes):
    return {name: os.path.join(directory, name) for name in sorted(os.listdir(directory))
            if name.endswith(suffixes)}


class FailOpSweepTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.files = files_in(MEDIA_FIXTURES, tuple("." + kind for kind in
                                                   ("mp3", "aac", "flac", "ogg", "opus", "spx", "wav", "aiff",
                                                    "m4a", "wv")))
        cls.files.update(files_in(CAF_FIXTURES, (".caf",)))
        cls.files.update(files_in(ASF_FIXTURES, (".wma",)))
        made = os.path.join(cls.scratch.name, "made")
        os.mkdir(made)
        for name in caf_edge_cases.write_all(made):
            cls.files[name] = os.path.join(made, name)
        for name, data in make_dsd_files.fixtures().items():
            cls.files[name] = os.path.join(made, name)
            write(cls.files[name], data)
        cls.files["mutagen.dsf"] = os.path.join(made, "mutagen.dsf")
        shutil.copyfile(cls.files["untagged.dsf"], cls.files["mutagen.dsf"])
        tagged = mutagen.dsf.DSF(cls.files["mutagen.dsf"])
        tagged.add_tags()
        tagged.tags.add(mutagen.id3.TIT2(encoding=3, text=["Tone"]))
        tagged.save()
        audio = make_tak.audio_bytes(300)
        for name, data in (("plain.tak", make_tak.tak_stream(audio)),
                           ("tail.tak", make_tak.tak_stream(audio) + make_tak.id3v1("TAK tone"))):
            cls.files[name] = os.path.join(made, name)
            write(cls.files[name], data)
        m4a = read(cls.files["tone.m4a"])
        for kind in ("free", "wide"):
            cls.files[f"{kind}.m4a"] = os.path.join(made, f"{kind}.m4a")
            write(cls.files[f"{kind}.m4a"], mp4_fixtures.retype(m4a, kind.encode()))
        wav = os.path.join(made, "mpc.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.1", "sine", "440"],
                       check=True)
        cls.files["tone.mpc"] = os.path.join(made, "tone.mpc")
        subprocess.run(["mpcenc", "--silent", "--thumb", "--title", "Mpc", wav, cls.files["tone.mpc"]], check=True,
                       capture_output=True)
        os.remove(wav)

    def test_the_files_cover_every_container(self):
        suffixes = {os.path.splitext(name)[1] for name in self.files}
        self.assertEqual(suffixes, {".mp3", ".aac", ".flac", ".ogg", ".opus", ".spx", ".wav", ".aiff", ".m4a",
                                    ".wv", ".mpc", ".tak", ".caf", ".wma", ".dsf", ".dff"})

    def test_no_failing_edit_is_ok_with_other_bytes(self):
        cases = [(name, kind) for name in self.files for kind in REQUESTS]
        with ThreadPoolExecutor(max_workers=4) as pool:
            swept = list(pool.map(lambda case: self.sweep(*case), cases))
        for (name, kind), (clean, clean_bytes, runs) in zip(cases, swept):
            with self.subTest(file=name, request=kind):
                self.check(name, clean, clean_bytes, runs)

    def sweep(self, name, kind):
        """The clean edit and its bytes, then each run failing at K from 1
        to one past the clean edit's count with the bytes it left."""
        source = self.files[name]
        stem = self.path(f"{name}-{kind}")
        request = self.scratch_file(f"{name}-{kind}.json", json.dumps(REQUESTS[kind]).encode())
        clean = media_host.host(source, "--edit", request, "--staged", stem + "-clean")
        clean_bytes = read(stem + "-clean")
        staged = [f"{stem}-{k}" for k in range(1, clean.calls + 2)]
        lines = ["\t".join([source, "--edit", request, "--staged", out, "--fail-op", str(k)])
                 for k, out in enumerate(staged, start=1)]
        listing = self.scratch_file(f"{name}-{kind}.runs", "\n".join(lines).encode() + b"\n")
        completed = subprocess.run([media_host.HOST, "--runs", listing], capture_output=True, timeout=300)
        runs = media_host.runs_of(completed)
        left = [read(out) for out in staged]
        for out in staged:
            os.remove(out)
        return clean, clean_bytes, list(zip(runs, left))

    def check(self, name, clean, clean_bytes, runs):
        original = read(self.files[name])
        if name in REFUSED:
            self.assertEqual((clean.status, clean.report["ok"]), (1, False), clean.report)
            self.assertEqual(clean_bytes, original)
        else:
            self.assertEqual((clean.status, clean.report["ok"]), (0, True), clean.report)
        self.assertEqual(len(runs), clean.calls + 1)
        for k, (run, left) in enumerate(runs, start=1):
            context = f"{name} fail-op {k} of {clean.calls}"
            if run.status == 0 or (run.report and run.report.get("ok") is True):
                self.assertEqual((clean.status, left), (0, clean_bytes), context + ": ok with other bytes")
            if k <= clean.calls:
                self.assertEqual((run.status, run.report), (1, STREAM_FAILED), context)
                self.assertEqual(run.calls, k, context + ": nothing is called after the failure")
            else:
                self.assertEqual((run.status, run.report, left), (clean.status, clean.report, clean_bytes), context)
            if not original.startswith(b"ID3"):
                self.assertFalse(left.startswith(b"ID3"), context + ": an ID3v2 tag at the start")


if __name__ == "__main__":
    media_host.HOST = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
