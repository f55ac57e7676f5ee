// The data type change shared by the single-column step
// (frondwise.transformations.type_converter) and the bulk plug-in
// (frondwise.transformation_plugins.multi_type_change): the option widgets,
// the parts of the target selector and the step operations that both forms
// have in common, over the cast table (dtype_casts.hpp) and its checks
// (dtype_change_checks.hpp).
//
// Each module includes this header once and calls define_dtype_change(m,
// kind): the classes are made anew in that module, with that module's
// __module__, and differ only where the two forms differ (dtype_casts.hpp);
// the bulk option widgets use the plug-in API's Text.
#pragma once

#include "dtype_change_checks.hpp"

namespace dtype_change {


// ---------------------------------------------------------------- option widgets

using frw::steps::refresh_preview;
using frw::steps::refresh_preview_of;

inline void no_options_init(nb::object self, nb::args, nb::kwargs) {
    frw::super(module_attr("NoOptionsEmbeddable"), self).attr("__init__")();
}

inline void html_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("HTMLEmbeddable.__init__", args, kwargs, {{"html", nb::str("")}}, 1);
    frw::super(module_attr("HTMLEmbeddable"), self).attr("__init__")();
    self.attr("html") = p["html"];
    nb::list children;
    children.append(widgets().attr("HTML")("value"_a = p["html"]));
    self.attr("children") = children;
}

inline void datetime_options_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("DatetimeOptionsEmbeddable.__init__", args, kwargs,
                  {{"focus_after_init", nb::bool_(false)}, {"transformation", nb::none()}}, 2);
    frw::super(module_attr("DatetimeOptionsEmbeddable"), self).attr("__init__")();
    nb::object Text = bulk() ? frw::from("frondwise.plugins._adapters", "Text")
                             : frw::from("frondwise.widgets.text", "Text");
    nb::object field = Text("value"_a = "", "placeholder"_a = "Format string (optional)",
                            "focus_after_init"_a = p["focus_after_init"], "width"_a = "lg",
                            "execute"_a = p["transformation"]);
    // Typing a format refreshes the step's code preview.
    if (!p["transformation"].is_none())
        field.attr("on_change")(
            frw::partial(nb::cpp_function(&refresh_preview_of), p["transformation"]));
    self.attr("string_format_text") = field;
    nb::list children;
    children.append(field);
    children.append(widgets().attr("HTML")("value"_a = module_attr("DATETIME_FORMAT_HELP_TEXT")));
    self.attr("children") = children;
}

// Without a format pandas infers it; no keyword is written then.
inline nb::object datetime_options_kwargs(nb::object self) {
    nb::dict kw;
    nb::object text = self.attr("string_format_text").attr("value");
    if (truthy(text))
        kw["format"] = text;
    return kw;
}

inline nb::object datetime_to_string_kwargs(nb::object self) {
    nb::dict kw;
    nb::object text = self.attr("string_format_text").attr("value");
    if (truthy(text))
        kw["date_format"] = text;
    return kw;
}

inline void define_option_widgets(nb::module_ &m) {
    nb::object VBox = widgets().attr("VBox");
    frw::ClassBuilder(m, "NoOptionsEmbeddable", VBox, "Options of a cast that needs none.")
        .def("__init__", &no_options_init)
        .def("get_kwargs", [](nb::object) -> nb::object { return nb::dict(); },
             "The keyword arguments of the cast: none.")
        .finish();
    frw::ClassBuilder(m, "HTMLEmbeddable", VBox, "Shows a piece of HTML instead of options.")
        .def("__init__", &html_options_init)
        .def("get_kwargs",
             [](nb::object self) -> nb::object {
                 nb::dict kw;
                 kw["html"] = self.attr("html");
                 return kw;
             },
             "The HTML, under the key 'html'.")
        .finish();
    nb::object datetime_options =
        frw::ClassBuilder(m, "DatetimeOptionsEmbeddable", VBox,
                          "The format in which text is read as dates.")
            .def("__init__", &datetime_options_init)
            .def("get_kwargs", &datetime_options_kwargs,
                 "{'format': <the typed format>}, or {} while the field is empty.")
            .finish();
    frw::ClassBuilder(m, "DatetimeToStringOptionsEmbeddable", datetime_options,
                      "The format in which dates are written as text.")
        .def("get_kwargs", &datetime_to_string_kwargs,
             "{'date_format': <the typed format>}, or {} while the field is empty.")
        .finish();
}

// ---------------------------------------------------------------- selector parts

// Logs a source dtype that no target names.
inline void log_unknown_source(nb::handle selector, nb::handle dtype) {
    nb::dict registry = nb::borrow<nb::dict>(module_attr("DTYPE_TRANSFORMATION"));
    if (!registry.contains(source_dtype_key(dtype)))
        frw::from("frondwise.helper.utils", "log_error")(
            "missing feature", selector, nb::str("unavailable column dtype: ") + nb::str(dtype));
}

