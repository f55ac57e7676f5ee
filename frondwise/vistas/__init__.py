from frondwise.vistas.base import AsyncEmbeddable, css_spinner, get_loading_widget
from frondwise.vistas.__modules__ import plot
from frondwise.vistas import type_names
