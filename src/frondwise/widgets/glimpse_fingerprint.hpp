// What tells a column's values apart from other values, for the column
// overview: a fingerprint of the memory that holds them. Equal fingerprints
// mean the same memory; that the memory did not change in between is the
// caller's part (it holds the column, and trusts NumPy memory only under
// copy-on-write).
#pragma once

#include "frw.hpp"

namespace glimpse_fingerprint {

// The memory checks of one frame: whether memory is trusted, and NumPy's
// array type (looked up once per frame, not once per column).
struct MemoryCheck {
    bool cow;
    nb::object ndarray;
};

inline nb::object array_fingerprint(nb::handle array, const MemoryCheck &check) {
    if (!check.cow || !nb::isinstance(array, check.ndarray))
        return nb::none();
    nb::object data = array.attr("__array_interface__")["data"][0];
    return nb::make_tuple(data, array.attr("shape"), array.attr("strides"), array.attr("dtype"));
}

// What tells a column's values apart from any other values the panel may
// compare them with; None when unsure.
inline nb::object fingerprint(nb::handle series, const MemoryCheck &check) {
    nb::object values = nb::getattr(series, "_values", nb::none());
    nb::object dtype = series.attr("dtype");
    nb::object print = nb::none();
    if (nb::isinstance(values, check.ndarray)) {
        print = array_fingerprint(values, check);
    } else if (nb::hasattr(values, "_pa_array")) {
        // Arrow memory is immutable: trusted with or without copy-on-write.
        nb::list parts;
        for (nb::handle chunk : values.attr("_pa_array").attr("chunks")) {
            parts.append(chunk.attr("offset"));
            parts.append(frw::builtin("len")(chunk));
            for (nb::handle buffer : chunk.attr("buffers")())
                parts.append(buffer.is_none() ? nb::object(nb::none())
                                              : nb::object(buffer.attr("address")));
        }
        print = nb::make_tuple("arrow", nb::tuple(parts));
    } else if (nb::hasattr(values, "_data") && nb::hasattr(values, "_mask")) {
        nb::object data = array_fingerprint(values.attr("_data"), check);
        nb::object mask = array_fingerprint(values.attr("_mask"), check);
        if (!data.is_none() && !mask.is_none())
            print = nb::make_tuple("masked", data, mask);
    } else if (nb::hasattr(values, "_ndarray")) {
        nb::object data = array_fingerprint(values.attr("_ndarray"), check);
        if (!data.is_none())
            print = nb::make_tuple(values.type(), data);
    }
    if (print.is_none())
        return print;
    print = nb::make_tuple(dtype, print);
    try {
        frw::builtin("hash")(print);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError))
            throw;
        return nb::none();  // an unhashable dtype: counted again each time
    }
    return print;
}

} // namespace glimpse_fingerprint
