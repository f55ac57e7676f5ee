// The text operations that take one column and typed text: split a column
// at a separator, find and replace text, extract text by position. Every
// column name and typed text enters the code as a literal; with "regular
// expression" ticked, pandas reads the typed text as a pattern.
#pragma once

#include "../transformations/dtype_groups.hpp"
#include "../transformations/once_per_execute.hpp"
#include "column_family.hpp"
#include "../transformations/result_size.hpp"

#include <algorithm>

namespace text_operations {

using frw::module_attr;
using frw::truthy;

inline frw::ClassRef SplitString, FindAndReplaceText, ExtractText;

inline nb::object widgets() { return module_attr("widgets"); }

// The value of a preset, or `fallback` when the mapping lacks the key.
inline nb::object preset(nb::handle options, const char *key, nb::object fallback) {
    return options.attr("get")(key, fallback);
}

// A text field of a form: its value is text, so a missing preset is empty.
inline nb::object text_value(nb::handle value) {
    return value.is_none() ? nb::object(nb::str("")) : nb::borrow(value);
}

// Pops the keyword-only `default_manipulation_options` from `kwargs` and
// sets what a view that opens the step preset: the column, the text of the
// step's text field (`text_key` read into `text_attr`) and whether the
// column dropdown takes the focus. Missing keys take their defaults.
inline void take_presets(nb::handle self, nb::dict &kwargs, const char *text_key,
                         const char *text_attr) {
    nb::object options = frw::pop(kwargs, "default_manipulation_options", nb::none());
    if (options.is_none())
        options = nb::dict();
    self.attr("selected_column_name") = preset(options, "selected_column_name", nb::none());
    self.attr(text_attr) = text_value(preset(options, text_key, nb::str("")));
    self.attr("focus_after_init") =
        preset(options, "focus_column_input_after_init", nb::bool_(true));
}

// The column dropdown of a one-column text step.
inline nb::object column_dropdown(nb::object self, nb::object value, nb::object focus,
                                  nb::object on_change) {
    return module_attr("Singleselect")("options"_a = self.attr("string_columns"),
                                       "value"_a = value, "placeholder"_a = "Choose column",
                                       "focus_after_init"_a = focus, "width"_a = "lg",
                                       "on_change"_a = on_change);
}

// One field of a form filled by a test setter: its widget, the value, the
// argument's name when it must be a str or None, and whether the widget
// holds text (None then writes the empty text).
struct Field {
    const char *widget;
    nb::handle value;
    const char *argument;
    bool text;
};

// Checks every argument first, so that a wrong type changes nothing, then
// sets the widgets in order.
inline void fill_form(nb::handle self, std::initializer_list<Field> fields) {
    for (const Field &f : fields)
        if (f.argument)
            frw::require_str_or_none(f.value, f.argument);
    for (const Field &f : fields)
        self.attr(f.widget).attr("value") = f.text ? text_value(f.value) : nb::borrow(f.value);
}

// The "regular expression" box of a form; it stands under full-width fields.
inline nb::object regex_checkbox(nb::handle self, const char *description) {
    nb::object box = frw::steps::checkbox(description);
    box.attr("indent") = false;
    box.attr("observe")(self.attr("_maybe_update_code_preview"), "names"_a = "value");
    return box;
}

inline void refuse_no_column(nb::handle self, const char *ask) {
    frw::steps::require_chosen(self.attr("column_input").attr("value"),
                               "No column is chosen", ask);
}

// The dropdown's callback: the new column name follows the chosen column.
inline void column_changed(nb::object step, nb::object dropdown) {
    step.attr("user_changed_column_input")(dropdown.attr("value"));
}

// ---------------------------------------------------------------- SplitString

namespace split_string {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    take_presets(self, kw, "selected_pattern", "selected_pattern");
    frw::super(SplitString, self).attr("__init__")(*args, **kw);
}

inline void init_string_transformation(nb::object self) {
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::object Text = module_attr("Text");
    self.attr("column_input") = column_dropdown(self, self.attr("selected_column_name"),
                                                self.attr("focus_after_init"), refresh);
    self.attr("pattern_input") =
        Text("description"_a = "Separator", "value"_a = self.attr("selected_pattern"),
             "placeholder"_a = "", "execute"_a = self, "width"_a = "lg", "on_change"_a = refresh);
    self.attr("use_regular_expression") = regex_checkbox(self, "Use regular expression in Separator");
    self.attr("max_number_of_splits") =
        Text("description"_a = "Max number of splits, empty for no limit",
             "placeholder"_a = "Max number of splits, optional", "execute"_a = self,
             "width"_a = "lg", "on_change"_a = refresh);
}

inline void render_string_transformation(nb::object self) {
    self.attr("set_title")(column_family::form_title(self));
    self.attr("set_content")(self.attr("column_input"), self.attr("pattern_input"),
                             self.attr("use_regular_expression"),
                             self.attr("max_number_of_splits"));
}

inline nb::object get_description(nb::object self) {
    return nb::str("<b>Manipulate strings</b> of '{}' and perform a split on '{}'")
        .format(frw::escape(self.attr("column_input").attr("value")),
                frw::escape(self.attr("pattern_input").attr("value")));
}

// What re.escape writes: a separator that pandas finds literally even when
// it reads it as a pattern.
inline nb::object _escape(nb::object, nb::object text) {
    return frw::import("re").attr("escape")(text);
}

// The most splits the form asks for; 0 for no limit.
inline nb::object split_limit(nb::handle self) {
    return module_attr("safe_cast")(self.attr("max_number_of_splits").attr("value"),
                                    frw::builtin("int"), 0);
}

// A split makes a column for each piece of the value with the most pieces,
// in every row: one long value (a text of 20,000 words) makes 20,000 cells of
// each row. The pieces are not made to count them: the longest value bounds
// them, and only where that bound would not fit are the separators counted.
inline void refuse_splits_beyond_memory(nb::object self) {
    nb::object df = self.attr("get_df")();
    nb::object column = self.attr("column_input").attr("value");
    nb::object separator = self.attr("pattern_input").attr("value");
    bool regex = truthy(self.attr("use_regular_expression").attr("value"));
    double rows = (double) nb::len(df);
    if (rows == 0 || !truthy(df.attr("columns").attr("__contains__")(column)))
        return;
    nb::object as_float = frw::builtin("float");
    auto number = [&](nb::handle value) {
        double x = nb::cast<double>(as_float(value));
        return x == x ? x : 0.0; // a column of missing values only: NaN
    };
    nb::object values = df[column];
    nb::object lengths = values.attr("str").attr("len")();
    double characters = number(lengths.attr("sum")());
    long long limit = nb::cast<long long>(split_limit(self));
    double cap = limit > 0 ? (double) limit + 1 : 1e300;
    // A pattern may match a single character; a text, the separator's length.
    double width = regex ? 1.0 : std::max<double>(1.0, (double) nb::len(separator));
    double most = std::min(cap, number(lengths.attr("max")()) / width + 1);
    double pieces = std::min(rows * most, rows + characters / width);
    // The pieces' cells, each piece a text of its own, beside the frame.
    auto result_bytes = [&]() {
        return frw::steps::frame_bytes(df) + rows * most * 8 + pieces * 50 + characters;
    };
    if (frw::steps::fits_in_memory(frw::steps::bytes_to_make(result_bytes(), df)))
        return;
    nb::object pattern = regex ? nb::object(separator) : frw::import("re").attr("escape")(separator);
    nb::object counts;
    try {
        counts = values.attr("str").attr("count")(pattern).attr("add")(1).attr("clip")(
            "upper"_a = cap);
    } catch (nb::python_error &e) {
        // A pattern that is no regular expression: the step's own code says so.
        if (!e.matches(frw::from("re", "error")))
            throw;
        return;
    }
    most = number(counts.attr("max")());
    pieces = number(counts.attr("sum")());
    double bytes = result_bytes();
    if (frw::steps::fits_in_memory(frw::steps::bytes_to_make(bytes, df)))
        return;
    // The row of the most pieces; `most` > 0 here, so a value has pieces.
    nb::object longest = frw::steps::row_text(df, nb::cast<Py_ssize_t>(counts.attr("argmax")()));
    frw::steps::refuse_results_beyond_memory(
        nb::str("This split would make"), rows,
        (double) nb::len(nb::object(df.attr("columns"))) + most, bytes,
        frw::steps::bytes_to_make(bytes, df),
        nb::str("set a <b>Max number of splits</b>, or check the <b>Separator</b>: the value "
                "that splits into the most pieces ({}) is in {}")
            .format(frw::steps::rows_text(most), longest));
}

// The size of the result is counted over the column once per Execute
// (once_per_execute.hpp).
inline nb::object is_valid_transformation(nb::object self) {
    refuse_no_column(self, "choose the column to split");
    if (nb::len(nb::str(self.attr("pattern_input").attr("value"))) == 0)
        frw::raise_frondwise_error("The <b>Separator</b> is empty.<br>Please enter the text "
                                   "at which the values are split");
    frw::steps::OncePerExecute once(self, [&] {
        return nb::make_tuple(frw::builtin("id")(self.attr("get_df")()),
                              self.attr("column_input").attr("value"),
                              self.attr("pattern_input").attr("value"),
                              self.attr("use_regular_expression").attr("value"),
                              self.attr("max_number_of_splits").attr("value"));
    });
    if (once.checked())
        return nb::bool_(true);
    module_attr("_refuse_splits_beyond_memory")(self);
    once.passed();
    return nb::bool_(true);
}

inline nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(SplitString, self, args, kwargs);
}

