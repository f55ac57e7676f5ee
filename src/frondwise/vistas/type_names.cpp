// Tests that classify one column for the exploration charts by the kind code
// of its dtype ("i" signed integer, "f" float, "m" timedelta, "O" object and
// the pandas dtypes that report it) and by its distinct values.
#include "frw.hpp"

namespace {

bool kind_is(nb::handle series, const char *kind) {
    return nb::str(series.attr("dtype").attr("kind")).equal(nb::str(kind));
}

bool is_dtype_timedelta(nb::object series, nb::kwargs) { return kind_is(series, "m"); }

// Exactly two distinct values, missing values not counted.
bool is_binary(nb::object series, nb::kwargs) {
    return nb::cast<long>(series.attr("value_counts")().attr("count")()) == 2;
}

// Signed integers and floats; unsigned integers and bools are left out.
bool is_numeric(nb::object series, nb::kwargs) {
    return kind_is(series, "i") || kind_is(series, "f");
}

bool is_object(nb::object series, nb::kwargs) { return kind_is(series, "O"); }

} // namespace

NB_MODULE(type_names, m) {
    frw::init_module(m);
    m.def("is_dtype_timedelta", &is_dtype_timedelta, "series"_a.none(), "kwargs"_a,
          "Whether the column holds time differences.");
    m.def("is_binary", &is_binary, "series"_a.none(), "kwargs"_a,
          "Whether the column holds exactly two distinct values (missing values not counted).");
    m.def("is_numeric", &is_numeric, "series"_a.none(), "kwargs"_a,
          "Whether the column holds signed integers or floats.");
    m.def("is_object", &is_object, "series"_a.none(), "kwargs"_a,
          "Whether the column's dtype reports the object kind (text objects, categories).");
}
