"""The refractiveindex.info database's material files (YAML), read as materials.

A file's DATA is a list of entries: `type: formula 1` ... `formula 9` with
`wavelength_range` (um) and `coefficients` C1 C2 ..., or `tabulated n`,
`tabulated k`, `tabulated nk` with `data`, rows of the wavelength in um and
n, k or both. The formulas are those of the database's "Dispersion formulas"
document (M. N. Polyanskiy, refractiveindex.info database, Sci. Data 11, 94
(2024)); DatabaseFormula writes each out.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

import numpy as np

from ._base import Material, _finite, _sqrt, _valid_range
from ._models import Combined, Table

HERZBERGER_SHIFT = 0.028  # um^2, fixed in formula 7

# how many coefficients each formula takes at most; formulas 4, 7, 8 and 9
# have fixed places (missing ones are 0); 1, 2, 3, 5 and 6 take C1 and pairs
MOST = {1: 17, 2: 17, 3: 17, 4: 17, 5: 11, 6: 11, 7: 6, 8: 4, 9: 6}
FIXED = {4: 9, 7: 6, 8: 4, 9: 6}


@dataclass(frozen=True)
class DatabaseFormula(Material):
    """One of the database's nine dispersion formulas for n (k = 0), lambda
    in um, coefficients C1, C2, ... as in the file:

    1 (Sellmeier):   n^2 - 1 = C1 + sum_i C(2i) l^2 / (l^2 - C(2i+1)^2)
    2 (Sellmeier-2): n^2 - 1 = C1 + sum_i C(2i) l^2 / (l^2 - C(2i+1))
    3 (polynomial):  n^2 = C1 + sum_i C(2i) l^C(2i+1)
    4 (RefractiveIndex.INFO):
        n^2 = C1 + C2 l^C3 / (l^2 - C4^C5) + C6 l^C7 / (l^2 - C8^C9)
                 + sum_{i>=5} C(2i) l^C(2i+1)
    5 (Cauchy):      n = C1 + sum_i C(2i) l^C(2i+1)
    6 (gases):       n - 1 = C1 + sum_i C(2i) / (C(2i+1) - l^-2)
    7 (Herzberger):  n = C1 + C2 / (l^2 - 0.028) + C3 / (l^2 - 0.028)^2
                         + C4 l^2 + C5 l^4 + C6 l^6
    8 (retro):       (n^2 - 1) / (n^2 + 2) = C1 + C2 l^2 / (l^2 - C3) + C4 l^2
    9 (exotic):      n^2 = C1 + C2 / (l^2 - C3) + C4 (l - C5) / ((l - C5)^2 + C6)

    sum_i runs over the pairs given (i = 1, 2, ...). A term whose
    coefficient in front is 0 is left out (so that missing places, as 0, do
    not divide 0 by 0). Where a formula gives n^2 < 0, N = sqrt(n^2) is
    imaginary.
    """

    formula: int
    coefficients: tuple
    range_um: tuple | None = None
    name: str = ""

    def __post_init__(self):
        if self.formula not in MOST or isinstance(self.formula, bool):
            raise ValueError(f"formula: 1 to 9, got {self.formula!r}")
        c = tuple(_finite(f"C{i + 1}", v) for i, v in enumerate(self.coefficients))
        most = MOST[self.formula]
        if not 1 <= len(c) <= most:
            raise ValueError(f"formula {self.formula}: 1 to {most} coefficients, got {len(c)}")
        fixed = FIXED.get(self.formula)
        if fixed is not None and len(c) < fixed:
            c = c + (0.0,) * (fixed - len(c))
        if len(c) % 2 == 0 and self.formula not in (7, 8, 9):
            raise ValueError(f"formula {self.formula}: C1 and pairs of coefficients (an odd "
                             f"count), got {len(c)}")
        object.__setattr__(self, "coefficients", c)
        object.__setattr__(self, "range_um", _valid_range(self.range_um))

    def _index(self, lam):
        c = (None,) + self.coefficients  # c[1] is C1, as written
        square = lam * lam
        f = self.formula
        pairs = [(c[i], c[i + 1]) for i in range(2, len(c) - 1, 2)]
        if f in (1, 2):
            n2 = np.full(lam.shape, 1.0 + c[1])
            for strength, resonance in pairs:
                if strength:
                    n2 += strength * square / (square - (resonance ** 2 if f == 1 else resonance))
        elif f == 3:
            n2 = np.full(lam.shape, c[1])
            for strength, power in pairs:
                if strength:
                    n2 += strength * lam ** power
        elif f == 4:
            n2 = np.full(lam.shape, c[1])
            for at in (2, 6):
                if c[at]:
                    n2 += c[at] * lam ** c[at + 1] / (square - c[at + 2] ** c[at + 3])
            for at in range(10, len(c) - 1, 2):
                if c[at]:
                    n2 += c[at] * lam ** c[at + 1]
        elif f in (5, 6):
            n = np.full(lam.shape, c[1] + (1.0 if f == 6 else 0.0))
            for strength, other in pairs:
                if strength:
                    n += strength * lam ** other if f == 5 else strength / (other - 1.0 / square)
            return n.astype(complex)
        elif f == 7:
            shifted = 1.0 / (square - HERZBERGER_SHIFT)
            n = (c[1] + c[2] * shifted + c[3] * shifted * shifted
                 + c[4] * square + c[5] * square ** 2 + c[6] * square ** 3)
            return n.astype(complex)
        elif f == 8:
            x = c[1] + c[4] * square
            if c[2]:
                x = x + c[2] * square / (square - c[3])
            n2 = (1.0 + 2.0 * x) / (1.0 - x)
        else:  # 9
            n2 = np.full(lam.shape, c[1])
            if c[2]:
                n2 += c[2] / (square - c[3])
            if c[4]:
                shift = lam - c[5]
                n2 += c[4] * shift / (shift * shift + c[6])
        return _sqrt(n2, np.zeros(n2.shape))


def _load(path):
    try:
        import yaml
    except ImportError:
        raise ImportError("tmstack.materials.read_yaml needs PyYAML (Debian: apt-get install "
                          "python3-yaml; pip: pyyaml)") from None
    text = Path(path).read_text(encoding="utf-8")
    try:
        return yaml.safe_load(text)
    except yaml.YAMLError as error:
        raise ValueError(f"{path}: not a YAML file the database writes ({error})") from None


def _numbers(where, value):
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return [float(value)]
    if isinstance(value, (list, tuple)):
        words = value
    elif isinstance(value, str):
        words = value.split()
    else:
        raise ValueError(f"{where}: numbers, got {value!r}")
    try:
        return [float(w) for w in words]
    except (TypeError, ValueError):
        raise ValueError(f"{where}: numbers, got {value!r}") from None


def _rows(where, data, columns):
    if not isinstance(data, str):
        raise ValueError(f"{where}: data: rows of numbers, got {data!r}")
    rows = []
    for number, line in enumerate(data.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        values = _numbers(f"{where}, data line {number}", line)
        if len(values) != columns:
            raise ValueError(f"{where}, data line {number}: {columns} numbers (wavelength in um "
                             f"and {'n and k' if columns == 3 else 'one value'}), got {line!r}")
        rows.append(values)
    if len(rows) < 2:
        raise ValueError(f"{where}: at least two rows of data, got {len(rows)}")
    return np.array(rows).T


DATABASE_LAYOUTS = ("data/{page}.yml", "data/{book}/nk/{leaf}.yml", "data-nk/{page}.yml",
                    "{page}.yml", "{book}/nk/{leaf}.yml")


def _page_path(folder, page):
    """The file of a page such as "main/Au/Johnson" in a copy of the database:
    its folder (the one holding data/ or data-nk/, or the repository above it).
    Layouts: data/main/Au/Johnson.yml (older), data/main/Au/nk/Johnson.yml
    (since 2024), data-nk/main/Au/Johnson.yml (2017-2023)."""
    page = str(page).strip("/")
    if page.endswith(".yml"):
        page = page[:-4]
    book, _, leaf = page.rpartition("/")
    if not book or ".." in page.split("/"):
        raise ValueError(f"page: the page's path such as 'main/Au/Johnson', got {page!r}")
    tried = []
    for root in (folder, folder / "database"):
        for layout in DATABASE_LAYOUTS:
            candidate = root / layout.format(page=page, book=book, leaf=leaf)
            tried.append(str(candidate))
            if candidate.is_file():
                return candidate
    raise FileNotFoundError(f"page {page!r} is not in the database at {folder}: tried "
                            + ", ".join(tried))


def read_yaml(path, page=None):
    """A refractiveindex.info material file as a Material.

    path: the file (.yml); or a copy of the database (its folder) with page
    its page, such as "main/Au/Johnson" (the shelf/book/page of the site).
    Formulas (type: formula 1 ... 9, see DatabaseFormula) are valid over
    their wavelength_range; tables (tabulated n, k, nk) are interpolated
    linearly in wavelength between their rows, valid over their span. One
    entry gives n (a formula, tabulated n or tabulated nk), at most one
    other gives k (tabulated k), as the database pairs them: the result is
    then Combined(n, k), valid where both are. Without k, k = 0. Wavelengths
    in um. Raises ValueError for an entry it cannot read, naming it.
    """
    path = Path(path)
    if path.is_dir():
        if page is None:
            raise ValueError(f"{path} is a folder: give the page too, such as 'main/Au/Johnson'")
        name = str(page).strip("/")
        name = name[:-4] if name.endswith(".yml") else name
        path = _page_path(path, page)
    elif page is not None:
        raise ValueError(f"page: only with a folder of the database, but {path} is a file")
    else:
        name = path.stem
    document = _load(path)
    entries = document.get("DATA") if isinstance(document, dict) else None
    if not isinstance(entries, list) or not entries:
        raise ValueError(f"{path}: no DATA list")

    n_part = k_part = None
    for i, entry in enumerate(entries):
        where = f"{path}: DATA[{i}]"
        if not isinstance(entry, dict) or not isinstance(entry.get("type"), str):
            raise ValueError(f"{where}: an entry with a type")
        kind = " ".join(entry["type"].split())
        if kind.startswith("formula "):
            try:
                number = int(kind.split()[1])
            except ValueError:
                number = None
            if number not in MOST:
                raise ValueError(f"{where}: type {kind!r} is not one of formula 1 to 9")
            span = entry.get("wavelength_range", entry.get("range"))
            if span is None:
                raise ValueError(f"{where}: a formula needs its wavelength_range")
            span = _numbers(f"{where}: wavelength_range", span)
            try:
                material = DatabaseFormula(number, _numbers(f"{where}: coefficients",
                                                            entry.get("coefficients")),
                                           tuple(span), name=name)
            except ValueError as error:
                raise ValueError(f"{where}: {error}") from None
            parts = (material, None)
        elif kind in ("tabulated n", "tabulated k", "tabulated nk"):
            columns = 3 if kind == "tabulated nk" else 2
            table = _rows(where, entry.get("data"), columns)
            try:
                if kind == "tabulated nk":
                    material = Table(table[0], table[1], table[2], name=name)
                    parts = (material, material)
                elif kind == "tabulated n":
                    parts = (Table(table[0], table[1], name=name), None)
                else:
                    parts = (None, Table(table[0], np.zeros(table[0].size), table[1], name=name))
            except ValueError as error:
                raise ValueError(f"{where}: {error}") from None
        else:
            raise ValueError(f"{where}: type {kind!r}: formula 1 to 9, tabulated n, "
                             "tabulated k or tabulated nk")
        if (parts[0] is not None and n_part is not None) or \
                (parts[1] is not None and k_part is not None):
            raise ValueError(f"{where}: a second entry for {'n' if parts[0] else 'k'}")
        n_part = n_part if parts[0] is None else parts[0]
        k_part = k_part if parts[1] is None else parts[1]

    if n_part is None:
        raise ValueError(f"{path}: k only (tabulated k), no entry for n")
    if k_part is None or k_part is n_part:
        return n_part
    try:
        return Combined(n_part, k_part, name=name)
    except ValueError as error:
        raise ValueError(f"{path}: {error}") from None
