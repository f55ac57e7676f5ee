// The scanner that finds column names in a formula: whole references only,
// longest name first, nothing inside strings, comments, numbers, attributes,
// keyword arguments or lambda parameters.
#include "formula_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frw::formula::find_references;

std::u32string u(const std::string &s) {
    // The test texts are ASCII except where written with \u escapes below.
    return std::u32string(s.begin(), s.end());
}

// The formula with each reference shown as <name>.
std::u32string marked(const std::u32string &text, const std::vector<std::u32string> &names) {
    std::u32string out;
    size_t last = 0;
    for (const auto &r : find_references(text, names)) {
        out += text.substr(last, r.begin - last);
        out += U"<" + names[r.name] + U">";
        last = r.end;
    }
    return out + text.substr(last);
}

struct Case {
    std::vector<std::string> names;
    std::string formula, expected;
};

TEST(FormulaScan, FindsWholeReferencesOnly) {
    const std::vector<Case> cases = {
        {{"Age", "Age2"}, "Age + Age2 + 'Age'", "<Age> + <Age2> + 'Age'"},
        {{"x"}, "max(x)", "max(<x>)"},
        {{"e", "x"}, "x*1e3 + 1E-3 + e", "<x>*1e3 + 1E-3 + <e>"},
        {{"A", "B", "C", "D"}, "A + C", "<A> + <C>"},
        {{"first name"}, "first name.str.upper()", "<first name>.str.upper()"},
        {{"Price (EUR)"}, "Price (EUR) / 100", "<Price (EUR)> / 100"},
        {{"str", "s"}, "s.str.len() + s . str", "<s>.str.len() + <s> . str"},
        {{"1", "x"}, "x * 1.5 + 1 + .1 + x1", "<x> * 1.5 + <1> + .1 + x1"},
        {{"2020", "2020 sales"}, "2020 sales - 2020", "<2020 sales> - <2020>"},
        {{"a"}, "a + \"a\" + 'a b' + '''a\n''' + \"\"\"a\"\"\"", "<a> + \"a\" + 'a b' + '''a\n''' + \"\"\"a\"\"\""},
        {{"a"}, "a + 'it\\'s a' + a", "<a> + 'it\\'s a' + <a>"},
        {{"a", "f"}, "f + f'{a}' + rb'a'", "<f> + f'{a}' + rb'a'"},
        {{"a"}, "a  # about a\n+ a", "<a>  # about a\n+ <a>"},
        {{"x", "ndigits"}, "round(x, ndigits=2) == ndigits", "round(<x>, ndigits=2) == <ndigits>"},
        {{"x", "s"}, "s.apply(lambda x: x[:2]) + x", "<s>.apply(lambda x: x[:2]) + <x>"},
        {{"x", "y"}, "f(lambda x, y: x + y, x, y)", "f(lambda x, y: x + y, <x>, <y>)"},
        {{"in", "if", "None", "a"}, "a if a in [None] else a", "<a> if <a> in [None] else <a>"},
        {{"Age"}, "AgeAge", "AgeAge"},
        {{"Age"}, "", ""},
        {{}, "a + b", "a + b"},
        {{""}, "a + b", "a + b"},
        {{"-", " ", "%", "a", "b"}, "a - b % 2", "<a> - <b> % 2"},
        {{"a", "b"}, "'unterminated a\nb", "'unterminated a\n<b>"},
    };
    for (const Case &c : cases) {
        std::vector<std::u32string> names;
        for (const auto &n : c.names)
            names.push_back(u(n));
        EXPECT_EQ(marked(u(c.formula), names), u(c.expected)) << c.formula;
    }
}

TEST(FormulaScan, LongestNameWinsAndEqualLengthsKeepTheirOrder) {
    std::vector<std::u32string> names = {U"ab", U"a", U"abc", U"b"};
    auto refs = find_references(U"abc + ab + a + b", names);
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0], (frw::formula::Reference{0, 3, 2}));
    EXPECT_EQ(refs[1], (frw::formula::Reference{6, 8, 0}));
    EXPECT_EQ(refs[2], (frw::formula::Reference{11, 12, 1}));
    EXPECT_EQ(refs[3], (frw::formula::Reference{15, 16, 3}));
    // Names overlapping as text: the longer one is taken where it stands.
    EXPECT_EQ(marked(U"a-b - a", {U"a", U"b", U"a-b"}), U"<a-b> - <a>");
}

TEST(FormulaScan, ElevenAndMoreNames) {
    std::vector<std::u32string> names;
    std::u32string formula, expected;
    for (int i = 0; i < 12; ++i) {
        std::u32string name = U"c" + u(std::to_string(i));
        names.push_back(name);
        formula += (i ? U"+" : U"") + name;
        expected += (i ? U"+<" : U"<") + name + U">";
    }
    EXPECT_EQ(marked(formula, names), expected);
}

TEST(FormulaScan, NonAsciiLettersFollowThePredicate) {
    // "größe" and "ö"; with the default predicate every non-ASCII character
    // is a letter, so "ö" is no reference inside "größe".
    std::u32string grosse = U"gr\u00f6\u00dfe";
    std::u32string o = U"\u00f6";
    EXPECT_EQ(marked(grosse + U" * " + o, {grosse, o}), U"<" + grosse + U"> * <" + o + U">");
    // "öa" inside "xöa": part of one word by default; a predicate that calls
    // no non-ASCII character a letter splits the word before "ö".
    std::u32string oa = U"\u00f6a";
    EXPECT_TRUE(find_references(U"x" + oa, {oa}).empty());
    EXPECT_EQ(find_references(U"x" + oa, {oa}, [](char32_t) { return false; }).size(), 1u);
    // A name made only of characters that are no letters is not looked for.
    EXPECT_TRUE(find_references(o, {o}, [](char32_t) { return false; }).empty());
}

} // namespace
