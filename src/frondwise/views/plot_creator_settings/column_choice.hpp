// Configurations whose value is one column or several columns of the
// current frame: axes, colour, marks, lines, hover, facets, error bars, pie
// and treemap columns, and the displayed subset. Their options follow the
// frame when the chart builder refreshes them.
#pragma once

#include "boolean_and_text_choice.hpp"

namespace pcs {

namespace column_choice {

// These ClassRefs are the targets of the super() calls below, so the overridden __init__ and
// get_code still run the next class in the method order.
inline frw::ClassRef XAxisWithMaybeSortColumn, MultipleDataframeColumnsKwarg,
    YAxisWithMultipleColumns;

// The frame is read anew at each call, so the options follow whatever frame the frame manager
// holds at that moment.
inline nb::object current_columns(nb::handle self) {
    nb::object df = self.attr("plot_creator").attr("frame_manager").attr("get_current_df")();
    return frw::builtin("list")(df.attr("columns"));
}

// ---- one column

inline nb::object single_get_options(nb::object self) { return current_columns(self); }
// Only the options are replaced; how a chosen value that the new frame lacks is handled is left to
// the Singleselect.
inline void single_update_state(nb::object self) {
    self.attr("singleselect").attr("options") = self.attr("get_options")();
}
// The result always has one item, even when nothing is chosen, in which case that item is the
// empty value.
inline nb::object single_get_columns(nb::object self) {
    nb::list columns;
    columns.append(self.attr("singleselect").attr("value"));
    return std::move(columns);
}
inline void single_column(frw::ClassBuilder &b) {
    b.attr("placeholder", nb::str("Choose column"))
        .def("get_options", &single_get_options)
        .def("update_state_based_on_new_df", &single_update_state)
        .def("get_columns", &single_get_columns);
}

// The first column of the family member being replaced is taken, so a multi-column y of ["a", "b"]
// becomes "a"; an empty list leaves the current value unchanged.
inline void y_single_apply_family_state(nb::object self, nb::object config) {
    nb::object columns = config.attr("get_columns")();
    if (nb::len(columns) > 0)
        self.attr("singleselect").attr("value") = columns[0];
}
inline void y_single(frw::ClassBuilder &b) {
    declare(b, "yAxis", "Set *single* column to be displayed on yAxis", "y")
        .def("apply_family_state", &y_single_apply_family_state, "config"_a.none());
}

// The family name "xaxis" lets this class and its sorting subclass stand in for each other when
// the figure type changes.
inline void x_axis(frw::ClassBuilder &b) {
    declare(b, "xAxis", "Set column to be displayed on xAxis", "x")
        .attr("config_family", nb::str("xaxis"));
}

// The base __init__ must run first, since it builds the dropdown that render shows next to the
// checkbox; the checkbox starts ticked.
inline void x_sort_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::super(XAxisWithMaybeSortColumn, self).attr("__init__")(*args, **kwargs);
    self.attr("sort_column") = update_checkbox(self, true, "Sort column");
}
inline void x_sort_render(nb::object self) {
    self.attr("set_content")(self.attr("singleselect"), self.attr("sort_column"));
}
// The sort step is added after the base's frame adjustments: with column "date" chosen, it appends
// .sort_values(by=['date'], ascending=[True]).
inline nb::object x_sort_get_code(nb::object self) {
    nb::object code = frw::super(XAxisWithMaybeSortColumn, self).attr("get_code")();
    if (truthy(self.attr("sort_column").attr("value"))) {
        nb::list by;
        by.append(self.attr("singleselect").attr("value"));
        // The one-item list is written with repr, so the column name appears as a quoted literal.
        code.attr("df_adjustments").attr("append")(nb::str(".sort_values(by=") + nb::str(nb::repr(by)) +
                                                   nb::str(", ascending=[True])"));
    }
    return code;
}
inline void x_sort(frw::ClassBuilder &b) {
    b.def("__init__", &x_sort_init).def("render", &x_sort_render).def("get_code", &x_sort_get_code);
}

// A member that only names its keyword.
#define FRW_COLUMN_MEMBER(fn, name, description, kwarg)                                            \
    inline void fn(frw::ClassBuilder &b) { declare(b, name, description, kwarg); }

// Each of these expansions only names its label, description and plotly keyword, taking options
// and code from its bases.
FRW_COLUMN_MEMBER(z_axis, "zAxis", "Set column to be displayed on zAxis", "z")
FRW_COLUMN_MEMBER(line_group, "Line group", "Group lines if they have the same column value",
                  "line_group")
inline void color(frw::ClassBuilder &b) {
    // The family name "color" lets the colour scale type find this class with
    // maybe_get_similar_config and cast its column.
    declare(b, "Color", "Add colors to plot based on column values", "color")
        .attr("config_family", nb::str("color"));
}
FRW_COLUMN_MEMBER(mark_shape, "Mark: shape", "Set marker shape based on column values", "symbol")
FRW_COLUMN_MEMBER(mark_size, "Mark: size", "Set size for markers based on column values", "size")
FRW_COLUMN_MEMBER(line_type, "Line type", "Set dash style based on column values (line_dash)",
                  "line_dash")
FRW_COLUMN_MEMBER(hover_title, "Hover: title",
                  "Set title in hover box based on column values (hover_name)", "hover_name")
FRW_COLUMN_MEMBER(mark_text, "Mark: text label", "Add values of a column as text label to markers",
                  "text")
FRW_COLUMN_MEMBER(facet_row, "Facet row", "Create vertical subplots based on column values",
                  "facet_row")
FRW_COLUMN_MEMBER(facet_column, "Facet column",
                  "Create horizontal subplots based on column values", "facet_col")
FRW_COLUMN_MEMBER(x_error, "xAxis: error bar", "Create error bar based on column values", "error_x")
FRW_COLUMN_MEMBER(x_error_minus, "xAxis: negative error bar",
                  "Create error bar in negative direction based on column values", "error_x_minus")
FRW_COLUMN_MEMBER(y_error, "yAxis: error bar", "Create error bar based on column values", "error_y")
FRW_COLUMN_MEMBER(y_error_minus, "yAxis: negative error bar",
                  "Create error bar in negative direction based on column values", "error_y_minus")
FRW_COLUMN_MEMBER(z_error, "zAxis: error bar", "Create error bar based on column values", "error_z")
FRW_COLUMN_MEMBER(z_error_minus, "zAxis: negative error bar",
                  "Create error bar in negative direction based on column values", "error_z_minus")
FRW_COLUMN_MEMBER(pie_value, "Pie chart: sector value",
                  "Set column that corresponds to the pie chart's sectors values", "values")
FRW_COLUMN_MEMBER(pie_label, "Pie chart: sector label",
                  "Set column with names for the sector labels", "names")
FRW_COLUMN_MEMBER(treemap_size, "Treemap: sector size",
                  "Set column that is SUMMED for calculating the size of the sectors (values)",
                  "values")

// ---- several columns

inline void multi_init(nb::object self, nb::args args, nb::kwargs kwargs) {
    // The options are read once here and then again at each frame refresh; focus_after_init comes
    // from the block's own attribute, which the block's __init__ set.
    frw::super(MultipleDataframeColumnsKwarg, self).attr("__init__")(*args, **kwargs);
    self.attr("columns") = module_attr("Multiselect")(
        "options"_a = self.attr("get_options")(), "placeholder"_a = "Choose columns",
        "width"_a = "xl", "focus_after_init"_a = self.attr("focus_after_init"),
        "on_change"_a = update_callback(self));
    // A None default leaves the selection empty; any other default is assigned to the Multiselect
    // as it stands.
    nb::object default_value = self.attr("default_value");
    if (!default_value.is_none())
        self.attr("columns").attr("value") = default_value;
}
inline void multi_render(nb::object self) { self.attr("set_content")(self.attr("columns")); }
// Copying the value into a list gives len, indexing and repr a plain list whatever sequence the
// widget holds.
inline nb::object chosen_columns(nb::handle self) {
    return frw::builtin("list")(self.attr("columns").attr("value"));
}
// The keyword is followed by the printed list, e.g. columns a and b with keyword "dimensions" give
// dimensions=['a', 'b'].
inline nb::object multi_get_code(nb::object self) {
    return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=") +
                               nb::str(printed(chosen_columns(self))));
}
// An empty selection is invalid.
inline bool multi_is_valid(nb::object self) { return nb::len(chosen_columns(self)) > 0; }
inline nb::object multi_get_options(nb::object self) { return current_columns(self); }
inline void multi_update_state(nb::object self) {
    self.attr("columns").attr("options") = self.attr("get_options")();
}
inline nb::object multi_get_columns(nb::object self) {
    return self.attr("columns").attr("value");
}
inline void multiple_columns(frw::ClassBuilder &b) {
    // Every subclass gives its real keyword through declare; the empty default_value means no
    // columns are chosen at start.
    b.attr("kwarg", nb::str("TO BE OVERRIDEN"))
        .attr("default_value", nb::none())
        .def("__init__", &multi_init)
        .def("render", &multi_render)
        .def("get_code", &multi_get_code)
        .def("is_valid", &multi_is_valid)
        .def("get_options", &multi_get_options)
        .def("update_state_based_on_new_df", &multi_update_state)
        .def("get_columns", &multi_get_columns);
}

