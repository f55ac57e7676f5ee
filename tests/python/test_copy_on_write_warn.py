"""pandas 2.2's copy-on-write "warn" mode only warns: memory is still written
through shallow copies. A step's code that writes into its input must not
reach the user's frame, and the column overview must not take shared memory
for unchanged data."""

import pandas as pd
import pytest

from frondwise.helper import DF_NEW, DF_OLD
from frondwise.plugins import TransformationPlugin
from frondwise.widgets.glimpse import GlimpsePanel
from conftest import manager_of

pytestmark = [
    pytest.mark.skipif(int(pd.__version__.split(".")[0]) >= 3,
                       reason="pandas 3 always copies on write"),
    pytest.mark.filterwarnings("ignore"),
]


@pytest.fixture
def warn_mode():
    previous = pd.get_option("mode.copy_on_write")
    pd.set_option("mode.copy_on_write", "warn")
    yield
    pd.set_option("mode.copy_on_write", previous)


class WriteFirstCell(TransformationPlugin):
    def render(self):
        self.set_content(self.rename_df_group)

    def get_description(self):
        return "Write the first cell"

    def get_code(self):
        return f"{DF_OLD}.loc[0, 'a'] = 99\n{DF_NEW} = {DF_OLD}"


def test_a_step_writing_into_its_input_leaves_the_users_frame_as_it_was(warn_mode, inline):
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    manager = manager_of(df)
    WriteFirstCell(frame_manager=manager).execute()
    assert manager.get_current_df()["a"].tolist() == [99, 2]
    assert df["a"].tolist() == [1, 2]


class Frames:
    def __init__(self, df):
        self.df = df

    def get_current_df(self):
        return self.df


def test_the_overview_counts_again_a_column_written_through_a_shallow_copy(warn_mode):
    frames = Frames(pd.DataFrame({"a": [1, 2, 3], "b": [1, 1, 1]}))
    panel = GlimpsePanel(frame_manager=frames)
    new = frames.df.copy(deep=False)
    new.loc[0, "b"] = 5  # writes into the memory both frames share
    frames.df = new
    panel.update()
    assert [(row.name, row.unique_count) for row in panel.rows] == [("a", "3"), ("b", "2")]
