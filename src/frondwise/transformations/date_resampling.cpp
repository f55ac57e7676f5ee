// "Change datetime frequency": makes a datetime column the index, resamples
// the frame to an amount of a frequency with one calculation (a fill, which
// expands the series to one row per period, or an aggregation, which
// combines the rows of each period) and turns the index back into a column.
#include "dtype_groups.hpp"
#include "frequency_aliases.hpp"
#include "once_per_execute.hpp"
#include "resample_values.hpp"
#include "result_size.hpp"

#include <string>
#include <utility>

namespace {

using frw::module_attr;
using frw::truthy;
using resample_values::amount_text;
using resample_values::frequency_text;
using resample_values::indexed_frame;
using resample_values::refuse_values_the_calculation_cannot_take;

// Filled by finish() in define_DateResampling and used by super(), _execute_internal and
// _start_render_lifecycle.
frw::ClassRef DateResampling;

// label is what the dropdown shows. code is both the dropdown value that calculation_is compares
// against and the text get_code writes after ".resample(...).".
struct Calculation {
    const char *label, *code;
};

// Statistics that need numbers leave text columns out (numeric_only=True):
// pandas 2 and later raise on them.
const Calculation CALCULATIONS[] = {
    {"Keep values and fill with missings (FILL)", "asfreq()"},
    {"Forward fill (FILL)", "ffill()"},
    {"Backward fill (FILL)", "bfill()"},
    {"Resample with nearest value (FILL)", "nearest()"},
    {"Interpolate linearly (FILL)", "interpolate()"},
    {"Count non-missing values (AGG)", "count()"},
    {"Count rows in group (size) (AGG)", "size().to_frame(name='count')"},
    {"Number of unique values (AGG)", "nunique()"},
    {"Sum (AGG)", "sum()"},
    {"OHLC - Open High Low Close (AGG)", "ohlc()"},
    {"Mean/Average (AGG)", "mean(numeric_only=True)"},
    {"Median (AGG)", "median(numeric_only=True)"},
    {"Min (AGG)", "min()"},
    {"Max (AGG)", "max()"},
    {"First value (AGG)", "first()"},
    {"Last value (AGG)", "last()"},
    {"Standard deviation - std (AGG)", "std(numeric_only=True)"},
    {"Variance (AGG)", "var(numeric_only=True)"},
    {"Standard error of the mean - sem (AGG)", "sem(numeric_only=True)"},
    {"Product of all values (AGG)", "prod(numeric_only=True)"},
};

// pandas' texts for a fill over duplicate timestamps: the older one and the
// current one.
const char *const DUPLICATE_AXIS_TEXTS[] = {
    "cannot reindex from a duplicate axis",
    "cannot reindex on an axis with duplicate labels",
};

// Shown by render instead of the form and raised by is_valid_transformation, both when __init__
// found no datetime column.
const char *const NO_DATETIME_COLUMN =
    "This component needs a 'datetime' column but there is no column with type 'datetime' in "
    "your dataframe.<br>Please change the datatype of your target column to 'datetime'";

const char *const EXPLANATION =
    "\n"
    "                    <p>\n"
    "                        Imagine you have a dataset with two columns - the day <b>and</b> "
    "the total revenue for the day. Unfortunately, you have no observations (rows) for some "
    "days.<br>\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    <p>\n"
    "                        Now, there are <b>two different use cases</b>:\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    1) Expand the timeseries and fill with values (FILL)\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. forward fill or interpolate missing values to make sure "
    "that you have a row for each day\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    2) Group by and calculate aggregated values (AGG)<br>\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. calculate the weekly mean value<br>\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    ";

nb::object widgets() { return frw::import("ipywidgets"); }
nb::object html_widget(const char *text) { return widgets().attr("HTML")(text); }

// CALCULATION_OPTIONS holds (label, code) pairs, so the calculation dropdown's value is the code
// text, e.g. "sum()".
void define_tables(nb::module_ &m) {
    nb::list calculations;
    for (const Calculation &c : CALCULATIONS)
        calculations.append(nb::make_tuple(c.label, c.code));
    m.attr("CALCULATION_OPTIONS") = calculations;
    m.attr("FREQUENCY_OPTIONS") = frw::steps::frequency_options();
}

namespace date_resampling {

// When the frame has no datetime column, the flag is set and no widgets are made; render and
// is_valid_transformation test that flag before they touch any widget.
void __init__(nb::object self, nb::args args, nb::kwargs kwargs) {
    nb::dict kw = frw::fresh_dict(kwargs);
    nb::object column = frw::pop(kw, "column", nb::none());
    frw::super(DateResampling, self).attr("__init__")(*args, **kw);
    // Only the datetime dtype group is included in the select_dtypes call below.
    auto [include, exclude] = frw::steps::select_dtypes_lists({frw::steps::DtypeGroup::Datetime});
    nb::object datetime_columns = frw::builtin("list")(
        self.attr("get_df")()
            .attr("select_dtypes")("include"_a = include, "exclude"_a = exclude)
            .attr("columns"));
    self.attr("_no_datetime_columns") = nb::bool_(nb::len(datetime_columns) == 0);
    if (nb::len(datetime_columns) == 0)
        return;
    nb::object refresh = self.attr("_maybe_update_code_preview");
    nb::object Singleselect = module_attr("Singleselect");
    // A passed column is preselected and the focus goes to the amount field; without one the focus
    // goes to this dropdown.
    self.attr("datetime_column") = Singleselect(
        "placeholder"_a = "Datetime column", "options"_a = datetime_columns, "value"_a = column,
        "set_soft_value"_a = true, "width"_a = "md", "focus_after_init"_a = column.is_none(),
        "on_change"_a = refresh);
    // The amount starts at "1", so an untouched form resamples to one unit of the chosen
    // frequency.
    self.attr("frequency_amount") = module_attr("Text")(
        "value"_a = "1", "placeholder"_a = "Amount of frequency",
        "focus_after_init"_a = !column.is_none(), "execute"_a = self, "width"_a = "xxs",
        "on_change"_a = refresh);
    self.attr("frequency_type") = Singleselect(
        "placeholder"_a = "Choose frequency", "options"_a = module_attr("FREQUENCY_OPTIONS"),
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = refresh);
    self.attr("calculation_dropdown") = Singleselect(
        "placeholder"_a = "Choose calculation", "options"_a = module_attr("CALCULATION_OPTIONS"),
        "set_soft_value"_a = true, "width"_a = "xxl", "on_change"_a = refresh);
    // The untouched form already has its code.
    frw::steps::Opening opening(self);
    // The first preview is computed while the opening guard is still in scope, before __init__
    // returns.
    refresh();
}

void render(nb::object self) {
    self.attr("set_title")("Change datetime frequency");
    if (truthy(self.attr("_no_datetime_columns"))) {
        frw::steps::show_message_instead_of_form(self, NO_DATETIME_COLUMN, "error");
        return;
    }
    nb::list amount_and_unit;
    amount_and_unit.append(self.attr("frequency_amount"));
    amount_and_unit.append(self.attr("frequency_type"));
    // The widgets read as one sentence: "Change frequency of <column> to new frequency <amount>
    // <unit> and calculate <calculation>".
    self.attr("set_content")(
        // An explanation, not a fault: the information style.
        module_attr("collapsible_notification")("Explanation", EXPLANATION, "type"_a = "info"),
        module_attr("VSpace")("md"), html_widget("Change frequency of"),
        self.attr("datetime_column"), html_widget("to new frequency"),
        widgets().attr("HBox")(amount_and_unit), html_widget("and calculate"),
        self.attr("calculation_dropdown"), self.attr("rename_df_group"));
}

// Returns None for any error that contains neither duplicate-axis text. For either text, it
// returns an error notification that names the chosen column and the frequency's label.
nb::object get_exception_message(nb::object self, nb::object exception) {
    nb::object text = nb::str(exception);
    bool duplicates = false;
    // Both texts are tried, so the message appears whichever of the two wordings pandas raises.
    for (const char *known : DUPLICATE_AXIS_TEXTS)
        duplicates = duplicates || truthy(text.attr("__contains__")(known));
    if (!duplicates)
        return nb::none();
    nb::object message =
        nb::str("You tried to apply a FILL calculation but this is not possible because the "
                "column <b>{}</b> contains duplicate values when grouped by the frequency "
                "<b>{}</b>.<br><br>\n"
                "                Please try one of the following solutions:<br>\n"
                "                1) choose an AGG calculation<br>\n"
                "                2) choose a higher frequency<br>\n"
                "                3) clean the datetime column from the duplicate values<br>")
            .format(frw::escape(self.attr("datetime_column").attr("value")),
                    frw::escape(self.attr("frequency_type").attr("label")));
    return module_attr("notification")(message, "type"_a = "error");
}

// An exact text comparison with the dropdown value, e.g. "interpolate()".
bool calculation_is(nb::handle self, const char *code) {
    return self.attr("calculation_dropdown").attr("value").equal(nb::str(code));
}

// The first column besides the datetime column that `takes` does not take;
// None when it takes them all.
template <typename Takes>
nb::object first_column_not(nb::handle df, nb::handle column, Takes takes) {
    for (nb::handle name : df.attr("columns")) {
        // The datetime column is skipped because it becomes the index and is not a value column of
        // the result.
        if (name.equal(column))
            continue;
        // Returns the first refused column in frame order, so the error names a single column.
        if (!takes(frw::steps::classify_dtype(df[name].attr("dtype"))))
            return nb::borrow(name);
    }
    return nb::none();
}

// The calculations that pandas runs on some kinds of columns only: a linear
// interpolation needs numbers, dates or time spans, the OHLC prices numbers
// (truth values count as 0 and 1).
void refuse_columns_the_calculation_cannot_take(nb::handle self, nb::handle df,
                                                nb::handle column) {
    using frw::steps::DtypeGroup;
    // Stays None for every calculation except interpolate() and ohlc(), so the other calculations
    // pass this check.
    nb::object refused = nb::none();
    const char *calculation = nullptr, *needs = nullptr;
    if (calculation_is(self, "interpolate()")) {
        calculation = "Interpolate linearly";
        needs = "numbers, dates or time spans";
        // Numbers, datetimes and timedeltas pass; a column whose group is anything else, such as
        // text, is returned.
        refused = first_column_not(df, column, [](DtypeGroup g) {
            return frw::steps::is_number_group(g) || g == DtypeGroup::Datetime ||
                   g == DtypeGroup::Timedelta;
        });
    } else if (calculation_is(self, "ohlc()")) {
        calculation = "OHLC";
        needs = "numbers";
        // Booleans are accepted here, unlike for interpolation.
        refused = first_column_not(df, column, [](DtypeGroup g) {
            return frw::steps::is_number_group(g) || g == DtypeGroup::Bool;
        });
    }
    if (refused.is_none())
        return;
    // Names the calculation, what it needs, the first refused column and that column's dtype.
    frw::raise_frondwise_error(
        nb::str("<b>{}</b> works on columns of {} only, and the column <b>{}</b> holds values of "
                "type {}.<br>Please drop the columns it cannot take first, or choose another "
                "calculation")
            .format(calculation, needs, frw::escape(refused),
                    frw::escape(nb::str(df[refused].attr("dtype")))));
}

// A FILL puts the rows in time order, which a row without a date cannot
// take; no calculation has periods without any date.
void refuse_missing_dates(nb::handle self, nb::handle df, nb::handle column) {
    // missing counts the rows without a date; a frame without rows or without missing dates
    // passes.
    nb::object missing = df[column].attr("isna")().attr("sum")();
    if (!truthy(missing) || nb::len(df) == 0)
        return;
    // Refused for every calculation when all values are missing, e.g. 3 rows with 3 missing.
    if (truthy(missing.attr("__eq__")(nb::len(df))))
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> holds no dates: all its values are missing.<br>Please "
                    "choose a column with dates")
                .format(frw::escape(column)));
    // Only these three fills are refused for some missing dates. Other fills and the AGG
    // calculations pass here, and refuse_repeated_dates may still refuse a fill with several
    // missing dates.
    for (const char *fill : {"ffill()", "bfill()", "nearest()"})
        if (calculation_is(self, fill))
            frw::raise_frondwise_error(
                nb::str("The column <b>{}</b> has no date in {:,} row(s), and <b>{}</b> needs "
                        "a date in every row to put the rows in time order.<br>Please remove "
                        "the rows without a date first with \"Drop rows with missing values\", "
                        "or choose another calculation")
                    .format(frw::escape(column), missing,
                            frw::escape(self.attr("calculation_dropdown").attr("label"))));
}

