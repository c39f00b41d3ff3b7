"""Where pictures come from: one opener for paths, files, streams, images
and arrays, animations and videos alike.

- source.py: opening anything Pillow reads, animations' frames held and
  sought, streams read whole within a limit;
- arrays.py: NumPy arrays as pictures;
- animation.py: an animation's frames, decoded as they are shown;
- video.py: a video's frames through PyAV, scaled by FFmpeg;
- media.py: the opener: which of these a path or a stream is (a video told
  by its first bytes or its name, without loading the video reader), opened
  once; opened() for a still (a video's first frame).
"""
