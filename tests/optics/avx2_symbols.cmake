# Fails when the object file of the AVX2 lanes defines a C++ function or
# object other than its entry point and what is its own (the formulas and
# types over LaneReal<4, 4>): the linker could take such an inline function,
# compiled for AVX2, for the rest of the library too, which then fails on a
# processor without AVX2.
#   cmake -DNM=nm -DOBJECTS="a.o;b.o" -P avx2_symbols.cmake
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "lane_evaluation_avx2")
    set(found "${object}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no lane_evaluation_avx2 object among: ${OBJECTS}")
endif()
execute_process(COMMAND "${NM}" --defined-only "${found}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${found}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entry_seen FALSE)
set(foreign "")
foreach(line IN LISTS lines)
  # External (upper case) and weak symbols with C++ names.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Zuvw] (_Z.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^_ZN7tmstack(19EvaluateInLanesAvx2|26EvaluatePhysicsInLanesAvx2)")
      set(entry_seen TRUE)
    elseif(NOT name MATCHES "ILi4ELi4E" AND NOT name MATCHES "^_ZT[IS]")  # <4, 4>; type names hold no code
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(NOT entry_seen)
  message(FATAL_ERROR "${found} does not define EvaluateInLanesAvx2")
endif()
if(foreign)
  list(JOIN foreign "\n  " shown)
  message(FATAL_ERROR "${found} defines symbols shared with the rest of the library:\n  ${shown}")
endif()
message(STATUS "${found}: only its own symbols")
