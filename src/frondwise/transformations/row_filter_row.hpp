// The condition row of the row filter: a column, the kind of condition its
// dtype offers (row_filter_tables.hpp), the kind's inputs and, on every row
// after the first, the "and"/"or" connector to the rows before.
//
// Part of the row_filter module (included by row_filter.cpp only).
#pragma once

#include "row_filter_tables.hpp"

namespace row_filter {

inline frw::ClassRef ConditionRow;

inline const char *const NO_COLUMNS_MESSAGE =
    "The dataframe has no columns, so there is no condition to filter its rows by.";

inline nb::object step_of_section(nb::handle section) {
    return section.is_none() ? nb::none() : nb::getattr(section, "transformation", nb::none());
}

inline bool shows_warning(nb::handle options) {
    return options.equal(module_attr("SHOW_UNSUPPORTED_DTYPE_WARNING")) ||
           options.equal(module_attr("SHOW_MIXED_OBJECT_COLUMN_WARNING"));
}

// ---------------------------------------------------------------- ConditionRow

inline void column_changed(nb::object row, nb::object) {
    row.attr("_update_selected_column")("first_render"_a = false);
    refresh_code_preview_of(row);
}

inline void connector_changed(nb::object row, nb::object) {
    row.attr("column_dropdown").attr("focus")();
    refresh_code_preview_of(row);
}

inline void condition_changed(nb::object row, nb::object) {
    row.attr("_update_condition_details_outlet")("first_render"_a = false);
    refresh_code_preview_of(row);
}

// Column names as dropdown options: plain names, or (text, name) pairs when
// some name is not a str.
inline nb::object column_options(nb::handle columns) {
    bool all_str = true;
    for (nb::handle c : columns)
        all_str = all_str && nb::isinstance<nb::str>(c);
    if (all_str)
        return nb::borrow(columns);
    nb::list pairs;
    for (nb::handle c : columns)
        pairs.append(nb::make_tuple(nb::str(c), c));
    return pairs;
}

// The "Convert To String" click, bound to the row: the text conversion of the
// row's column opens in the main window's side window, or, without a main
// window, in the window that shows the filter.
inline void open_to_string(nb::object row, nb::object) {
    nb::object step = step_of_section(nb::getattr(row, "condition_section", nb::none()));
    nb::object fm = step.is_none() ? nb::none() : nb::getattr(step, "frame_manager", nb::none());
    nb::object wrangler = fm.is_none() ? nb::none() : nb::getattr(fm, "wrangler", nb::none());
    nb::object ToStringTransformer =
        frw::from("frondwise.transformations.type_converter", "ToStringTransformer");
    if (!wrangler.is_none()) {
        nb::object view = ToStringTransformer(
            "column"_a = row.attr("column"), "frame_manager"_a = fm,
            "parent_tabs"_a = nb::getattr(wrangler, "parent_tabs", nb::none()));
        view.attr("add_to")(wrangler.attr("side_window_outlet"));
        return;
    }
    // A view that was never shown holds the placeholder window.
    nb::object outlet = step.is_none() ? nb::none() : nb::getattr(step, "outlet", nb::none());
    if (!outlet.is_none() &&
        frw::is_instance(outlet, frw::from("frondwise.helper.gui_outlets", "WindowToBeOverriden")))
        outlet = nb::none();
    if (!fm.is_none() && !outlet.is_none()) {
        nb::object view = ToStringTransformer("column"_a = row.attr("column"), "frame_manager"_a = fm);
        view.attr("add_to")(outlet);
        return;
    }
    row.attr("_conversion_note").attr("value") = nb::str(
        "The conversion opens next to the filter. Show the filter in the frondwise "
        "interface, or change the column's data type to string in your own code first.");
}

// The label of the chosen kind; None while the row shows a warning or has no
// column.
inline nb::object chosen_label(nb::handle self) {
    nb::object dropdown = nb::getattr(self, "condition_dropdown", nb::none());
    return dropdown.is_none() ? nb::none() : nb::object(dropdown.attr("value"));
}

// What the row showed for its column before is closed: the row builds it
// anew for each column.
inline void show_in_condition_outlet(nb::object self, nb::handle widget) {
    nb::list children = one(self.attr("column_dropdown"));
    children.append(widget);
    frw::widget_release::replace_children(self.attr("condition_outlet"), children, self);
}

namespace condition_row {

inline void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("ConditionRow.__init__", args, kwargs,
                  {{"df", frw::required()},
                   {"column", nb::none()},
                   {"default_filter", nb::none()},
                   {"default_filter_kwargs", nb::dict()},
                   {"focus_after_init", nb::bool_(false)},
                   {"selector_group", nb::none()},
                   {"show_delete_button", nb::bool_(false)}});
    nb::dict kw = frw::fresh_dict(p.rest());
    kw["selector_group"] = p["selector_group"];
    kw["show_delete_button"] = p["show_delete_button"];
    frw::super(ConditionRow, self).attr("__init__")(**kw);
    self.attr("add_class")("frondwise-condition-row");

