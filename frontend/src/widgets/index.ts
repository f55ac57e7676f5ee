// Every model and view class of the "frondwise" widget module. The
// ipywidgets manager looks classes up by `_model_name` / `_view_name` in
// this module's exports, so only classes may be exported here.
//
// To add a widget: write src/widgets/<name>.ts exporting `<Name>Model` and
// `<Name>View` (defaults spread from `frondwiseDefaults`), then add one
// line below.

export { ButtonModel, ButtonView } from './button';
export { GlyphButtonModel, GlyphButtonView } from './glyph_button';
export { FrwTextModel, FrwTextView } from './text';
export { FrwTabModel, FrwTabView } from './tab';
export {
  FrwClipboardButtonModel,
  FrwClipboardButtonView
} from './clipboard_button';
export { FrwClickableModel, FrwClickableView } from './clickable';
export { FrwUiThreadRelayModel, FrwUiThreadRelayView } from './ui_thread_relay';
export { FrwFocusMarkerModel, FrwFocusMarkerView } from './focus_marker';
export { FrwFocusFrameModel, FrwFocusFrameView } from './focus_frame';
export { FrwGridModel, FrwGridView } from './grid';
export {
  FrwDropdownSelectModel,
  FrwDropdownSelectView
} from './dropdown_select';
export {
  FrwGlimpseHeaderModel,
  FrwGlimpseHeaderView,
  FrwGlimpsePanelModel,
  FrwGlimpsePanelView,
  FrwGlimpseRowModel,
  FrwGlimpseRowView
} from './glimpse';
export {
  FrwAutocompleteTextModel,
  FrwAutocompleteTextView
} from './autocomplete_text';
export { UnreadableModel, UnreadableView } from './unreadable';
