from frondwise.views.pivot_grid import PivotGrid
from frondwise.views import color_palettes, marker_symbols
from frondwise.views.text_operation_hints import TextOperationHints
from frondwise.views.frame_visualization import FrameVisualization