// The FILL calculations keep each row at its own date and fill the periods
// between: pandas puts the rows in a new order by date, which takes each date
// once (a row without a date counts as one date). Data with a row per hour
// and place, say, repeats its dates; the calculations that aggregate combine
// the rows of each period and take such data.
const char *const FILLS[] = {"asfreq()", "ffill()", "bfill()", "nearest()", "interpolate()"};

// Whether `dates` holds a date more than once, a missing one too. Dates in
// time order without a missing one, as a time series holds them, repeat only
// in neighbouring rows: told without hashing every date.
bool repeats_a_date(nb::handle dates) {
    // On the sorted path each cell is compared with the one before it. For [1, 2, 2, 3], later is
    // [2, 2, 3] and earlier is [1, 2, 2], so the comparison [F, T, F] finds a repeat. Empty and
    // one-row columns give empty slices and no repeat.
    if (truthy(dates.attr("is_monotonic_increasing"))) {
        nb::object cells = dates.attr("array");
        nb::object n = nb::int_(nb::len(cells));
        nb::object later = cells[nb::slice(nb::int_(1), n, nb::none())];
        nb::object earlier = cells[nb::slice(nb::int_(0), n - nb::int_(1), nb::none())];
        return truthy(later.attr("__eq__")(earlier).attr("any")());
    }
    // Unsorted dates use duplicated(), which hashes every value and counts repeated missing values
    // as duplicates.
    return truthy(dates.attr("duplicated")().attr("any")());
}

