"""examples/python/spr_fit.py: the fit finds the film it was made from, and
draws the picture that the README shows and the script writes beside itself."""

from __future__ import annotations

import importlib.util
import re

from conftest import SOURCE_DIR


def test_spr_fit_recovers_the_film(tmp_path, capsys):
    spec = importlib.util.spec_from_file_location(
        "spr_fit", SOURCE_DIR / "examples" / "python" / "spr_fit.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    png = tmp_path / "fit.png"
    example.main(str(png))
    out = capsys.readouterr().out
    assert out.endswith(f"plot: {png}\n")
    # byte for byte, so that running the script as the README says leaves the
    # tree as it is (and the README's picture is the script's)
    committed = SOURCE_DIR / "examples" / "python" / "spr_fit.png"
    assert example.PNG.resolve() == committed.resolve()
    assert png.read_bytes() == committed.read_bytes(), \
        f"redraw {committed.relative_to(SOURCE_DIR)} with the script"
    rows = {m.group(1): [float(x) for x in m.group(2).split()]
            for m in re.finditer(r"^(thickness nm|n|k) +([-0-9. ]+)$", out, re.M)}
    assert set(rows) == {"thickness nm", "n", "k"}
    for fit, sigma, true, pull in rows.values():
        assert 0 < sigma < 0.01 * abs(true)     # the noise allows a sharp fit
        assert abs(pull) < 4                    # and it is consistent with the truth
