from frondwise.views.pivot_grid import PivotGrid