    nb::object df = p["df"];
    self.attr("condition_section") = p["selector_group"];
    // A row of a step reaches the frame through the step, so that it keeps
    // no frame alive; a row on its own keeps the frame it was given.
    self.attr("_df") = step_of_section(p["selector_group"]).is_none() ? df : nb::none();
    self.attr("is_added_item") = nb::bool_(truthy(p["show_delete_button"]));
    self.attr("has_connector") = self.attr("is_added_item");
    self.attr("column") = nb::none();
    self.attr("column_dtype") = nb::none();
    self.attr("dropdown_options") = nb::none();

    nb::object Singleselect = module_attr("Singleselect");
    nb::object columns = frw::builtin("list")(df.attr("columns"));
    bool has_columns = nb::len(columns) > 0;
    if (has_columns) {
        // A preset column that the frame does not hold falls back to the
        // first column; the dropdown always keeps a column.
        nb::object preset = p["column"];
        if (!preset.is_none() && !truthy(columns.attr("__contains__")(preset)))
            preset = nb::none();
        self.attr("column_dropdown") = fixed_width(Singleselect(
            "options"_a = column_options(columns), "value"_a = preset,
            "focus_after_init"_a = p["focus_after_init"], "set_soft_value"_a = true,
            "placeholder"_a = "Choose", "width"_a = "xs",
            "on_change"_a = frw::partial(module_attr("_column_changed"), self)));
    } else {
        self.attr("column_dropdown") = Singleselect("options"_a = nb::list(),
                                                    "placeholder"_a = "Choose", "width"_a = "xs");
    }

    if (truthy(self.attr("has_connector"))) {
        nb::list options;
        options.append(nb::make_tuple("and", module_attr("AND_CONNECTOR_STRING")));
        options.append(nb::make_tuple("or", module_attr("OR_CONNECTOR_STRING")));
        self.attr("connector") = fixed_width(Singleselect(
            "options"_a = options, "placeholder"_a = "Logic", "focus_after_init"_a = true,
            "width"_a = "xs", "set_soft_value"_a = true,
            "on_change"_a = frw::partial(module_attr("_connector_changed"), self)));
    } else {
        self.attr("connector") = html_widget(nb::str(""));
    }

    self.attr("condition_outlet") = widgets().attr("HBox")();
    self.attr("condition_outlet").attr("layout").attr("flex_flow") = "row wrap";
    nb::list head = one(self.attr("connector"));
    head.append(self.attr("delete_selector_button"));
    nb::list children = one(widgets().attr("HBox")(head));
    children.append(self.attr("condition_outlet"));
    self.attr("children") = children;

