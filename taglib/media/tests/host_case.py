"""What the media host tests share: whole-file reads and writes, and a test
case whose class works in one scratch folder, removed after its last test."""

import os
import tempfile
import unittest


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class ScratchCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.scratch.name, name)

    @classmethod
    def scratch_file(cls, name, data):
        """Writes `data` to `name` in the scratch folder and gives its path."""
        path = cls.path(name)
        write(path, data)
        return path