void refuse_repeated_dates(nb::handle self, nb::handle df, nb::handle column) {
    bool fill = false;
    for (const char *code : FILLS)
        fill = fill || calculation_is(self, code);
    // AGG calculations combine the rows of each period, so repeated dates are allowed for them.
    if (!fill)
        return;
    nb::object dates = df[column];
    // The cheap test runs first; the full duplicated() mask below is built only when a repeat
    // exists.
    if (!repeats_a_date(dates))
        return;
    // duplicated() marks each second and later occurrence, not the first.
    nb::object repeated = dates.attr("duplicated")();
    nb::object calculation = frw::escape(self.attr("calculation_dropdown").attr("label"));
    const char *aggregate =
        "Please choose a calculation that combines the rows of each period (marked AGG), such "
        "as <b>Mean/Average</b>, <b>Sum</b> or <b>Count rows in group (size)</b>";
    // dated keeps only repeats that are real dates. If none remain, the only repeats are missing
    // dates, and the message reports how many rows lack a date.
    nb::object dated = repeated.attr("__and__")(dates.attr("notna")());
    if (!truthy(dated.attr("any")()))
        frw::raise_frondwise_error(
            nb::str("The column <b>{}</b> has no date in {:,} rows, and <b>{}</b> takes each "
                    "date once, a missing one too.<br>{}, or remove the rows without a date "
                    "first with \"Drop rows with missing values\"")
                .format(frw::escape(column), dates.attr("isna")().attr("sum")(), calculation,
                        aggregate));
    // The first date, in row order, that occurs again is named in the message.
    nb::object first = dates[dated].attr("iloc")[0];
    frw::raise_frondwise_error(
        nb::str("The column <b>{}</b> holds the date <b>{}</b> more than once, and <b>{}</b> "
                "keeps each row at its own date, which takes each date once.<br>{}, or remove "
                "the repeated dates first")
            .format(frw::escape(column), frw::escape(nb::str(first)), calculation, aggregate));
}

