from frondwise.helper.error import FrondwiseError
from frondwise.helper.utils import DF_OLD, DF_NEW, replace_code_placeholder, string_to_code
from frondwise.helper.utils import list_to_string, safe_cast
from frondwise.helper.utils import guess_dataframe_name, get_dataframe_variable_names
from frondwise.helper.utils import log_action, log_view, log_error, log_jupyter_action, log_setup
from frondwise.helper.execution import DEBUG_CODE, exec_code
from frondwise.helper.executor import execute_asynchronously, execute_latest, wait_for_background_jobs
from frondwise.helper.gui_outlets import Window, WindowToBeOverriden, TabWindow
from frondwise.helper.gui_outlets import WindowWithLoaderAndErrorModal, show_loader_and_maybe_error_modal
from frondwise.helper.gui_outlets import VSpace, notification, collapsible_notification
from frondwise.helper.ui_framework import Viewable, TabViewable, Transformation, Loader
from frondwise.helper.ui_framework import TabSection, OutletManager
from frondwise.helper.utils import typed_text_to_code, import_lines
