// Finding the column names inside a formula written in Python syntax.
//
// One pass over the text, code point by code point. At each place the
// longest column name that fits is taken before anything else, also where a
// quote or a comment sign would begin: a name such as `'x' + f()` is always
// a column, never code. Names are taken only where they stand as a whole
// reference:
//   - never inside a string literal or a comment that began before;
//   - a name that begins with a letter, digit or underscore not directly after
//     such a character, after a dot (attribute access) or after a quote;
//   - a name that ends with such a character not directly before another one
//     or before a quote (a string prefix such as f"...");
//   - a name that begins with a digit only where it covers a whole number
//     (a column "1" is no part of 1.5 or 1e3), and never a name that reads as
//     a number ("2", "-1", "2.5", "1e3"): a number in a formula is that
//     number, and such a column is written as the frame's item (`df['2']`);
//   - a name that is exactly one identifier is left alone where it is a Python
//     keyword, a keyword argument (`round(x, ndigits=2)`) or a parameter of an
//     enclosing lambda (`lambda x: x[:2]`);
//   - a name without any letter, digit or underscore is never taken: it would
//     turn operators or blanks into columns.
// Names with blanks or punctuation ("first name", "Price (EUR)") are found as
// plain text under the same rules. Text inside f-strings is left as it is.
//
// Some names cannot be told from the formula's own text: blank names, Python
// keywords, names that begin with three quotes or with a backslash.
// `refused_name` finds such a name where the formula holds it, so that the
// caller refuses the formula instead of leaving the name as code.
//
// Pure C++ with no Python: the caller tells which non-ASCII characters are
// identifier characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace frw::formula {

// One column reference: the code points [begin, end) of the formula hold the
// name with index `name` of the caller's list.
struct Reference {
    size_t begin, end, name;
    bool operator==(const Reference &o) const {
        return begin == o.begin && end == o.end && name == o.name;
    }
};

using WordPredicate = std::function<bool(char32_t)>;

inline bool ascii_word(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Without better knowledge every non-ASCII character counts as a letter.
inline bool default_word(char32_t c) { return ascii_word(c) || c >= 0x80; }

inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_quote(char32_t c) { return c == '\'' || c == '"'; }
inline bool is_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\\';
}

inline bool is_keyword(const std::u32string &s) {
    static const char *const keywords[] = {
        "False", "None",   "True",    "and",      "as",       "assert", "async",
        "await", "break",  "class",   "continue", "def",      "del",    "elif",
        "else",  "except", "finally", "for",      "from",     "global", "if",
        "import", "in",    "is",      "lambda",   "nonlocal", "not",    "or",
        "pass",  "raise",  "return",  "try",      "while",    "with",   "yield"};
    for (const char *k : keywords) {
        std::u32string w(k, k + std::char_traits<char>::length(k));
        if (w == s)
            return true;
    }
    return false;
}

// The end of the string literal whose opening quote is at `i`. An
// unterminated one-line literal ends at its line's end, a triple-quoted one
// at the end of the text.
inline size_t string_end(const std::u32string &t, size_t i) {
    const size_t n = t.size();
    const char32_t q = t[i];
    const bool triple = i + 2 < n && t[i + 1] == q && t[i + 2] == q;
    size_t j = i + (triple ? 3 : 1);
    while (j < n) {
        const char32_t c = t[j];
        if (c == '\\') {
            j += 2;
            continue;
        }
        if (triple) {
            if (c == q && j + 2 < n && t[j + 1] == q && t[j + 2] == q)
                return j + 3;
        } else {
            if (c == q)
                return j + 1;
            if (c == '\n')
                return j;
        }
        ++j;
    }
    return n;
}

// The end of the number that starts at `i` (a digit, or a dot before one).
inline size_t number_end(const std::u32string &t, size_t i) {
    const size_t n = t.size();
    const bool prefixed = t[i] == '0' && i + 1 < n &&
                          (t[i + 1] == 'x' || t[i + 1] == 'X' || t[i + 1] == 'o' ||
                           t[i + 1] == 'O' || t[i + 1] == 'b' || t[i + 1] == 'B');
    size_t j = i;
    bool seen_dot = false;
    while (j < n) {
        const char32_t c = t[j];
        if (ascii_word(c)) {
            ++j;
        } else if (c == '.' && !seen_dot && !prefixed) {
            seen_dot = true;
            ++j;
        } else if ((c == '+' || c == '-') && !prefixed && j > i &&
                   (t[j - 1] == 'e' || t[j - 1] == 'E') && j + 1 < n && is_digit(t[j + 1])) {
            ++j;
        } else {
            break;
        }
    }
    return j;
}