// The result has a row for every period from the first date to the last: a
// frequency too fine for the span would not fit in memory. A frequency of
// fixed length gives the count; the others are a day or longer.
void refuse_results_that_do_not_fit(nb::handle self, nb::handle df, nb::handle column,
                                    nb::handle frequency) {
    nb::object pd = frw::import("pandas");
    nb::object dates = df[column];
    // span is NaT when the column has no date at all, e.g. an empty frame, and then there is
    // nothing to size.
    nb::object span = dates.attr("max")() - dates.attr("min")();
    if (truthy(pd.attr("isna")(span)))
        return;
    // The frequency text is parsed into a pandas offset.
    nb::object offset = pd.attr("tseries").attr("frequencies").attr("to_offset")(frequency);
    nb::object length;
    try {
        // For an offset whose nanos cannot be read, the error is caught and one day is used as the
        // period length.
        length = pd.attr("Timedelta")(offset.attr("nanos"), "unit"_a = "ns");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_AttributeError))
            throw;
        length = pd.attr("Timedelta")("days"_a = 1);
    }
    // rows counts the periods from the first date to the last, both included. For a span of 10
    // days at one hour: 240 + 1 = 241 rows.
    double rows = nb::cast<double>(frw::builtin("float")(span / length)) + 1;
    // A row of the result is sized as a row of the current frame plus 8 bytes.
    double per_row = frw::steps::bytes_per_row_without(df, nb::make_tuple()) + 8;
    // OHLC turns each value column into four (open, high, low, close), so a row takes four times
    // the space.
    if (calculation_is(self, "ohlc()"))
        per_row *= 4;
    double bytes = rows * per_row;
    frw::steps::refuse_results_beyond_memory(
        nb::str("The frequency <b>{}</b> makes").format(frw::escape(frequency)), rows, -1, bytes,
        frw::steps::bytes_to_make(bytes, df),
        nb::str("choose a coarser frequency for the dates of <b>{}</b>, or fewer dates")
            .format(frw::escape(column)));
}

