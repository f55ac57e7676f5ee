from test_layout_stays_put import open_interface, open_step, settle

def test_dbg(lab):
    out = open_interface(lab, "dbg", 1280)
    side = open_step(out, "Change data type")
    info = side.locator(".frondwise-notification-info")
    info.wait_for()
    settle(lab)
    print(info.evaluate("el => el.outerHTML.slice(0, 600)"))
    side = open_step(out, "New column from formula")
    side.locator(".frondwise-autocomplete-input").fill("bill_length_mm / bill_depth_mm")
    settle(lab)
    print(side.locator(".frondwise-code-preview").evaluate("el => { const s = getComputedStyle(el); return [s.wordBreak, s.overflowWrap, s.whiteSpace, s.overflowX].join(' ') }"))