inline void selector_dropdown_changed(nb::object selector, nb::object) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
    refresh_preview(selector.attr("transformation"));
}

// Builds the dropdown's handler and options widget; returns the widget.
inline nb::object build_options_section(nb::object self, nb::object focus_after_init) {
    nb::object entry = module_attr("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")];
    nb::dict kw;
    kw[bulk() ? "columns" : "column"] = self.attr(bulk() ? "columns" : "column");
    kw["source_dtype"] = self.attr("old_column_dtype");
    kw["has_na"] = self.attr("has_na");
    nb::object handler = entry["handler"](**kw);
    // Complex numbers are cast through their real part: the selector has
    // looked for them where it looked for missing values.
    handler.attr("_holds_complex") = nb::getattr(self, "_holds_complex", nb::bool_(false));
    self.attr("dtype_change_handler") = handler;
    nb::object cls = handler.attr("get_options_embeddable")();
    nb::dict options = frw::fresh_dict(handler.attr("embeddable_kwargs"));
    options["transformation"] = self.attr("transformation");
    options["focus_after_init"] = focus_after_init;
    nb::object section = cls(**options);
    self.attr("option_section") = section;
    return section;
}

inline nb::object selector_get_code(nb::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

inline nb::object selector_get_metainfos(nb::object self) {
    nb::str from = nb::str(nb::object(self.attr("old_column_dtype")));
    nb::str to = nb::str(nb::object(self.attr("dropdown").attr("value")));
    nb::dict info;
    info[nb::str("dtype_change_from_") + from] = true;
    info[nb::str("dtype_change_to_") + to] = true;
    info["dtype_change_pair"] = nb::str("{} to {}").format(from, to);
    return info;
}

// ---------------------------------------------------------------- step operations

// A cast that cannot read a value makes it missing (to_numeric or to_datetime
// with errors="coerce"): the insight counts, per changed column, the values
// that were there before the step and are missing after it, so nothing is
// lost without a word.
inline nb::object lost_values_insight(nb::object step) {
    nb::object fm = step.attr("frame_manager");
    nb::object before = fm.attr("get_penultimate_df")();
    nb::object after = fm.attr("get_current_df")();
    nb::object notification = frw::from("frondwise.helper.gui_outlets", "notification");
    nb::object as_int = frw::builtin("int");
    nb::list lines;
    for (nb::handle pair : changed_columns(step)) {
        nb::object present = before[pair[0]].attr("notna")();
        nb::object lost = as_int(present.attr("__and__")(after[pair[1]].attr("isna")()).attr("sum")());
        if (!truthy(lost))
            continue;
        lines.append(notification(
            nb::str("{}: {:,} of {:,} values could not be read and are now missing")
                .format(frw::escape(pair[1]), lost, as_int(present.attr("sum")())),
            "warning"));
    }
    return widgets().attr("VBox")(lines);
}

// The operations a type-change step hands to its target-type selector, and
// the test setters of the selector, the same in both forms, and the insight.
inline frw::ClassBuilder &def_selector_delegates(frw::ClassBuilder &b) {
    return b
        .def("_explain_failure", &explain_failed_cast, "exception"_a.none(),
             "Names the first value that the chosen cast cannot take.")
        .def("get_transformation_insight", &lost_values_insight,
             "How many values of each changed column could not be read and are now missing.")
        .def("get_description",
             [](nb::object self) -> nb::object {
                 return self.attr("dtype_selector").attr("get_description")();
             })
        .def("get_metainfos",
             [](nb::object self) -> nb::object {
                 return self.attr("dtype_selector").attr("get_metainfos")();
             })
        .def("test_set_target_dtype",
             [](nb::object self, nb::object target) {
                 self.attr("dtype_selector").attr("dropdown").attr("value") = target;
             },
             "target_dtype"_a.none())
        .def("test_set_string_format",
             [](nb::object self, nb::object text) {
                 self.attr("dtype_selector").attr("option_section").attr("string_format_text")
                     .attr("value") = text;
             },
             "string_format"_a.none());
}

inline void define_dtype_change(nb::module_ &m, Form f) {
    form() = f;
    m.attr("ADVANCED_SECTION_SEPARATOR") = ADVANCED_SECTION_SEPARATOR;
    if (f == Form::Bulk)
        m.attr("COLUMN_NAME_PLACEHOLDER") = COLUMN_NAME_PLACEHOLDER;
    define_option_widgets(m);
    define_handlers(m);
    define_registry(m);
}

} // namespace dtype_change