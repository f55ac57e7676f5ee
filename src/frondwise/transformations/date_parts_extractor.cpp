// "Extract datetime attributes": one new column per chosen date or time
// attribute of a datetime column, named <column>_<attribute key>.
#include "step_helpers.hpp"

namespace {

using frw::module_attr;
using frw::truthy;

// Filled by finish() in define_DatePartsExtractor and read by super() in __init__, so the class
// must be defined before any instance is built.
frw::ClassRef DatePartsExtractor;

// key is the DATETIME_ATTRIBUTES key, the dropdown value and the new column's suffix; name is
// shown in the description; description is the dropdown label; accessor is the code after the
// source column.
struct Attribute {
    const char *key, *name, *description, *accessor;
};

// In the order of the attribute dropdown. The accessor follows DF_OLD in a
// %-template whose slots take the bodies of single-quoted literals: the new
// column's name first, the source column's second. The week is the ISO week
// (pandas dropped `.dt.week`; pandas 3 deprecates `dayofyear` and
// `dayofweek` for `day_of_year` and `day_of_week`); the timestamp is whole seconds since
// 1970-01-01 UTC for every unit and time zone, a missing time giving a
// missing value.
const Attribute ATTRIBUTES[] = {
    {"year", "year", "Year, e.g. 2012", "['%s'].dt.year"},
    {"quarter", "quarter", "Quarter, e.g. 4", "['%s'].dt.quarter"},
    {"month_number", "month number", "Month number, e.g. 1 (January)", "['%s'].dt.month"},
    {"month_name", "month name", "Month name, e.g. January", "['%s'].dt.month_name()"},
    {"week", "week", "Week number, e.g. 50", "['%s'].dt.isocalendar().week"},
    {"dayofyear", "day of year number", "Day of year, e.g. 351", "['%s'].dt.day_of_year"},
    {"dayofmonth", "day of month number", "Day of month, e.g. 30", "['%s'].dt.day"},
    {"dayofweek", "day of week number", "Day of week, e.g. 0 (Monday)", "['%s'].dt.day_of_week"},
    {"weekday_name", "weekday name", "Weekday name, e.g. Thursday", "['%s'].dt.day_name()"},
    {"hour", "hour", "Hour, e.g. 21", "['%s'].dt.hour"},
    {"minute", "minute", "Minute, e.g. 58", "['%s'].dt.minute"},
    {"second", "second", "Second, e.g. 57", "['%s'].dt.second"},
    {"microsecond", "microsecond", "Microsecond", "['%s'].dt.microsecond"},
    {"nanosecond", "nanosecond", "Nanosecond", "['%s'].dt.nanosecond"},
    {"is_leap_year", "is leap year", "is leap year, e.g. True", "['%s'].dt.is_leap_year"},
    {"is_year_start", "is year start", "is year start, e.g. True", "['%s'].dt.is_year_start"},
    {"is_year_end", "is year end", "is year end, e.g. True", "['%s'].dt.is_year_end"},
    {"is_quarter_start", "is quarter start", "is quarter start, e.g. True",
     "['%s'].dt.is_quarter_start"},
    {"is_quarter_end", "is quarter end", "is quarter end, e.g. True", "['%s'].dt.is_quarter_end"},
    {"is_month_start", "is month start", "is month start, e.g. True", "['%s'].dt.is_month_start"},
    {"is_month_end", "is month end", "is month end, e.g. True", "['%s'].dt.is_month_end"},
    {"timestamp", "timestamp", "Timestamp, e.g. 1451606401",
     "['%s'].pipe(lambda s: (s - pd.Timestamp(0, tz=s.dt.tz)) // pd.Timedelta(1, 's'))"
     ".astype('Int64')"},
};

nb::object widgets() { return frw::import("ipywidgets"); }

// Builds the table that get_description and get_code look entries up in by the keys the attribute
// dropdown returns. It reads DF_OLD, so import_building_blocks must run first.
void define_attributes(nb::module_ &m) {
    nb::object df_old = module_attr("DF_OLD");
    nb::dict table;
    for (const Attribute &a : ATTRIBUTES) {
        nb::dict entry;
        entry["name"] = a.name;
        entry["suffix"] = a.key;
        entry["description"] = a.description;
        // With DF_OLD written as D, "year" gives "D['%s'] = D['%s'].dt.year". The assignment
        // target takes the first slot and the source column the second, which is the order
        // _transformation_code fills them in.
        entry["code"] = df_old + nb::str("['%s'] = ") + df_old + nb::str(a.accessor);
        // Entries are keyed by key, so a key used twice in ATTRIBUTES would keep only its last
        // row.
        table[a.key] = entry;
    }
    m.attr("DATETIME_ATTRIBUTES") = table;
}

// The column dropdown's change, bound to the step.
void update_column(nb::object step, nb::object) {
    // The chosen column is copied to self.column because _transformation_code, get_description and
    // refuse_column_without_dates read that attribute, not the dropdown.
    step.attr("column") = step.attr("column_selector").attr("value");
    frw::steps::refresh_preview(step);
}

const char *const NO_DATETIME_COLUMN =
    "<b>Error:</b> Currently, the dataframe contains no columns with data type datetime";

namespace date_parts_extractor {

void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    // column is taken out of the keyword arguments before the base initialiser runs, so the base
    // receives only the rest.
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(DatePartsExtractor, self).attr("__init__")(*args, **kw);
    self.attr("column") = column;
    // A passed column moves the focus to the attribute dropdown; otherwise the column dropdown
    // built in _maybe_setup_column_header asks for focus.
    bool given = truthy(column);
    nb::object df = self.attr("get_df")();
    nb::object is_datetime = module_attr("is_datetime64_any_dtype");
    nb::list datetime_columns;
    // is_datetime64_any_dtype also accepts time-zone-aware datetime columns, so these are listed
    // too.
    for (nb::handle name : df.attr("columns"))
        if (truthy(is_datetime(df[name].attr("dtype"))))
            datetime_columns.append(name);
    self.attr("datetime_columns") = datetime_columns;
    // An empty name on a frame without datetime columns names no column.
    if (!given && nb::len(datetime_columns) == 0)
        self.attr("column") = nb::none();
    // Must run after column and datetime_columns are set, because it reads both, directly and
    // through has_datetime_columns.
    self.attr("_maybe_setup_column_header")();
    nb::list options;
    // The options follow ATTRIBUTES order, each with its description as label and its key as
    // value, so get_code receives keys.
    for (const Attribute &a : ATTRIBUTES) {
        nb::dict option;
        option["label"] = a.description;
        option["value"] = a.key;
        options.append(option);
    }
    self.attr("selected_attributes") = module_attr("Multiselect")(
        "options"_a = options, "placeholder"_a = "Choose attribute(s)",
        "focus_after_init"_a = given, "width"_a = "lg",
        "on_change"_a = self.attr("_maybe_update_code_preview"));
}

void _maybe_setup_column_header(nb::object self) {
    nb::object column = self.attr("column");
    // A passed column gets a fixed header and no column dropdown, so update_column is never bound
    // for it.
    if (truthy(column)) {
        self.attr("header") = widgets().attr("HTML")(
            nb::str("From '{}' extract").format(frw::escape(column)));
        return;
    }
    // Without any column no header is made; render then shows NO_DATETIME_COLUMN and never reads
    // the missing header.
    if (!truthy(self.attr("has_datetime_columns")()))
        return;
    nb::object columns = self.attr("datetime_columns");
    // The first datetime column is preset, so get_code has a column before the dropdown changes.
    // For columns ['a', 'b'] this gives 'a'.
    self.attr("column") = columns[0];
    // on_change binds this step to the module function _update_column, which calls
    // update_column(step, selector).
    self.attr("column_selector") = module_attr("Singleselect")(
        "options"_a = columns, "focus_after_init"_a = true, "placeholder"_a = "Choose column",
        "set_soft_value"_a = true, "width"_a = "lg",
        "on_change"_a = frw::partial(module_attr("_update_column"), self));
    nb::list children;
    children.append(widgets().attr("HTML")("From column"));
    children.append(self.attr("column_selector"));
    children.append(widgets().attr("HTML")("extract"));
    self.attr("header") = widgets().attr("VBox")(children);
}

void render(nb::object self) {
    self.attr("set_title")("Datetime attributes");
    // The same test as is_valid_transformation, so a form is shown only where a header was built.
    if (truthy(self.attr("has_datetime_columns")())) {
        nb::list children;
        children.append(self.attr("header"));
        children.append(self.attr("selected_attributes"));
        self.attr("set_content")(widgets().attr("VBox")(children));
        return;
    }
    frw::steps::show_message_instead_of_form(self, NO_DATETIME_COLUMN, "error");
}

nb::object has_datetime_columns(nb::object self) {
    // True for a passed column even when it holds no datetimes; refuse_column_without_dates
    // refuses that case later.
    return nb::bool_(!self.attr("column").is_none() || nb::len(nb::object(self.attr("datetime_columns"))) > 0);
}

nb::object _transformation_code(nb::object self, nb::object attribute) {
    // The label is turned into text, so a column labelled 2020 with attribute "year" gives the new
    // name "2020_year".
    nb::object column = nb::str(self.attr("column"));
    nb::object new_name = column + nb::str("_") + nb::str(attribute["suffix"]);
    // Both names pass through frw::quoted_body before they fill the template's two slots, new
    // column first.
    return frw::fill(attribute["code"], {frw::quoted_body(new_name), frw::quoted_body(column)});
}

// The attributes are parts of dates: a column opened from its own view may
// hold other values, and is refused before the `.dt` accessor fails on it.
void refuse_column_without_dates(nb::handle self) {
    nb::object column = self.attr("column");
    nb::object df = self.attr("get_df")();
    // A missing column or one the frame lacks is left to other code; only a present column of
    // another type is refused here.
    if (column.is_none() || !truthy(df.attr("columns").attr("__contains__")(column)))
        return;
    nb::object dtype = df[column].attr("dtype");
    if (truthy(module_attr("is_datetime64_any_dtype")(dtype)))
        return;
    frw::raise_frondwise_error(
        nb::str("The column <b>{}</b> (data type <b>{}</b>) holds no dates, and datetime "
                "attributes are parts of dates.<br>Please change its data type to "
                "<b>Datetime</b> first with \"Change data type\", or choose a column of dates")
            .format(frw::escape(column), frw::escape(nb::str(dtype))));
}

nb::object is_valid_transformation(nb::object self) {
    // Checked first, so the later checks can rely on a column existing.
    if (!truthy(self.attr("has_datetime_columns")()))
        frw::raise_frondwise_error(NO_DATETIME_COLUMN);
    refuse_column_without_dates(self);
    // Runs last, after the column checks, so a column without dates is reported even when no
    // attribute is chosen.
    frw::steps::require_chosen(self.attr("selected_attributes").attr("value"),
                               "You did not select an attribute that you want to extract",
                               "choose at least one attribute");
    return nb::bool_(true);
}

// Keys are mapped to their display names, e.g. ['year', 'dayofweek'] becomes "year" and "day of
// week number", joined by list_to_string without quotes.
nb::object get_description(nb::object self) {
    nb::object table = module_attr("DATETIME_ATTRIBUTES");
    nb::list names;
    for (nb::handle key : self.attr("selected_attributes").attr("value"))
        names.append(table[key]["name"]);
    return nb::str("<b>Extract datetime attribute(s)</b> {} from '{}'")
        .format(module_attr("list_to_string")(names, "quoted"_a = false),
                frw::escape(self.attr("column")));
}

nb::object get_code(nb::object self) {
    nb::object table = module_attr("DATETIME_ATTRIBUTES");
    nb::list lines;
    for (nb::handle key : self.attr("selected_attributes").attr("value"))
        lines.append(self.attr("_transformation_code")(table[key]));
    // One assignment line per chosen attribute, in selection order; each line adds one column to
    // the frame.
    return nb::str("\n").attr("join")(lines);
}

} // namespace date_parts_extractor

