"""The widgets offered to plug-in authors: subclasses of the package widgets
with plug-in defaults."""

import pytest

from frondwise import plugins, widgets
from frondwise.plugins import _adapters

NAMES = ["Button", "CloseButton", "Multiselect", "Singleselect", "Text"]


@pytest.mark.parametrize("name", NAMES)
def test_adapter_is_a_subclass_of_the_package_widget(name):
    adapter, base = getattr(_adapters, name), getattr(widgets, name)
    assert getattr(plugins, name) is adapter and adapter.__mro__[1] is base
    assert getattr(_adapters, "_" + name) is base
    assert adapter.__module__ == "frondwise.plugins._adapters"
    assert isinstance(adapter(), base)


@pytest.mark.parametrize("name, opening", [
    ("Button", "Button widget."), ("CloseButton", "Close button widget."),
    ("Multiselect", "A widget to select none, one, or multiple values."),
    ("Singleselect", "Single-select dropdown"), ("Text", "Text widget."),
], ids=["Button", "CloseButton", "Multiselect", "Singleselect", "Text"])
def test_docstrings_open_with_their_titles(name, opening):
    assert getattr(_adapters, name).__doc__.startswith(opening)


def test_text_docstring_keeps_the_package_arguments_out():
    assert "on_change" not in _adapters.Text.__doc__ and "execute" not in _adapters.Text.__doc__


def test_dropdown_defaults():
    plain = plugins.Multiselect()
    assert (plain.placeholder, plain._dom_classes) == ("", ("frondwise-overflow-visible",))
    package = widgets.Multiselect()
    assert (package.placeholder, package._dom_classes) == (
        "Choose value(s)", ("frondwise-overflow-visible", "dropdown-select-md"))
    calls = []
    soft = plugins.Singleselect(options=["A", "B"], set_soft_value=True, on_change=calls.append)
    assert (soft.value, soft.placeholder, calls) == ("A", "", [])
    assert "dropdown-select-md" not in soft._dom_classes
    limited = plugins.Multiselect(["A", "B", "C"], ["A", "B", "C"], "Pick", 2, "lg", css_classes=["x"])
    assert (limited.value, limited.placeholder, limited._dom_classes) == (
        ["A", "B"], "Pick", ("frondwise-overflow-visible", "dropdown-select-lg", "x"))
    chosen = plugins.Singleselect([("Apple", "a")], "a", "Fruit", "sm")
    assert (chosen.value, chosen.label, chosen.placeholder) == ("a", "Apple", "Fruit")
    with pytest.raises(TypeError):
        plugins.Singleselect(options=["A"], max_items=2)
    with pytest.raises(ValueError, match="set_soft_value"):
        plugins.Singleselect(options=[], set_soft_value=True)


def test_text_defaults_and_positional_order():
    text = plugins.Text()
    assert text.description == "" and text.children[0]._dom_classes == ("frondwise-text-label",)
    without = plugins.Text(description=None)
    assert len(without.children) == 1
    with pytest.raises(AttributeError):
        without.description
    given = plugins.Text("Name", "sales", "type a name", "xs")
    inner = given.children[-1]
    assert (given.description, given.value, inner.placeholder) == ("Name", "sales", "type a name")
    assert "frondwise-width-xs" in inner._dom_classes
    submitted = []
    plugins.Text(on_submit=submitted.append)  # reaches the package Text


@pytest.mark.parametrize("args, kwargs, classes, description", [
    ((), {}, ("frondwise-button-secondary",), ""),
    (("primary",), {}, ("frondwise-button-primary",), ""),
    ((), {"style": None, "description": "Go"}, (), "Go"),
    ((), {"description": "Go", "icon": "check", "css_classes": ["x"]},
     ("x", "frondwise-button-secondary"), "Go"),
])
def test_button(args, kwargs, classes, description):
    button = plugins.Button(*args, **kwargs)
    assert (button._dom_classes, button.description) == (classes, description)


@pytest.mark.parametrize("args, kwargs, error", [
    (("Save",), {}, ValueError),  # the first positional parameter is the style
    ((), {"style": "big"}, ValueError),
    ((), {"style": 1}, TypeError),
    (("primary", "extra"), {}, TypeError),
])
def test_button_errors(args, kwargs, error):
    with pytest.raises(error):
        plugins.Button(*args, **kwargs)


def test_close_button_behaves_like_the_package_one():
    got = []
    adapter, package = plugins.CloseButton(on_click=got.append), widgets.CloseButton(on_click=got.append)
    assert (adapter.path, adapter.view_box, adapter._dom_classes) == (
        package.path, package.view_box, package._dom_classes)
    adapter.click()
    assert got == [adapter]
    assert "__init__" not in vars(_adapters.CloseButton)