// The checks run in this order: the no-datetime flag, the column types (which read only dtypes),
// then, except while the form opens, the value checks guarded by OncePerExecute.
nb::object is_valid_transformation(nb::object self) {
    if (truthy(self.attr("_no_datetime_columns")))
        frw::raise_frondwise_error(NO_DATETIME_COLUMN);
    nb::object df = self.attr("get_df")();
    nb::object column = self.attr("datetime_column").attr("value");
    nb::object frequency = frequency_text(self);
    // Runs even while the form opens, as it reads dtypes only.
    refuse_columns_the_calculation_cannot_take(self, df, column);
    // The checks below read the frame's values: not while the form opens,
    // and once per Execute (the code preview after it takes them as made).
    if (frw::steps::is_opening(self))
        return nb::bool_(true);
    nb::object calculation = self.attr("calculation_dropdown").attr("value");
    // The key holds the frame object's id, the column, the frequency and the calculation; a change
    // to any of them gives a new key.
    frw::steps::OncePerExecute once(self, [&] {
        return nb::make_tuple(frw::builtin("id")(df), column, frequency, calculation);
    });
    // A key that has already passed skips the value checks below.
    if (once.checked())
        return nb::bool_(true);
    refuse_missing_dates(self, df, column);
    refuse_repeated_dates(self, df, column);
    // nunique hashes the values of every other column, so those columns must hold hashable values.
    if (calculation_is(self, "nunique()"))
        frw::steps::refuse_unhashable_columns(df, df.attr("columns").attr("drop")(column),
                                              "count the unique values of each period",
                                              "choose another calculation");
    refuse_results_that_do_not_fit(self, df, column, frequency);
    // Reached only when no check above raised, so a refused form is checked again on the next
    // call.
    once.passed();
    return nb::bool_(true);
}