// The pieces go beside the frame, row by row: the frame's rows, their order
// and a repeated index stay as they are. Piece i is named <column>_i.
inline nb::object get_code(nb::object self) {
    nb::object df_old = module_attr("DF_OLD");
    nb::object column = frw::to_code(self.attr("column_input").attr("value"));
    nb::object separator = frw::to_code(self.attr("pattern_input").attr("value"));
    nb::object limit = split_limit(self);
    nb::object n = nb::str("");
    if (limit > nb::int_(0))
        n = nb::str(", n={}").format(limit);
    const char *regex = truthy(self.attr("use_regular_expression").attr("value")) ? "True"
                                                                                   : "False";
    nb::object prefix = frw::to_code(nb::str(self.attr("column_input").attr("value")) + nb::str("_"));
    nb::str lines("{old} = pd.concat([{old}, {old}[{column}].str.split({separator}{n}, "
                  "expand=True, regex={regex}).add_prefix({prefix})], axis=1)");
    return lines.format("old"_a = df_old, "column"_a = column, "separator"_a = separator,
                        "n"_a = n, "regex"_a = regex, "prefix"_a = prefix);
}

inline void test_set_split_string_input(nb::object self, nb::object column_name,
                                        nb::object separator, nb::object use_regular_expression,
                                        nb::object max_number_of_splits) {
    fill_form(self, {{"column_input", column_name, "column_name", false},
                     {"pattern_input", separator, "separator", true},
                     {"use_regular_expression", use_regular_expression, nullptr, false},
                     {"max_number_of_splits", max_number_of_splits, "max_number_of_splits",
                      true}});
}

} // namespace split_string