// Exactly one column is written as a single literal, y='a', while zero or several fall back to the
// list form, y=['a', 'b'].
inline nb::object y_multi_get_code(nb::object self) {
    nb::object columns = chosen_columns(self);
    if (nb::len(columns) != 1)
        return frw::super(YAxisWithMultipleColumns, self).attr("get_code")();
    return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=") +
                               nb::str(module_attr("string_to_code")(columns[0])));
}
// The other member's column list is taken whole, so a single-column y of "a" becomes the selection
// ["a"].
inline void y_multi_apply_family_state(nb::object self, nb::object config) {
    self.attr("columns").attr("value") = config.attr("get_columns")();
}
inline void y_multi(frw::ClassBuilder &b) {
    declare(b, "yAxis", "Set column(s) to be displayed on yAxis", "y")
        .def("get_code", &y_multi_get_code)
        .def("apply_family_state", &y_multi_apply_family_state, "config"_a.none());
}

// The first option carries the ALL_COLUMNS value under a readable label; each column then follows
// as a (label, value) pair of its own name.
inline nb::object hover_get_options(nb::object self) {
    nb::list options;
    options.append(nb::make_tuple("[All columns in dataframe]", module_attr("ALL_COLUMNS")));
    for (nb::handle column : current_columns(self))
        options.append(nb::make_tuple(column, column));
    return std::move(options);
}
// No selection gives an empty Code with no keyword; the ALL_COLUMNS choice anywhere in the
// selection writes every current column and drops the other picks; otherwise the plain list form
// is used.
inline nb::object hover_get_code(nb::object self) {
    nb::object columns = chosen_columns(self);
    if (nb::len(columns) == 0)
        return Code()();
    if (truthy(columns.attr("__contains__")(module_attr("ALL_COLUMNS"))))
        return Code()("kwargs"_a = nb::str(self.attr("kwarg")) + nb::str("=") +
                                   nb::str(printed(current_columns(self))));
    return multi_get_code(self);
}
inline void hover_columns(frw::ClassBuilder &b) {
    declare(b, "Hover: info columns", "Column values that will appear in hover info as data",
            "hover_data")
        .def("get_code", &hover_get_code)
        .def("get_options", &hover_get_options);
}
// Both are multi-column members: "dimensions" for the displayed subset and "path" for the
// treemap's nesting order.
FRW_COLUMN_MEMBER(select_columns, "Figure: select columns",
                  "Select subset of columns that is displayed (dimensions)", "dimensions")
FRW_COLUMN_MEMBER(treemap_path, "Treemap: hierarchy",
                  "Set columns for the nesting order of the clustering (path)", "path")

#undef FRW_COLUMN_MEMBER

} // namespace column_choice

} // namespace pcs
