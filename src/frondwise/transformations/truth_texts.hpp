// Texts changed to Boolean: how the cast reads each text of a column, the
// texts it would read wrongly (those that spell false, made True) or not at
// all (numpy's texts, that pandas 2 with numpy 1 reads as whole numbers),
// and the ways to read them as meant that a refusal offers, the formula of
// "New column from formula" among them.
#pragma once

#include <vector>

#include "dtype_casts.hpp"

namespace dtype_change {

// Whether `value` is a text: a str, or bytes (a column read from a SAS file
// or from numpy's byte strings holds them).
inline bool is_text(PyObject *value) { return PyUnicode_Check(value) || PyBytes_Check(value); }

// The texts of a column, each distinct text once in the order they first
// appear, and how many of its cells hold a text (of a column of Python
// objects; of another data type, -1). A text of a type of its own (numpy's
// np.str_ and np.bytes_) stays apart from an equal str or bytes value:
// pandas may read the two differently.
struct TextCells {
    nb::list texts;
    Py_ssize_t count = -1;
    // Among the distinct values of a column of another data type than
    // Python objects: a present value that is no text, a missing value.
    bool others = false, missing = false;
};

// A column of Python objects is read in C, a column of another data type
// (text, categories) through its distinct values.
inline TextCells text_cells(nb::handle series) {
    TextCells cells;
    if (!frw::is_instance(series.attr("dtype"), frw::from("numpy", "dtype"))) {
        nb::object isna = frw::from("pandas", "isna");
        nb::object values =
            frw::import("numpy").attr("asarray")(series.attr("unique")(), "dtype"_a = "object");
        for (nb::handle value : values) {
            if (is_text(value.ptr()))
                cells.texts.append(value);
            else if (truthy(isna(value)))
                cells.missing = true;
            else
                cells.others = true;
        }
        return cells;
    }
    nb::dict seen;
    cells.count = 0;
    frw::steps::visit_object_cells(series, [&](Py_ssize_t, PyObject *value) {
        if (!is_text(value))
            return false;
        ++cells.count;
        if (PyUnicode_CheckExact(value) || PyBytes_CheckExact(value)) {
            if (PyDict_SetDefault(seen.ptr(), value, value) == nullptr)
                throw nb::python_error();
            return false;
        }
        nb::object key = nb::make_tuple(nb::borrow((PyObject *) Py_TYPE(value)), nb::borrow(value));
        if (PyDict_SetDefault(seen.ptr(), key.ptr(), value) == nullptr)
            throw nb::python_error();
        return false;
    });
    cells.texts = nb::list(seen.attr("values")());
    return cells;
}

// What a column holds beside its texts: present values that are no texts,
// and missing values.
struct BesideTexts {
    bool others, missing;
};

inline BesideTexts beside_texts(nb::handle series, const TextCells &cells) {
    if (cells.count < 0)
        return {cells.others, cells.missing};
    // A column of texts alone is known without reading it again.
    if (cells.count == (Py_ssize_t) nb::len(series))
        return {false, false};
    Py_ssize_t present =
        nb::cast<Py_ssize_t>(frw::builtin("int")(series.attr("notna")().attr("sum")()));
    return {cells.count < present, present < (Py_ssize_t) nb::len(series)};
}

// ---------------------------------------------------------------- spellings

// How a text spells a truth value: in any case and with blanks around it,
// one of the words, or the number.
struct TruthSpelling {
    const char *words[5];
    int number;
};

inline const TruthSpelling SPELLS_FALSE{{"false", "f", "no", "n", "off"}, 0};
inline const TruthSpelling SPELLS_TRUE{{"true", "t", "yes", "y", "on"}, 1};

// Whether pandas could read `word` (stripped of blanks) as a number: every
// number it reads begins with a digit, a sign or a point.
inline bool could_be_number(nb::handle word) {
    if (!PyUnicode_Check(word.ptr()) || PyUnicode_GET_LENGTH(word.ptr()) == 0)
        return false;
    Py_UCS4 first = PyUnicode_READ_CHAR(word.ptr(), 0);
    return (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
}

// For each of `texts` (str and bytes values), whether it spells the truth
// value of `spelling`: stripped and case-folded (bytes read as UTF-8), one
// of its words or a number equal to its number as pandas reads numbers
// ("0.0", "-0" and "1e-400" spell 0). Each text is stripped and folded once,
// and only those that could be numbers are read as numbers.
inline std::vector<bool> spells(nb::handle texts, const TruthSpelling &spelling) {
    nb::list listed;
    for (const char *word : spelling.words)
        listed.append(nb::str(word));
    nb::object words = frw::builtin("frozenset")(listed);
    std::vector<bool> spelled(nb::len(texts), false);
    nb::list numbers;
    std::vector<size_t> number_at;
    nb::str strip("strip"), casefold("casefold");
    size_t i = 0;
    for (nb::handle text : texts) {
        nb::object read = nb::borrow(text);
        // A byte that is no UTF-8 stays in the text, which then spells nothing.
        if (PyBytes_Check(text.ptr()))
            read = text.attr("decode")("utf-8", "replace");
        nb::object word = read.attr(strip)().attr(casefold)();
        int found = PySet_Contains(words.ptr(), word.ptr());
        if (found < 0)
            throw nb::python_error();
        if (found) {
            spelled[i] = true;
        } else if (could_be_number(word)) {
            numbers.append(word);
            number_at.push_back(i);
        }
        ++i;
    }
    if (!number_at.empty()) {
        nb::object pd = frw::import("pandas");
        nb::object read = pd.attr("to_numeric")(pd.attr("Series")(numbers, "dtype"_a = "object"),
                                                "errors"_a = "coerce");
        nb::list equal(read.attr("eq")(spelling.number).attr("tolist")());
        for (size_t k = 0; k < number_at.size(); ++k)
            if (truthy(equal[k]))
                spelled[number_at[k]] = true;
    }
    return spelled;
}

// ---------------------------------------------------------------- how the cast reads texts

// Whether `value` is a text of a type of its own, not Python's str or bytes.
inline bool own_text_type(nb::handle value) {
    return !PyUnicode_CheckExact(value.ptr()) && !PyBytes_CheckExact(value.ptr());
}

// How Boolean's cast reads the texts of a column: pandas' reading of the
// texts of types of their own (their truth, as bool), and the first text it
// cannot read (invalid where it reads them all), with pandas' words for it.
struct TruthOfTexts {
    nb::dict asked;
    nb::object unreadable;
    nb::object reason;

    // The truth the cast gives `text`.
    bool of(nb::handle text) const {
        if (own_text_type(text) && asked.contains(text))
            return truthy(asked[text]);
        return PyObject_Length(text.ptr()) > 0;
    }
};

// Where the changed columns hold missing values (`missing`), the cast maps
// Python's bool over the values: every text that is not empty is True.
// Else it is pandas' own astype(bool), which reads a str or bytes value so
// too, but a text of another type as the installed pandas and numpy do:
// pandas 2 with numpy 1 reads np.str_('0') as the whole number 0, False, and
// fails on np.str_('yes'). pandas is asked about such texts, in the
// column's own data type; of a categorical column, about each of its
// categories, which the cast reads all, shown or not.
inline TruthOfTexts truth_of_texts(nb::handle series, nb::handle texts, bool missing) {
    TruthOfTexts read;
    if (missing)
        return read;
    nb::object dtype = series.attr("dtype");
    nb::object candidates = nb::borrow(texts);
    if (frw::is_instance(dtype, frw::from("pandas", "CategoricalDtype"))) {
        candidates = series.attr("cat").attr("categories");
        dtype = candidates.attr("dtype");
    }
    nb::list asked;
    for (nb::handle value : candidates)
        if (is_text(value.ptr()) && own_text_type(value))
            asked.append(value);
    if (nb::len(asked) == 0)
        return read;
    nb::object Series = frw::from("pandas", "Series");
    auto cast = [&](nb::handle values) {
        return Series(values, "dtype"_a = dtype).attr("astype")("bool").attr("tolist")();
    };
    nb::object answers;
    try {
        answers = cast(asked);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError))
            throw;
        for (nb::handle value : asked) {
            nb::list one;
            one.append(value);
            try {
                cast(one);
            } catch (nb::python_error &alone) {
                if (!alone.matches(PyExc_ValueError) && !alone.matches(PyExc_TypeError))
                    throw;
                read.unreadable = nb::borrow(value);
                read.reason = nb::str(alone.value());
                return read;
            }
        }
        // The cast reads each value alone: what fails among them all is no
        // value of the column's, and goes to the user as it is.
        throw;
    }
    Py_ssize_t k = 0;
    for (nb::handle value : asked)
        read.asked[value] = nb::object(answers[k++]);
    return read;
}