// ---------------------------------------------------------------- FindAndReplaceText

namespace find_and_replace {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    take_presets(self, kw, "find", "find");
    frw::super(FindAndReplaceText, self).attr("__init__")(*args, **kw);
}

inline void user_changed_column_input(nb::object self, nb::object column) {
    self.attr("set_column")(text_value(column));
}

inline void init_string_transformation(nb::object self) {
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::object Text = module_attr("Text");
    self.attr("column_input") =
        column_dropdown(self, self.attr("selected_column_name"), self.attr("focus_after_init"),
                        frw::partial(module_attr("_column_changed"), self));
    self.attr("find_input") = Text("description"_a = "Find", "value"_a = self.attr("find"),
                                   "placeholder"_a = "", "execute"_a = self,
                                   "on_change"_a = refresh);
    self.attr("replace_input") = Text("description"_a = "and replace with", "placeholder"_a = "",
                                      "execute"_a = self, "on_change"_a = refresh);
    self.attr("use_regular_expression") = regex_checkbox(self, "Use regular expression in find");
    self.attr("user_changed_column_input")(self.attr("column_input").attr("value"));
}

inline void render_string_transformation(nb::object self) {
    self.attr("set_title")(column_family::form_title(self));
    self.attr("set_content")(self.attr("column_input"), self.attr("find_input"),
                             self.attr("replace_input"), self.attr("use_regular_expression"),
                             self.attr("column_renaming_group"));
}

inline nb::object get_description(nb::object self) {
    return nb::str("<b>Manipulate strings</b> of '{}' via Find '{}' and Replace with '{}'")
        .format(frw::escape(self.attr("column_input").attr("value")),
                frw::escape(self.attr("find_input").attr("value")),
                frw::escape(self.attr("replace_input").attr("value")));
}

inline nb::object get_code(nb::object self) {
    const char *regex = truthy(self.attr("use_regular_expression").attr("value")) ? "True"
                                                                                   : "False";
    return nb::str("{old}[{new}] = {old}[{column}].str.replace({find}, {replace}, regex={regex})")
        .format("old"_a = module_attr("DF_OLD"),
                "new"_a = frw::to_code(self.attr("new_column_name_input").attr("value")),
                "column"_a = frw::to_code(self.attr("column_input").attr("value")),
                "find"_a = frw::to_code(self.attr("find_input").attr("value")),
                "replace"_a = frw::to_code(self.attr("replace_input").attr("value")),
                "regex"_a = regex);
}

