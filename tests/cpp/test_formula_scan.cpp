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

std::vector<std::u32string> wide(const std::vector<std::string> &names) {
    std::vector<std::u32string> out;
    for (const auto &n : names)
        out.push_back(u(n));
    return out;
}

void expect_marked(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(marked(u(c.formula), wide(c.names)), u(c.expected)) << c.formula;
}

TEST(FormulaScan, FindsWholeReferencesOnly) {
    const std::vector<Case> cases = {
        {{"Age", "Age2"}, "Age + Age2 + 'Age'", "<Age> + <Age2> + 'Age'"},
        {{"x"}, "max(x)", "max(<x>)"},
        {{"e", "x"}, "x*1e3 + 1E-3 + e", "<x>*1e3 + 1E-3 + <e>"},
        {{"A", "B", "C", "D"}, "A + C", "<A> + <C>"},
        {{"first name"}, "first name.str.upper()", "<first name>.str.upper()"},
        {{"Price (EUR)"}, "Price (EUR) / 100", "<Price (EUR)> / 100"},
        {{"str", "s"}, "s.str.len() + s . str", "<s>.str.len() + <s> . str"},
        {{"1", "x"}, "x * 1.5 + 1 + .1 + x1", "<x> * 1.5 + 1 + .1 + x1"},
        {{"2020", "2020 sales"}, "2020 sales - 2020", "<2020 sales> - 2020"},
        {{"1a", "x"}, "x * 1a", "<x> * <1a>"},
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
    expect_marked(cases);
}

TEST(FormulaScan, NamesThatReadAsNumbersAreNumbers) {
    // Labels 0, 1, 2 (from numpy or a csv without header) become the columns
    // "0", "1", "2": a number typed in a formula is still that number.
    const std::vector<Case> cases = {
        {{"0", "1", "2", "a"}, "a * 2 + 1 - 0", "<a> * 2 + 1 - 0"},
        {{"2.5", "-1", "1e3", "2j", "0x1F", "1_000"}, "2.5 + -1 + 1e3 + 2j + 0x1F + 1_000",
         "2.5 + -1 + 1e3 + 2j + 0x1F + 1_000"},
        {{"2", "x"}, "df['2'] * x", "df['2'] * <x>"},
    };
    expect_marked(cases);
    using frw::formula::reads_as_number;
    for (const char *number : {"0", "00", "0_0", "7", "1_000", "2.5", ".5", "5.", "1e3", "1E-3",
                               "2.5e+10", "2j", "1.5J", "0x1F", "0o17", "0b101", "0x_f", "-1",
                               "+2.5"})
        EXPECT_TRUE(reads_as_number(u(number))) << number;
    for (const char *other : {"", ".", "-", "007", "1__0", "1_", "_1", "1e", "e5", "1.2.3", "0x",
                              "0b2", "j", "inf", "nan", "2 ", "1a", "--1", "2024-01-01"})
        EXPECT_FALSE(reads_as_number(u(other))) << other;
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

TEST(FormulaScan, NamesComeBeforeStringsAndComments) {
    // A name that begins with a quote or a comment sign is taken where it
    // stands, before the scanner reads a string or a comment there.
    const std::vector<Case> cases = {
        {{"'x' + str(1)"}, "'x' + str(1)", "<'x' + str(1)>"},
        {{"'x' + str(1)", "a"}, "a + 'x' + str(1) + a", "<a> + <'x' + str(1)> + <a>"},
        {{"\"q\" or f()"}, "(\"q\" or f())", "(<\"q\" or f()>)"},
        {{"# note", "a"}, "a + # note", "<a> + <# note>"},
        {{"'x'", "'x' + y"}, "'x' + y", "<'x' + y>"},
        {{"'x'"}, "f'x'", "f<'x'>"},
        // Quotes inside a name do not open a string behind it.
        {{"it's", "b"}, "it's + b", "<it's> + <b>"},
        // Without a name at the quote, the string is skipped as before.
        {{"x"}, "'x' + x", "'x' + <x>"},
    };
    expect_marked(cases);
}

TEST(FormulaScan, NamesThatCannotBePlacedAreFoundWhereTheFormulaHoldsThem) {
    using frw::formula::refused_name;
    using frw::formula::Unplaceable;
    struct Refused {
        std::vector<std::string> names;
        std::string formula;
        long name; // -1: nothing refused
        Unplaceable why;
    };
    const std::vector<Refused> cases = {
        {{"a", "class"}, "a + class", 1, Unplaceable::Keyword},
        {{"in", "a"}, "a if a in [1] else a", 0, Unplaceable::Keyword},
        {{"in", "a"}, "a + 1", -1, Unplaceable::No},
        // keywords inside strings, comments and longer names are no use
        {{"if", "if x"}, "'if' + if x  # if", -1, Unplaceable::No},
        {{"lambda"}, "a.apply(lambda v: v)", 0, Unplaceable::Keyword},
        {{" "}, "a + b", 0, Unplaceable::Blank},
        {{"  "}, "a + b", -1, Unplaceable::No},
        {{"  "}, "a +  b", 0, Unplaceable::Blank},
        {{"\t"}, "a\t+ b", 0, Unplaceable::Blank},
        {{""}, "a + b", -1, Unplaceable::No},
        {{"'''x"}, "a + '''x'''", 0, Unplaceable::TripleQuote},
        {{"\"\"\"x"}, "'\"\"\"x'", 0, Unplaceable::TripleQuote},
        {{"'''x"}, "a + x", -1, Unplaceable::No},
        {{"\\x"}, "a + \\x", 0, Unplaceable::Backslash},
        {{"\\x"}, "'a\\n'", -1, Unplaceable::No},
        {{"a", "b"}, "a + b", -1, Unplaceable::No},
    };
    for (const Refused &c : cases) {
        const std::vector<std::u32string> names = wide(c.names);
        const auto refusal = refused_name(u(c.formula), names);
        EXPECT_EQ(refusal.why, c.why) << c.formula;
        EXPECT_EQ(refusal.name, c.name < 0 ? names.size() : (size_t) c.name) << c.formula;
    }
}

} // namespace