// Whether a formula reads `s` as a number: one number literal of Python (an
// integer, decimal with underscores between digits or 0x, 0o, 0b; a float
// with a point and/or an exponent; either followed by j for an imaginary
// number), with or without a sign before it.
inline bool reads_as_number(std::u32string s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.erase(0, 1);
    auto digits = [](const std::u32string &t, size_t &i, auto is_digit_of) {
        // digit (["_"] digit)*; false when no digit stands at i.
        if (i >= t.size() || !is_digit_of(t[i]))
            return false;
        ++i;
        while (i < t.size()) {
            if (is_digit_of(t[i]))
                ++i;
            else if (t[i] == '_' && i + 1 < t.size() && is_digit_of(t[i + 1]))
                i += 2;
            else
                break;
        }
        return true;
    };
    auto decimal = [](char32_t c) { return c >= '0' && c <= '9'; };
    if (s.empty())
        return false;
    if (s.size() >= 2 && s[0] == '0') {
        const char32_t p = s[1] | 0x20;
        bool (*of)(char32_t) = nullptr;
        if (p == 'x')
            of = [](char32_t c) {
                return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
            };
        else if (p == 'o')
            of = [](char32_t c) { return c >= '0' && c <= '7'; };
        else if (p == 'b')
            of = [](char32_t c) { return c == '0' || c == '1'; };
        if (of) {
            // 0x_1f: an underscore may follow the prefix.
            size_t i = s.size() > 2 && s[2] == '_' ? 3 : 2;
            return digits(s, i, of) && i == s.size();
        }
    }
    if ((s.back() | 0x20) == 'j')
        s.pop_back();
    size_t i = 0;
    const bool whole = digits(s, i, decimal);
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        point = true;
        const bool fraction = digits(s, i, decimal);
        if (!whole && !fraction)
            return false;
    } else if (!whole) {
        return false;
    }
    if (i < s.size() && (s[i] | 0x20) == 'e') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits(s, i, decimal))
            return false;
        point = true;
    }
    // A decimal integer other than zero does not begin with 0 (Python
    // refuses 007).
    if (!point && s[0] == '0')
        for (char32_t c : s)
            if (c != '0' && c != '_')
                return false;
    return i == s.size();
}

class Scanner {
  public:
    Scanner(const std::u32string &text, const std::vector<std::u32string> &names,
            WordPredicate is_word = default_word)
        : t_(text), names_(names), word_(std::move(is_word)) {
        // A name without any letter, digit or underscore ("-", " ", "%") would
        // take operators and blanks for columns; such names are not looked for.
        // A name that is a number is not looked for either: the number is meant.
        for (size_t k = 0; k < names_.size(); ++k)
            if (std::any_of(names_[k].begin(), names_[k].end(),
                            [&](char32_t c) { return word(c); }) &&
                !reads_as_number(names_[k]))
                order_.push_back(k);
        // Longest first; names of equal length keep the caller's order.
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
            return names_[a].size() > names_[b].size();
        });
    }

    std::vector<Reference> run() {
        std::vector<Reference> refs;
        const size_t n = t_.size();
        size_t i = 0;
        while (i < n) {
            const char32_t c = t_[i];
            const bool starts_word = word(c) && (i == 0 || !word(t_[i - 1]));
            if (starts_word && is_digit(c)) {
                const size_t end = number_end(t_, i);
                if (!after_dot_or_quote(i))
                    if (take(i, end, false, refs))
                        continue;
                i = end;
                continue;
            }
            if (starts_word) {
                size_t end = i;
                while (end < n && word(t_[end]))
                    ++end;
                const std::u32string token = t_.substr(i, end - i);
                if (!lambdas_.empty() && lambdas_.back().in_params &&
                    lambdas_.back().depth == depth_) {
                    lambdas_.back().params.push_back(token);
                    i = end;
                    continue;
                }
                if (token == U"lambda") {
                    keywords_seen_.push_back(token);
                    lambdas_.push_back(Lambda{depth_, true, {}});
                    i = end;
                    continue;
                }
                if (!after_dot_or_quote(i) && take(i, end, true, refs))
                    continue;
                if (is_keyword(token))
                    keywords_seen_.push_back(token);
                i = end;
                continue;
            }
            if (word(c)) {
                // The rest of a word that began with a number or an odd letter.
                while (i < n && word(t_[i]))
                    ++i;
                continue;
            }
            if (take(i, i, false, refs))
                continue;
            if (is_quote(c)) {
                i = string_end(t_, i);
                continue;
            }
            if (c == '.' && i + 1 < n && is_digit(t_[i + 1]) && (i == 0 || !word(t_[i - 1]))) {
                i = number_end(t_, i);
                continue;
            }
            if (c == '#') {
                while (i < n && t_[i] != '\n')
                    ++i;
                continue;
            }
            track_structure(c);
            ++i;
        }
        return refs;
    }

    // The keywords that stood as whole words outside strings and comments
    // (known after run()).
    const std::vector<std::u32string> &keywords_seen() const { return keywords_seen_; }

  private:
    struct Lambda {
        long depth;
        bool in_params;
        std::vector<std::u32string> params;
    };

    bool word(char32_t c) const { return ascii_word(c) || (c >= 0x80 && word_(c)); }

    // Directly after a quote, or after a dot (blanks between allowed).
    bool after_dot_or_quote(size_t i) const {
        if (i > 0 && is_quote(t_[i - 1]))
            return true;
        size_t k = i;
        while (k > 0 && is_space(t_[k - 1]))
            --k;
        return k > 0 && t_[k - 1] == '.';
    }

    bool is_lambda_param(const std::u32string &token) const {
        for (const Lambda &l : lambdas_)
            if (std::find(l.params.begin(), l.params.end(), token) != l.params.end())
                return true;
        return false;
    }

    // `name=` but not `name==`.
    bool before_single_equals(size_t end) const {
        size_t k = end;
        while (k < t_.size() && is_space(t_[k]))
            ++k;
        return k < t_.size() && t_[k] == '=' && !(k + 1 < t_.size() && t_[k + 1] == '=');
    }

    // Takes the longest name that stands at `i` as a whole reference and
    // covers at least [i, min_end). `identifier`: [i, min_end) is one
    // identifier, which an exact match must not be a keyword, keyword
    // argument or lambda parameter.
    bool take(size_t &i, size_t min_end, bool identifier, std::vector<Reference> &refs) {
        const size_t n = t_.size();
        for (size_t k : order_) {
            const std::u32string &name = names_[k];
            const size_t end = i + name.size();
            if (end > n || end < min_end || t_.compare(i, name.size(), name) != 0)
                continue;
            if (word(name.back()) && end < n && (word(t_[end]) || is_quote(t_[end])))
                continue;
            if (identifier && end == min_end &&
                (is_keyword(name) || is_lambda_param(name) || before_single_equals(end)))
                continue;
            refs.push_back(Reference{i, end, k});
            i = end;
            return true;
        }
        return false;
    }

    void track_structure(char32_t c) {
        if (c == '(' || c == '[' || c == '{') {
            ++depth_;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth_ > 0)
                --depth_;
            while (!lambdas_.empty() && lambdas_.back().depth > depth_)
                lambdas_.pop_back();
        } else if (c == ',') {
            while (!lambdas_.empty() && lambdas_.back().depth == depth_ && !lambdas_.back().in_params)
                lambdas_.pop_back();
        } else if (c == ':') {
            if (!lambdas_.empty() && lambdas_.back().in_params && lambdas_.back().depth == depth_)
                lambdas_.back().in_params = false;
        }
    }

    const std::u32string &t_;
    const std::vector<std::u32string> &names_;
    WordPredicate word_;
    std::vector<size_t> order_;
    std::vector<Lambda> lambdas_;
    std::vector<std::u32string> keywords_seen_;
    long depth_ = 0;
};

