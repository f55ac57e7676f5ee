// Running generated code in a user's namespace.
#include "frw.hpp"

namespace {

// Runs `code` on a copy of `symbols`. Only when the code finished without
// error, and `manipulate_symbols` is set, are its bindings (new, changed and
// deleted names) written into `symbols`: code that fails leaves the
// namespace as it was.
nb::object exec_code(nb::object code, nb::object symbols, nb::object result_name,
                     nb::object manipulate_symbols) {
    if (!nb::isinstance<nb::str>(code))
        frw::raise_type_error("exec_code() needs the code as a str, not " + frw::type_name(code));
    if (symbols.is_none())
        symbols = nb::dict();
    if (!nb::isinstance<nb::dict>(symbols))
        frw::raise_type_error("exec_code() needs `symbols` as a dict, not " +
                              frw::type_name(symbols));
    frw::require_str_or_none(result_name, "result_name");
    nb::dict target = nb::borrow<nb::dict>(symbols);
    nb::dict run = nb::borrow<nb::dict>(nb::steal(PyDict_Copy(target.ptr())));
    nb::object builtins = frw::import("builtins");
    nb::object compiled = builtins.attr("compile")(code, "<frondwise>", "exec");
    builtins.attr("exec")(compiled, run);

    nb::object result = nb::none();
    if (!result_name.is_none()) {
        if (!run.contains(result_name)) {
            nb::object escaped = frw::import("html").attr("escape")(result_name);
            frw::raise(frw::from("frondwise.helper.error", "FrondwiseError"),
                       "The code did not create a variable named <b>" +
                           nb::cast<std::string>(escaped) + "</b>.");
        }
        result = run[result_name];
    }
    int manipulate = PyObject_IsTrue(manipulate_symbols.ptr());
    if (manipulate < 0)
        throw nb::python_error();
    if (manipulate) {
        bool had_builtins = target.contains("__builtins__");
        nb::list items = nb::borrow<nb::list>(nb::steal(PyDict_Items(run.ptr())));
        for (nb::handle item : items) {
            nb::handle key = item[0], value = item[1];
            if (!had_builtins && nb::str(key).equal(nb::str("__builtins__")))
                continue;
            PyObject *old = PyDict_GetItemWithError(target.ptr(), key.ptr());
            if (!old && PyErr_Occurred())
                throw nb::python_error();
            if (old != value.ptr())
                target[key] = value;
        }
        nb::list keys = nb::borrow<nb::list>(nb::steal(PyDict_Keys(target.ptr())));
        for (nb::handle key : keys)
            if (!run.contains(key))
                PyDict_DelItem(target.ptr(), key.ptr());
    }
    return result;
}

} // namespace

NB_MODULE(execution, m) {
    frw::init_module(m);
    m.attr("DEBUG_CODE") = false;
    m.def("exec_code", &exec_code, "code"_a.none(), "symbols"_a.none() = nb::none(),
          "result_name"_a.none() = nb::none(), "manipulate_symbols"_a.none() = true,
          "Run `code` in the namespace `symbols` and return the object it bound to "
          "`result_name` (None when no name is given). With manipulate_symbols the names "
          "the code bound, changed or deleted are written into `symbols`, once the code "
          "has finished without error.");
}
