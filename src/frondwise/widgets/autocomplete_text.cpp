// FrwAutocompleteTextV1: a text area for formulas that proposes the frame's
// column names while the user types. Enter submits the text (Shift+Enter
// starts a new line); the browser saves the text before it reports Enter.
#include "frw.hpp"

namespace {

// Filled in by finish; init reads it for the super call.
frw::ClassRef FrwAutocompleteTextV1;

namespace autocomplete_text {

// The callback dispatcher and the message handler are set up before any trait is assigned, and
// on_submit is registered only when one is given.
void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("FrwAutocompleteTextV1.__init__", args, kwargs,
                  {{"value", nb::str("")},
                   {"placeholder", nb::str("")},
                   {"column_names", nb::list()},
                   {"focus_after_init", nb::bool_(false)},
                   {"margin_top", nb::int_(0)},
                   {"nrows", nb::int_(1)},
                   {"on_submit", nb::none()},
                   {"css_classes", nb::list()},
                   {"frame_name", nb::str("")}},
                  0);
    frw::super(FrwAutocompleteTextV1, self).attr("__init__")(**p.rest());
    // Holds the submit callbacks; each one is called with the widget.
    self.attr("_submission_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
    self.attr("value") = p["value"];
    self.attr("placeholder") = p["placeholder"];
    // frame_name is set before column_names, so the column codes computed when the names are
    // assigned already use the final frame name.
    self.attr("frame_name") = p["frame_name"];
    self.attr("column_names") = p["column_names"];
    self.attr("focus_after_init") = p["focus_after_init"];
    self.attr("margin_top") = p["margin_top"];
    self.attr("nrows") = p["nrows"];
    if (!p["on_submit"].is_none())
        self.attr("on_submit")(p["on_submit"]);
    self.attr("add_class")("frondwise-autocomplete-text");
    frw::add_classes(self, p["css_classes"]);
}

// Column names travel as text: the browser completes what it can show.
nb::object _validate_column_names(nb::object, nb::object proposal) {
    nb::list names;
    nb::object value = proposal["value"];
    if (value.is_none())
        return names;
    for (nb::handle name : value)
        names.append(nb::str(name));
    return names;
}

// What the completion writes for each column name: the name itself where a
// formula can hold it bare, else the frame's item (`df['2']`, `df['first
// name']`), so that a number stays a number and the name is a literal.
void _update_column_codes(nb::object self, nb::object) {
    // The codes line up with column_names by position.
    nb::object frame = self.attr("frame_name");
    nb::object iskeyword = frw::from("keyword", "iskeyword");
    nb::list codes;
    for (nb::handle name : self.attr("column_names")) {
        // "sales" stays bare; "2", "first name" and "class" get the frame's item instead. If
        // frame_name is not a usable name (for example the empty default), every name stays bare.
        bool bare = frw::truthy(name.attr("isidentifier")()) && !frw::truthy(iskeyword(name));
        if (bare || !frw::is_code_name(frame))
            codes.append(name);
        else
            codes.append(frame + nb::str("[") + frw::to_code(name) + nb::str("]"));
    }
    self.attr("column_codes") = codes;
}

void focus(nb::object self) {
    nb::dict msg;
    msg["type"] = "focus";
    self.attr("send")(msg);
}

void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    // Only the Enter message runs the callbacks; any other message type is ignored.
    if (frw::message_type(content) == "on_press_enter")
        self.attr("_submission_callbacks")(self);
}

const char *const doc = "A text area for Python formulas that completes column names.\n\n"
                        "Parameters\n----------\n"
                        "value : str\n    The text.\n"
                        "placeholder : str\n    Shown while the text is empty.\n"
                        "column_names : list of str\n    The names offered for completion.\n"
                        "frame_name : str\n    The variable name of the frame that has "
                        "these columns: a name that a formula cannot hold bare (not an "
                        "identifier, or a number) is completed as that frame's item, "
                        "frame_name['2'].\n"
                        "focus_after_init : bool\n    Focus the input after it is first shown.\n"
                        "margin_top : int\n    Space above the input, in pixels.\n"
                        "nrows : int\n    Visible lines; the area grows with its text.\n"
                        "on_submit : callable\n    Called with the widget when the user "
                        "presses Enter.\n"
                        "css_classes : list of str\n    Further CSS classes.\n";

} // namespace autocomplete_text

void define_FrwAutocompleteTextV1(nb::module_ &m) {
    nb::object traitlets = frw::import("traitlets");
    // The view and model names tie this class to its frontend code, and the synced traits carry
    // the names, codes and layout to the browser.
    frw::ClassBuilder(m, "FrwAutocompleteTextV1", frw::from("ipywidgets", "DOMWidget"),
                      autocomplete_text::doc)
        .widget_names("FrwAutocompleteTextView", "FrwAutocompleteTextModel")
        .unicode_trait("value", "")
        .unicode_trait("placeholder", "")
        .synced_trait("column_names", traitlets.attr("List")())
        .unicode_trait("frame_name", "")
        .synced_trait("column_codes", traitlets.attr("List")())
        .bool_trait("focus_after_init", false)
        .bool_trait("_did_focus_after_init", false)
        .synced_trait("margin_top", traitlets.attr("Int")(0))
        .synced_trait("nrows", traitlets.attr("Int")(1))
        .def_decorated("_validate_column_names", traitlets.attr("validate")("column_names"),
                       &autocomplete_text::_validate_column_names, "proposal"_a.none())
        .def_decorated("_update_column_codes",
                       traitlets.attr("observe")("column_names", "frame_name"),
                       &autocomplete_text::_update_column_codes, "change"_a.none())
        .def("__init__", &autocomplete_text::init)
        .callback_registrar("on_submit", "_submission_callbacks",
                            "Add or remove a callback that gets the widget when the user presses "
                            "Enter.")
        .def("focus", &autocomplete_text::focus)
        .def("_handle_message_from_js", &autocomplete_text::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .finish(&FrwAutocompleteTextV1, /*register_widget=*/true);
}

} // namespace

NB_MODULE(autocomplete_text, m) {
    frw::init_module(m);
    define_FrwAutocompleteTextV1(m);
}