// The column references of `text`, left to right.
inline std::vector<Reference> find_references(const std::u32string &text,
                                              const std::vector<std::u32string> &names,
                                              WordPredicate is_word = default_word) {
    return Scanner(text, names, std::move(is_word)).run();
}

// Why a column name cannot be placed in a formula.
enum class Unplaceable { No, Blank, Keyword, TripleQuote, Backslash };

inline bool is_blank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline Unplaceable unplaceable(const std::u32string &name) {
    if (!name.empty() && std::all_of(name.begin(), name.end(), is_blank))
        return Unplaceable::Blank;
    if (is_keyword(name))
        return Unplaceable::Keyword;
    if (name.size() >= 3 && is_quote(name[0]) && name[1] == name[0] && name[2] == name[0])
        return Unplaceable::TripleQuote;
    if (!name.empty() && name[0] == '\\')
        return Unplaceable::Backslash;
    return Unplaceable::No;
}

// Whether `text` holds `blank` as a whole run of blanks.
inline bool holds_blank_run(const std::u32string &text, const std::u32string &blank) {
    for (size_t at = text.find(blank); at != std::u32string::npos; at = text.find(blank, at + 1)) {
        const size_t end = at + blank.size();
        if ((at == 0 || !is_blank(text[at - 1])) && (end == text.size() || !is_blank(text[end])))
            return true;
    }
    return false;
}

struct Refusal {
    size_t name;
    Unplaceable why;
};

// The first name (in the caller's order) that cannot be placed and that the
// formula holds: a keyword as a whole word outside strings and comments, a
// blank name as a whole run of blanks, a name beginning with three quotes or
// a backslash anywhere. `why` is Unplaceable::No when there is none.
inline Refusal refused_name(const std::u32string &text, const std::vector<std::u32string> &names,
                            WordPredicate is_word = default_word) {
    Scanner scanner(text, names, std::move(is_word));
    scanner.run();
    const std::vector<std::u32string> &keywords = scanner.keywords_seen();
    for (size_t k = 0; k < names.size(); ++k) {
        const std::u32string &name = names[k];
        const Unplaceable why = unplaceable(name);
        bool held = false;
        switch (why) {
        case Unplaceable::No:
            break;
        case Unplaceable::Blank:
            held = holds_blank_run(text, name);
            break;
        case Unplaceable::Keyword:
            held = std::find(keywords.begin(), keywords.end(), name) != keywords.end();
            break;
        case Unplaceable::TripleQuote:
        case Unplaceable::Backslash:
            held = text.find(name) != std::u32string::npos;
            break;
        }
        if (held)
            return Refusal{k, why};
    }
    return Refusal{names.size(), Unplaceable::No};
}

} // namespace frw::formula