inline nb::object is_valid_transformation(nb::object self) {
    if (self.attr("column_input").attr("value").is_none())
        frw::raise_frondwise_error(
            "\n                You haven't specified the column in which you want to replace "
            "text.\n                Please select a column.\n            ");
    frw::steps::require_new_column_name(self);
    return nb::bool_(true);
}

inline void test_set_find_replace_input(nb::object self, nb::object column_name,
                                        nb::object find_string, nb::object replace_string,
                                        nb::object use_regular_expression) {
    fill_form(self, {{"column_input", column_name, "column_name", false},
                     {"find_input", find_string, "find_string", true},
                     {"replace_input", replace_string, "replace_string", true},
                     {"use_regular_expression", use_regular_expression, nullptr, false}});
}

} // namespace find_and_replace

// ---------------------------------------------------------------- ExtractText

namespace extract_text {

// The extract steps' dropdown has no user_changed_column_input: the new
// column name follows through set_column.
inline void column_changed(nb::object step, nb::object dropdown) {
    step.attr("set_column")(text_value(dropdown.attr("value")));
}

inline void init_string_transformation(nb::object self) {
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::object Text = module_attr("Text");
    self.attr("column_input") =
        column_dropdown(self, nb::none(), nb::bool_(true),
                        frw::partial(module_attr("_extract_column_changed"), self));
    self.attr("start_position") =
        Text("description"_a = "Start position", "placeholder"_a = "from the beginning",
             "width"_a = "lg", "execute"_a = self, "on_change"_a = refresh);
    self.attr("stop_position") =
        Text("description"_a = "Stop position", "placeholder"_a = "until the end",
             "width"_a = "lg", "execute"_a = self, "on_change"_a = refresh);
    self.attr("set_column")(text_value(self.attr("column_input").attr("value")));
}

inline void render_string_transformation(nb::object self) {
    self.attr("set_title")(column_family::form_title(self));
    self.attr("set_content")(self.attr("column_input"), self.attr("start_position"),
                             self.attr("stop_position"), self.attr("column_renaming_group"));
}

// Python's int() of the field's text (sign, blanks around, single
// underscores); None for an empty field; anything else is refused.
inline nb::object _get_position_value(nb::object self, nb::object field) {
    nb::object text = field.attr("value");
    if (nb::len(text) == 0)
        return nb::none();
    try {
        return frw::builtin("int")(text);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError))
            throw;
    }
    frw::raise_frondwise_error(
        nb::str("The position <b>{}</b> is no whole number.<br>Please enter a whole number "
                "such as 0, 3 or -2, or leave the field empty")
            .format(frw::escape(nb::repr(text))));
}

inline nb::object _get_start_position(nb::object self) {
    return self.attr("_get_position_value")(self.attr("start_position"));
}

inline nb::object _get_stop_position(nb::object self) {
    return self.attr("_get_position_value")(self.attr("stop_position"));
}

inline nb::object get_description(nb::object self) {
    nb::object start = self.attr("_get_start_position")();
    nb::object stop = self.attr("_get_stop_position")();
    return nb::str("<b>Extract text</b> from '{}' from the position '{}' until the position '{}'")
        .format(frw::escape(self.attr("column_input").attr("value")),
                start.is_none() ? nb::object(nb::str("beginning")) : start,
                stop.is_none() ? nb::object(nb::str("end")) : stop);
}

inline nb::object get_code(nb::object self) {
    return nb::str("{old}[{new}] = {old}[{column}].str.slice(start={start}, stop={stop})")
        .format("old"_a = module_attr("DF_OLD"),
                "new"_a = frw::to_code(self.attr("new_column_name_input").attr("value")),
                "column"_a = frw::to_code(self.attr("column_input").attr("value")),
                "start"_a = frw::to_code(self.attr("_get_start_position")()),
                "stop"_a = frw::to_code(self.attr("_get_stop_position")()));
}

inline nb::object is_valid_transformation(nb::object self) {
    refuse_no_column(self, "choose the column to extract text from");
    self.attr("_get_start_position")();
    self.attr("_get_stop_position")();
    frw::steps::require_new_column_name(self);
    return nb::bool_(true);
}

} // namespace extract_text

} // namespace text_operations
