from frondwise.helper.error import FrondwiseError
from frondwise.helper.utils import DF_OLD, DF_NEW, replace_code_placeholder, string_to_code
from frondwise.helper.utils import guess_dataframe_name, get_dataframe_variable_names
from frondwise.helper.utils import log_action, log_view, log_error, log_jupyter_action, log_setup