    if (!has_columns) {
        nb::list outlet = one(self.attr("column_dropdown"));
        outlet.append(html_widget(nb::str(NO_COLUMNS_MESSAGE)));
        self.attr("condition_outlet").attr("children") = outlet;
        return;
    }
    self.attr("_update_selected_column")("default_filter"_a = p["default_filter"],
                                         "default_filter_kwargs"_a = p["default_filter_kwargs"],
                                         "first_render"_a = true);
}

inline nb::object df(nb::object self) {
    nb::object section = nb::getattr(self, "condition_section", nb::none());
    if (step_of_section(section).is_none())
        return self.attr("_df");
    return section.attr("df");
}

inline void execute(nb::object self) {
    self.attr("condition_section").attr("transformation").attr("execute")();
}

inline nb::object is_valid_condition(nb::object self) {
    nb::object column = self.attr("column");
    if (column.is_none())
        frw::raise_frondwise_error(NO_COLUMNS_MESSAGE);
    if (shows_warning(self.attr("dropdown_options")))
        frw::raise_frondwise_error(
            nb::str("The column '{}' cannot be filtered.<br>Please remove the column from the "
                    "filter.")
                .format(frw::escape(column)));
    return self.attr("condition").attr("is_valid_condition")();
}

inline nb::object get_code(nb::object self) {
    nb::object code = nb::str(self.attr("condition").attr("get_code")());
    if (!truthy(self.attr("has_connector")))
        return code;
    return nb::str("{} ({})").format(self.attr("_get_connector_code")(), code);
}

inline nb::object _get_connector_code(nb::object self) {
    if (!truthy(self.attr("has_connector")))
        frw::raise(PyExc_Exception, "The condition has no connector");
    return self.attr("connector").attr("value");
}

inline nb::object get_description(nb::object self) {
    nb::object description = nb::str(self.attr("condition").attr("get_description")());
    if (!truthy(self.attr("has_connector")))
        return description;
    return nb::str("<b>{}</b> ({})").format(self.attr("get_connector_description")(), description);
}

inline nb::object get_connector_description(nb::object self) {
    if (!truthy(self.attr("has_connector")))
        return nb::str("");
    return self.attr("connector").attr("label");
}

inline nb::object get_metadescription(nb::object self) {
    nb::object text = nb::str("{} {}").format(self.attr("column_dtype"), chosen_label(self));
    if (!truthy(self.attr("has_connector")))
        return text;
    return nb::str("{} {}").format(self.attr("get_connector_description")(), text);
}

inline nb::object get_metainfos(nb::object self) {
    nb::dict info;
    info[nb::str("condition_column_dtype_{}").format(self.attr("column_dtype"))] = true;
    info[nb::str("condition_type_{}").format(chosen_label(self))] = true;
    if (truthy(self.attr("has_connector")))
        info[nb::str("condition_connector_{}").format(self.attr("connector").attr("label"))] = true;
    return info;
}

inline void test_select_column(nb::object self, nb::object column) {
    self.attr("column_dropdown").attr("value") = column;
}

inline void test_filter(nb::object self, nb::object greater_than, nb::object starts_with) {
    if (!greater_than.is_none()) {
        self.attr("condition_dropdown").attr("value") = module_attr("GREATER_THAN_LABEL");
        self.attr("condition").attr("test_set_value")(greater_than);
    }
    if (!starts_with.is_none()) {
        self.attr("condition_dropdown").attr("value") = module_attr("STARTS_WITH_LABEL");
        self.attr("condition").attr("test_set_value")(starts_with);
    }
}

inline void _update_selected_column(nb::object self, nb::kwargs kwargs) {
    nb::object column = self.attr("column_dropdown").attr("value");
    if (column.is_none())
        return;
    self.attr("column") = column;
    self.attr("column_dtype") = self.attr("df")[column].attr("dtype");
    self.attr("_update_condition_dropdown")(**kwargs);
}

inline nb::object _get_dropdown_options(nb::object self) {
    return options_for(self.attr("df")[self.attr("column")]);
}

inline void _show_unsupported_column_type_warning(nb::object self) {
    nb::object dtype = nb::str(nb::object(self.attr("column_dtype")));
    module_attr("log_error")("missing feature", self, nb::str("unsupported column dtype: ") + dtype);
    show_in_condition_outlet(
        self, html_widget(nb::str("Sorry, columns with type <b>{}</b> cannot be filtered yet.")
                              .format(frw::escape(dtype))));
}

inline void _show_mixed_object_column_warning(nb::object self) {
    nb::object message =
        nb::str("The column '{}' cannot be filtered because it has the dtype 'object' and "
                "contains values with multiple types.<br>\n                    If you want to "
                "filter this column, <b>please convert the column into a string</b> by using "
                "the <b>\"To String\"</b> transformation.")
            .format(frw::escape(self.attr("column")));
    nb::object button = module_attr("Button")(
        "description"_a = "Convert To String",
        "on_click"_a = frw::partial(module_attr("_open_to_string"), self), "style"_a = "primary");
    // One note per row, empty each time the warning shows.
    nb::object note = nb::getattr(self, "_conversion_note", nb::none());
    if (note.is_none())
        self.attr("_conversion_note") = html_widget(nb::str(""));
    else
        note.attr("value") = "";
    nb::list box = one(html_widget(message));
    box.append(button);
    box.append(self.attr("_conversion_note"));
    show_in_condition_outlet(self, widgets().attr("VBox")(box));
}

inline void _update_condition_dropdown(nb::object self, nb::kwargs kwargs) {
    nb::object options = self.attr("_get_dropdown_options")();
    self.attr("dropdown_options") = options;
    if (options.equal(module_attr("SHOW_UNSUPPORTED_DTYPE_WARNING")))
        self.attr("_show_unsupported_column_type_warning")();
    else if (options.equal(module_attr("SHOW_MIXED_OBJECT_COLUMN_WARNING")))
        self.attr("_show_mixed_object_column_warning")();
    else
        self.attr("_render_valid_condition_dropdown")(**kwargs);
}

inline void _render_valid_condition_dropdown(nb::object self, nb::object default_filter,
                                      nb::object first_render, nb::kwargs kwargs) {
    nb::object labels = frw::builtin("list")(self.attr("dropdown_options").attr("keys")());
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object preset = default_filter;
    if (!preset.is_none() && !truthy(labels.attr("__contains__")(preset))) {
        // A preset kind that this column's table does not offer: the row
        // starts on the table's first kind, without the preset's inputs.
        preset = nb::none();
        frw::pop(kw, "default_filter_kwargs", nb::none());
    }
    // The kind dropdown and the condition shown for the column before (also
    // when a warning took their place since) make way for new ones.
    nb::list before;
    for (const char *part : {"condition_dropdown", "condition_details_outlet"})
        before.append(nb::getattr(self, part, nb::none()));
    self.attr("condition_dropdown") = fixed_width(module_attr("Singleselect")(
        "options"_a = labels, "value"_a = preset, "focus_after_init"_a = !truthy(first_render),
        "set_soft_value"_a = true,
        "on_change"_a = frw::partial(module_attr("_condition_changed"), self), "width"_a = "xs"));
    self.attr("condition_details_outlet") = widgets().attr("HBox")();
    self.attr("_update_condition_details_outlet")(**kw);
    nb::list children = one(self.attr("column_dropdown"));
    children.append(self.attr("condition_dropdown"));
    children.append(self.attr("condition_details_outlet"));
    frw::widget_release::replace_children(self.attr("condition_outlet"), children, self);
    frw::widget_release::close_dropped(before, self);
}

// The keyboard focus into a condition's text input, where it has one.
inline void focus_text_input(nb::handle condition) {
    nb::object input = text_input_of(condition);
    if (input.is_none())
        return;
    if (nb::hasattr(input, "focus")) {
        input.attr("focus")();
        return;
    }
    nb::dict message;
    message["type"] = "focus";
    input.attr("_input").attr("send")(message);
}

// A choice of kind builds the kind's condition. A kind of the same class as
// the shown one (> after <, ends with after starts with) keeps the shown
// condition and its inputs with what is typed in them, and takes the new
// templates; another kind takes over the typed text where both have a text
// input. Either way nothing typed is lost while the row redraws.
inline void _update_condition_details_outlet(nb::object self, nb::object default_filter_kwargs,
                                      nb::object first_render, nb::kwargs) {
    nb::object entry = self.attr("dropdown_options")[self.attr("condition_dropdown").attr("value")];
    nb::dict merged = frw::fresh_dict(entry["embeddable_kwargs"]);
    if (!default_filter_kwargs.is_none())
        merged.attr("update")(default_filter_kwargs);
    nb::object shown = truthy(first_render) ? nb::none() : nb::getattr(self, "condition", nb::none());
    if (!shown.is_none() && shown.type().is(entry["embeddable_class"])) {
        for (const char *name : {"description_template", "code_template"})
            shown.attr(name) = merged[name];
        focus_text_input(shown);
        return;
    }
    merged["first_render"] = first_render;
    nb::object condition = entry["embeddable_class"](self, **merged);
    nb::object from = shown.is_none() ? nb::none() : text_input_of(shown);
    nb::object to = text_input_of(condition);
    if (!from.is_none() && !to.is_none() && to.attr("value").equal(nb::str(""))) {
        condition.attr("_carried_text") = from.attr("value");
        to.attr("value") = from.attr("value");
    }
    self.attr("condition") = condition;
    // The replaced condition's text input stays open until the next
    // replacement: keys typed into it while the kernel rebuilt the row are
    // still on their way, and an input closed at once would drop them
    // before they reach the new input (forward_late_text).
    nb::object held = nb::getattr(self, "_replaced_text_input", nb::none());
    self.attr("_replaced_text_input") = from;
    frw::widget_release::replace_children(self.attr("condition_details_outlet"), one(condition),
                                          self);
    if (!held.is_none() && !held.is(from))
        frw::widget_release::close_dropped(one(held), self);
}

} // namespace condition_row

