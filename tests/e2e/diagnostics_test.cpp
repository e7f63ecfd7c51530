// Messages for people on standard error: one table of parameter files (and
// arguments) with the lines each must give. The console, statuses and files
// of the same runs are the fixtures' and comparisons' business; here only
// the status is checked, to be sure the case fails where it is meant to.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace tmstack::e2e {
namespace {

// Lines 1 ... 6 and medium 1 of a two-media file; a case appends or changes.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string EXAMPLE =
    Lines({"spr", "3", "0.63", "40", "50", "0.1", "1.5", "0", "0.2", "3.4", "0.05", "1", "0"});

struct Case {
  const char* name;
  std::optional<std::string> parameters;  // a.txt; none: no file
  int status;
  std::vector<std::string> errors;  // "{dir}" stands for the working directory
  std::vector<std::string> arguments = {};
  bool posix_only = false;  // Windows refuses control characters in file names
  std::optional<std::string> stdout_path = {};
  std::optional<std::string> other_file = {};  // a file beside a.txt: name, then its text
  std::string other_file_text = {};
};

// A file's text as Notepad's "Unicode" saves it: UTF-16 with a byte-order
// mark, little- or big-endian.
std::string Utf16(const std::string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char ch : text) {
    if (big_endian) out += '\0';
    out += ch;
    if (!big_endian) out += '\0';
  }
  return out;
}

