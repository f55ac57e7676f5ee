__widgets_version__ = "0.1.0"

from frondwise import _environment
from frondwise import widgets
from frondwise import config
from frondwise import _path
from frondwise.datasets.example_datasets import titanic_csv, sales_csv
from frondwise import analytics
from frondwise.setup import logging_setup
from frondwise.setup.notebook_display import extend_pandas_notebook_display
from frondwise.setup.import_ import enable, disable, _enable_rich_pandas_df
from frondwise.setup.import_ import _maybe_add_autostartup_file
from frondwise import _startup
