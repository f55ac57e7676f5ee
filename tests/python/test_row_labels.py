"""A message that names a row writes its label as the user reads it in the
table: a number or a date as shown there, a text in quotes, whatever numpy
makes of the label (np.int64(12) is row 12)."""

import numpy as np
import pandas as pd
import pytest

from frondwise.helper import FrondwiseError
from frondwise.transformations import column_binning, table_join
from conftest import manager_of
from test_step_contract import bin_by_count, join

pytestmark = pytest.mark.usefixtures("inline")


# The frame of the notebook that a join takes keeps its row labels: the key
# refused for a dict in its second row names that row.
@pytest.mark.parametrize("index, shown", [
    (pd.Index([10, 12]), "12"),
    (pd.Index([10, 12], dtype="uint8"), "12"),
    (pd.Index([0.5, np.nan]), "NaN"),
    (pd.to_datetime(["2024-01-01", "2024-02-29"]), "2024-02-29"),
    (pd.to_datetime(["2024-01-01 06:30", "2024-02-29 06:30"]), "2024-02-29 06:30:00"),
    (pd.to_datetime(["2024-01-01", "2024-02-29"]).tz_localize("UTC"),
     "2024-02-29 00:00:00+00:00"),
    (pd.to_timedelta(["1D", "2D"]), "2 days"),
    (pd.Index(["a", "it's"]), "&quot;it&#x27;s&quot;"),
    (pd.Index(["a", "b"], dtype="string"), "&#x27;b&#x27;"),
    (pd.MultiIndex.from_tuples([(1, "a"), (np.int64(2), "b")]), "(2, &#x27;b&#x27;)"),
], ids=["integers", "unsigned", "nan", "dates", "dates-and-times", "zoned-dates", "time-spans",
        "text-with-a-quote", "string-dtype", "levels"])
def test_a_row_is_named_by_its_label_as_the_table_shows_it(index, shown):
    fm = manager_of(pd.DataFrame({"k": [1, 2]}))
    fm.symbols["orders"] = pd.DataFrame({"meta": [1, {"a": 1}]}, index=index)
    step = table_join.TableJoin(frame_manager=fm)
    join(step, [("k", "meta")])
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert f"holds dicts (the first in row <b>{shown}</b>)" in str(refused.value)


# The frame a step works on keeps an index of integers that is not 0, 1, 2:
# numpy 2 writes its labels as np.int64(12).
def test_a_row_of_the_frame_is_named_by_its_number():
    frame = pd.DataFrame({"x": [1.0, np.inf, 3.0]}, index=[10, 12, 14])
    fm = manager_of(frame)
    step = column_binning.ColumnBinning(frame_manager=fm)
    bin_by_count(step, "x", "2", "b")
    with pytest.raises(FrondwiseError) as refused:
        step.execute()
    assert "holds the infinite value <b>inf</b> (row <b>12</b>)" in str(refused.value)
