from frondwise.widgets.button import BaseButton, Button
from frondwise.widgets.text import Text, TextBaseWidget
from frondwise.widgets.glyph_button import BackButton, CloseButton, GlyphButton
from frondwise.widgets.tabs import Tab
from frondwise.widgets.clipboard_button import BaseClipboardButton, ClipboardButton
from frondwise.widgets.clickable import ClickableWidget
from frondwise.widgets.ui_thread_relay import UiThreadRelay
from frondwise.widgets.focus_marker import FocusMarker
from frondwise.widgets.focus_frame import FocusFrame
from frondwise.widgets.dropdown_select import Multiselect, Singleselect
from frondwise.widgets.glimpse import GlimpseHeader, GlimpseRow
from frondwise.widgets.autocomplete_text import FrwAutocompleteTextV1
