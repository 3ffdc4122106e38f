#!/usr/bin/python3
"""The media adapter's entry, driven through kelu-media-host over real files.

    host_test.py HOST FIXTURES

HOST is the built kelu-media-host, FIXTURES the directory of tone.* files that
make_fixtures.sh writes with ffmpeg. Checks the null-callback rule, every
edit-span and request error, the stream checks, that an inspection never
writes, that a stream failure at any call of an inspection or an edit
gives exactly one failure answer with the stream failure's text, that a
48 MB WAV of 6,000,000 empty chunks is refused in a bounded number of calls
and of memory, and that a request the adapter cannot find the memory for is
still answered.
"""

import json
import os
import re
import subprocess
import sys
import unittest

from host_case import ScratchCase

HOST = None
FIXTURES = None

STREAM_FAILED = "Caller stream operation failed or was cancelled"
MIB = 1048576
OPS = re.compile(r"^ops read=(\d+) write=(\d+) seek=(\d+) length=(\d+) setlen=(\d+) flush=(\d+)\n$")


class Run:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        match = OPS.match(stderr)
        assert match, stderr
        names = ("read", "write", "seek", "length", "setlen", "flush")
        self.ops = dict(zip(names, map(int, match.groups())))
        self.calls = sum(self.ops.values())
        self.report = None
        if self.stdout:
            assert self.stdout.endswith(b"\n") and self.stdout.count(b"\n") == 1, self.stdout
            self.report = json.loads(self.stdout)

    @property
    def error(self):
        return self.report.get("error") if self.report else None


def host(*args):
    completed = subprocess.run([HOST, *map(str, args)], capture_output=True, timeout=60)
    return Run(completed.returncode, completed.stdout, completed.stderr.decode())


# Runs a program, under a limit on its address space in bytes when the first
# argument is not 0 (as `ulimit -v` sets it), and then reports the peak
# resident size of its process in bytes on a last line of standard error.
# Spawned from this small process, the program's peak does not count the
# test's own resident size, as that of a child of the test would (the kernel
# counts the memory a child was forked with).
PEAK_RUNNER = """import os, resource, sys
limit = int(sys.argv[1])
if limit:
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
_, status, usage = os.wait4(pid, 0)
sys.stderr.write(f"peak {usage.ru_maxrss * 1024}\\n")
sys.exit(os.waitstatus_to_exitcode(status))
"""


def address_sanitized():
    """Whether the host was built with AddressSanitizer, whose shadow memory
    alone is beyond any limit on the address space a test could set."""
    with open(HOST, "rb") as program:
        return b"__asan_init" in program.read()


def host_with_peak(*args, address_space=0):
    """A host run, under a limit on its address space in bytes when one is
    given, and the peak resident size of its process in bytes."""
    completed = subprocess.run([sys.executable, "-c", PEAK_RUNNER, str(address_space), HOST, *map(str, args)],
                               capture_output=True, timeout=60)
    stderr = completed.stderr.decode()
    counts, peak = stderr[:stderr.rindex("peak ")], stderr[stderr.rindex("peak "):]
    assert re.fullmatch(r"peak \d+\n", peak), stderr
    return Run(completed.returncode, completed.stdout, counts), int(peak.split()[1])


def sweep_status(answer):
    """The exit status the host gives for one answer line."""
    if not answer:
        return 3
    try:
        report = json.loads(answer)
    except ValueError:
        return 1
    return 0 if isinstance(report, dict) and report.get("ok") is True else 1


def runs_of(completed):
    """Each run of a host that printed one answer line and one count line per
    run (--fail-each, --runs), in order."""
    answers = completed.stdout.split(b"\n")[:-1]
    counts = completed.stderr.decode().splitlines(keepends=True)
    assert len(answers) == len(counts) and completed.returncode in (0, 1, 3), completed
    return [Run(sweep_status(answer), answer + b"\n" if answer else b"", line)
            for answer, line in zip(answers, counts)]


def host_sweep(*args):
    """The clean run, then the runs failing at each call from 1 to one past
    the clean run's count, all from one host process (--fail-each)."""
    completed = subprocess.run([HOST, *map(str, args), "--fail-each"], capture_output=True, timeout=300)
    runs = runs_of(completed)
    assert runs[0].status == completed.returncode and len(runs) == runs[0].calls + 2, completed
    return runs[0], runs[1:]


def assert_each_failure_is_the_answer(case, name, clean, runs):
    """The runs of a sweep: a failure at call K, for every K the clean run
    made, is the one answer and the last call; the signature read is no
    exception (taken for a file without a signature, a failed read there
    would let the probe guess the format). One call past them the run is
    the clean one."""
    for k, run in enumerate(runs, start=1):
        context = f"{name} fail-op {k} of {clean.calls}"
        if k > clean.calls:
            case.assertEqual((run.status, run.report), (clean.status, clean.report), context)
        else:
            case.assertEqual((run.status, run.report), (1, {"ok": False, "error": STREAM_FAILED}), context)
            case.assertEqual(run.calls, k, context + ": nothing is called after the failure")


def fixture(name):
    return os.path.join(FIXTURES, name)


