__widgets_version__ = "0.1.0"

from frondwise import _environment
from frondwise import widgets
