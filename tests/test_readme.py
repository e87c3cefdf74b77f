"""The README's first-spectrum snippet runs as written from the top of the checkout."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def test_first_spectrum_snippet_runs(capsys, monkeypatch):
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("## A first spectrum"):]
    snippet = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    monkeypatch.chdir(ROOT)
    exec(compile(snippet, "README.md", "exec"), {})
    out = capsys.readouterr().out
    assert "E0 = 8981.00 eV" in out
    assert "peaks at R = 2.24 A" in out