# Every file make_fixtures.sh writes: a folder that lacks one (or holds one
# more) fails each test that goes over them, rather than passing over fewer.
TONES = ["tone.aac", "tone.aiff", "tone.flac", "tone.m4a", "tone.mp3", "tone.ogg", "tone.opus", "tone.spx",
         "tone.wav", "tone.wv"]


def tones():
    found = sorted(name for name in os.listdir(FIXTURES) if name.startswith("tone."))
    if found != TONES:
        raise AssertionError(f"{FIXTURES} holds {found}, not the files of make_fixtures.sh: {TONES}")
    return found


class MediaHostTest(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.staged = cls.path("staged")
        cls.edit = cls.scratch_file("edit.json", b'{"title":"New"}')

    def assert_failure(self, run, error, context=""):
        self.assertEqual(run.status, 1, context)
        self.assertEqual(run.report, {"ok": False, "error": error}, context)
        self.assertEqual(list(run.report), ["ok", "error"], context)

    def test_null_callbacks_never_answer_and_never_touch_the_stream(self):
        for flag in ("--null-stream", "--null-result"):
            run = host(fixture("tone.mp3"), flag)
            self.assertEqual((run.status, run.stdout, run.calls), (3, b"", 0), flag)
            run = host(fixture("tone.mp3"), flag, "--edit", self.edit, "--staged", self.staged)
            self.assertEqual((run.status, run.stdout, run.calls), (3, b"", 0), flag)

    def test_every_request_error_gives_its_report(self):
        limit = 32 * MIB
        exact = b'{"title":"' + b"a" * (limit - 12) + b'"}'
        self.assertEqual(len(exact), limit)
        rows = [
            ("one byte over 32 MiB", b" " * (limit + 1), "Invalid edit span"),
            ("exactly 32 MiB reaches the adapter", exact, "Invalid metadata field"),
            ("not UTF-8", b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
            ("bad JSON", b"{", "syntax error while parsing object key - unexpected end of input; "
                               "expected string literal at line 1 column 2"),
            ("an incomplete snapshot", b"QXT profile=generic delta=1\n",
             "Expected a complete generic QXT snapshot"),
            ("not an object", b"[1]", "Edits must be an object"),
        ]
        for name, request, error in rows:
            run = host(fixture("tone.mp3"), "--edit", self.scratch_file("request", request), "--staged", self.staged)
            self.assert_failure(run, error, name)
            if error == "Invalid edit span":
                self.assertEqual(run.calls, 0, name)
        run = host(fixture("tone.mp3"), "--empty-edit", "--staged", self.staged)
        self.assert_failure(run, "syntax error while parsing value - unexpected end of input; "
                                 "expected '[', '{', or a literal at line 1 column 1")

    def test_the_stream_length_is_checked_first(self):
        run = host(fixture("tone.mp3"), "--length", 4294967297)
        self.assert_failure(run, "Audio stream exceeds 4 GiB")
        self.assertEqual(run.calls, 1)
        run = host(fixture("tone.mp3"), "--length", 4294967296)
        self.assertEqual((run.status, run.report["ok"], run.report["format"]), (0, True, "Mpeg"))

    def test_each_container_goes_to_its_adapter(self):
        asf = bytes.fromhex("3026B2758E66CF11A6D900AA0062CE6C")
        rows = [
            ("asf", asf + bytes(40), "ASF header exceeds bounds or missing Data object"),
            ("caf", b"caff" + bytes(40), "CAF file length exceeds bounds"),
            ("dsf", b"DSD " + bytes(40), "DSF size exceeds bounds"),
            ("dsdiff", b"FRM8" + bytes(8) + b"DSD " + bytes(40), "Invalid DFF chunk header/extent"),
            ("another FRM8 form", b"FRM8" + bytes(8) + b"DST " + bytes(40), "Unrecognized audio file format"),
            ("tak", b"tBaK" + bytes(40), "Missing TAK stream metadata/audio"),
            ("ten bytes of caff", b"caff" + bytes(6), "Unrecognized audio file format"),
            ("empty", b"", "Unrecognized audio file format"),
        ]
        for name, data, error in rows:
            self.assert_failure(host(self.scratch_file(name, data)), error, name)

    def test_millions_of_empty_chunks_are_refused_in_bounded_calls_and_memory(self):
        # A RIFF header and 6,000,000 empty 8-byte chunks (48 MB): the walk
        # stops past 65,536 of them, reading their headers a window at a
        # time, so the calls are few and the host's peak resident size is
        # that of a small file's inspection, far under 64 MiB. Bounded, not
        # timed; bench/chunk_list_bench times it.
        # The file is written a megabyte at a time: a child's peak counts
        # this process's resident size at the fork too.
        path = self.path("empty-chunks.wav")
        with open(path, "wb") as out:
            out.write(b"RIFF" + (4 + 6000000 * 8).to_bytes(4, "little") + b"WAVE")
            for _ in range(48):
                out.write((b"JUNK" + bytes(4)) * 125000)
        self.assertEqual(os.path.getsize(path), 48000012)
        run, peak = host_with_peak(path)
        small, small_peak = host_with_peak(fixture("tone.wav"))
        os.remove(path)
        self.assert_failure(run, "RIFF/AIFF form exceeds 65536 chunks")
        self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0))
        self.assertLess(run.calls, 1000)
        self.assertEqual((small.status, small.report["ok"]), (0, True))
        self.assertLess(peak, 64 * MIB, (peak, small_peak))
        self.assertLess(peak - small_peak, 8 * MIB, (peak, small_peak))
        print(f"\n48 MB WAV: {run.calls} calls, peak {peak / MIB:.1f} MiB (tone.wav {small_peak / MIB:.1f} MiB)",
              file=sys.stderr)

    def test_a_request_the_adapter_cannot_hold_is_answered(self):
        # A request of 32 MiB, within the bound, that decodes to 16 million
        # values, some 400 MB: under a limit on the host's address space that
        # leaves too little for it, at whatever point memory runs out
        # (decoding the request, or letting go of what was decoded), the
        # answer is the guard's; with room enough, the adapter's own refusal.
        if address_sanitized():
            self.skipTest("an address-sanitized host cannot run under an address-space limit")
        request = b'{"title":"x","__artwork":[' + b",".join([b"0"] * (16 * MIB - 20)) + b"]}"
        self.assertLessEqual(len(request), 32 * MIB)
        path = self.scratch_file("huge.json", request)
        answers = set()
        for limit in range(128, 705, 64):
            run, _ = host_with_peak(fixture("tone.mp3"), "--edit", path, "--staged", self.staged,
                                    address_space=limit * MIB)
            self.assertIn(run.status, (0, 1), f"{limit} MiB: no answer")
            self.assertEqual(list(run.report), ["ok", "error"], limit)
            self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), limit)
            answers.add(run.report["error"])
        self.assertEqual(answers, {"Marlix media adapter failed", "At most 64 pictures are supported"})

    def test_a_host_short_of_memory_for_itself_says_so(self):
        # The host stages a copy of the whole file, and keeps the answer and
        # reads it as JSON: under a limit that leaves room to start but not
        # for those, the host ends with its own error line and status 2, never
        # with an abort, and never as an answer's status.
        if address_sanitized():
            self.skipTest("an address-sanitized host cannot run under an address-space limit")
        def capped(limit, *args):
            completed = subprocess.run([sys.executable, "-c", PEAK_RUNNER, str(limit * MIB), HOST, *args],
                                       capture_output=True, timeout=60)
            return completed.returncode, completed.stderr.decode()
        start = next(limit for limit in range(8, 257, 8) if capped(limit, fixture("tone.mp3"))[0] == 0)
        with open(fixture("tone.mp3"), "rb") as tone:
            big = self.scratch_file("big.mp3", tone.read() + bytes(24 * MIB))
        statuses = set()
        for limit in range(start, start + 97, 8):
            status, stderr = capped(limit, big, "--edit", self.edit, "--staged", self.staged)
            self.assertIn(status, (0, 2), f"{limit} MiB: {stderr}")
            if status == 2:
                self.assertTrue(stderr.startswith("kelu-media-host: out of memory"), stderr)
            statuses.add(status)
        self.assertEqual(statuses, {0, 2})

    def test_an_inspection_never_writes(self):
        for name in tones():
            for extra in ([], ["--short-reads", 3]):
                run = host(fixture(name), *extra)
                self.assertEqual((run.status, run.report["ok"]), (0, True), name)
                self.assertEqual((run.ops["write"], run.ops["setlen"]), (0, 0), name)

    def test_a_failure_at_any_call_is_the_one_answer(self):
        sweeps = [(name, mode, None) for name in tones() for mode in ("inspect", "edit")]
        sweeps += [(name, "custom items", None) for name in tones()]
        # Reads of at most 5 bytes: the signature read takes four calls.
        sweeps += [("tone.wav", "edit", 5)]
        for name, mode, short_reads in sweeps:
            with self.subTest(file=name, mode=mode, short_reads=short_reads):
                self.sweep(name, mode, short_reads)

    def sweep(self, name, mode, short_reads):
        args = [fixture(name)]
        if mode == "edit":
            args += ["--edit", self.edit, "--staged", self.staged]
        if mode == "custom items":
            args += ["--custom-items"]
        if short_reads:
            args += ["--short-reads", short_reads]
        clean, runs = host_sweep(*args)
        self.assertEqual((clean.status, clean.report["ok"]), (0, True), name)
        assert_each_failure_is_the_answer(self, f"{name} {mode} short={short_reads}", clean, runs)
        if mode == "edit":
            self.assertEqual(runs[-1].report["fields"]["title"], "New", name)

    def test_a_sweep_in_one_process_answers_as_separate_processes_do(self):
        args = [fixture("tone.flac"), "--edit", self.edit, "--staged", self.staged]
        clean, runs = host_sweep(*args)
        for k in (1, clean.calls // 2, clean.calls + 1):
            alone = host(*args, "--fail-op", k)
            swept = runs[k - 1]
            self.assertEqual((swept.status, swept.report, swept.ops), (alone.status, alone.report, alone.ops), k)


if __name__ == "__main__":
    HOST, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
