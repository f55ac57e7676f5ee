from frondwise.plugins.base import TransformationPlugin, LoaderPlugin
from frondwise.helper.utils import DF_OLD, DF_NEW
from frondwise.plugins._adapters import Button, CloseButton, Multiselect, Singleselect, Text