// ---------------------------------------------------------------- ways to read them as meant

// Whether replace puts a truth value into a column of `dtype` in place of a
// text: it does into Python objects (and pandas 3's text columns), not into
// pandas 2.2's text columns, nor into categories, which take no value that
// is none of them.
inline bool replace_takes_truth_values(nb::handle dtype) {
    if (frw::is_instance(dtype, frw::from("pandas", "CategoricalDtype")))
        return false;
    return !frw::steps::fails_or_warns(
        nb::str("lambda: pd.Series(['True', 'False'], dtype=dtype).replace('False', False)"),
        {{"dtype", dtype}});
}

// A text as code: bytes' own repr is its literal.
inline nb::object text_literal(nb::handle text) {
    if (PyBytes_Check(text.ptr()))
        return frw::builtin("bytes").attr("__repr__")(text);
    return frw::to_code(nb::str(text));
}

// The formula of "New column from formula" that gives the truth values the
// texts of `column` (of the frame `df` of `step`) mean: a text True where it
// is one of `true_texts` and False otherwise, any other value its own truth (a
// truth value or a number as it is), and a missing value missing where the
// column holds one, as Boolean keeps it. The column is named as the formula
// step reads it: bare where its name is a name of code, else as the frame's
// item (df['7'], df['class']). A formula is offered only where the formula
// step's own rewriter, given the frame's columns, reads it as meant; invalid
// (nb::object()) where none is.
inline nb::object truth_formula(nb::object step, nb::handle df, nb::handle column,
                                nb::handle series, const TextCells &cells,
                                nb::handle true_texts) {
    bool several = nb::len(true_texts) > 1;
    const char *form = several ? "{0}.isin([{1}])" : "{0} == {1}";
    nb::object types = nb::str("");
    BesideTexts beside = beside_texts(series, cells);
    if (beside.others) {
        bool str = false, bytes = false;
        for (nb::handle text : cells.texts)
            (PyBytes_Check(text.ptr()) ? bytes : str) = true;
        types = nb::str(str && bytes ? "(str, bytes)" : bytes ? "bytes" : "str");
        form = several ? "{0}.map(lambda value: value in ({1}) if isinstance(value, {2}) else "
                         "bool(value), na_action='ignore')"
                       : "{0}.map(lambda value: value == {1} if isinstance(value, {2}) else "
                         "bool(value), na_action='ignore')";
    } else if (beside.missing) {
        form = several ? "{0}.isin([{1}]).where({0}.notna())" : "({0} == {1}).where({0}.notna())";
    }
    nb::list literals;
    for (nb::handle text : true_texts)
        literals.append(text_literal(text));
    nb::object literal = nb::str(", ").attr("join")(literals);
    auto written = [&](nb::handle reference) {
        return nb::str(form).format(reference, literal, types);
    };
    nb::object frame = step.attr("_get_old_df_name")();
    // (how the formula names the column, what the rewriter must make of it)
    std::vector<std::pair<nb::object, nb::object>> names;
    nb::object access = frw::steps::column_access_code(column);
    if (!frw::is_code_name(column) && frw::is_code_name(frame)) {
        nb::object item = nb::str(frame) + nb::str("[") + frw::to_code(column) + nb::str("]");
        names.emplace_back(item, item);
    }
    if (nb::isinstance<nb::str>(column))
        names.emplace_back(nb::borrow(column), access);
    nb::object labels = df.attr("columns").attr("tolist")();
    for (auto &[reference, meant] : names) {
        nb::object formula = written(reference);
        try {
            if (frw::steps::replace_column_names(formula, labels).equal(written(meant)))
                return formula;
        } catch (nb::python_error &e) {
            // A column name the formula holds that it cannot tell from code.
            if (!e.matches(frw::from("frondwise.helper.error", "FrondwiseError")))
                throw;
        }
    }
    return nb::object();
}

