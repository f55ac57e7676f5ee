from frondwise.plugins.base import TransformationPlugin, LoaderPlugin
from frondwise.helper.utils import DF_OLD, DF_NEW