void define_DatePartsExtractor(nb::module_ &m) {
    namespace c = date_parts_extractor;
    // The class derives from the bound Transformation, and finish() stores it in
    // DatePartsExtractor.
    frw::ClassBuilder(m, "DatePartsExtractor", module_attr("Transformation"),
                      "\n    Create new column and get properties like year, quarter, month, week, "
                      "weekday, day, hour, minute,\n    second or timestamp from a datetime "
                      "column.\n    ")
        .def("__init__", &c::__init__)
        .def("_maybe_setup_column_header", &c::_maybe_setup_column_header)
        .def("render", &c::render)
        .def("has_datetime_columns", &c::has_datetime_columns)
        .def("_transformation_code", &c::_transformation_code, "attribute"_a.none())
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&DatePartsExtractor);
}

// Binds the names that module_attr reads later, so it must run before define_attributes and
// define_DatePartsExtractor.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "pandas.api.types", {"is_datetime64_any_dtype"});
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"list_to_string", "DF_OLD"});
    bind_from(m, "frondwise.helper.gui_outlets", {"notification"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Multiselect", "Singleselect"});
}

} // namespace

NB_MODULE(date_parts_extractor, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_attributes(m);
    // Registered as a module function, so _maybe_setup_column_header can fetch it with module_attr
    // and bind the step with partial.
    m.def("_update_column", &update_column, "step"_a.none(), "selector"_a.none());
    define_DatePartsExtractor(m);
}
