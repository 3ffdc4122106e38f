#!/usr/bin/python3
"""Reports on tagged media made by independent tools, through kelu-media-host.

    report_test.py HOST [--write]

make_tagged_media.py writes the files (ffmpeg and mutagen) into a temporary
directory; each report must equal expected/<name>.json, member order and
number kinds included. --write stores the current reports there instead, for
review.
"""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_tagged_media  # noqa: E402
from host_case import ScratchCase  # noqa: E402

HOST = None
WRITE = False


def ordered(value):
    """A value whose objects compare with their member order."""
    if isinstance(value, dict):
        return [(key, ordered(item)) for key, item in value.items()]
    if isinstance(value, list):
        return [ordered(item) for item in value]
    # 3 and 3.0 compare equal in Python; the kind must not.
    return (type(value).__name__, value)


def report(path, *flags):
    run = subprocess.run([HOST, path, *flags], capture_output=True, timeout=60)
    return run.returncode, run.stdout.decode()


CUSTOM_ITEM_MEMBERS = ("ok", "error", "customNameStyle", "custom")


class TaggedMediaReports(ScratchCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        make_tagged_media.main_into(cls.scratch.name)

    def test_each_report_equals_its_expected_text(self):
        for name in make_tagged_media.FILES:
            with self.subTest(file=name):
                status, text = report(os.path.join(self.scratch.name, name))
                expected_path = os.path.join(HERE, "expected", name + ".json")
                if WRITE:
                    with open(expected_path, "w") as out:
                        json.dump(json.loads(text), out, indent=1, ensure_ascii=False)
                        out.write("\n")
                    continue
                self.assertEqual(status, 0, text)
                with open(expected_path) as expected:
                    self.assertEqual(ordered(json.loads(text)), ordered(json.load(expected)))

    def test_a_custom_items_inspection_gives_those_members_of_the_whole_report(self):
        for name in make_tagged_media.FILES:
            with self.subTest(file=name):
                path = os.path.join(self.scratch.name, name)
                status, whole = report(path)
                custom_status, custom = report(path, "--custom-items")
                members = [(key, value) for key, value in json.loads(whole).items()
                           if key in CUSTOM_ITEM_MEMBERS]
                self.assertEqual(custom_status, status)
                self.assertEqual(ordered(json.loads(custom)), ordered(dict(members)))

    def test_stored_spelling_order_and_duplicates_are_kept(self):
        _, text = report(os.path.join(self.scratch.name, "tagged.flac"))
        flac = json.loads(text)
        self.assertEqual(flac["fields"]["title"], "A")
        self.assertEqual(flac["multiple"]["title"], ["A", "B"])
        self.assertEqual(flac["custom"][0], {"key": "KARAOKE_PROVIDER", "value": "SC", "values": ["SC", "SF"],
                                             "readOnly": False})
        _, text = report(os.path.join(self.scratch.name, "tagged.m4a"))
        custom = json.loads(text)["custom"]
        self.assertEqual([entry["key"] for entry in custom], ["KARAOKE_PROVIDER", "----:org.example:Mood:Night"])


if __name__ == "__main__":
    HOST = sys.argv[1]
    WRITE = "--write" in sys.argv
    unittest.main(argv=sys.argv[:1], verbosity=1)
