// The grid of the main window: the first rows and every column of the current
// frame, its cells as text (floats formatted as pandas shows a column of
// them). The grid widget also carries the live code export to the browser,
// which writes it into the notebook cell that displayed the interface.
#pragma once

#include "frw.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace wrangler {

inline frw::ClassRef Grid;


// The rows the grid shows: at most kGridRows, fewer for wide frames, so that
// what it sends grows neither with the frame's rows nor beyond kGridCells
// cells (but always at least kGridMinRows rows).
inline constexpr long kGridRows = 100;
inline constexpr long kGridMinRows = 5;
inline constexpr long kGridCells = 50000;

inline long grid_rows(long n_columns) {
    if (n_columns <= 0)
        return kGridRows;
    return std::max(kGridMinRows, std::min(kGridRows, kGridCells / n_columns));
}

inline nb::list strings(nb::handle values) {
    nb::list out;
    for (nb::handle v : values)
        out.append(nb::str(v));
    return out;
}

// Float cells as pandas shows a column of them: six decimals with the
// trailing zeros that every value has trimmed (keeping one), or scientific
// notation for the whole column when a value is 1e6 or more, or nonzero
// below 1e-6; missing values read `missing`.
inline nb::list float_texts(nb::handle values, nb::handle is_missing, const char *missing) {
    std::vector<double> v;
    std::vector<bool> na;
    for (nb::handle x : values)
        v.push_back(PyFloat_AsDouble(x.ptr()));
    if (PyErr_Occurred())
        throw nb::python_error();
    for (nb::handle m : is_missing)
        na.push_back(frw::truthy(m));
    bool scientific = false;
    for (size_t i = 0; i < v.size(); ++i) {
        double a = std::fabs(v[i]);
        if (!na[i] && std::isfinite(a) && (a >= 1e6 || (a > 0 && a < 1e-6)))
            scientific = true;
    }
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
            char *text = PyOS_double_to_string(v[i], scientific ? 'e' : 'f', 6, 0, nullptr);
            if (!text)
                throw nb::python_error();
            texts[i] = text;
            PyMem_Free(text);
        }
    }
    if (!scientific) {
        auto finite = [&](size_t i) { return !na[i] && std::isfinite(v[i]); };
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
    }
    nb::list out;
    for (const std::string &t : texts)
        out.append(nb::str(t.c_str()));
    return out;
}

// The texts of a column's cells: floats as pandas shows them (a shared
// precision), everything else as str() of the value.
inline nb::list column_texts(nb::object column) {
    nb::object dtype = column.attr("dtype");
    if (nb::cast<std::string>(nb::str(dtype.attr("kind"))) == "f") {
        bool numpy_float = frw::is_instance(dtype, frw::from("numpy", "dtype"));
        nb::object values = column.attr("to_numpy")(
            "dtype"_a = "float64", "na_value"_a = frw::from("numpy", "nan"));
        return float_texts(values.attr("tolist")(), column.attr("isna")().attr("tolist")(),
                           numpy_float ? "NaN" : "<NA>");
    }
    return strings(column.attr("tolist")());
}

namespace grid {

inline void init(nb::object self, nb::args args, nb::kwargs kwargs) {
    frw::no_positional("Grid.__init__", args);
    frw::super(Grid, self).attr("__init__")(**kwargs);
    self.attr("rows") = nb::list();
    self.attr("add_class")("frondwise-grid");
    self.attr("_initial_user_code_callbacks") = frw::callback_dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

// Shows the first rows and every column of `df`. Cell values travel as
// text; the browser puts them into the table as text, never as markup.
inline void set_frame(nb::object self, nb::object df) {
    nb::list columns, dtypes, index, rows;
    long row_count = 0;
    if (!df.is_none()) {
        row_count = (long) nb::len(nb::object(df.attr("index")));
        columns = strings(df.attr("columns"));
        dtypes = strings(df.attr("dtypes"));
        long shown = grid_rows((long) nb::len(columns));
        nb::object head = df.attr("iloc")[nb::slice(nb::none(), nb::int_(shown), nb::none())];
        index = strings(head.attr("index"));
        long n_rows = (long) nb::len(index), n_columns = (long) nb::len(columns);
        std::vector<nb::list> texts;
        nb::object iloc = head.attr("iloc");
        nb::object all = nb::slice(nb::none(), nb::none(), nb::none());
        for (long j = 0; j < n_columns; ++j)
            texts.push_back(column_texts(iloc[nb::make_tuple(all, j)]));
        for (long i = 0; i < n_rows; ++i) {
            nb::list row;
            for (long j = 0; j < n_columns; ++j)
                row.append(texts[j][i]);
            rows.append(row);
        }
    }
    // The rows travel as one JSON text: cheaper to send than nested lists.
    nb::object rows_json = frw::import("json").attr("dumps")(rows, "ensure_ascii"_a = false);
    self.attr("rows") = rows;
    nb::object hold = self.attr("hold_sync")();
    hold.attr("__enter__")();
    try {
        self.attr("columns") = columns;
        self.attr("dtypes") = dtypes;
        self.attr("index") = index;
        self.attr("rows_json") = rows_json;
        self.attr("row_count") = row_count;
    } catch (...) {
        hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    hold.attr("__exit__")(nb::none(), nb::none(), nb::none());
}

inline void _handle_message_from_js(nb::object self, nb::object, nb::object content, nb::object) {
    if (frw::message_type(content) != "frw_initial_user_code")
        return;
    nb::object code = content.attr("get")("code", "");
    if (nb::isinstance<nb::str>(code))
        self.attr("_initial_user_code_callbacks")(code);
}

} // namespace grid

inline void define_Grid(nb::module_ &m) {
    nb::object traitlets = frw::import("traitlets");
    frw::ClassBuilder(m, "Grid", frw::import("ipywidgets").attr("DOMWidget"),
                      "The table of a frame's first rows and all its columns. It also carries "
                      "the live code export to the notebook cell that shows it.")
        .widget_names("FrwGridView", "FrwGridModel")
        .synced_trait("columns", traitlets.attr("List")())
        .synced_trait("dtypes", traitlets.attr("List")())
        .synced_trait("index", traitlets.attr("List")())
        .synced_trait("rows_json", traitlets.attr("Unicode")("[]"))
        .synced_trait("row_count", traitlets.attr("Int")(0))
        .def("__init__", &grid::init)
        .def("set_frame", &grid::set_frame, "df"_a.none(), "Show the first rows of `df`.")
        .def("_handle_message_from_js", &grid::_handle_message_from_js, "widget"_a.none(),
             "content"_a.none(), "buffers"_a.none() = nb::none())
        .callback_registrar("on_initial_user_code", "_initial_user_code_callbacks",
                            "Add or remove a callback that gets the code the notebook cell "
                            "held before the interface wrote into it.")
        .finish(&Grid, /*register_widget=*/true);
}

} // namespace wrangler
