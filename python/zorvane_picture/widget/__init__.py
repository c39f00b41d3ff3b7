"""The Textual widget: `PictureWidget` plays stills, animations and videos
at their pace inside an app."""

from .picture_widget import PictureWidget

__all__ = ["PictureWidget"]
