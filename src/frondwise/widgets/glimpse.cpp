// Glimpse rows: the column overview of a frame. GlimpseHeader is the header
// row, GlimpseRow one row per column with its name, data type and the counts
// of distinct and missing values; GlimpsePanel the overview of a frame
// manager's frame, all its rows in one widget. The kernel keeps every shown
// value as finished text in a synced trait; the browser draws from them.
#include <algorithm>
#include <vector>

#include "frw.hpp"
#include "glimpse_fingerprint.hpp"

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
// The column overview of the main window: one widget for all columns of the
// frame manager's current frame. The rows' texts are one synced list
// (`row_texts`, a row per column in GlimpseRow's trait order), and the
// browser draws only the rows in view, so a frame with thousands of columns
// costs one message, not thousands of widgets.
//
// Counts rest on a random sample of at most kSampleRows rows; for a longer
// frame of at most kFullCells cells they are replaced by the counts of the
// whole frame afterwards (beyond that the sample size stays shown). Small
// frames are counted at once; others on the background executor, in slices
// of about kSliceSeconds that queue their continuation, so that a step the
// user starts meanwhile never waits long behind a count.
//
// After a step only the columns whose data changed are counted again. A
// column is known by a fingerprint of the memory that holds its values
// (address, shape, strides and dtype). The panel holds the column (a pandas
// Series) of every fingerprint it keeps, so that memory is never freed and
// reused by another column meanwhile, and, under copy-on-write, a write
// through any frame that shares it copies first: the memory behind a kept
// fingerprint never changes. Without copy-on-write NumPy memory may be
// written in place, so only immutable Arrow memory is trusted there. A column
// of any other kind is always counted again. The counts of the shown frame and
// of the last kEarlierFrames frames are kept (Undo goes back to one), each
// let go as soon as its frame is freed.

