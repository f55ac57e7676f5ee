from frondwise.views import color_palettes, marker_symbols
from frondwise.views.frame_visualization import FrameVisualization
