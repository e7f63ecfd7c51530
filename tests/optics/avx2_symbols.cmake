# Checks the object file of the lanes (lane_evaluation.cpp, which holds the
# AVX2 copy of the kernel in a region of functions built for AVX2) for what
# would break the rest of the library on a processor without AVX2, or the
# AVX2 copy's results:
#  - code with an AVX instruction (VEX-encoded, or on a ymm register) only
#    in functions of tmstack::lanes_avx2, and some there (else the region
#    did not take);
#  - no function over the AVX2 copy's types other than its own: a template
#    defined outside the region and instantiated over its lanes is built
#    for the baseline, and takes the AVX registers it is passed from the
#    stack where its callers pass them in registers;
#  - no external or weak function but the entry points and the copies' own
#    (constants, the same for any processor, may be shared):
#    an inline function the library shares could otherwise be linked in as
#    the one built here.
#   cmake -DNM=nm -DOBJDUMP=objdump -DOBJECTS="a.o;b.o" -P avx2_symbols.cmake
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "lane_evaluation\\.cpp\\.o(bj)?$")
    set(found "${object}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no lane_evaluation object among: ${OBJECTS}")
endif()

# A name of the copy's own (a function in the namespace, or a lambda or a
# static inside one), as the mangling begins: _ZN, _ZNK, _ZZN, _ZZNK.
set(own_avx2 "^_ZZ?NK?7tmstack10lanes_avx2")
set(own_any "^_ZZ?NK?7tmstack10lanes_(sse2|avx2)")
# The entry points of lane_evaluation.hpp and lane_evaluation_paths.hpp.
set(entries "EvaluateInLanes|EvaluateInLanesSse2|EvaluateInLanesAvx2|EvaluatePhysicsInLanesSse2|"
  "EvaluatePhysicsInLanesAvx2|EvaluatePhysicsGradientInLanesSse2|"
  "EvaluatePhysicsBothInLanesSse2|EvaluatePhysicsBothInLanesAvx2|"
  "EvaluatePhysicsGradientInLanesAvx2|FormTransmissionInLanes|HasAvx2Lanes")
string(JOIN "" entries ${entries})

execute_process(COMMAND "${NM}" --defined-only "${found}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${found}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entry_seen FALSE)
set(outside "")
set(foreign "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (_Z[^ ]*)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(NOT kind MATCHES "[TtWw]")  # only code: a constant is the same bits for any processor
    continue()
  endif()
  if(name MATCHES "10lanes_avx2" AND NOT name MATCHES "${own_avx2}")
    list(APPEND outside "${name}")
  endif()
  if(kind MATCHES "[TWw]")  # external and weak
    if(name MATCHES "^_ZN7tmstack[0-9]+(${entries})E")
      if(name MATCHES "^_ZN7tmstack19EvaluateInLanesAvx2")
        set(entry_seen TRUE)
      endif()
    elseif(NOT name MATCHES "${own_any}")
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(NOT entry_seen)
  message(FATAL_ERROR "${found} does not define EvaluateInLanesAvx2")
endif()
if(outside)
  list(JOIN outside "\n  " shown)
  message(FATAL_ERROR "${found} instantiates over the AVX2 lanes what is defined outside their "
    "region:\n  ${shown}")
endif()
if(foreign)
  list(JOIN foreign "\n  " shown)
  message(FATAL_ERROR "${found} defines symbols shared with the rest of the library:\n  ${shown}")
endif()

execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${found}"
  OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${found}")
endif()
string(REPLACE "\n" ";" lines "${code}")
set(function "")
set(with_avx "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <([^>]*)>:$")
    set(function "${CMAKE_MATCH_1}")
    set(flagged FALSE)
  elseif(NOT flagged AND line MATCHES "^ *[0-9a-f]+:[ \t]+(v[a-z0-9]+[ \t]|.*%ymm)")
    list(APPEND with_avx "${function}")
    set(flagged TRUE)
  endif()
endforeach()
if(NOT with_avx)
  message(FATAL_ERROR "${found} holds no AVX code: the AVX2 region took no effect")
endif()
set(stray "")
foreach(function IN LISTS with_avx)
  if(NOT function MATCHES "${own_avx2}")
    list(APPEND stray "${function}")
  endif()
endforeach()
if(stray)
  list(JOIN stray "\n  " shown)
  message(FATAL_ERROR "${found} has AVX code outside tmstack::lanes_avx2:\n  ${shown}")
endif()
list(LENGTH with_avx count)
message(STATUS "${found}: AVX code in ${count} functions of tmstack::lanes_avx2 only, "
  "no symbol shared")
