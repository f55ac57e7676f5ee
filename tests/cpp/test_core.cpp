// The helper library against an embedded interpreter: argument binding with
// Python's error texts, errors that keep their Python message, classes made
// from C++, and the writers of generated code.
#include "frw.hpp"

#include <gtest/gtest.h>

#include <functional>

// Defines an importable test module whose init passes it to frw::init_module; main adds it to the
// inittab before the interpreter starts, and the Module test checks that frw::own_module() is this
// very module.
NB_MODULE(frw_core_test, m) { frw::init_module(m); }

namespace {

// ascii(obj) as text for failure messages: ascii() escapes what UTF-8 cannot hold.
std::string ascii_repr(nb::handle obj) {
    return nb::cast<std::string>(frw::builtin("ascii")(obj));
}

// The text of the Python error a call raises, or the sentinel "<no error>" when it returns, which
// the tests compare against for calls that must succeed; only nb::python_error is caught, so any
// other C++ exception leaves the test.
std::string error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (nb::python_error &e) {
        return nb::cast<std::string>(nb::str(e.value()));
    }
    return "<no error>";
}

// The error a call raises, as the exception object; None when it raises none.
nb::object exception_of(const std::function<void()> &f) {
    try {
        f();
    } catch (nb::python_error &e) {
        // borrow takes a new reference, so the exception object outlives the python_error that
        // held it and is destroyed when the catch block ends.
        return nb::borrow(e.value());
    }
    return nb::none();
}

// A Python expression's value; pd and np are bound.
nb::object py(nb::handle expr) {
    // A fresh namespace for each call; eval adds the builtins itself when the globals dict has no
    // __builtins__, so names like float and object still resolve.
    nb::dict ns;
    ns["pd"] = frw::import("pandas");
    ns["np"] = frw::import("numpy");
    return frw::builtin("eval")(expr, ns);
}
nb::object py(const char *expr) { return py(nb::str(expr)); }

// Positional arguments as a Python tuple, e.g. {1, 2, 3} gives (1, 2, 3).
nb::tuple args_of(std::initializer_list<int> values) {
    nb::list l;
    for (int v : values)
        l.append(v);
    return nb::tuple(l);
}

TEST(Params, BindsPositionalKeywordDefaultAndRest) {
    nb::dict kw;
    kw["c"] = 3;
    kw["other"] = 4;
    // Parameters a, b and c all have defaults: the one positional 1 binds a, b keeps its default
    // 2, keyword c gives 3, and "other", which matches no parameter, ends up in rest().
    frw::Params p("f", args_of({1}), kw, {{"a", nb::int_(0)}, {"b", nb::int_(2)}, {"c", nb::none()}});
    EXPECT_EQ(nb::cast<int>(p["a"]), 1);
    EXPECT_EQ(nb::cast<int>(p["b"]), 2);
    EXPECT_EQ(nb::cast<int>(p["c"]), 3);
    EXPECT_TRUE(p.given("a"));
    // A parameter filled from its default does not count as given.
    EXPECT_FALSE(p.given("b"));
    EXPECT_EQ(nb::len(p.rest()), 1u);
    EXPECT_EQ(nb::cast<int>(p.rest()["other"]), 4);
}

