"""Values the user types as text: plain literals enter code as typed, any
other text as a string literal that runs nothing."""

import ast

import pytest

from frondwise.helper.utils import typed_text_to_code

AS_TYPED = [
    ("int", "0"), ("negative", "-5"), ("float", "1.5e3"), ("complex", "2j"), ("true", "True"),
    ("none", "None"), ("single quoted", "'x'"), ("double quoted", '"it\'s"'),
    ("leading blank", " 4"),
]

AS_STRING = [
    ("word", "zero"), ("blank", " "), ("tuple", "1, 2"), ("list", "[1, 2]"),
    ("comment", "0 # zero"), ("line break", "0\nimport os"), ("carriage return", "0\r"),
    ("line separator", "0\u2028"), ("call", "__import__('os').getcwd()"),
    ("closing the call", "0); import os; (0"), ("bytes", "b'x'"),
    ("quote only", "'"), ("lone surrogate", "\ud800"), ("deep nesting", "(" * 500 + ")" * 500),
]


@pytest.mark.parametrize("text", [c[1] for c in AS_TYPED], ids=[c[0] for c in AS_TYPED])
def test_plain_literals_are_written_as_typed(text):
    assert typed_text_to_code(text) == text


@pytest.mark.parametrize("text", [c[1] for c in AS_STRING], ids=[c[0] for c in AS_STRING])
def test_other_texts_become_string_literals(text):
    code = typed_text_to_code(text)
    assert code == repr(text)
    assert ast.literal_eval(code) == text


def test_only_text_is_accepted():
    with pytest.raises(TypeError, match="takes a str, not int"):
        typed_text_to_code(0)
