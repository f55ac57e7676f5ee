// A function written as `f(first, *args, **kwargs)` in Python: `first` may be
// given by position or by keyword, and Python's own text reports it missing.
#pragma once

#include "frw.hpp"

namespace frw_helper {

struct LeadingArgument {
    nb::object first;
    nb::tuple rest;     // the further positional arguments
    nb::dict kwargs;    // the keywords, without `first`, as a fresh dict
};

inline LeadingArgument split_leading_argument(const char *func_qualname, const char *name,
                                              nb::args args, nb::kwargs kwargs) {
    if (nb::len(args) != 0) {
        nb::object after_first = nb::object(args)[nb::slice(nb::int_(1), nb::none(), nb::none())];
        return {args[0], nb::tuple(after_first), frw::fresh_dict(kwargs)};
    }
    frw::Params p(func_qualname, nb::tuple(), kwargs, {{name, frw::required()}});
    return {p[name], nb::tuple(), frw::fresh_dict(p.rest())};
}

} // namespace frw_helper
