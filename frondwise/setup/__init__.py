# Display hook, enable and disable, the error log file and the user namespace.
from frondwise.setup.user_symbols import get_user_symbols
