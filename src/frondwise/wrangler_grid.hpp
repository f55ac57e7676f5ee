// The grid of the main window. The browser shows the current frame a window
// at a time: the rows and columns on screen. The first window travels with the
// frame (synced traits); every other window is asked for by the browser with a
// custom message and answered from the current frame. A window is sliced with
// iloc before anything is formatted, so its cost and its size depend on the
// window only, never on the frame's length or width. Cells are text, as pandas
// shows them in a frame's repr (floats with a shared precision, missing values
// as NaN, None, <NA> or NaT). The grid widget also carries the live code export
// to the browser, which writes it into the notebook cell that displayed the
// interface.
#pragma once

#include "frw.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace wrangler {

inline frw::ClassRef Grid;

// Bounds of one window: the browser asks for what it shows plus a margin, the
// kernel never sends more than this whatever it is asked.
inline constexpr long kWindowRows = 500;
inline constexpr long kWindowColumns = 200;
inline constexpr long kWindowCells = 20000;
// The window sent with each frame: the top left corner, enough to fill the
// grid's height and a wide screen.
inline constexpr long kFirstRows = 60;
inline constexpr long kFirstColumns = 40;
// A cell's text is cut to this many characters (the last one an ellipsis):
// the grid shows far fewer, and a window stays small whatever its cells hold.
inline constexpr long kCellChars = 1000;

// A window [row_start, row_stop) x [column_start, column_stop) clamped to a
// frame of `rows` x `columns` and to the bounds above. A window with cells
// keeps at least one row.
struct WindowBounds {
    long row_start, row_stop, column_start, column_stop;
};

inline WindowBounds clamp_window(long rows, long columns, long r0, long r1, long c0, long c1) {
    WindowBounds w;
    w.row_start = std::clamp(r0, 0L, rows);
    w.row_stop = std::clamp(r1, w.row_start, std::min(rows, w.row_start + kWindowRows));
    w.column_start = std::clamp(c0, 0L, columns);
    w.column_stop =
        std::clamp(c1, w.column_start, std::min(columns, w.column_start + kWindowColumns));
    long width = w.column_stop - w.column_start;
    if (width > 0 && (w.row_stop - w.row_start) * width > kWindowCells)
        w.row_stop = w.row_start + std::max(1L, kWindowCells / width);
    return w;
}

inline long length(nb::handle sized) { return (long) nb::len(sized); }

// A window as JSON text, cheaper to send than nested lists. Text that has no
// UTF-8 form (a lone surrogate) could not travel in a message: then every
// character outside ASCII is written as an escape, which JSON reads back.
inline nb::object window_json(nb::handle window) {
    nb::object dumps = frw::import("json").attr("dumps");
    nb::object text = dumps(window, "ensure_ascii"_a = false);
    try {
        text.attr("encode")("utf-8");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_UnicodeEncodeError))
            throw;
        text = dumps(window, "ensure_ascii"_a = true);
    }
    return text;
}

inline nb::list strings(nb::handle values) {
    nb::list out;
    for (nb::handle v : values)
        out.append(nb::str(v));
    return out;
}

// Float cells as pandas shows a column of them: six decimals with the
// trailing zeros that every value has trimmed (keeping one), or scientific
// notation for the whole column when a value is nonzero below 1e-6, or above
// 1e6 while the longest text would pass 12 characters with its sign's place;
// missing values read `missing`.
inline nb::list float_texts(nb::handle values, nb::handle is_missing, const char *missing) {
    std::vector<double> v;
    std::vector<bool> na;
    for (nb::handle x : values)
        v.push_back(PyFloat_AsDouble(x.ptr()));
    if (PyErr_Occurred())
        throw nb::python_error();
    for (nb::handle m : is_missing)
        na.push_back(frw::truthy(m));
    auto finite = [&](size_t i) { return !na[i] && std::isfinite(v[i]); };
    auto format = [&](char style) {
        std::vector<std::string> texts(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            if (na[i])
                texts[i] = missing;
            else if (std::isnan(v[i]))
                texts[i] = "NaN";
            else if (std::isinf(v[i]))
                texts[i] = v[i] > 0 ? "inf" : "-inf";
            else {
                // Python's own float formatting, as format(value, ".6f") / ".6e".
                char *text = PyOS_double_to_string(v[i], style, 6, 0, nullptr);
                if (!text)
                    throw nb::python_error();
                texts[i] = text;
                PyMem_Free(text);
            }
        }
        return texts;
    };
    std::vector<std::string> texts = format('f');
    for (;;) {
        bool any = false, all_trimmable = true;
        for (size_t i = 0; i < v.size(); ++i) {
            if (!finite(i))
                continue;
            any = true;
            const std::string &t = texts[i];
            if (t.size() < 3 || t.back() != '0' || t[t.size() - 2] == '.')
                all_trimmable = false;
        }
        if (!any || !all_trimmable)
            break;
        for (size_t i = 0; i < v.size(); ++i)
            if (finite(i))
                texts[i].pop_back();
    }
    bool small = false, large = false;
    size_t longest = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (na[i] || std::isnan(v[i]))
            continue;
        double a = std::fabs(v[i]);
        small = small || (a > 0 && a < 1e-6);
        large = large || a > 1e6;
        longest = std::max(longest, texts[i].size() + (v[i] < 0 ? 0 : 1));
    }
    if (small || (large && longest > 12))
        texts = format('e');
    nb::list out;
    for (const std::string &t : texts)
        out.append(nb::str(t.c_str()));
    return out;
}

