"""What kind of file a video is: its container's first bytes, or its name.

Kept apart from video.py so that telling a picture from a video needs
neither PyAV nor the video reader.
"""

from __future__ import annotations

import os

#: Names that say a file is a video, where its first bytes do not.
VIDEO_EXTENSIONS = frozenset(
    {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".ts", ".m2ts", ".mts", ".mpg", ".mpeg", ".flv", ".ogv",
     ".wmv", ".3gp", ".y4m"}
)  # fmt: skip
#: ISO media files whose brand says they hold pictures (HEIF, AVIF), not a video.
PICTURE_BRANDS = frozenset({b"avif", b"avis", b"heic", b"heix", b"heim", b"heis", b"mif1", b"msf1"})
#: How many bytes of a file looks_like_video() reads.
HEAD_BYTES = 512

def looks_like_video(head: bytes) -> bool:
    """Whether a file starting with `head` is a video container: MP4 and
    QuickTime, Matroska and WebM, AVI, MPEG program and transport streams,
    FLV, Ogg, ASF (WMV), YUV4MPEG."""
    if head[4:8] == b"ftyp":
        return head[8:12] not in PICTURE_BRANDS
    if head[4:8] in (b"moov", b"mdat", b"wide"):
        return True
    if head[:4] == b"RIFF":
        return head[8:12] == b"AVI "
    if len(head) > 376 and head[0] == head[188] == head[376] == 0x47:
        return True  # MPEG-TS: a sync byte every 188
    signatures = (b"\x1a\x45\xdf\xa3", b"\x00\x00\x01\xba", b"\x00\x00\x01\xb3", b"FLV\x01", b"OggS",
                  b"\x30\x26\xb2\x75\x8e\x66\xcf\x11", b"YUV4MPEG2")  # fmt: skip
    return head.startswith(signatures)


def is_video_name(name: str) -> bool:
    """Whether a file's name says it is a video."""
    return os.path.splitext(name)[1].lower() in VIDEO_EXTENSIONS
