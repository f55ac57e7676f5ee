// "Suggestions": what the user can do with a piece of text highlighted in a
// cell of one column. Each offer is a button and a sentence; a click opens
// its step in the main window's side window, filled from the highlight. The
// sentences show the column and the text escaped; the presets carry them as
// they are, and the steps write them as literals.
#include "frw.hpp"

namespace {

using frw::module_attr;

// This is filled by `finish` in `define_TextOperationHints`. `init` needs it to call the base
// class's `__init__` through `frw::super`.
frw::ClassRef TextOperationHints;

// A click on an offer: the step opens on top of `outlet`; a hints view shown
// in another window closes a second later, when the step is in view.
void open_offer(nb::object view, nb::object transformer, nb::object outlet, nb::object kwargs,
                nb::object) {
    // The step gets the view's `frame_manager` and `column`, plus the preset keywords that
    // `_make_button` collected, for example `default_manipulation_options`.
    nb::object step = transformer("frame_manager"_a = view.attr("frame_manager"),
                                  "column"_a = view.attr("column"),
                                  **nb::borrow<nb::dict>(kwargs));
    step.attr("add_to")(outlet);
    nb::object own = view.attr("outlet");
    // The comparison uses Python `==`. When the step opens in the view's own outlet, the view is
    // not hidden, so it stays available there.
    if (own.equal(outlet))
        return;
    // This blocks for one second before hiding, so the view stays visible until the step has
    // appeared in the other outlet.
    module_attr("time").attr("sleep")(1);
    view.attr("outlet").attr("hide")();
}

// The button is stacked above its sentence. The sentence is rendered as HTML, which is why callers
// pass escaped text.
nb::object offer(nb::object button, nb::object sentence) {
    nb::object box = module_attr("widgets").attr("VBox")(
        nb::make_tuple(button, module_attr("widgets").attr("HTML")(sentence)));
    box.attr("add_class")("frondwise-text-hint");
    return box;
}

namespace text_operation_hints {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // Arguments beyond the three named ones go on to `Viewable.__init__`.
    frw::Params p("TextOperationHints.__init__", args, kwargs,
                  {{"side_window_outlet", frw::required()},
                   {"column", frw::required()},
                   {"string_", frw::required()}},
                  3);
    frw::super(TextOperationHints, self).attr("__init__")(**p.rest());
    nb::object column = p["column"], text = p["string_"];
    // The escaped copies are used only in the HTML sentences. The presets below get the raw column
    // and text, so that a step searches for the exact highlighted characters.
    nb::object shown_column = frw::escape(column), shown_text = frw::escape(text);
    self.attr("side_window_outlet") = p["side_window_outlet"];
    self.attr("column") = column;

    // The split preset names the column and uses the highlighted text as the delimiter. With
    // `focus_column_input_after_init` false, the step opens without putting focus on its column
    // input, since the column is already set.
    nb::dict split;
    split["selected_column_name"] = column;
    split["selected_pattern"] = text;
    split["focus_column_input_after_init"] = false;
    self.attr("split_string") =
        offer(self.attr("_make_button")("Split string", module_attr("SplitString"),
                                        "default_manipulation_options"_a = split),
              nb::str("Split text in '{}' based on the delimiter '{}'")
                  .format(shown_column, shown_text));

    nb::dict replace;
    replace["selected_column_name"] = column;
    replace["find"] = text;
    replace["focus_column_input_after_init"] = false;
    self.attr("replace") = offer(
        self.attr("_make_button")("Find and replace text", module_attr("FindAndReplaceText"),
                                  "default_manipulation_options"_a = replace),
        nb::str("Find and replace text '{}' in '{}'").format(shown_text, shown_column));

    // The filter preset holds only the value. The column reaches `RowFilter` through the `column`
    // argument that `open_offer` passes to every step.
    nb::dict contains;
    contains["value"] = text;
    self.attr("contains") = offer(
        self.attr("_make_button")("Filter rows", module_attr("RowFilter"),
                                  "default_filter"_a = module_attr("CONTAINS"),
                                  "default_filter_kwargs"_a = contains),
        nb::str("Filter rows that contain '{}' in '{}'").format(shown_text, shown_column));
}

void render(nb::object self) {
    nb::object spacer = module_attr("VSpace")("sm");
    self.attr("set_title")("Suggestions");
    // The offers appear in a different order from the one `init` builds them in: replace, then
    // split, then filter. The same spacer object is passed twice.
    self.attr("set_content")(self.attr("replace"), spacer, self.attr("split_string"), spacer,
                             self.attr("contains"));
}

// When `new_outlet` is `None`, the step opens in `side_window_outlet`. All other keywords are
// bundled into one dict that `open_offer` spreads into the step's constructor.
nb::object _make_button(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("TextOperationHints._make_button", args, kwargs,
                  {{"description", frw::required()},
                   {"transformer", frw::required()},
                   {"new_outlet", nb::none()}},
                  3);
    nb::object outlet = p["new_outlet"];
    if (outlet.is_none())
        outlet = self.attr("side_window_outlet");
    // The partial binds the first four parameters of `_open_offer`. `on_click` supplies the
    // clicked button as the fifth, which `open_offer` ignores.
    nb::object click = frw::import("functools").attr("partial")(
        module_attr("_open_offer"), self, p["transformer"], outlet, p.rest());
    return module_attr("Button")("description"_a = p["description"], "on_click"_a = click);
}

} // namespace text_operation_hints

void define_TextOperationHints(nb::module_ &m) {
    namespace t = text_operation_hints;
    frw::ClassBuilder(m, "TextOperationHints", m.attr("Viewable"),
                      "Suggestions for a piece of text highlighted in a cell of `column`: find "
                      "and replace it, split the column at it, or keep the rows that contain "
                      "it. Each opens its step in `side_window_outlet`, filled in.")
        .def("__init__", &t::init)
        .def("render", &t::render)
        .def("_make_button", &t::_make_button)
        .finish(&TextOperationHints);
}

} // namespace

// `module_attr` reads the names bound here. `define_TextOperationHints` must run after they are
// set, because it needs `m.attr("Viewable")`.
NB_MODULE(text_operation_hints, m) {
    frw::init_module(m);
    m.attr("time") = frw::import("time");
    m.attr("widgets") = frw::import("ipywidgets");
    nb::object row_filter = frw::import("frondwise.transformations.row_filter");
    m.attr("RowFilter") = row_filter.attr("RowFilter");
    m.attr("CONTAINS") = row_filter.attr("CONTAINS");
    nb::object text_operations = frw::import("frondwise.transformation_plugins.text_operations");
    m.attr("SplitString") = text_operations.attr("SplitString");
    m.attr("FindAndReplaceText") = text_operations.attr("FindAndReplaceText");
    m.attr("Viewable") = frw::from("frondwise.helper.ui_framework", "Viewable");
    m.attr("VSpace") = frw::from("frondwise.helper.gui_outlets", "VSpace");
    m.attr("Button") = frw::from("frondwise.widgets.button", "Button");
    // `.none()` lets each argument be `None`, which matters for the button that `on_click` passes
    // and for an empty `kwargs`.
    m.def("_open_offer", &open_offer, "view"_a.none(), "transformer"_a.none(),
          "outlet"_a.none(), "kwargs"_a.none(), "button"_a.none());
    define_TextOperationHints(m);
}