namespace glimpse_panel {

constexpr long kSampleRows = 100000;
constexpr long kSyncColumns = 30;
constexpr long kSyncCells = 2000000;
constexpr long kFullCells = 10000000;
constexpr double kSliceSeconds = 0.05;
constexpr double kPublishSeconds = 0.5;
constexpr long kEarlierFrames = 2;
// The rows in view until the browser tells: about a screenful from the top.
constexpr long kFirstView = 30;

long as_long(nb::handle h) { return nb::cast<long>(nb::int_(h)); }

double now() { return nb::cast<double>(frw::import("time").attr("perf_counter")()); }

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

// ---- the shown frame
//
// `_entries`: per column, [fingerprint, counts, column] with counts None or a
// tuple (rows counted, unique text, unique percent, missing text, missing
// percent); `_cache`: fingerprint -> (counts, column) of the shown frame's
// counted columns; `_earlier`: [(weak reference to a frame, its cache)].

long frame_rows(nb::handle df) { return (long) nb::len(nb::object(df.attr("index"))); }

// The number of rows whose counts are final for a frame.
long wanted_rows(long n_rows, long n_columns) {
    if (n_rows <= kSampleRows || n_rows * n_columns <= kFullCells)
        return n_rows;
    return kSampleRows;
}

nb::object row_of(nb::handle name, nb::handle dtype, nb::handle counts, long n_rows,
                  long wanted) {
    nb::list row;
    row.append(name);
    row.append(dtype);
    if (counts.is_none()) {
        for (int i = 0; i < 4; ++i)
            row.append(nb::str(""));
        row.append(nb::bool_(true));
        row.append(format_count(nb::int_(std::min(n_rows, kSampleRows))));
        return row;
    }
    for (int i = 1; i < 5; ++i)
        row.append(counts[i]);
    long counted = as_long(counts[0]);
    row.append(nb::bool_(counted < wanted));
    row.append(format_count(counts[0]));
    return row;
}

void publish(nb::object self) {
    nb::object df = self.attr("_df");
    nb::list rows;
    if (!df.is_none()) {
        long n_rows = frame_rows(df);
        nb::list entries = nb::borrow<nb::list>(self.attr("_entries"));
        long wanted = wanted_rows(n_rows, (long) nb::len(entries));
        nb::object names = self.attr("_names");
        nb::object dtypes = self.attr("_dtypes");
        long i = 0;
        for (nb::handle entry : entries) {
            rows.append(row_of(names[nb::int_(i)], dtypes[nb::int_(i)], entry[1], n_rows, wanted));
            ++i;
        }
    }
    self.attr("row_texts") = rows;
    self.attr("_published") = nb::float_(now());
}

// A weak reference's callback: the frame is freed, its counts go with it.
void forget(nb::dict cache, nb::handle) { cache.clear(); }

nb::object kept_counts(nb::handle print, nb::dict cache, nb::handle earlier) {
    if (cache.contains(print))
        return cache[print];
    for (nb::handle generation : earlier) {
        nb::dict counts = nb::borrow<nb::dict>(generation[1]);
        if (counts.contains(print))
            return counts[print];
    }
    return nb::none();
}

// The earlier frames' counts after `df` is no longer shown: its own first.
nb::list earlier_after(nb::object self, nb::object df) {
    nb::list earlier;
    nb::dict cache = nb::borrow<nb::dict>(self.attr("_cache"));
    if (!df.is_none() && nb::len(cache) != 0)
        earlier.append(nb::make_tuple(
            frw::import("weakref").attr("ref")(df, frw::partial(nb::cpp_function(&forget), cache)),
            cache));
    for (nb::handle generation : self.attr("_earlier"))
        if ((long) nb::len(earlier) < kEarlierFrames && nb::len(nb::object(generation[1])) != 0)
            earlier.append(generation);
    return earlier;
}

// Takes the frame manager's current frame as the shown one, keeping the
// counts of the columns that did not change. Returns false when that frame
// is shown already.
bool show_current_frame(nb::object self) {
    nb::object fm = self.attr("frame_manager");
    nb::object df = fm.is_none() ? nb::none() : fm.attr("get_current_df")();
    nb::object shown = self.attr("_df");
    if (df.is(shown))
        return false;
    self.attr("_job") = nb::int_(as_long(self.attr("_job")) + 1);
    nb::list entries, names, dtypes, labels;
    nb::dict cache;
    nb::list earlier = earlier_after(self, shown);
    if (!df.is_none()) {
        nb::dict previous = nb::borrow<nb::dict>(self.attr("_cache"));
        glimpse_fingerprint::MemoryCheck check{frw::copy_on_write(),
                                               frw::from("numpy", "ndarray")};
        nb::object str = frw::builtin("str");
        for (nb::handle dtype : df.attr("dtypes"))
            dtypes.append(str(dtype));
        for (nb::handle item : df.attr("items")()) {
            nb::object label = item[0], series = item[1];
            labels.append(label);
            names.append(str(label));
            nb::object print = glimpse_fingerprint::fingerprint(series, check);
            nb::object kept = print.is_none() ? nb::none() : kept_counts(print, previous, earlier);
            if (!kept.is_none())
                cache[print] = kept;
            nb::list entry;
            entry.append(print);
            entry.append(kept.is_none() ? nb::object(nb::none()) : nb::object(kept[0]));
            entry.append(series);
            entries.append(entry);
        }
    }
    self.attr("_df") = df;
    self.attr("_labels") = labels;
    self.attr("_names") = names;
    self.attr("_dtypes") = dtypes;
    self.attr("_entries") = entries;
    self.attr("_cache") = cache;
    self.attr("_earlier") = earlier;
    return true;
}

// The sorted positions of the sample of a frame of `n_rows` rows: a fixed
// seed, so that the counts of a frame are the same each time; drawn without
// permuting all rows.
nb::object sample_positions(nb::object self, long n_rows) {
    nb::object kept = self.attr("_sample");
    if (!kept.is_none() && as_long(kept[0]) == n_rows)
        return kept[1];
    nb::object np = frw::import("numpy");
    nb::object positions = np.attr("sort")(np.attr("random").attr("default_rng")(0).attr("choice")(
        n_rows, kSampleRows, "replace"_a = false, "shuffle"_a = false));
    self.attr("_sample") = nb::make_tuple(n_rows, positions);
    return positions;
}

nb::object counts_of(nb::handle series, long rows) {
    auto [unique, missing] = column_counts(series);
    return nb::make_tuple(rows, format_count(unique), format_percent(percent(unique, rows)),
                          format_count(missing), format_percent(percent(missing, rows)));
}

// The rows the browser shows (`_view`, [first, last)) among `n` rows.
std::pair<long, long> view_range(nb::object self, long n) {
    nb::object view = self.attr("_view");
    long first = std::clamp(as_long(view[0]), 0L, n);
    return {first, std::clamp(as_long(view[1]), first, n)};
}

// The positions of the rows in counting order: first the rows the browser
// shows, then the others from the top.
std::vector<long> counting_order(nb::object self, long n) {
    auto [first, last] = view_range(self, n);
    std::vector<long> order;
    order.reserve((size_t) n);
    for (long i = first; i < last; ++i)
        order.push_back(i);
    for (long i = 0; i < n; ++i)
        if (i < first || i >= last)
            order.push_back(i);
    return order;
}

// Counts the columns still to count of the shown frame: first each column
// without counts (on the sample of a long frame), then, where the whole frame
// is wanted, the sampled ones in full; the rows in view first each time.
// Stops after `budget` seconds or when another frame is shown; returns true
// when everything is counted.
bool count(nb::object self, double budget) {
    nb::object df = self.attr("_df");
    if (df.is_none())
        return true;
    nb::object job = self.attr("_job");
    nb::list entries = nb::borrow<nb::list>(self.attr("_entries"));
    nb::dict cache = nb::borrow<nb::dict>(self.attr("_cache"));
    long n_rows = frame_rows(df);
    long wanted = wanted_rows(n_rows, (long) nb::len(entries));
    long first = std::min(n_rows, kSampleRows);
    std::vector<long> order = counting_order(self, (long) nb::len(entries));
    double start = now();
    for (long rows : {first, wanted}) {
        for (long i : order) {
            nb::object entry = entries[(size_t) i];
            nb::object counts = entry[1];
            if (!counts.is_none() && as_long(counts[0]) >= rows)
                continue;
            if (!self.attr("_job").equal(job) || now() - start > budget)
                return false;
            nb::object series = entry[2];
            if (rows < n_rows)
                series = series.attr("take")(sample_positions(self, n_rows));
            counts = counts_of(series, rows);
            entry[1] = counts;
            if (!entry[0].is_none())
                cache[entry[0]] = nb::make_tuple(counts, entry[2]);
        }
    }
    return true;
}

bool all_counted(nb::object self) {
    nb::object df = self.attr("_df");
    if (df.is_none())
        return true;
    nb::list entries = nb::borrow<nb::list>(self.attr("_entries"));
    long wanted = wanted_rows(frame_rows(df), (long) nb::len(entries));
    for (nb::handle entry : entries)
        if (entry[1].is_none() || as_long(entry[1][0]) < wanted)
            return false;
    return true;
}

void _work(nb::object self);

void schedule(nb::object self) {
    frw::from("frondwise.helper.executor", "execute_latest")(self, self.attr("_work"));
}

// Whether every row in view has counts.
bool view_counted(nb::object self) {
    nb::list entries = nb::borrow<nb::list>(self.attr("_entries"));
    auto [first, last] = view_range(self, (long) nb::len(entries));
    for (long i = first; i < last; ++i)
        if (nb::object(entries[(size_t) i])[1].is_none())
            return false;
    return true;
}

// The background job: takes the current frame, counts a slice and queues the
// rest (a newer job of this panel replaces it while it waits). The rows are
// sent as soon as the rows in view are counted, when all is counted, and in
// between at most every kPublishSeconds.
void _work(nb::object self) {
    bool changed = show_current_frame(self);
    bool inline_ = truthy(frw::import("frondwise._environment").attr("DEACTIVATE_ASYNC_CALLS"));
    bool done = count(self, inline_ ? 1e300 : kSliceSeconds);
    bool first = !self.attr("_counts_sent").equal(self.attr("_job")) && view_counted(self);
    if (done || changed || first ||
        now() - nb::cast<double>(self.attr("_published")) > kPublishSeconds) {
        publish(self);
        self.attr("_counts_sent") = self.attr("_job");
    }
    if (!done)
        schedule(self);
}

void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::Params p("GlimpsePanel.__init__", args, kwargs, {{"frame_manager", nb::none()}}, 0);
    frw::super(GlimpsePanel, self).attr("__init__")(**p.rest());
    self.attr("add_class")("frondwise-glimpse-panel");
    self.attr("frame_manager") = p["frame_manager"];
    self.attr("_df") = nb::none();
    self.attr("_job") = 0;
    self.attr("_labels") = nb::list();
    self.attr("_names") = nb::list();
    self.attr("_dtypes") = nb::list();
    self.attr("_entries") = nb::list();
    self.attr("_cache") = nb::dict();
    self.attr("_earlier") = nb::list();
    self.attr("_sample") = nb::none();
    self.attr("_published") = nb::float_(0.0);
    self.attr("_counts_sent") = nb::none();
    self.attr("_view") = nb::make_tuple(0, kFirstView);
    self.attr("_column_click_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
    self.attr("update")();
}

// Shows the frame manager's current frame at once; its counts follow at once
// for a small frame, in the background otherwise. Nothing happens while that
// frame is shown and counted already.
void update(nb::object self) {
    if (!show_current_frame(self) && all_counted(self))
        return;
    long columns = (long) nb::len(nb::object(self.attr("_entries")));
    nb::object df = self.attr("_df");
    long cells = df.is_none() ? 0 : std::min(frame_rows(df), kSampleRows) * columns;
    bool small = columns <= kSyncColumns && cells <= kSyncCells;
    bool done = small ? count(self, 1e300) : false;
    publish(self);
    if (!done)
        schedule(self);
}

void update_in_background(nb::object self) { schedule(self); }

nb::object rows(nb::object self) {
    nb::object record = frw::module_attr("GlimpseColumn");
    nb::list out;
    for (nb::handle row : self.attr("row_texts"))
        out.append(record(*nb::tuple(row)));
    return out;
}

// {type: "on_click", index, name}: the row's position and the name it
// showed, so that a click that crossed a change of frame opens nothing.
// {type: "on_view", first, last}: the rows the browser shows, counted first.
void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    std::string type = frw::message_type(content);
    auto position = [&](const char *key, long &out) {
        nb::object value = content.attr("get")(key);
        if (!nb::isinstance<nb::int_>(value) || nb::isinstance<nb::bool_>(value))
            return false;
        // A number beyond a C long is no row position: the message is ignored.
        return nb::try_cast<long>(value, out);
    };
    if (type == "on_view") {
        long first, last;
        if (position("first", first) && position("last", last))
            self.attr("_view") = nb::make_tuple(first, last);
        return;
    }
    long i;
    nb::object labels = self.attr("_labels");
    if (type != "on_click" || !position("index", i) || i < 0 || i >= (long) nb::len(labels))
        return;
    if (!self.attr("_names")[nb::int_(i)].equal(content.attr("get")("name")))
        return;
    self.attr("_column_click_callbacks")(labels[nb::int_(i)]);
}

} // namespace glimpse_panel

