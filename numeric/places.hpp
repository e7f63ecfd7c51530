#pragma once
// Every place a fatal error can name, in one table: the fixed code of the
// failing operation in "Runtime error NNN at XXXX:YYYY.". The segment is the
// unit (0001 the run, 0002 the optics, 0003 the complex arithmetic), the
// offset the operation. Each one stands in README.md's table of errors, and
// no two are the same (tests/numeric/places_test.cpp).
//   Fail(ERROR_DIVISION_BY_ZERO, PHASE_FACTOR_PLACE)  ->  "Runtime error 200 at 0002:0002."

#include <array>
#include <string_view>

#include <tmstack/numeric/place.hpp>

namespace tmstack {

// The run: the parameter file, the console, the results file.
inline constexpr Place OPEN_PARAMETER_FILE_PLACE{0x0001, 0x0001};
inline constexpr Place READ_PARAMETER_FILE_PLACE{0x0001, 0x0002};
inline constexpr Place READ_INTEGER_PLACE{0x0001, 0x0003};
inline constexpr Place LAYER_COUNT_RANGE_PLACE{0x0001, 0x0004};
inline constexpr Place READ_REAL_PLACE{0x0001, 0x0005};
inline constexpr Place POINT_COUNT_PLACE{0x0001, 0x0006};
inline constexpr Place POINT_COUNT_ROUND_PLACE{0x0001, 0x0007};
inline constexpr Place ANNOUNCE_PLACE{0x0001, 0x0008};
inline constexpr Place CALCULATING_PLACE{0x0001, 0x0009};
inline constexpr Place CREATE_RESULTS_PLACE{0x0001, 0x000A};
inline constexpr Place SWEEP_ANGLE_PLACE{0x0001, 0x000B};
inline constexpr Place WRITE_RESULTS_PLACE{0x0001, 0x000C};
inline constexpr Place CLOSE_RESULTS_PLACE{0x0001, 0x000D};
inline constexpr Place DONE_PLACE{0x0001, 0x000E};
// Memory for the sweep: the blocks computed ahead, the threads' bookkeeping.
inline constexpr Place SWEEP_MEMORY_PLACE{0x0001, 0x000F};

// The optics.
inline constexpr Place INCIDENCE_ANGLE_PLACE{0x0002, 0x0001};  // theta0 and S
inline constexpr Place PHASE_FACTOR_PLACE{0x0002, 0x0002};     // 2 PI_VALUE d_j / lambda
inline constexpr Place STACK_LAYER_COUNT_PLACE{0x0002, 0x0003};
inline constexpr Place TRANSMITTANCE_PLACE{0x0002, 0x0004};

// The complex arithmetic.
inline constexpr Place COMPLEX_ADD_PLACE{0x0003, 0x0001};
inline constexpr Place COMPLEX_SUB_PLACE{0x0003, 0x0002};
inline constexpr Place COMPLEX_MUL_PLACE{0x0003, 0x0003};
inline constexpr Place COMPLEX_DIV_PLACE{0x0003, 0x0004};
inline constexpr Place COMPLEX_ABS2_PLACE{0x0003, 0x0005};
inline constexpr Place COMPLEX_SQRT_PLACE{0x0003, 0x0006};
inline constexpr Place REAL_COSH_PLACE{0x0003, 0x0007};
inline constexpr Place REAL_SINH_PLACE{0x0003, 0x0008};
inline constexpr Place COMPLEX_SIN_PLACE{0x0003, 0x0009};
inline constexpr Place COMPLEX_COS_PLACE{0x0003, 0x000A};
// The zero-divisor line the run writes for a complex division (a failed
// console write there is 101).
inline constexpr Place ZERO_DIVISOR_LINE_PLACE{0x0003, 0x000B};

struct NamedPlace {
  std::string_view Name;
  Place At;
};

inline constexpr std::array ALL_PLACES{
    NamedPlace{"OPEN_PARAMETER_FILE", OPEN_PARAMETER_FILE_PLACE},
    NamedPlace{"READ_PARAMETER_FILE", READ_PARAMETER_FILE_PLACE},
    NamedPlace{"READ_INTEGER", READ_INTEGER_PLACE},
    NamedPlace{"LAYER_COUNT_RANGE", LAYER_COUNT_RANGE_PLACE},
    NamedPlace{"READ_REAL", READ_REAL_PLACE},
    NamedPlace{"POINT_COUNT", POINT_COUNT_PLACE},
    NamedPlace{"POINT_COUNT_ROUND", POINT_COUNT_ROUND_PLACE},
    NamedPlace{"ANNOUNCE", ANNOUNCE_PLACE},
    NamedPlace{"CALCULATING", CALCULATING_PLACE},
    NamedPlace{"CREATE_RESULTS", CREATE_RESULTS_PLACE},
    NamedPlace{"SWEEP_ANGLE", SWEEP_ANGLE_PLACE},
    NamedPlace{"WRITE_RESULTS", WRITE_RESULTS_PLACE},
    NamedPlace{"CLOSE_RESULTS", CLOSE_RESULTS_PLACE},
    NamedPlace{"DONE", DONE_PLACE},
    NamedPlace{"SWEEP_MEMORY", SWEEP_MEMORY_PLACE},
    NamedPlace{"INCIDENCE_ANGLE", INCIDENCE_ANGLE_PLACE},
    NamedPlace{"PHASE_FACTOR", PHASE_FACTOR_PLACE},
    NamedPlace{"STACK_LAYER_COUNT", STACK_LAYER_COUNT_PLACE},
    NamedPlace{"TRANSMITTANCE", TRANSMITTANCE_PLACE},
    NamedPlace{"COMPLEX_ADD", COMPLEX_ADD_PLACE},
    NamedPlace{"COMPLEX_SUB", COMPLEX_SUB_PLACE},
    NamedPlace{"COMPLEX_MUL", COMPLEX_MUL_PLACE},
    NamedPlace{"COMPLEX_DIV", COMPLEX_DIV_PLACE},
    NamedPlace{"COMPLEX_ABS2", COMPLEX_ABS2_PLACE},
    NamedPlace{"COMPLEX_SQRT", COMPLEX_SQRT_PLACE},
    NamedPlace{"REAL_COSH", REAL_COSH_PLACE},
    NamedPlace{"REAL_SINH", REAL_SINH_PLACE},
    NamedPlace{"COMPLEX_SIN", COMPLEX_SIN_PLACE},
    NamedPlace{"COMPLEX_COS", COMPLEX_COS_PLACE},
    NamedPlace{"ZERO_DIVISOR_LINE", ZERO_DIVISOR_LINE_PLACE},
};

}  // namespace tmstack
