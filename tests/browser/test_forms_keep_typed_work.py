"""A form keeps what the user typed and chose: beside the open file browser,
choosing a column in "Filter rows" opens no other dropdown by itself, text
typed right after choosing an operator stays in the value field while the
row redraws, and Esc closes an open list but never a form that holds the
user's input; its close button does. Typed as a person types, key by key."""

from __future__ import annotations

from conftest import (FRAME_MANAGER, choose, open_interface, open_step, selected, set_sidebar,
                      shoot_themes)
from test_layout_stays_put import DISPLAY, SETUP

ROW = (f"{FRAME_MANAGER}.wrangler.side_window_outlet.current_view()"
       ".condition_section.get_selectors()[0]")

# How many dropdown lists of the side window are open.
OPEN_LISTS = "side => side.querySelectorAll('.frondwise-dropdown-open').length"


def test_filter_rows_keeps_what_was_typed_and_chosen(lab):
    out, _ = open_interface(lab, "typed_work", [SETUP, DISPLAY])
    set_sidebar(lab, True)
    side = open_step(out, "Filter rows")
    row = side.locator(".frondwise-condition-row").first
    dropdowns = row.locator(".frondwise-dropdown-select")
    dropdowns.nth(1).wait_for()

    # Choosing a column moves the focus to the operator, which stays closed.
    choose(dropdowns.nth(0), "body_mass_g")
    lab.wait_for_kernel(f"{ROW}.column", lambda v: v == "body_mass_g")
    operator = dropdowns.nth(1).locator("input.frondwise-dropdown-search")
    lab.eventually(lambda: operator.evaluate("el => el === document.activeElement"), bool,
                   10.0, 0.05, "(the operator has the focus)")
    assert side.evaluate(OPEN_LISTS) == 0, "a dropdown opened by itself"
    # The keyboard opens it when asked.
    lab.page.keyboard.press("ArrowDown")
    lab.eventually(lambda: side.evaluate(OPEN_LISTS), lambda n: n == 1,
                   5.0, 0.05, "(Arrow down opens the operator list)")
    lab.page.keyboard.press("Escape")
    assert side.is_visible(), "Esc closed the list and the form with it"

    # An operator chosen, then the value typed at once: nothing is lost.
    dropdowns.nth(1).locator(".frondwise-dropdown-control").click()
    dropdowns.nth(1).locator(".frondwise-dropdown-option", has_text=">=").click()
    value = row.locator(".frondwise-autocomplete-input")
    value.click()
    lab.page.keyboard.type("4000")
    lab.wait_for_kernel(f"{ROW}.condition.formula_input.value", lambda v: v == "4000")
    lab.wait_for_kernel(f"{ROW}.condition_dropdown.value", lambda v: v == ">=")
    assert value.input_value() == "4000"

    # A text column: the text typed while another kind takes the row's place
    # is kept too.
    choose(dropdowns.nth(0), "island")
    choose(dropdowns.nth(1), "starts with")
    text = row.locator(".frondwise-input input")
    text.click()
    lab.page.keyboard.type("Bis")
    lab.wait_for_kernel(f"{ROW}.condition.textfield.value", lambda v: v == "Bis")
    dropdowns.nth(1).locator(".frondwise-dropdown-control").click()
    dropdowns.nth(1).locator(".frondwise-dropdown-option", has_text="contains").click()
    text.first.click()
    lab.page.keyboard.press("End")
    lab.page.keyboard.type("coe")
    lab.wait_for_kernel(f"[{ROW}.condition_dropdown.value, {ROW}.condition.textfield.value]",
                        lambda v: v == ["contains", "Biscoe"])
    lab.eventually(lambda: text.first.input_value(), lambda v: v == "Biscoe")

    # Esc in a form that holds the user's input: a first Esc closes the open
    # list, further ones close nothing; the close button closes the form.
    dropdowns.nth(0).locator(".frondwise-dropdown-control").click()
    lab.eventually(lambda: side.evaluate(OPEN_LISTS), lambda n: n == 1)

    def open_a_list():
        side.scroll_into_view_if_needed()
        if side.evaluate(OPEN_LISTS) == 0:
            dropdowns.nth(0).locator(".frondwise-dropdown-control").click()

    shoot_themes(lab, "typed_work-sidebar-open-list", prepare=open_a_list,
                 after=lambda: lab.page.keyboard.press("Escape"))
    open_a_list()
    lab.page.keyboard.press("Escape")
    lab.eventually(lambda: side.evaluate(OPEN_LISTS), lambda n: n == 0)
    for _ in range(2):
        lab.page.keyboard.press("Escape")
    lab.wait_idle()
    assert side.is_visible()
    assert lab.kernel_value(f"{ROW}.condition.textfield.value") == "Biscoe"
    assert selected(dropdowns.nth(1)) == ["contains"]
    side.locator(".frondwise-side-window-close").click()
    side.wait_for(state="hidden")
    set_sidebar(lab, False)
    assert not lab.widget_errors()
