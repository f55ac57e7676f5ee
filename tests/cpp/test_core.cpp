// The helper library against an embedded interpreter: argument binding with
// Python's error texts, and classes made from C++.
#include "frw.hpp"

#include <gtest/gtest.h>

NB_MODULE(frw_core_test, m) { frw::init_module(m); }

namespace {

std::string error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (nb::python_error &e) {
        return nb::cast<std::string>(nb::str(e.value()));
    }
    return "<no error>";
}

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
    frw::Params p("f", args_of({1}), kw, {{"a", nb::int_(0)}, {"b", nb::int_(2)}, {"c", nb::none()}});
    EXPECT_EQ(nb::cast<int>(p["a"]), 1);
    EXPECT_EQ(nb::cast<int>(p["b"]), 2);
    EXPECT_EQ(nb::cast<int>(p["c"]), 3);
    EXPECT_TRUE(p.given("a"));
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
    EXPECT_EQ(error_of([] { frw::require_str_or_none(nb::none(), "x"); }), "<no error>");
}

TEST(ClassBuilder, PropertyGetterAndSetterStayApart) {
    nb::module_ m = nb::module_::import_("frw_core_test");
    frw::ClassRef ref;
    frw::ClassBuilder(m, "Thing", nb::module_::import_("builtins").attr("object"), "A thing.")
        .attr("kind", nb::str("k"))
        .def("twice", [](nb::object self, int x) { return 2 * x; }, "x"_a)
        .property(
            "value", [](nb::object self) -> nb::object { return self.attr("_v"); },
            [](nb::object self, nb::object v) { self.attr("_v") = v; })
        .finish(&ref);
    nb::object thing = ref.get()();
    thing.attr("value") = 7;
    EXPECT_EQ(nb::cast<int>(thing.attr("value")), 7);
    EXPECT_EQ(nb::cast<int>(thing.attr("twice")(4)), 8);
    EXPECT_EQ(nb::cast<std::string>(ref.get().attr("twice").attr("__qualname__")), "Thing.twice");
    EXPECT_EQ(nb::cast<std::string>(ref.get().attr("__module__")), "frw_core_test");
    EXPECT_TRUE(m.attr("Thing").is(ref.get()));
}

} // namespace

int main(int argc, char **argv) {
    PyImport_AppendInittab("frw_core_test", PyInit_frw_core_test);
    Py_Initialize();
    int rc;
    {
        // Importing the module sets up nanobind for the tests.
        nb::module_::import_("frw_core_test");
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