const Case CASES[] = {
    // Clean runs say nothing.
    {"example", EXAMPLE, 0, {}},
    {"zero_divisor", Lines({"z", "2", "0.63", "0", "2", "1", "0", "0", "1", "0"}), 0, {}},

    // Numbers that are not numbers: the line, the text, what to write.
    {"decimal_comma",
     Lines({"spr", "3", "0,63"}),
     106,
     {R"(tmstack: a.txt, line 3: "0,63" is not a number; write a decimal point: 0.63)"}},
    {"leading_point",
     Lines({"spr", "3", "", ".1"}),
     106,
     {R"(tmstack: a.txt, line 4: ".1" is not a number; write a digit before the point: 0.1)"}},
    {"trailing_point",
     Lines({"spr", "3", "1."}),
     106,
     {R"(tmstack: a.txt, line 3: "1." is not a number; write a digit after the point: 1.0)"}},
    {"unit_attached",
     Lines({"spr", "3", "0.63", "40", "50", "0.1", "1.5", "0", "0.2", "3.4", "50nm"}),
     106,
     {"tmstack: a.txt, line 11: \"50nm\" is not a number; put a blank between the number and "
      "its unit: 50 nm"}},
    {"unicode_minus",
     Lines({"spr", "3", "0.63",
            "\xE2\x88\x92"
            "40"}),
     106,
     {"tmstack: a.txt, line 4: \"\xE2\x88\x92"
      "40\" is not a number; write the minus sign as "
      "the keyboard's \"-\": -40"}},
    {"exponent_too_large",
     Lines({"spr", "3", "1e64"}),
     106,
     {R"(tmstack: a.txt, line 3: "1e64" is not a number; the exponent must lie within -63 ... 63)"}},
    {"exponent_without_digits",
     Lines({"spr", "3", "1e+"}),
     106,
     {"tmstack: a.txt, line 3: \"1e+\" is not a number; write the exponent's digits after the E, "
      "or leave the E out"}},
    {"not_a_number_at_all",
     Lines({"spr", "3", "lambda"}),
     106,
     {"tmstack: a.txt, line 3: \"lambda\" is not a number; write digits, optionally a point and "
      "more digits and an exponent: 0.5, -2e-3, 5E-2"}},
    {"count_not_integer",
     Lines({"spr", "3.0"}),
     106,
     {"tmstack: a.txt, line 2: \"3.0\" is not an integer; write the number of media as a whole "
      "number: 3"}},
    {"count_in_c_hex",
     Lines({"spr", "0xA"}),
     106,
     {"tmstack: a.txt, line 2: \"0xA\" is not an integer; write a hexadecimal number after a $: "
      "$A"}},
    {"count_beyond_31_bits",
     Lines({"spr", "99999999999"}),
     106,
     {"tmstack: a.txt, line 2: \"99999999999\" is not an integer; that is beyond 2147483647; "
      "give 1 to 10 media"}},

    // Values that are numbers but cannot be used.
    {"count_eleven",
     Lines({"spr", "11"}),
     201,
     {"tmstack: a.txt, line 2: the number of media \"11\" is outside 1 ... 10; give at least 1 "
      "and at most 10 media"}},
    {"count_hex_zero",
     Lines({"spr", "$0"}),
     201,
     {"tmstack: a.txt, line 2: the number of media \"$0\" (0) is outside 1 ... 10; give at least "
      "1 and at most 10 media"}},
    {"count_missing",
     Lines({"spr"}),
     201,
     {"tmstack: a.txt: the number of media is missing (the file ends after line 1) and reads as 0; "
      "give 1 to 10 media"}},
    {"step_zero",
     Lines({"spr", "2", "0.63", "40", "50", "0.0", "1.5", "0", "1", "0"}),
     200,
     {R"(tmstack: a.txt, line 6: the angle step "0.0" is 0; give a non-zero step)"}},
    {"step_missing",
     Lines({"spr", "2", "0.63", "40", "50"}),
     200,
     {"tmstack: warning: a.txt ends after line 5: 5 values are missing and read as 0, the angle "
      "step to k of medium 2",
      "tmstack: warning: a line left out shifts every value after it; a.txt as read: line 2 N = "
      "2, line 3 wavelength = 0.63, line 4 first angle = 40, line 5 end angle = 50, step missing",
      "tmstack: a.txt: the angle step is missing (the file ends after line 5) and reads as 0; "
      "give a non-zero step"}},
    {"count_beyond_32_bits",
     Lines({"big", "2", "0.63", "0", "1", "1e-10", "1", "0", "1.5", "0"}),
     207,
     {"tmstack: a.txt, line 6: the point count (end - first) / step does not fit 32 bits with the "
      "first angle \"0\" (line 4), the end angle \"1\" (line 5), the angle step \"1e-10\" (line "
      "6); "
      "use a larger step"}},
    {"wavelength_zero",
     Lines({"w", "3", "0", "40", "41", "1", "1.5", "0", "1", "0", "0.1", "1", "0"}),
     200,
     {"tmstack: a.txt, line 3: the wavelength \"0\" is 0, and the stack has layers; give the "
      "wavelength"}},
    // 50 nm with the wavelength in micrometres.
    {"thickness_in_another_unit",
     Lines({"ovf", "3", "0.63", "40", "41", "0.5", "1.5", "0", "0.2", "3.4", "50", "1", "0"}),
     205,
     {"tmstack: cosh overflows: medium 2 is 79.4 wavelengths thick, its thickness \"50\" (line "
      "11) over the wavelength \"0.63\" (line 3), and absorbs too strongly to compute (imaginary "
      "phase beyond about 709.8); are the thickness and the wavelength in the same unit? If they "
      "are, use a thinner layer, or leave it out: it lets no light through"}},
    // A lossless gap beyond total reflection: the field dies away across it
    // until the matrices' products overflow, near 38.3 degrees.
    {"evanescent_gap",
     Lines({"gap", "3", "1", "0", "89.9", "0.01", "3", "0", "1", "0", "36", "1.0", "0"}),
     205,
     {"tmstack: a complex division overflows (parts beyond about 1.3E154): medium 2 is 36.0 "
      "wavelengths thick, its thickness \"36\" (line 11) over the wavelength \"1\" (line 3), and "
      "beyond total reflection the field dies away across it too strongly to compute (imaginary "
      "phase beyond about 354.9); use a thinner layer, or end the sweep below about 38.3 degrees; "
      "such a layer lets no light through"}},
    // Extreme indices, not a thick layer: a thin one, and layers of alternately
    // huge and tiny index whose matrix products grow.
    {"extreme_index_thin_layer",
     Lines({"x", "3", "1", "0", "10", "1", "1.5", "0", "1e60", "1e60", "0.0000001", "1", "0"}),
     205,
     {"tmstack: cosh overflows: medium 2, thin, has the index n \"1e60\" (line 9), k \"1e60\" "
      "(line 10); check a.txt for extreme indices"}},
    {"extreme_indices",
     Lines({"alt",     "8",       "1.0",     "0",       "90",      "30",      "1.5",
            "0",       "1.0E+45", "1.0E+43", "1.0E-45", "1.0E-45", "1.0E-45", "0.219",
            "1.0E+45", "1.0E+43", "1.0E-45", "1.0E-45", "1.0E-45", "0.221",   "1.0E+45",
            "0",       "1.0E-45", "1.0E-45", "0",       "0.101",   "1.0E+45", "0"}),
     205,
     {"tmstack: a complex multiplication overflows (parts beyond about 1.3E154): check a.txt for "
      "extreme indices"}},
    // The layer that overflows is the thick one, not the first.
    {"thick_absorber_among_layers",
     Lines({"ovf", "4", "0.5", "0", "10", "1", "1.5", "0", "1.4", "0.01", "0.1", "2", "4", "90",
            "1", "0"}),
     205,
     {"tmstack: cosh overflows: medium 3 is 180.0 wavelengths thick, its thickness \"90\" (line "
      "14) over the wavelength \"0.5\" (line 3), and absorbs too strongly to compute (imaginary "
      "phase beyond about 709.8); are the thickness and the wavelength in the same unit? If they "
      "are, use a thinner layer, or leave it out: it lets no light through"}},

    // Files.
    {"no_parameter_file",
     std::nullopt,
     2,
     {"tmstack: no a.txt in the working directory {dir}; run tmstack in the folder that holds "
      "a.txt"}},
    {"parameter_file_with_doubled_extension",
     std::nullopt,
     2,
     {"tmstack: no a.txt in the working directory {dir}, but a.txt.txt is there (Windows hides "
      "extensions, so a file saved as \"a.txt\" can become a.txt.txt); rename it to a.txt"},
     {},
     false,
     {},
     "a.txt.txt",
     EXAMPLE},
    {"utf16",
     Utf16(EXAMPLE, false),
     200,
     {"tmstack: a.txt is saved as UTF-16 (\"Unicode\"), which tmstack reads as bytes, a 0 between "
      "the characters; save it as ANSI or UTF-8 (in Notepad: File, Save as, Encoding)"}},
    // Read through, the values are single digits; the name holds a NUL.
    {"utf16_big_endian_read_through",
     Utf16(Lines({"s", "2", "1", "0", "2", "1", "1", "0", "1", "0"}), true),
     3,
     {"tmstack: warning: a.txt is saved as UTF-16 (\"Unicode\"), which tmstack reads as bytes, a "
      "0 between the characters; save it as ANSI or UTF-8 (in Notepad: File, Save as, Encoding)",
      "tmstack: a.txt, line 1: the results file \"\xFE\xFF"
      "\\x00s\\x00.txt\" cannot be created: "
      "its folder does not exist, or the name cannot be a file name; fix line 1"},
     {},
     true},
    {"results_folder_missing",
     Lines({"no/spr", "2", "0.63", "0", "1", "1", "1", "0", "1", "0"}),
     3,
     {"tmstack: a.txt, line 1: the results file \"no/spr.txt\" cannot be created: its folder "
      "does not exist, or the name cannot be a file name; fix line 1"}},
    {"results_would_replace_parameters",
     Lines({"a", "2", "0.63", "0", "1", "1", "1", "0", "1", "0"}),
     5,
     {"tmstack: a.txt, line 1: the results file \"a.txt\" cannot be created: it is a folder, "
      "read-only or not permitted, or it would replace a.txt itself; choose another base name"}},

    {"console_full",
     EXAMPLE,
     101,
     {"tmstack: writing to the console failed (full disk, closed pipe); check where the output "
      "goes"},
     {},
     true,
     "/dev/full"},

    // Warnings; the run goes on.
    {"sweep_backwards",
     Lines({"b", "2", "0.63", "50", "40", "0.5", "1", "0", "1", "0"}),
     0,
     {"tmstack: warning: a.txt, line 6: the sweep has no points (-20): the first angle \"50\" "
      "(line 4) to the end angle \"40\" (line 5) in steps of the angle step \"0.5\" (line 6); the "
      "end angle must lie beyond the first in the direction of the step"}},
    // The thickness left out: the last value is missing, and the line of
    // each value read shows where the values moved.
    {"line_left_out",
     Lines({"e", "3", "0.63", "40", "41", "1", "1.5", "0", "0.2", "3.4", "1", "0"}),
     0,
     {"tmstack: warning: a.txt ends after line 12: k of medium 3 is missing and reads as 0",
      "tmstack: warning: a line left out shifts every value after it; a.txt as read: line 2 N = "
      "3, line 3 wavelength = 0.63, line 4 first angle = 40, line 5 end angle = 41, line 6 step "
      "= 1, line 7 n1 = 1.5, line 8 k1 = 0, line 9 n2 = 0.2, line 10 k2 = 3.4, line 11 d2 = 1, "
      "line 12 n3 = 0, k3 missing"}},
    // n and k on one line: the second number is dropped, and so the file
    // ends early.
    {"two_values_on_a_line",
     Lines({"e", "3", "0.63", "40", "41", "1", "1.5 0", "0.2 3.4", "0.05", "1", "0"}),
     0,
     {"tmstack: warning: a.txt, line 7: the number \"0\" after n of medium 1 \"1.5\" is ignored: "
      "only a line's first value is read (1 more line holds a second number); write one value "
      "a line",
      "tmstack: warning: a.txt ends after line 11: 2 values are missing and read as 0, n of "
      "medium 3 to k of medium 3",
      "tmstack: warning: a line left out shifts every value after it; a.txt as read: line 2 N = "
      "3, line 3 wavelength = 0.63, line 4 first angle = 40, line 5 end angle = 41, line 6 step "
      "= 1, line 7 n1 = 1.5, line 8 k1 = 0.2, line 9 n2 = 0.05, line 10 k2 = 1, line 11 d2 = 0, "
      "n3 missing"}},
    // A unit or a remark after a value is what the rule is for: no warning.
    {"words_after_values",
     Lines({"spr", "3", "0.63 um", "40 deg", "50", "0.1", "1.5 BK7 prism", "0", "0.2", "3.4",
            "0.05 um (50 nm)", "1", "0", "", "gold film", "2026-12-25 measured"}),
     0,
     {}},
    // Too small a number of media for the file.
    {"numbers_after_the_last_value",
     "spr\n2\n0.63\n40\n50\n0.1\n1.5\n0\n0.2\n3.4\n0.05\n1\n0\n",
     0,
     {"tmstack: warning: a.txt, lines 11 to 13: 3 lines hold numbers after the last value, k of "
      "medium 2 \"3.4\" (line 10), and are not read; check the number of media \"2\" (line 2)"}},
    // A zero divisor at each of 30 points puts 31 lines on the console: the
    // warning is given again at the end, without its explanation.
    {"warnings_repeated_after_many_console_lines",
     Lines({"z", "3", "0.63", "40", "70", "1", "1.5", "0", "0.2", "3.4", "1", "0"}),
     0,
     {"tmstack: warning: a.txt ends after line 12: k of medium 3 is missing and reads as 0",
      "tmstack: warning: a line left out shifts every value after it; a.txt as read: line 2 N = "
      "3, line 3 wavelength = 0.63, line 4 first angle = 40, line 5 end angle = 70, line 6 step "
      "= 1, line 7 n1 = 1.5, line 8 k1 = 0, line 9 n2 = 0.2, line 10 k2 = 3.4, line 11 d2 = 1, "
      "line 12 n3 = 0, k3 missing",
      "tmstack: warning: (repeated) a.txt ends after line 12: k of medium 3 is missing and reads "
      "as 0"}},
    {"name_with_byte_order_mark",
     "\xEF\xBB\xBF" + EXAMPLE,
     0,
     {"tmstack: warning: a.txt, line 1: the base name \"\xEF\xBB\xBFspr\" starts with a "
      "byte-order mark (invisible; save a.txt without it); the results go to "
      "\"\xEF\xBB\xBFspr.txt\""}},
    {"name_with_trailing_blank",
     "spr " + EXAMPLE.substr(3),
     0,
     {"tmstack: warning: a.txt, line 1: the base name \"spr \" ends in blanks, which are part of "
      "the name; the results go to \"spr .txt\""}},
    {"name_with_control_character",
     "s\x01pr" + EXAMPLE.substr(3),
     0,
     {"tmstack: warning: a.txt, line 1: the base name \"s\\x01pr\" holds control characters; the "
      "results go to \"s\\x01pr.txt\""},
     {},
     true},
    {"name_ending_in_txt",
     "spr.txt" + EXAMPLE.substr(3),
     0,
     {"tmstack: warning: a.txt, line 1: the base name \"spr.txt\" already ends in .txt; the "
      "results go to \"spr.txt.txt\""}},
    {"arguments",
     EXAMPLE,
     0,
     {"tmstack: warning: the command-line arguments are ignored: tmstack takes no options; it "
      "reads a.txt in the working directory {dir} and writes its results there"},
     {"-o", "out.txt"}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Diagnostics : public testing::TestWithParam<Case> {};

TEST_P(Diagnostics, StandardErrorLines) {
  const Case& c = GetParam();
  if (c.posix_only && UnderRunner()) GTEST_SKIP() << "POSIX file names";
  TempDir dir;
  if (c.parameters) dir.Write("a.txt", *c.parameters);
  if (c.other_file) dir.Write(*c.other_file, c.other_file_text);
  RunOptions options;
  options.arguments = c.arguments;
  options.stdout_path = c.stdout_path;
  const Outcome outcome = RunIn(dir, options);

  std::string expected;
  for (std::string line : c.errors) {
    if (const auto at = line.find("{dir}"); at != std::string::npos)
      line.replace(at, 5, ProgramPath(dir.Path()));
    expected += line + "\n";
  }
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.errors, ConsoleText(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Diagnostics, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tmstack::e2e