// A float held in an object column, as pandas shows it there: six decimals
// with the trailing zeros trimmed, keeping one.
inline nb::str single_float_text(double v) {
    if (std::isinf(v))
        return nb::str(v > 0 ? "inf" : "-inf");
    char *text = PyOS_double_to_string(v, 'f', 6, 0, nullptr);
    if (!text)
        throw nb::python_error();
    std::string t = text;
    PyMem_Free(text);
    while (t.size() > 1 && t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.push_back('0');
    return nb::str(t.c_str());
}

// The texts of a column's cells, as a frame's repr shows them: floats with a
// shared precision; a missing value as None, <NA>, NaT or NaN after what it
// is; tabs and line breaks in text as escapes, so that a cell keeps one line;
// datetimes and durations without their time when every one in the window
// is at midnight or a whole number of days.
inline nb::list column_texts(nb::object column) {
    nb::object dtype = column.attr("dtype");
    std::string kind = nb::cast<std::string>(nb::str(dtype.attr("kind")));
    if (kind == "f") {
        bool numpy_float = frw::is_instance(dtype, frw::from("numpy", "dtype"));
        nb::object values = column.attr("to_numpy")(
            "dtype"_a = "float64", "na_value"_a = frw::from("numpy", "nan"));
        return float_texts(values.attr("tolist")(), column.attr("isna")().attr("tolist")(),
                           numpy_float ? "NaN" : "<NA>");
    }
    bool object_column = kind == "O" && frw::is_instance(dtype, frw::from("numpy", "dtype"));
    nb::object NA = frw::from("pandas", "NA"), NaT = frw::from("pandas", "NaT");
    nb::object np = frw::import("numpy");
    nb::object nat_types = nb::make_tuple(np.attr("datetime64"), np.attr("timedelta64"));
    nb::object values = column.attr("tolist")();
    nb::object missing = column.attr("isna")().attr("tolist")();
    nb::str tab("\t"), cr("\r"), lf("\n");
    nb::list out;
    // Times at midnight (durations of whole days) lose their " 00:00:00",
    // as pandas writes them, when every one in the window has it.
    bool midnight = (kind == "M" && nb::getattr(dtype, "tz", nb::none()).is_none()) || kind == "m";
    size_t i = 0;
    for (nb::handle v : values) {
        nb::object text;
        if (frw::truthy(missing[i])) {
            if (v.is_none())
                text = nb::str("None");
            else if (v.is(NA))
                text = nb::str("<NA>");
            else if (v.is(NaT) || frw::is_instance(v, nat_types))
                text = nb::str("NaT");
            else
                text = nb::str("NaN");
        } else if (object_column && PyFloat_Check(v.ptr())) {
            text = single_float_text(PyFloat_AsDouble(v.ptr()));
        } else {
            text = nb::str(v);
            if (midnight && !frw::truthy(text.attr("endswith")(" 00:00:00")))
                midnight = false;
            if (frw::truthy(text.attr("__contains__")(tab)) ||
                frw::truthy(text.attr("__contains__")(cr)) ||
                frw::truthy(text.attr("__contains__")(lf)))
                text = text.attr("replace")(tab, "\\t").attr("replace")(cr, "\\r").attr("replace")(
                    lf, "\\n");
            if (length(text) > kCellChars)
                text = text.attr("__getitem__")(
                               nb::slice(nb::none(), nb::int_(kCellChars - 1), nb::none()))
                           .attr("__add__")("\u2026");
        }
        out.append(text);
        ++i;
    }
    if (midnight)
        for (size_t k = 0; k < i; ++k)
            if (!frw::truthy(missing[k]))
                out[k] = out[k].attr("__getitem__")(nb::slice(nb::none(), nb::int_(-9), nb::none()));
    return out;
}

// A column's cells are right-aligned when they are numbers.
inline bool is_number_column(nb::handle dtype) {
    std::string kind = nb::cast<std::string>(nb::str(dtype.attr("kind")));
    return kind == "i" || kind == "u" || kind == "f" || kind == "c";
}

// The cells of `window` of `df` as a dict that travels as JSON: its bounds,
// the index labels of its rows and its rows of cell texts. Only the window's
// slice of the frame is formatted.
inline nb::dict window_of(nb::object df, long frame, WindowBounds w) {
    nb::dict out;
    out["frame"] = frame;
    out["row_start"] = w.row_start;
    out["row_stop"] = w.row_stop;
    out["column_start"] = w.column_start;
    out["column_stop"] = w.column_stop;
    nb::list index, rows;
    if (!df.is_none() && w.row_stop > w.row_start) {
        nb::object rows_slice = nb::slice(nb::int_(w.row_start), nb::int_(w.row_stop), nb::none());
        nb::object columns_slice =
            nb::slice(nb::int_(w.column_start), nb::int_(w.column_stop), nb::none());
        // The rows first, then the columns of those rows: the same frame as
        // iloc[rows, columns], for which pandas 2 copies the whole columns.
        nb::object all = nb::slice(nb::none(), nb::none(), nb::none());
        nb::object window_rows = df.attr("iloc")[rows_slice];
        nb::object part = window_rows.attr("iloc")[nb::make_tuple(all, columns_slice)];
        index = column_texts(part.attr("index").attr("to_series")());
        long n_rows = w.row_stop - w.row_start, n_columns = w.column_stop - w.column_start;
        std::vector<nb::list> texts;
        nb::object iloc = part.attr("iloc");
        for (long j = 0; j < n_columns; ++j)
            texts.push_back(column_texts(iloc[nb::make_tuple(all, j)]));
        for (long i = 0; i < n_rows; ++i) {
            nb::list row;
            for (long j = 0; j < n_columns; ++j)
                row.append(texts[j][i]);
            rows.append(row);
        }
    }
    out["index"] = index;
    out["rows"] = rows;
    return out;
}

namespace grid {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("Grid.__init__", args);
    frw::super(Grid, self).attr("__init__")(**kwargs);
    self.attr("rows") = nb::list();
    // The frame shown and its number, replaced together so that a window
    // request on the kernel's thread never pairs one frame with another's number.
    self.attr("_shown") = nb::make_tuple(0, nb::none());
    self.attr("add_class")("frondwise-grid");
    self.attr("_initial_user_code_callbacks") = frw::callback_dispatcher();
    self.attr("_text_highlight_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// The cells of a window of the frame shown, clamped to the frame and to the
// window bounds; None when `frame` is given and is no longer the frame shown.
inline nb::object window(nb::object self, long row_start, long row_stop, long column_start,
                         long column_stop, nb::object frame) {
    nb::object shown = self.attr("_shown");
    long number = nb::cast<long>(shown[0]);
    if (!frame.is_none() && nb::cast<long>(frame) != number)
        return nb::none();
    nb::object df = shown[1];
    long rows = df.is_none() ? 0 : length(df.attr("index"));
    long columns = df.is_none() ? 0 : length(df.attr("columns"));
    return window_of(df, number,
                     clamp_window(rows, columns, row_start, row_stop, column_start, column_stop));
}

// Shows `df` from its first row and column: its columns' names and dtypes,
// its length and its first window. Each call is a new frame for the browser,
// which then drops the windows it holds and scrolls back to the top.
inline void set_frame(nb::object self, nb::object df) {
    nb::list columns, dtypes, numbers;
    long row_count = 0;
    if (!df.is_none()) {
        row_count = length(df.attr("index"));
        columns = strings(df.attr("columns"));
        nb::object types = df.attr("dtypes");
        dtypes = strings(types);
        for (nb::handle dtype : types)
            numbers.append(nb::bool_(is_number_column(dtype)));
    }
    long number = nb::cast<long>(self.attr("_shown")[0]) + 1;
    nb::dict first = window_of(
        df, number, clamp_window(row_count, length(columns), 0, kFirstRows, 0, kFirstColumns));
    nb::object first_json = window_json(first);
    self.attr("_shown") = nb::make_tuple(number, df);
    self.attr("rows") = first["rows"];
    nb::object hold = self.attr("hold_sync")();
    hold.attr("__enter__")();
    try {
        self.attr("columns") = columns;
        self.attr("dtypes") = dtypes;
        self.attr("numbers") = numbers;
        self.attr("row_count") = row_count;
        self.attr("frame") = number;
        self.attr("first_window_json") = first_json;
    } catch (...) {
        hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
}

// A request's bound as a whole number, or `fallback` when it is none.
inline long bound(nb::handle content, const char *key, long fallback) {
    nb::object value = content.attr("get")(key);
    if (nb::isinstance<nb::int_>(value) && !nb::isinstance<nb::bool_>(value))
        return nb::cast<long>(frw::builtin("max")(-1, frw::builtin("min")(value, 1L << 40)));
    return fallback;
}

// The browser asks for a window with {type: "frw_grid_window", frame,
// request, row_start, row_stop, column_start, column_stop}; the answer is
// {type, request, frame, window_json} with the same `request`. A request for a frame no longer shown gets
// no answer: the new frame's first window is already on its way.
inline void answer_window(nb::object self, nb::object content) {
    nb::object frame = content.attr("get")("frame");
    if (!nb::isinstance<nb::int_>(frame))
        return;
    nb::object answer = window(self, bound(content, "row_start", 0), bound(content, "row_stop", 0),
                               bound(content, "column_start", 0),
                               bound(content, "column_stop", 0), frame);
    if (answer.is_none())
        return;
    nb::dict message;
    message["type"] = "frw_grid_window";
    message["request"] = content.attr("get")("request");
    message["frame"] = answer["frame"];
    message["window_json"] = window_json(answer);
    self.attr("send")(message);
}

inline void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    std::string type = frw::message_type(content);
    if (type == "frw_grid_window") {
        answer_window(self, content);
        return;
    }
    if (type == "frw_text_highlight") {
        // {type, column_index, text}: text the user highlighted inside one
        // cell of the column at that position of the frame shown.
        nb::object index = content.attr("get")("column_index");
        nb::object text = content.attr("get")("text");
        if (nb::isinstance<nb::int_>(index) && !nb::isinstance<nb::bool_>(index) &&
            nb::isinstance<nb::str>(text))
            self.attr("_text_highlight_callbacks")(index, text);
        return;
    }
    if (type != "frw_initial_user_code")
        return;
    nb::object code = content.attr("get")("code", "");
    if (nb::isinstance<nb::str>(code))
        self.attr("_initial_user_code_callbacks")(code);
}

} // namespace grid

inline void define_Grid(nb::module_ &m) {
    nb::object traitlets = frw::import("traitlets");
    frw::ClassBuilder(m, "Grid", frw::import("ipywidgets").attr("DOMWidget"),
                      "The table of a frame, shown a window of rows and columns at a time. It "
                      "also carries the live code export to the notebook cell that shows it.")
        .widget_names("FrwGridView", "FrwGridModel")
        .synced_trait("columns", traitlets.attr("List")())
        .synced_trait("dtypes", traitlets.attr("List")())
        .synced_trait("numbers", traitlets.attr("List")())
        .synced_trait("row_count", traitlets.attr("Int")(0))
        .synced_trait("frame", traitlets.attr("Int")(0))
        .synced_trait("first_window_json", traitlets.attr("Unicode")("{}"))
        .def("__init__", &grid::init)
        .def("set_frame", &grid::set_frame, "df"_a.none(),
             "Show `df` from its first row and column.")
        .def("window", &grid::window, "row_start"_a, "row_stop"_a, "column_start"_a,
             "column_stop"_a, "frame"_a.none() = nb::none(),
             "The cells of a window of the frame shown, as the browser gets them.")
        .def("_handle_message_from_js", &grid::_handle_message_from_js, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_initial_user_code", "_initial_user_code_callbacks",
                            "Add or remove a callback that gets the code the notebook cell "
                            "held before the interface wrote into it.")
        .callback_registrar("on_text_highlight", "_text_highlight_callbacks",
                            "Add or remove a callback that gets the position of a column "
                            "and the text the user highlighted in one of its cells.")
        .finish(&Grid, /*register_widget=*/true);
}

} // namespace wrangler