TEST(Params, ErrorTextsMatchPython) {
    struct Case {
        std::function<void()> call;
        const char *expected;
    };
    nb::dict dup;
    dup["a"] = 1;
    nb::dict unknown;
    unknown["zzz"] = 1;
    // The expected texts use CPython's wording, counting self: a and b both have defaults, so f
    // takes 1 to 3 positionals with self, and three arguments plus self make 4.
    std::vector<Case> cases = {
        {[] { frw::Params("f", args_of({1, 2, 3}), nb::dict(), {{"a", nb::none()}, {"b", nb::none()}}); },
         "f() takes from 1 to 3 positional arguments but 4 were given"},
        {[] { frw::no_positional("G.__init__", args_of({1})); },
         "G.__init__() takes 1 positional argument but 2 were given"},
        {[&] { frw::Params("f", args_of({1}), dup, {{"a", nb::none()}}); },
         "f() got multiple values for argument 'a'"},
        {[&] { frw::Params("f", nb::tuple(), unknown, {{"a", nb::none()}}, -1, false); },
         "f() got an unexpected keyword argument 'zzz'"},
        {[] { frw::require_str_or_none(nb::int_(5), "description"); },
         "The 'description' argument has to be of type str but got type int"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of(c.call), c.expected);
    // None passes the str check.
    EXPECT_EQ(error_of([] { frw::require_str_or_none(nb::none(), "x"); }), "<no error>");
}

// require_exact_or_none accepts None or a value of exactly the given type; Name is a subclass of
// str that isinstance would accept, and it is refused, with its own type name in the message.
TEST(Params, ExactTypeRefusesSubclassesAndOtherTypes) {
    nb::dict ns;
    frw::builtin("exec")(nb::str("class Name(str):\n    pass\n"), ns);
    nb::object str_type = frw::builtin("str"), list_type = frw::builtin("list");
    nb::object name_value = ns["Name"]("a");
    struct Case {
        nb::object value, expected;
        const char *error;
    };
    std::vector<Case> cases = {
        {nb::str("a"), str_type, "<no error>"},
        {nb::none(), str_type, "<no error>"},
        {nb::list(), list_type, "<no error>"},
        {name_value, str_type, "The 'column' argument has to be of type str but got type Name"},
        {nb::make_tuple(1), list_type,
         "The 'column' argument has to be of type list but got type tuple"},
        {nb::int_(3), str_type, "The 'column' argument has to be of type str but got type int"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { frw::require_exact_or_none(c.value, c.expected, "column"); }),
                  c.error)
            << ascii_repr(c.value);
}

// Each call goes to a Python method with the same signature and to Params;
// both must fail with the same text, or both succeed.
TEST(Params, RequiredParametersFailLikePython) {
    nb::dict ns;
    frw::builtin("exec")(nb::str("class C:\n"
                                 "    def f(self, a, b, c=None, *, d, e=None, g, h):\n"
                                 "        pass\n"),
                         ns);
    // f has two positional parameters without a default, one with a default, and four keyword-only
    // ones after *, two of them required.
    nb::object method = ns["C"]().attr("f");
    // Each entry is a Python literal of (args, kwargs): missing positionals, missing keyword-only
    // ones, too many positionals, a value given twice, an unknown keyword, and one whose name
    // holds a lone surrogate.
    const char *calls[] = {
        "((), {})",
        "((1,), {})",
        "((1, 2), {})",
        "((1, 2), {'d': 4})",
        "((1, 2), {'g': 4, 'h': 5})",
        "((1, 2, 3), {'d': 4, 'g': 5, 'h': 6})",
        "((), {'b': 2, 'd': 4, 'g': 5, 'h': 6})",
        "((), {'c': 3})",
        "((1, 2, 3, 4), {})",
        "((1,), {'a': 1, 'b': 2})",
        "((1, 2), {'d': 4, 'g': 5, 'h': 6, 'zzz': 1})",
        "((1, 2), {'d': 4, 'g': 5, 'h': 6, 'm\\ud800': 1})",
    };
    for (const char *call : calls) {
        nb::tuple args_kwargs = nb::borrow<nb::tuple>(py(call));
        nb::object args = args_kwargs[0], kwargs = args_kwargs[1];
        nb::object expected = exception_of([&] { method(*args, **kwargs); });
        // The spec mirrors f: same order, with frw::required() where f has no default.
        nb::object got = exception_of([&] {
            frw::Params("C.f", args, kwargs,
                        {{"a", frw::required()},
                         {"b", frw::required()},
                         {"c", nb::none()},
                         {"d", frw::required()},
                         {"e", nb::none()},
                         {"g", frw::required()},
                         {"h", frw::required()}},
                        3, /*accepts_rest=*/false);
        });
        // When neither call raises, both are None, so str gives "None" on each side and the
        // success cases pass through the same checks.
        EXPECT_TRUE(nb::str(expected).equal(nb::str(got))) << call << ": " << ascii_repr(got)
                                                           << " != " << ascii_repr(expected);
        // The exception class must match too, not only its text, e.g. TypeError on both sides.
        EXPECT_TRUE(got.type().is(expected.type())) << call;
    }
}

TEST(Params, RequiredParametersBindWhenGiven) {
    nb::dict kw;
    kw["b"] = 2;
    // a from the one positional (1), b from its keyword (2), c from its default (3): 1 + 2 + 3 =
    // 6.
    frw::Params p("f", args_of({1}), kw, {{"a", frw::required()}, {"b", frw::required()}, {"c", nb::int_(3)}});
    EXPECT_EQ(nb::cast<int>(p["a"]) + nb::cast<int>(p["b"]) + nb::cast<int>(p["c"]), 6);
    EXPECT_FALSE(p.given("c"));
}

// The message reaches Python as the exception's one argument, the very
// object given: a lone surrogate survives, a tuple is not taken for the
// argument list.
TEST(Errors, PythonMessagesPassThroughUnchanged) {
    nb::dict fake;
    frw::builtin("exec")(nb::str("import sys, types\n"
                                 "m = types.ModuleType('frondwise.helper.error')\n"
                                 "class FrondwiseError(Exception): pass\n"
                                 "m.FrondwiseError = FrondwiseError\n"
                                 "sys.modules['frondwise.helper.error'] = m\n"),
                         fake);
    // The surrogate message also carries HTML brackets, which must come through unescaped; the
    // tuple must reach Python as one argument, not as an argument list of two.
    nb::object surrogate = py("'m\\ud800 <b>'");
    nb::object pair = py("('a', 'b')");
    struct Case {
        const char *name;
        std::function<void(nb::handle)> raise;
        nb::handle type;
    };
    std::vector<Case> cases = {
        {"raise", [](nb::handle m) { frw::raise(PyExc_KeyError, m); }, PyExc_KeyError},
        {"type", [](nb::handle m) { frw::raise_type_error(m); }, PyExc_TypeError},
        {"value", [](nb::handle m) { frw::raise_value_error(m); }, PyExc_ValueError},
        {"attribute", [](nb::handle m) { frw::raise_attribute_error(m); }, PyExc_AttributeError},
        {"frondwise", [](nb::handle m) { frw::raise_frondwise_error(m); }, fake["FrondwiseError"]},
    };
    for (const auto &c : cases)
        for (nb::handle message : {nb::handle(surrogate), nb::handle(pair)}) {
            nb::object e = exception_of([&] { c.raise(message); });
            EXPECT_TRUE(e.type().is(c.type)) << c.name;
            // args[0] must be the very object passed, checked by identity, not a copy or a
            // converted text.
            nb::tuple args = nb::borrow<nb::tuple>(e.attr("args"));
            EXPECT_EQ(nb::len(args), 1u) << c.name;
            EXPECT_TRUE(args[0].is(message)) << c.name;
        }
    // Fixed texts and internal std::string texts keep their overloads.
    EXPECT_EQ(error_of([] { frw::raise_type_error("fixed"); }), "fixed");
    // A std::string built in C++ takes the text overload, not the Python object one.
    EXPECT_EQ(error_of([] { frw::raise_value_error(std::string("made ") + "here"); }), "made here");
    // HTML in the message is kept as written, not escaped.
    EXPECT_EQ(error_of([] { frw::raise_frondwise_error("<b>x</b>"); }), "<b>x</b>");
}

TEST(Module, RecordedByInitModule) {
    nb::module_ m = nb::module_::import_("frw_core_test");
    EXPECT_TRUE(frw::own_module().is(m));
    m.attr("SETTING") = 5;
    EXPECT_EQ(nb::cast<int>(frw::module_attr("SETTING")), 5);
    m.attr("SETTING") = 6; // read at each call
    EXPECT_EQ(nb::cast<int>(frw::module_attr("SETTING")), 6);
    // frw::builtin(name) gives the same object as the attribute of the builtins module.
    EXPECT_TRUE(frw::builtin("len").is(frw::builtins().attr("len")));
}

TEST(ClassBuilder, PropertyGetterAndSetterStayApart) {
    nb::module_ m = nb::module_::import_("frw_core_test");
    frw::ClassRef ref;
    // attr sets a class attribute, def and property add methods and a getter/setter pair, and
    // finish publishes the class and fills ref.
    frw::ClassBuilder(m, "Thing", nb::module_::import_("builtins").attr("object"), "A thing.")
        .attr("kind", nb::str("k"))
        .def("twice", [](nb::object self, int x) { return 2 * x; }, "x"_a)
        .property(
            "value", [](nb::object self) -> nb::object { return self.attr("_v"); },
            [](nb::object self, nb::object v) { self.attr("_v") = v; })
        .finish(&ref);
    nb::object thing = ref.get()();
    // The setter stores into _v and the getter reads _v back, so the two lambdas are kept apart,
    // not one used for both.
    thing.attr("value") = 7;
    EXPECT_EQ(nb::cast<int>(thing.attr("value")), 7);
    EXPECT_EQ(nb::cast<int>(thing.attr("twice")(4)), 8);
    // The builder gives each method a qualified name under the class and the class the builder's
    // module as __module__.
    EXPECT_EQ(nb::cast<std::string>(ref.get().attr("twice").attr("__qualname__")), "Thing.twice");
    EXPECT_EQ(nb::cast<std::string>(ref.get().attr("__module__")), "frw_core_test");
    EXPECT_TRUE(m.attr("Thing").is(ref.get()));
}

TEST(ClassBuilder, SyncedTraitsAndDecoratedMethods) {
    nb::module_ m = nb::module_::import_("frw_core_test");
    nb::dict ns;
    frw::builtin("exec")(nb::str("import functools\n"
                                 "def logged(f):\n"
                                 "    @functools.wraps(f)\n"
                                 "    def wrapper(self, *args):\n"
                                 "        self.calls.append(f.__qualname__)\n"
                                 "        return f(self, *args)\n"
                                 "    return wrapper\n"),
                         ns);
    nb::object traitlets = frw::import("traitlets");
    frw::ClassRef ref;
    // synced_trait adds a traitlets trait tagged sync=True; def_decorated wraps the C++ method
    // with the Python decorator logged.
    frw::ClassBuilder(m, "Synced", traitlets.attr("HasTraits"))
        .synced_trait("names", traitlets.attr("List")())
        .synced_trait("count", traitlets.attr("Int")(3))
        .def_decorated("twice", ns["logged"], [](nb::object, int x) { return 2 * x; }, "x"_a)
        .finish(&ref);
    nb::object obj = ref.get()();
    // traitlets' class_traits(sync=True) returns only traits whose metadata has sync set; its keys
    // view compares equal to the set of both trait names.
    EXPECT_TRUE(frw::truthy(ref.get().attr("class_traits")("sync"_a = true).attr("keys")().attr(
                                "__eq__")(py("{'names', 'count'}"))));
    EXPECT_EQ(nb::cast<int>(obj.attr("count")), 3);
    obj.attr("calls") = nb::list();
    EXPECT_EQ(nb::cast<int>(obj.attr("twice")(4)), 8);
    // logged records f.__qualname__ of the undecorated method, so that name is set to Synced.twice
    // before decorating.
    EXPECT_EQ(ascii_repr(obj.attr("calls")), "['Synced.twice']");
    // functools.wraps copies __qualname__ onto the wrapper, so the class attribute shows the same
    // name.
    EXPECT_EQ(nb::cast<std::string>(ref.get().attr("twice").attr("__qualname__")),
              "Synced.twice");
}

// Code texts are compared as Python objects: several hold lone surrogates.
#define EXPECT_PY_EQ(got, expected)                                                        \
    EXPECT_TRUE(nb::handle(got).equal(nb::handle(expected)))                               \
        << ascii_repr(got) << " != " << ascii_repr(expected)

TEST(Code, ToCodeWritesLiteralsThatEvaluateBack) {
    struct Case {
        const char *value;
        const char *code;
    };
    const Case cases[] = {
        {"'m\\ud800'", "'m\\ud800'"},
        {"'it\\'s \"q\" \\\\ \\n'", "'it\\'s \"q\" \\\\ \\n'"},
        {"{'k\\udfff': ['v', ('t',)], 2: {}}", "{'k\\udfff': ['v', ('t',)], 2: {}}"},
        {"(1.5, None, True, -2)", "(1.5, None, True, -2)"},
        {"np.int16(4)", "4"},
        {"float('-inf')", "-float('inf')"},
        {"pd.NaT", "pd.NaT"},
    };
    for (const Case &c : cases) {
        nb::object value = py(c.value);
        // Each case evaluates back to its value: a numpy int16 is written as a plain 4, minus
        // infinity as -float('inf'), and pd.NaT needs the pd that py binds.
        nb::str code = frw::to_code(value);
        EXPECT_PY_EQ(code, nb::str(c.code)) << " for " << c.value;
        EXPECT_PY_EQ(py(code), value) << " for " << c.value;
    }
    // A value with no literal form, here a dict value of type object, raises a TypeError-like text
    // naming string_to_code().
    EXPECT_EQ(error_of([] { frw::to_code(py("{1: object()}")); }),
              "string_to_code() cannot write a value of type object as Python code");
}

TEST(Code, QuotedBodyFitsBetweenSingleQuotes) {
    const char *texts[] = {"'plain'", "\"it's\"", "'say \"hi\"'", "'a\\nb\\tc'",
                           "'back\\\\'", "'m\\ud800'", "'\\x00'", "5"};
    for (const char *text : texts) {
        nb::object value = py(text);
        // A non-str value is compared as str(value), e.g. 5 gives the body 5.
        nb::str body = frw::quoted_body(value);
        nb::object back = py(nb::str("'{}'").format(body));
        EXPECT_PY_EQ(back, nb::str(value)) << " for " << text;
        // Newlines in the text are escaped, so the body never breaks a line of generated code.
        EXPECT_FALSE(frw::truthy(body.attr("__contains__")("\n"))) << text;
    }
    // A single quote in the text is escaped with a backslash to fit between single quotes.
    EXPECT_PY_EQ(frw::quoted_body(py("\"it's\"")), nb::str("it\\'s"));
}

TEST(Code, FillCopiesValuesAsTheyAre) {
    // %s is replaced by each value verbatim, a %s inside a value is not expanded again, and %%
    // becomes a single %.
    EXPECT_PY_EQ(frw::fill(nb::str("df[%s] > '%s' and 100%%"),
                           {nb::str("'a%s'"), nb::str("50%")}),
                 nb::str("df['a%s'] > '50%' and 100%"));
    EXPECT_PY_EQ(frw::fill(py("'%s'"), {py("'m\\ud800'")}), py("'m\\ud800'"));
    // Fewer values than %s places raises an error.
    EXPECT_NE(error_of([] { frw::fill(nb::str("%s %s"), {nb::str("one")}); }), "<no error>");
}

TEST(Labels, SameLabelMatchesLabelsAsPandasDoes) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"'a'", "'a'", true},
        {"pd.NA", "pd.NA", true},
        {"pd.NA", "'a'", false}, // pd.NA == 'a' gives pd.NA, no truth value
        {"pd.NA", "float('nan')", false},
        {"float('nan')", "float('nan')", true}, // two NaNs, each equal to nothing
        {"np.float32('nan')", "np.nan", true},
        {"np.int64(3)", "3", true}, // numpy's truth value
        {"3", "'3'", false},
        {"None", "'None'", false},
        {"1", "True", true}, // as Python, and a dict, count them
        {"np.array([1, 2])", "np.array([1, 2])", false}, // == gives an array
        {"['x', float('nan'), pd.NA]", "['x', float('nan'), pd.NA]", true},
        {"('x', pd.NA)", "('x', 'y')", false},
        {"(1,)", "[1]", false},
    };
    for (const Case &c : cases) {
        // Each pair is checked in both orders: the match must be symmetric.
        EXPECT_EQ(frw::same_label(py(c.a), py(c.b)), c.same) << c.a << " and " << c.b;
        EXPECT_EQ(frw::same_label(py(c.b), py(c.a)), c.same) << c.b << " and " << c.a;
    }
    nb::object labels = py("['x', pd.NA, float('nan'), np.int64(3)]");
    // find_label gives the index of the first label that matches by same_label, or -1: pd.NA finds
    // index 1, np.nan skips pd.NA and finds the float NaN at 2, and 3 finds np.int64(3) at 3.
    EXPECT_EQ(frw::find_label(labels, py("pd.NA")), 1);
    EXPECT_EQ(frw::find_label(labels, py("np.nan")), 2);
    EXPECT_EQ(frw::find_label(labels, py("3")), 3);
    EXPECT_EQ(frw::find_label(labels, py("'y'")), -1);
}

} // namespace

int main(int argc, char **argv) {
    // The module has to be in the inittab before Py_Initialize for the import to find it.
    PyImport_AppendInittab("frw_core_test", PyInit_frw_core_test);
    Py_Initialize();
    int rc;
    {
        // Importing the module sets up nanobind for the tests.
        nb::module_::import_("frw_core_test");
        ::testing::InitGoogleTest(&argc, argv);
        // gtest's result: 0 when every test passed.
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
