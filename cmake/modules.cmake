# Every extension module of the package, by its import name.
set(FRW_MODULES
  frondwise._environment
  frondwise.widgets.button
  frondwise.widgets.text
  frondwise.widgets.glyph_button
  frondwise.widgets.tabs
  frondwise.widgets.clipboard_button
  frondwise.widgets.clickable
  frondwise.widgets.ui_thread_relay
  frondwise.widgets.focus_marker
  frondwise.widgets.focus_frame
)
