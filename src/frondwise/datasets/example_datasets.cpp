// The package's two sample datasets as frames: Titanic passengers and
// monthly sales of five products, read from the CSV files in the package's
// "datasets" folder (written by scripts/make_example_datasets.py), and a
// Titanic frame of about a million rows for trying out large frames.
#include "frw.hpp"

namespace {

using frw::module_attr;

// How many copies of the Titanic file make about a million rows.
const long COPIES = 1211;

nb::object read(const char *path_name) {
    return module_attr("pd").attr("read_csv")(module_attr(path_name));
}

nb::object get_sales_df(nb::args args, nb::kwargs) {
    frw::no_positional("get_sales_df", args);
    return read("sales_csv");
}

nb::object get_titanic_df(nb::args args, nb::kwargs) {
    frw::no_positional("get_titanic_df", args);
    return read("titanic_csv");
}

// One read of the file and one concat over the same frame, repeated.
nb::object get_1mio_rows_titanic_df(nb::args args, nb::kwargs) {
    frw::no_positional("get_1mio_rows_titanic_df", args);
    nb::object df = module_attr("get_titanic_df")();
    nb::list copies;
    for (long i = 0; i < COPIES; ++i)
        copies.append(df);
    nb::list index;
    index.append("index");
    return module_attr("pd")
        .attr("concat")(copies)
        .attr("reset_index")()
        .attr("drop")("columns"_a = index);
}

} // namespace

NB_MODULE(example_datasets, m) {
    frw::init_module(m);
    m.attr("pd") = frw::import("pandas");
    nb::object root = frw::from("frondwise._path", "FRONDWISE_LIBRARY_ROOT_PATH");
    nb::object folder = root / nb::str("datasets");
    m.attr("titanic_csv") = folder / nb::str("titanic.csv");
    m.attr("sales_csv") = folder / nb::str("sales.csv");
    m.def("get_sales_df", &get_sales_df,
          "The monthly sales of five products (columns date, product, sales). Keywords are "
          "accepted and ignored.");
    m.def("get_titanic_df", &get_titanic_df,
          "The Titanic passengers, one row each. Keywords are accepted and ignored.");
    m.def("get_1mio_rows_titanic_df", &get_1mio_rows_titanic_df,
          "The Titanic frame repeated 1211 times (about a million rows), numbered from 0. "
          "Keywords are accepted and ignored.");
}
