"""The Rich renderable: picture.py's `Picture`, printed, in tables and
panels, and in Textual apps."""
