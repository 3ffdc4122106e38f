#!/usr/bin/python3
"""kelu-indexer build over m4a, mp4, wav, ogg and flac files whose tags
ffmpeg and mutagen wrote: each track's provider code comes from its tags as
the media adapter reports them (found, found but unusable, not found).

    tag_provider_media_test.py INDEXER MAKER

INDEXER is the built kelu-indexer, MAKER the media fixture generator
(taglib/media/tests/make_tagged_media.py).
"""

import csv
import os
import subprocess
import sys
import tempfile
import unittest

INDEXER = None
MAKER = None


def load_maker():
    """The fixture generator, imported from where MAKER names it."""
    sys.dont_write_bytecode = True  # nothing lands in the source tree
    sys.path.insert(0, os.path.dirname(os.path.abspath(MAKER)))
    import make_tagged_media
    return make_tagged_media


class ProviderCodesFromMediaTags(unittest.TestCase):
    def test_each_track_takes_the_code_its_tags_give(self):
        make = load_maker()
        one = [("TITLE", "Song"), ("karaoke_provider", "sf")]
        # (file name, writer, the provider the track ends with)
        rows = [
            ("[DK] Singer - Flac found.flac", lambda p: make.make_flac(p, one), "SF"),
            ("[DK] Singer - Flac two comments.flac", make.make_flac, ""),
            ("[DK] Singer - Flac none.flac", lambda p: make.make_flac(p, [("TITLE", "Song")]), "DK"),
            ("Singer - Ogg found.OGG",
             lambda p: make.make_ogg(p, ["-c:a", "libvorbis", "-q:a", "0"], make.OggVorbis,
                                     [("Karaoke_Provider", "cb")]), "CB"),
            ("Singer - M4a found.m4a", lambda p: make.make_mp4(p, ["-f", "ipod"], provider=(b"zz",)), "ZZ"),
            ("[DK] Singer - M4a two values.m4a",
             lambda p: make.make_mp4(p, ["-f", "ipod"], provider=(b"SC", b"SF")), ""),
            ("[DK] Singer - Mp4 none.mp4", lambda p: make.make_mp4(p, ["-f", "mp4"], provider=()), "DK"),
            # A wav file's ID3 chunk is no leading tag, and the adapter lists
            # no custom items for it: the name's code stays.
            ("[DK] Singer - Wav id3.wav", make.make_wav_id3, "DK"),
            ("[DK] Singer - Wav info.wav", make.make_wav_info, "DK"),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            media = os.path.join(scratch, "media")
            os.mkdir(media)
            for name, writer, _ in rows:
                writer(os.path.join(media, name))
            out = os.path.join(scratch, "index")
            run = subprocess.run([INDEXER, "build", "--media-root", media, "--out", out],
                                 capture_output=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(os.path.join(out, "tracks.tsv"), newline="") as tracks:
                providers = {os.path.basename(row["media_rel"]): row["provider"]
                             for row in csv.DictReader(tracks, delimiter="\t")}
        for name, _, expected in rows:
            self.assertEqual(providers.get(name), expected, name)


if __name__ == "__main__":
    INDEXER, MAKER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