inline void define_ConditionRow(nb::module_ &m) {
    namespace c = condition_row;
    frw::ClassBuilder(m, "ConditionRow",
                      nb::make_tuple(module_attr("SelectorMixin"), widgets().attr("VBox")),
                      "One condition of a condition section: a column, the kind of condition "
                      "offered for the column's data type, its inputs and, on every row after "
                      "the first, the \"and\"/\"or\" connector to the rows before.")
        .def("__init__", &c::__init__)
        .property("df", &c::df, "The frame the row filters, read through its step.")
        .def("execute", &c::execute, "Run the step that owns the row's section.")
        .def("is_valid_condition", &c::is_valid_condition)
        .def("get_code", &c::get_code)
        .def("_get_connector_code", &c::_get_connector_code)
        .def("get_description", &c::get_description)
        .def("get_connector_description", &c::get_connector_description)
        .def("get_metadescription", &c::get_metadescription)
        .def("get_metainfos", &c::get_metainfos)
        .def("test_select_column", &c::test_select_column, "column"_a.none())
        .def("test_filter", &c::test_filter, "greater_than"_a.none() = nb::none(),
             "starts_with"_a.none() = nb::none())
        .def("_update_selected_column", &c::_update_selected_column)
        .def("_get_dropdown_options", &c::_get_dropdown_options)
        .def("_show_unsupported_column_type_warning", &c::_show_unsupported_column_type_warning)
        .def("_show_mixed_object_column_warning", &c::_show_mixed_object_column_warning)
        .def("_update_condition_dropdown", &c::_update_condition_dropdown)
        .def("_render_valid_condition_dropdown", &c::_render_valid_condition_dropdown,
             "default_filter"_a.none() = nb::none(), "first_render"_a.none() = true, "kwargs"_a)
        .def("_update_condition_details_outlet", &c::_update_condition_details_outlet,
             "default_filter_kwargs"_a.none() = nb::none(), "first_render"_a.none() = true,
             "kwargs"_a)
        .finish(&ConditionRow);
}

} // namespace row_filter
