// The steps that come with the package, as the main window's "add step" menu
// offers them: menu label, module and class. Modules are imported when the
// menu is built, so that importing the package imports no transformation.
#include "frw.hpp"

namespace {

// One row of the menu table: the label shown, the module to import and the class inside it. Both
// lists built below turn a row into a (label, module, class) tuple and leave takes_column out, so
// callers handle both lists the same way.
struct Step {
    const char *label, *module, *cls;
    // Offered in a column's own view, which opens the step with column=<name>.
    bool takes_column;
};

// One row per built-in step, in menu order.
const Step kSteps[] = {
    {"Change data type", "frondwise.transformations.type_converter", "TypeConverter", true},
    {"New column from formula", "frondwise.transformations.formula_column", "FormulaColumn", false},
    {"Filter rows", "frondwise.transformations.row_filter", "RowFilter", true},
    {"Rename column", "frondwise.transformations.column_renaming", "ColumnRenamingTransformation",
     true},
    {"Rename multiple columns", "frondwise.transformations.column_renaming",
     "RenameMultipleColumnsTransformation", false},
    {"Set/Update values", "frondwise.transformations.value_assignment", "ValueAssignment", false},
    {"Replace exact values", "frondwise.transformations.value_replacement", "ValueReplacement",
     false},
    {"Encode as category codes", "frondwise.transformations.category_codes", "CategoryCodes",
     false},
    {"Join dataframes", "frondwise.transformations.table_join", "TableJoin", false},
    {"Concatenate dataframes", "frondwise.transformations.concat", "Concat", false},
    {"Remove duplicate rows", "frondwise.transformations.duplicate_rows",
     "DuplicateRowsTransformer", false},
    {"Drop rows with missing values", "frondwise.transformations.missing_row_removal",
     "MissingRowRemoval", false},
    {"Copy column", "frondwise.transformations.column_duplicate", "ColumnDuplicate", false},
    {"One-hot encode columns", "frondwise.transformations.indicator_columns", "IndicatorColumns",
     false},
    {"Clean column names", "frondwise.transformations.tidy_column_names", "TidyColumnNames",
     false},
    {"Copy dataframe", "frondwise.transformations.frame_duplicate", "FrameDuplicate", false},
    {"Group by and aggregate", "frondwise.transformations.group_aggregate",
     "GroupbyWithMultiselect", false},
    {"Group by with column rename", "frondwise.transformations.named_group_aggregate",
     "NamedGroupAggregate", false},
    {"Pivot (long to wide)", "frondwise.transformations.reshape_wide", "ReshapeWide", false},
    {"Melt (wide to long)", "frondwise.transformations.reshape_long", "ReshapeLong", true},
    {"Bin column", "frondwise.transformations.column_binning", "ColumnBinning", true},
    {"Extract datetime attributes", "frondwise.transformations.date_parts_extractor",
     "DatePartsExtractor", true},
    {"Change datetime frequency (resample)", "frondwise.transformations.date_resampling",
     "DateResampling", true},
    {nullptr, nullptr, nullptr, false},
};

// Walks kSteps in table order and turns each row into a tuple. The label check skips the closing
// row, whose fields are all null, so the 23 filled rows give 23 tuples. Only names are returned,
// so no step module is imported here.
nb::object builtin_steps() {
    nb::list steps;
    for (const Step &s : kSteps)
        if (s.label)
            steps.append(nb::make_tuple(s.label, s.module, s.cls));
    return steps;
}

// Makes the same walk as builtin_steps but keeps only the rows with takes_column set. That gives
// seven rows: for example, "Filter rows" is kept and "Rename multiple columns" is left out.
nb::object column_steps() {
    nb::list steps;
    for (const Step &s : kSteps)
        if (s.label && s.takes_column)
            steps.append(nb::make_tuple(s.label, s.module, s.cls));
    return steps;
}

// Registers both lists as module functions with docstrings. The C++ table stays private to this
// file.
void define_functions(nb::module_ &m) {
    m.def("builtin_steps", &builtin_steps,
          "The package's own steps as (menu label, module, class name), in menu order.");
    m.def("column_steps", &column_steps,
          "The steps a column's own view offers, as (menu label, module, class name), in menu "
          "order; each is opened with column=<the column's name>.");
}

} // namespace

// init_module runs first so the module is set up before its functions are defined on it.
NB_MODULE(step_catalog, m) {
    frw::init_module(m);
    define_functions(m);
}