nb::object _execute_internal(nb::object self, nb::args args, nb::kwargs kwargs) {
    return frw::steps::execute_checking_once(DateResampling, self, args, kwargs);
}

void _start_render_lifecycle(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::steps::open_without_reading_values(DateResampling, self, args, kwargs);
}

// The value checks that run once before Execute are those of resample_values.
void _check_before_running(nb::object self) { refuse_values_the_calculation_cannot_take(self); }

nb::object get_description(nb::object) { return nb::str("Change datetime frequency"); }

// E.g. with DF_NEW written N and calculation "sum()", this gives "N = <indexed
// frame>.resample(<frequency>).sum().reset_index()". reset_index turns the resampled datetime
// index back into a column.
nb::object get_code(nb::object self) {
    nb::object column = self.attr("datetime_column").attr("value");
    // The frame expression comes from indexed_frame, and the frequency text is written as code
    // with frw::to_code.
    return nb::str("{} = {}.resample({}).{}.reset_index()")
        .format(module_attr("DF_NEW"), indexed_frame(self, column),
                frw::to_code(frequency_text(self)),
                self.attr("calculation_dropdown").attr("value"));
}

} // namespace date_resampling

void define_DateResampling(nb::module_ &m) {
    namespace c = date_resampling;
    frw::ClassBuilder(m, "DateResampling", module_attr("Transformation"),
                      "\n    EITHER expand a timeseries column and fill it with values OR group by "
                      "and calculate aggregations\n    (also known as: resample or expand grid). "
                      "E.g. based on year, quarter, month, week, weekday, day,\n    hour, minute, "
                      "second calculate forward fill, backward fill, interpolation and more.\n    ")
        .def("__init__", &c::__init__)
        .def("render", &c::render)
        .def("get_exception_message", &c::get_exception_message, "exception"_a.none())
        .def("is_valid_transformation", &c::is_valid_transformation)
        .def("_execute_internal", &c::_execute_internal)
        .def("_start_render_lifecycle", &c::_start_render_lifecycle)
        .def("_check_before_running", &c::_check_before_running,
             "Refuses values the calculation cannot take; Execute asks it once.")
        .def("get_description", &c::get_description)
        .def("get_code", &c::get_code)
        .finish(&DateResampling);
}

// Binds the names that module_attr reads when the class is built and when a step opens.
void import_building_blocks(nb::module_ &m) {
    using frw::steps::bind_from;
    m.attr("widgets") = frw::import("ipywidgets");
    bind_from(m, "frondwise.helper.ui_framework", {"Transformation"});
    bind_from(m, "frondwise.helper.utils", {"DF_OLD", "DF_NEW", "string_to_code"});
    bind_from(m, "frondwise.helper.gui_outlets",
              {"notification", "collapsible_notification", "VSpace"});
    bind_from(m, "frondwise.helper.error", {"FrondwiseError"});
    bind_from(m, "frondwise.widgets.dropdown_select", {"Singleselect"});
    bind_from(m, "frondwise.widgets.text", {"Text"});
}

} // namespace

// The order matters: building blocks, then the option tables that __init__ reads, then the class
// that uses both.
NB_MODULE(date_resampling, m) {
    frw::init_module(m);
    import_building_blocks(m);
    define_tables(m);
    define_DateResampling(m);
}
