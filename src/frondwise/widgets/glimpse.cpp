// Glimpse rows: the column overview of a frame. GlimpseHeader is the header
// row, GlimpseRow one row per column with its name, data type and the counts
// of distinct and missing values. The kernel keeps every shown value as
// finished text in a synced trait; the browser draws the row from them.
#include "frw.hpp"

namespace {

using frw::truthy;

frw::ClassRef GlimpseRow, GlimpseHeader, GlimpsePanel;

nb::object format_count(nb::handle value) {
    return frw::builtin("format")(value, ",");
}

nb::object format_percent(nb::handle value) {
    return nb::str("{0:.1f}%").attr("format")(value);
}

// ------------------------------------------------------------------ GlimpseRow

namespace glimpse_row {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpseRow.__init__", args, kwargs,
                  {{"name", nb::str("")},
                   {"dtype", nb::str("")},
                   {"unique_count", nb::int_(0)},
                   {"unique_percent", nb::int_(0)},
                   {"missings_count", nb::int_(0)},
                   {"missings_percent", nb::int_(0)},
                   {"loading", nb::bool_(false)},
                   {"sample_size", nb::int_(0)}});
    frw::super(GlimpseRow, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-glimpse-row");
    self.attr("name") = p["name"];
    self.attr("dtype") = p["dtype"];
    self.attr("set_unique_and_missings")(p["unique_count"], p["unique_percent"],
                                         p["missings_count"], p["missings_percent"]);
    self.attr("loading") = p["loading"];
    self.attr("sample_size") = format_count(p["sample_size"]);
    self.attr("_click_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// Each text is formatted and assigned before the next is formatted: a value
// that fails leaves the texts after it as they were.
void set_unique_and_missings(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpseRow.set_unique_and_missings", args, kwargs,
                  {{"unique_count", nb::int_(0)},
                   {"unique_percent", nb::int_(0)},
                   {"missings_count", nb::int_(0)},
                   {"missings_percent", nb::int_(0)}},
                  -1, /*accepts_rest=*/false);
    self.attr("unique_count") = format_count(p["unique_count"]);
    self.attr("unique_percent") = format_percent(p["unique_percent"]);
    self.attr("missings_count") = format_count(p["missings_count"]);
    self.attr("missings_percent") = format_percent(p["missings_percent"]);
}

void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) == "on_click")
        self.attr("_click_callbacks")(self);
}

} // namespace glimpse_row

void define_GlimpseRow(nb::module_ &m) {
    frw::ClassBuilder(m, "GlimpseRow", frw::from("ipywidgets", "Box"),
                      "One row of a column overview: the column's name and data type, the "
                      "count and share of distinct and of missing values, and the number of "
                      "sampled rows they rest on. Counts are given as numbers, percentages "
                      "from 0 to 100.")
        .widget_names("FrwGlimpseRowView", "FrwGlimpseRowModel")
        .unicode_trait("name", "")
        .unicode_trait("dtype", "")
        .unicode_trait("unique_count", "")
        .unicode_trait("unique_percent", "")
        .unicode_trait("missings_count", "")
        .unicode_trait("missings_percent", "")
        .bool_trait("loading", false)
        .unicode_trait("sample_size", "")
        .def("__init__", &glimpse_row::init)
        .def("set_unique_and_missings", &glimpse_row::set_unique_and_missings,
             "Replace the four statistics texts.")
        .callback_registrar("on_click", "_click_callbacks",
                            "Add or remove a callback that gets the row when it is clicked.")
        .def("_handle_message_from_js", &glimpse_row::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .finish(&GlimpseRow, /*register_widget=*/true);
}

// --------------------------------------------------------------- GlimpseHeader

namespace glimpse_header {

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("GlimpseHeader.__init__", args);
    frw::super(GlimpseHeader, self).attr("__init__")(**kwargs);
    self.attr("add_class")("frondwise-glimpse-header");
}

} // namespace glimpse_header

void define_GlimpseHeader(nb::module_ &m) {
    frw::ClassBuilder(m, "GlimpseHeader", frw::from("ipywidgets", "Box"),
                      "The header row above the rows of a column overview.")
        .widget_names("FrwGlimpseHeaderView", "FrwGlimpseHeaderModel")
        .def("__init__", &glimpse_header::init)
        .finish(&GlimpseHeader, /*register_widget=*/true);
}

// ---------------------------------------------------------------- GlimpsePanel
//
// The column overview of the main window: a header and one row per column of
// the frame manager's current frame. Counts rest on a random sample of at
// most kSampleRows rows; for a longer frame of at most kFullCells cells they
// are replaced by the counts of the whole frame afterwards (beyond that the
// sample size stays shown, so that the background executor, which also runs
// the user's steps, is never held up for long). A frame with many cells or
// columns gets its counts from the background executor, its rows loading
// until then.