// The ways to read the texts of a refused column as meant, after "Please ":
// in a bulk change, leaving the column out; "Replace exact values" where it
// can put truth values into the column (with `example` replaced by the
// truth value `example_truth`); and "New column from formula", with the
// formula that computes the truth values where one fits.
inline nb::object boolean_ways_out(nb::object step, nb::handle df, nb::handle column,
                                   nb::handle series, const TextCells &cells, nb::handle example,
                                   bool example_truth, nb::handle true_texts) {
    nb::object name = frw::escape(column);
    nb::object replacing = nb::str("");
    if (replace_takes_truth_values(series.attr("dtype")))
        replacing = nb::str("replace them by truth values first with \"Replace exact values\" "
                            "(for example <b>{}</b> by the non-string value <code>{}</code>), or ")
                        .format(frw::escape(nb::repr(example)), example_truth ? "True" : "False");
    nb::object formula = truth_formula(step, df, column, series, cells, true_texts);
    nb::object computing =
        formula.is_valid()
            ? nb::str(" (the new column <b>{}</b>, the formula <code>{}</code>)")
                  .format(name, frw::escape(formula))
            : nb::str("");
    return nb::str("{}{}compute the truth values with \"New column from formula\"{}")
        .format(bulk() ? "leave the column out of the columns, or " : "", replacing, computing);
}

