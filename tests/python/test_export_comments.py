"""Step descriptions in the exported code: a description is HTML that escapes
what it shows, so the export strips the markup of the step's own template,
then unescapes the text, and every line of it stays a comment."""

import pandas as pd
import pytest

from frondwise.frame_manager import FrameManager
from test_frame_manager import add_column, frame, run

# id, description as a step writes it, the comment lines it becomes
DESCRIPTIONS = [
    ("comparisons", "<b>Keep rows</b> where (a &lt; 6) and (b &gt; 3)",
     ["# Step: Keep rows where (a < 6) and (b > 3)"]),
    ("escaped markup stays text", "Rename &lt;b&gt;x&lt;/b&gt; to <b>y</b>",
     ["# Step: Rename <b>x</b> to y"]),
    ("entities of quotes and ampersands", "a &amp;&lt; b &quot;&#x27; c",
     ["# Step: a &< b \"' c"]),
    ("an escaped entity stays an entity", "&amp;lt; stays", ["# Step: &lt; stays"]),
    ("line breaks written as entities", "x&#10;import os&#13;y = 1&#x2028;z = 2",
     ["# Step: x", "# import os", "# y = 1", "# z = 2"]),
    ("control characters written as entities", "a&#12;b&#9;c",
     ["# Step: a", "# b\tc"]),
    ("a character without a UTF-8 form", "Drop column m\ud800",
     ["# Step: Drop column m\\ud800"]),
]


@pytest.mark.parametrize("description, lines", [c[1:] for c in DESCRIPTIONS],
                         ids=[c[0] for c in DESCRIPTIONS])
def test_escaped_descriptions_become_whole_comments(description, lines):
    df = frame()
    fm = FrameManager(df, {"df": df})
    run(fm, add_column("df", "new", description))
    code = fm.get_transformations_code()
    assert code.splitlines()[:len(lines)] == lines
    assert code.splitlines()[len(lines)].startswith("df = df.assign(")
    namespace = {"pd": pd, "df": df.copy()}
    exec(code, namespace)
    assert set(namespace) == {"pd", "df", "__builtins__"}
    assert list(namespace["df"].columns) == ["a", "new"]