namespace glimpse_panel {

constexpr long kSampleRows = 100000;
constexpr long kSyncColumns = 30;
constexpr long kSyncCells = 2000000;
constexpr long kFullCells = 10000000;

long as_long(nb::handle h) { return nb::cast<long>(nb::int_(h)); }

// Distinct values (missing ones not counted) and missing values of a column.
// Values that cannot be hashed (lists, dicts) are told apart by their repr.
std::pair<nb::object, nb::object> column_counts(nb::handle series) {
    nb::object unique;
    try {
        unique = series.attr("nunique")();
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        unique = series.attr("dropna")().attr("map")(frw::builtin("repr"))
                     .attr("nunique")();
    }
    nb::object missing = series.attr("isna")().attr("sum")();
    return {nb::int_(unique), nb::int_(missing)};
}

nb::object percent(nb::handle count, long total) {
    if (total == 0)
        return nb::float_(0.0);
    return nb::float_(100.0 * (double) as_long(count) / (double) total);
}

bool job_is_current(nb::handle panel, nb::handle job) {
    return panel.attr("_job").equal(job);
}

// Fills the rows of job `job` from `frame`; stops as soon as the panel shows
// another frame. `final` marks counts of the whole frame.
void fill_rows(nb::object panel, nb::object job, nb::object frame, nb::object rows, bool final) {
    long total = (long) nb::len(nb::object(frame.attr("index")));
    nb::object iloc = frame.attr("iloc");
    long i = 0;
    for (nb::handle row : rows) {
        if (!job_is_current(panel, job))
            return;
        nb::object series = iloc[nb::make_tuple(nb::slice(nb::none(), nb::none(), nb::none()), i)];
        auto [unique, missing] = column_counts(series);
        row.attr("set_unique_and_missings")(unique, percent(unique, total), missing,
                                            percent(missing, total));
        if (final)
            row.attr("sample_size") = format_count(nb::int_(total));
        row.attr("loading") = false;
        ++i;
    }
}

// The background job: counts on the sample first (when not done already),
// then on the whole frame when the sample was smaller.
void count_in_background(nb::object panel, nb::object job, nb::object df, nb::object sample,
                         nb::object rows, nb::object sample_done) {
    if (!truthy(sample_done))
        fill_rows(panel, job, sample, rows, sample.is(df));
    long cells = (long) nb::len(nb::object(df.attr("index"))) * (long) nb::len(rows);
    if (!sample.is(df) && cells <= kFullCells) {
        for (nb::handle row : rows)
            row.attr("loading") = true;
        fill_rows(panel, job, df, rows, true);
    }
}

// Click handler of a row, bound to its panel and column name with
// functools.partial.
void row_clicked(nb::object panel, nb::object name, nb::object) {
    panel.attr("_column_click_callbacks")(name);
}

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpsePanel.__init__", args, kwargs, {{"frame_manager", nb::none()}}, 0);
    frw::super(GlimpsePanel, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-glimpse-panel");
    self.attr("frame_manager") = p["frame_manager"];
    self.attr("header") = GlimpseHeader.get()();
    self.attr("rows") = nb::list();
    self.attr("_df") = nb::none();
    self.attr("_job") = 0;
    self.attr("_column_click_callbacks") = frw::callback_dispatcher();
    self.attr("update")();
}

// Shows the frame manager's current frame; nothing happens while that is the
// frame already shown.
void update(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    nb::object df = fm.is_none() ? nb::none() : fm.attr("get_current_df")();
    if (df.is(self.attr("_df")))
        return;
    self.attr("_df") = df;
    nb::object job = nb::int_(as_long(self.attr("_job")) + 1);
    self.attr("_job") = job;
    nb::list rows;
    if (df.is_none()) {
        self.attr("rows") = rows;
        self.attr("children") = nb::make_tuple(self.attr("header"));
        return;
    }
    long n_rows = (long) nb::len(nb::object(df.attr("index")));
    nb::object sample = df;
    if (n_rows > kSampleRows)
        sample = df.attr("sample")("n"_a = kSampleRows, "random_state"_a = 0);
    long n_sample = std::min(n_rows, kSampleRows);
    nb::object dtypes = df.attr("dtypes");
    nb::object column_click = nb::cpp_function(&row_clicked);
    long i = 0;
    for (nb::handle name : df.attr("columns")) {
        nb::object dtype = dtypes.attr("iloc")[nb::int_(i)];
        nb::object row = GlimpseRow.get()("name"_a = frw::builtin("str")(name),
                                          "dtype"_a = frw::builtin("str")(dtype),
                                          "loading"_a = true, "sample_size"_a = n_sample);
        row.attr("on_click")(frw::import("functools").attr("partial")(column_click, self, name));
        rows.append(row);
        ++i;
    }
    self.attr("rows") = rows;
    nb::list children;
    children.append(self.attr("header"));
    for (nb::handle row : rows)
        children.append(row);
    self.attr("children") = children;

    long n_columns = (long) nb::len(rows);
    bool small = n_columns <= kSyncColumns && n_sample * n_columns <= kSyncCells;
    if (small)
        fill_rows(self, job, sample, rows, sample.is(df));
    if (small && (sample.is(df) || n_rows * n_columns > kFullCells))
        return;
    frw::from("frondwise.helper.executor", "execute_asynchronously")(
        nb::cpp_function(&count_in_background), self, job, df, sample, rows, nb::bool_(small));
}

} // namespace glimpse_panel

void define_GlimpsePanel(nb::module_ &m) {
    frw::ClassBuilder(m, "GlimpsePanel", frw::from("ipywidgets", "VBox"),
                      "The column overview of a frame manager's current frame: a header and "
                      "one GlimpseRow per column. Call update() after the frame changed.")
        .def("__init__", &glimpse_panel::init)
        .def("update", &glimpse_panel::update)
        .callback_registrar("on_column_click", "_column_click_callbacks",
                            "Add or remove a callback that gets the column name of a clicked "
                            "row.")
        .finish(&GlimpsePanel);
}

} // namespace

NB_MODULE(glimpse, m) {
    frw::init_module(m);
    define_GlimpseRow(m);
    define_GlimpseHeader(m);
    define_GlimpsePanel(m);
}
