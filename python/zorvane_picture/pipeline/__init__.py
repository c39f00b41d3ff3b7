"""From an opened picture to the pixels that are coloured: one size rule,
resampling, and the colour profile.

- fit.py: the size in cells and pixels a picture takes, on the cell's shape;
- resample.py: the picture resized (and decoded smaller where it can be);
- orientation.py: the turn that shows a picture upright (EXIF);
- colour_profile.py: an embedded profile converted to sRGB;
- fitting.py: Layout and Fitting, where one picture (or each frame of an
  animation) ends up and how its pixels become keys.
"""
