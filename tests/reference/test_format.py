#!/usr/bin/env python3
"""The reference's results-number format against values worked out by hand
from the exact decimal expansion of each double."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tmstack_reference import format_number  # noqa: E402

# value, expected field, the reasoning (exact expansion -> 12 digits cut -> result)
CASES = [
    (0.0, "  0.0000", "zero"),
    (-0.0, "  0.0000", "minus zero is not negative"),
    (0.15625, "  0.1563", "exactly 0.15625: the halfway fifth decimal rounds away from zero"),
    (44.4, " 44.4000", "44.39999999999999857..: cut 44.3999999999, fifth decimal 9 rounds up"),
    (-1e-9, " -0.0000", "tiny negative keeps its sign"),
    (-0.00005, " -0.0001", "-0.0000500000000000000024..: fifth decimal 5 rounds away from zero"),
    (4.99999999999999e-5, "  0.0000", "0.0000499999999999999007..: fifth decimal 4"),
    (0.00015, "  0.0001", "0.000149999999999999986..: below the half, rounds down"),
    (9.99995, " 10.0000", "9.99995000000000011..: cut 9.99995000000, rounds up with a carry"),
    (0.9999999999999999, "  1.0000", "0.99999999999999988..: cut 0.999999999999, carry into the units"),
    (12345.67895, "12345.6789", "12345.67894999999953..: cut 12345.6789499, field grows to 10"),
    (1234567.89996, "1234567.9000", "1234567.89996000006..: 12 digits end at the fifth decimal, 6 rounds up"),
    (9999999.99995, "9999999.9999", "9999999.99994999915..: cut 9999999.99994, fifth decimal 4"),
    (12345678.91234, "12345678.9120", "12345678.91234000027..: cut 12345678.9123, the 11th digit "
     "comes before the fourth decimal and is rounded on the 12th (3)"),
    (12345678.99999, "12345679.0000", "12345678.99998999945..: cut 12345678.9999, the 12th digit 9 "
     "rounds the 11th up with a carry"),
    (99999999999.5, "100000000000.0000", "cut 999999999995: eleven nines carry into a 12th digit"),
    (100000000.0, "100000000.0000", "field grows"),
    (123456789.5, "123456789.5000", "field grows, the 12th and 13th positions print 0"),
    (1234567890123.0, "1234567890100.0000", "cut 123456789012, the 12th digit 2 rounds down"),
    (1e20, "100000000000000000000.0000", "exact power of ten"),
    (2.0**70, "1180591620700000000000.0000", "1180591620717411303424: 11 digits, then zeros"),
    (1.7976931348623157e308, "17976931349" + "0" * 298 + ".0000",
     "largest double 17976931348623157..: cut 179769313486, 6 rounds the 11th digit up"),
    (-123456789.5, "-123456789.5000", "negative, field grows"),
]


class FormatNumberTest(unittest.TestCase):
    def test_table(self):
        for value, expected, why in CASES:
            with self.subTest(value=value, why=why):
                self.assertEqual(format_number(value), expected)


if __name__ == "__main__":
    unittest.main()
