from frondwise.transformation_plugins.multi_type_change import MultiTypeChange
from frondwise.transformation_plugins.text_operations import (
    StringTransformation, SplitString, ToLowercase, ToUppercase, ToTitle, Capitalize,
    RemoveLeadingAndTrailingWhitespaces, LengthOfString, FindAndReplaceText, ExtractText)
from frondwise.transformation_plugins.running_calculations import (
    NumericTransformation, PercentageChange, CumulativeProduct, CumulativeSum)
from frondwise.transformation_plugins.sparse_column_removal import SparseColumnRemoval
