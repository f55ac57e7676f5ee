from frondwise.views import color_palettes, marker_symbols
