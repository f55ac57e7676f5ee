from frondwise.transformations.step_components import SelectorMixin, SelectorGroupMixin
from frondwise.transformations.step_components import ValueSelector, SingleColumnSelector
from frondwise.transformations.column_picker import ColumnPicker
from frondwise.transformations.formula_column import FormulaColumn
from frondwise.transformations.type_converter import (
    TypeConverter, ToIntegerTransformer, ToInteger32Transformer, ToInteger16Transformer,
    ToInteger8Transformer, ToUnsignedIntegerTransformer, ToUnsignedInteger32Transformer,
    ToUnsignedInteger16Transformer, ToUnsignedInteger8Transformer, ToFloatTransformer,
    ToFloat32Transformer, ToFloat16Transformer, ToBoolTransformer, ToCategoryTransformer,
    ToStringTransformer, ToObjectTransformer, ToDatetimeTransformer, ToTimedeltaTransformer)
from frondwise.transformations.row_filter import RowFilter, ConditionSection, ConditionRow
from frondwise.transformations.column_renaming import (
    ColumnRenamingTransformation, ColumnRenamingQuickAccess, RenameEntry, RenameSection,
    RenameMultipleColumnsTransformation)
from frondwise.transformations.value_assignment import ValueAssignment
from frondwise.transformations.value_replacement import (
    REPLACE_IN_ALL_COLUMNS_STRING, ValueReplacement)
from frondwise.transformations.category_codes import CategoryCodes
from frondwise.transformations.table_join import TableJoin
from frondwise.transformations.concat import Concat
from frondwise.transformations.duplicate_rows import DuplicateRowsTransformer
from frondwise.transformations.missing_row_removal import ALL_COLUMNS_DESCRIPTOR, MissingRowRemoval
from frondwise.transformations.column_duplicate import ColumnDuplicate
from frondwise.transformations.indicator_columns import IndicatorColumns
from frondwise.transformations.tidy_column_names import TidyColumnNames
from frondwise.transformations.frame_duplicate import FrameDuplicate
from frondwise.transformations.group_aggregate import (
    AGGREGATION_OPTIONS, SimpleCalculation, SimpleCodeExporter, CalculationSelector,
    GroupbyWithMultiselect)
from frondwise.transformations.named_group_aggregate import (
    AggregationSelector, NamedGroupAggregate)
from frondwise.transformations.reshape_wide import ReshapeWide
from frondwise.transformations.reshape_long import ReshapeLong
from frondwise.transformations.column_binning import (
    LabelOption, Empty, RangePrecision, DescendingCount, AscendingCount, LabelConfiguration,
    CutLimitsConfiguration, BinProvider, NumberOfBinsBinning, FixedIntervalBinning, Interval,
    CustomIntervalBinning, QuantileBinning, ColumnBinning)
from frondwise.transformations.date_parts_extractor import DatePartsExtractor
from frondwise.transformations.date_resampling import DateResampling
