from frondwise.helper.error import FrondwiseError