void define_GlimpsePanel(nb::module_ &m) {
    nb::object traitlets = frw::import("traitlets");
    frw::ClassBuilder(m, "GlimpsePanel", frw::from("ipywidgets", "DOMWidget"),
                      "The column overview of a frame manager's current frame, one row per "
                      "column. Call update() after the frame changed, or update_in_background() "
                      "to do it on the background executor.")
        .widget_names("FrwGlimpsePanelView", "FrwGlimpsePanelModel")
        .synced_trait("row_texts", traitlets.attr("List")())
        .property("rows", &glimpse_panel::rows,
                  "The rows as shown: a GlimpseColumn per column, with GlimpseRow's fields.")
        .def("__init__", &glimpse_panel::init)
        .def("update", &glimpse_panel::update)
        .def("update_in_background", &glimpse_panel::update_in_background)
        .def("_work", &glimpse_panel::_work)
        .callback_registrar("on_column_click", "_column_click_callbacks",
                            "Add or remove a callback that gets the column of a clicked row.")
        .def("_handle_message_from_js", &glimpse_panel::_handle_message_from_js,
             "widget"_a.none(), "content"_a.none(), "buffers"_a.none() = nb::none())
        .finish(&GlimpsePanel, /*register_widget=*/true);
}

} // namespace

NB_MODULE(glimpse, m) {
    frw::init_module(m);
    define_GlimpseRow(m);
    define_GlimpseHeader(m);
    m.attr("GlimpseColumn") = frw::import("collections").attr("namedtuple")(
        "GlimpseColumn",
        nb::make_tuple("name", "dtype", "unique_count", "unique_percent", "missings_count",
                       "missings_percent", "loading", "sample_size"),
        "module"_a = m.attr("__name__"));
    define_GlimpsePanel(m);
}