// Boolean takes the truth of each value, as Python's bool does: every text
// that is not empty becomes True, "False" and "no" among them. The changed
// column `column` of `df` that holds a text which the cast reads as True but
// spells false is refused by name, with one or two of those texts, and so
// is one that holds a text the cast cannot read (`missing`: whether the
// changed columns hold missing values, which decides how the cast reads
// texts); each with the ways to read the texts as meant (the formula
// compares with the column's texts that spell true, or with 'True').
// Numbers, truth values, missing values and texts that spell no false value
// convert as they are.
inline void refuse_texts_boolean_misreads(nb::object step, nb::handle df, nb::handle column,
                                          bool missing) {
    nb::object series = df[column];
    if (source_kind(series.attr("dtype")) != Kind::Text)
        return;
    TextCells cells = text_cells(series);
    size_t count = nb::len(cells.texts);
    if (count == 0)
        return;
    TruthOfTexts read = truth_of_texts(series, cells.texts, missing);
    nb::list wrong;
    if (!read.unreadable.is_valid()) {
        std::vector<bool> falsy = spells(cells.texts, SPELLS_FALSE);
        for (size_t i = 0; i < count && nb::len(wrong) < 3; ++i)
            // Named each once: numpy's '0' and Python's are one text to the
            // user.
            if (falsy[i] && read.of(cells.texts[i]) &&
                !truthy(wrong.attr("__contains__")(cells.texts[i])))
                wrong.append(cells.texts[i]);
        if (nb::len(wrong) == 0)
            return;
    }
    nb::object first = read.unreadable.is_valid() ? read.unreadable : nb::object(wrong[0]);
    // The texts that spell true, each once ('True' where none does).
    nb::list true_texts;
    std::vector<bool> spelled_true = spells(cells.texts, SPELLS_TRUE);
    for (size_t i = 0; i < count; ++i)
        if (spelled_true[i] && !truthy(true_texts.attr("__contains__")(cells.texts[i])))
            true_texts.append(cells.texts[i]);
    if (nb::len(true_texts) == 0)
        true_texts.append(PyBytes_Check(first.ptr()) ? nb::object(nb::bytes("True"))
                                                     : nb::object(nb::str("True")));
    auto shown = [](nb::handle text) {
        return nb::str("<b>{}</b>").format(frw::escape(nb::repr(text)));
    };
    nb::object name = frw::escape(column);
    nb::object target = frw::escape(selector_target_name(step.attr("dtype_selector")));
    nb::object problem;
    bool example_truth = false;
    if (read.unreadable.is_valid()) {
        nb::object versions = nb::str("pandas {} with numpy {}")
                                  .format(frw::import("pandas").attr("__version__"),
                                          frw::import("numpy").attr("__version__"));
        nb::object type = nb::borrow(first.type());
        problem = nb::str("holds the text {} of the type <b>{}.{}</b>, which {} cannot read as "
                          "<b>{}</b> ({})")
                      .format(shown(first), frw::escape(type.attr("__module__")),
                              frw::escape(type.attr("__qualname__")), versions, target,
                              frw::escape(read.reason));
        example_truth = !spells(nb::make_tuple(first), SPELLS_FALSE)[0];
    } else {
        size_t n = nb::len(wrong);
        nb::object which =
            n == 1   ? nb::str("the text {}, which spells false,").format(shown(wrong[0]))
            : n == 2 ? nb::str("the texts {} and {}, which spell false,")
                           .format(shown(wrong[0]), shown(wrong[1]))
                     : nb::str("texts that spell false, such as {} and {},")
                           .format(shown(wrong[0]), shown(wrong[1]));
        problem = nb::str("holds {} and <b>{}</b> makes every text that is not empty True")
                      .format(which, target);
    }
    frw::raise_frondwise_error(
        nb::str("The column <b>{}</b> {}. <br>Please {}")
            .format(name, problem,
                    boolean_ways_out(step, df, column, series, cells, first, example_truth,
                                     true_texts)));
}

} // namespace dtype_change
