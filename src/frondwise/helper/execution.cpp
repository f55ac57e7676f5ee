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
        frw::raise_type_error(nb::str("exec_code() needs the code as a str, not {}")
                                  .format(code.type().attr("__name__")));
    if (symbols.is_none())
        symbols = nb::dict();
    if (!nb::isinstance<nb::dict>(symbols))
        frw::raise_type_error(nb::str("exec_code() needs `symbols` as a dict, not {}")
                                  .format(symbols.type().attr("__name__")));
    frw::require_str_or_none(result_name, "result_name");
    nb::dict target = nb::borrow<nb::dict>(symbols);
    nb::dict run = nb::borrow<nb::dict>(frw::builtin("dict")(target));
    frw::builtin("exec")(frw::builtin("compile")(code, "<frondwise>", "exec"), run);

    nb::object result = nb::none();
    if (!result_name.is_none()) {
        if (!run.contains(result_name))
            frw::raise_frondwise_error(
                nb::str("The code did not create a variable named <b>{}</b>.")
                    .format(frw::escape(result_name)));
        result = run[result_name];
    }
    if (frw::truthy(manipulate_symbols)) {
        bool had_builtins = target.contains("__builtins__");
        for (auto [key, value] : run) {
            if (!had_builtins && key.equal(nb::str("__builtins__")))
                continue;
            if (!target.contains(key) || !target[key].is(value))
                target[key] = value;
        }
        for (nb::handle key : target.keys())
            if (!run.contains(key))
                nb::del(target[key]);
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
