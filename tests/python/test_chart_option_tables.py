"""The chart option tables: marker symbols, qualitative colour sequences and
continuous colour scales, checked against the installed plotly."""

import subprocess
import sys

import pytest

from frondwise.views import color_palettes, marker_symbols

MARKERS = marker_symbols.MARKERS
SEQUENCES = color_palettes.QUALITATIVE_SEQUENCES
SCALES = color_palettes.CONTINUOUS_SCALES


def test_counts_and_order():
    assert (len(MARKERS), len(SEQUENCES), len(SCALES)) == (158, 19, 92)
    assert len(set(MARKERS)) == 158
    assert MARKERS[:4] == ["circle", "circle-open", "circle-dot", "circle-open-dot"]
    assert MARKERS[99] == "diamond-wide-open-dot"
    assert MARKERS[100:104] == ["hourglass", "hourglass-open", "bowtie", "bowtie-open"]
    assert MARKERS[120:126] == ["asterisk", "asterisk-open", "hash", "hash-open", "hash-dot",
                                "hash-open-dot"]
    assert MARKERS[-1] == "arrow-bar-right-open"
    assert SEQUENCES == sorted(SEQUENCES)
    assert SEQUENCES.index("px.colors.qualitative.D3") < SEQUENCES.index(
        "px.colors.qualitative.Dark2")
    assert SCALES == sorted(SCALES) and all(s == s.lower() for s in SCALES)
    assert (SCALES[0], SCALES[-1]) == ("aggrnyl", "ylorrd")
    assert [s for s in SCALES if any(c.isdigit() for c in s)] == ["plotly3"]


def test_every_entry_is_valid_in_the_installed_plotly():
    go = pytest.importorskip("plotly.graph_objects")
    px = pytest.importorskip("plotly.express")
    for symbol in MARKERS:
        go.scatter.Marker(symbol=symbol)
    for code in SEQUENCES:
        colours = eval(code, {"px": px})
        assert isinstance(colours, list) and colours
    assert set(SCALES) <= set(px.colors.named_colorscales())


def test_importing_the_tables_does_not_import_plotly():
    code = ("import sys; from frondwise.views import color_palettes, marker_symbols; "
            "print(any(m == 'plotly' or m.startswith('plotly.') for m in sys.modules))")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "False"
