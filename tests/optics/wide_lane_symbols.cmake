# Checks the object file of the lanes (lane_evaluation.cpp, which holds the
# AVX2 copy of the kernel in a region of functions built for AVX2 and, with
# -DAVX512=ON, the physics lanes' AVX-512 copy in a region of its own) for
# what would break the rest of the library on a processor without AVX2 or
# AVX-512, or the wide copies' results:
#  - code with an AVX instruction (VEX- or EVEX-encoded, or on a ymm or zmm
#    register) only in functions of tmstack::lanes_avx2 or lanes_avx512, and
#    some in each (else a region did not take);
#  - code with an AVX-512 instruction (a zmm register, a mask register, one
#    of the upper sixteen vector registers, or an instruction only AVX-512
#    has) only in functions of tmstack::lanes_avx512;
#  - no function over a wide copy's types other than its own: a template
#    defined outside the region and instantiated over its lanes is built
#    for the baseline, and takes the wide registers it is passed from the
#    stack where its callers pass them in registers;
#  - no external or weak function but the entry points and the copies' own
#    (constants, the same for any processor, may be shared):
#    an inline function the library shares could otherwise be linked in as
#    the one built here.
#   cmake -DNM=nm -DOBJDUMP=objdump -DAVX512=ON -DOBJECTS="a.o;b.o" -P wide_lane_symbols.cmake
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "lane_evaluation\\.cpp\\.o(bj)?$")
    set(found "${object}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no lane_evaluation object among: ${OBJECTS}")
endif()

# A name of a copy's own (a function in the namespace, or a lambda or a
# static inside one, and such a static's guard variable or thread-local
# wrapper, _ZGV, _ZTH, _ZTW, as Clang emits them), as the mangling begins:
# _ZN, _ZNK, _ZZN, _ZZNK.
set(own_avx2 "^_Z(GV|TH|TW)?Z?NK?7tmstack10lanes_avx2")
set(own_avx512 "^_Z(GV|TH|TW)?Z?NK?7tmstack12lanes_avx512")
set(own_wide "^_Z(GV|TH|TW)?Z?NK?7tmstack(10lanes_avx2|12lanes_avx512)")
set(own_any "^_Z(GV|TH|TW)?Z?NK?7tmstack(10lanes_sse2|10lanes_avx2|12lanes_avx512)")
# The entry points of lane_evaluation.hpp and lane_evaluation_paths.hpp.
set(entries "EvaluateInLanes|EvaluateInLanesSse2|EvaluateInLanesAvx2|EvaluatePhysicsInLanesSse2|"
  "EvaluatePhysicsInLanesAvx2|EvaluatePhysicsGradientInLanesSse2|"
  "EvaluatePhysicsBothInLanesSse2|EvaluatePhysicsBothInLanesAvx2|"
  "EvaluatePhysicsGradientInLanesAvx2|EvaluatePhysicsInLanesAvx512|"
  "EvaluatePhysicsBothInLanesAvx512|EvaluatePhysicsGradientInLanesAvx512|"
  "EvaluatePhysicsPlanarInLanesSse2|EvaluatePhysicsPlanarInLanesAvx2|"
  "EvaluatePhysicsPlanarInLanesAvx512|"
  "FormTransmissionInLanes|HasAvx2Lanes|HasAvx512Lanes")
string(JOIN "" entries ${entries})

execute_process(COMMAND "${NM}" --defined-only "${found}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${found}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(avx2_entry_seen FALSE)
set(avx512_entry_seen FALSE)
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
  if(name MATCHES "(10lanes_avx2|12lanes_avx512)" AND NOT name MATCHES "${own_wide}")
    list(APPEND outside "${name}")
  endif()
  if(kind MATCHES "[TWw]")  # external and weak
    if(name MATCHES "^_ZN7tmstack[0-9]+(${entries})E")
      if(name MATCHES "^_ZN7tmstack19EvaluateInLanesAvx2")
        set(avx2_entry_seen TRUE)
      elseif(name MATCHES "^_ZN7tmstack28EvaluatePhysicsInLanesAvx512")
        set(avx512_entry_seen TRUE)
      endif()
    elseif(NOT name MATCHES "${own_any}")
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(NOT avx2_entry_seen)
  message(FATAL_ERROR "${found} does not define EvaluateInLanesAvx2")
endif()
if(AVX512 AND NOT avx512_entry_seen)
  message(FATAL_ERROR "${found} does not define EvaluatePhysicsInLanesAvx512")
endif()
if(NOT AVX512 AND avx512_entry_seen)
  message(FATAL_ERROR "${found} defines EvaluatePhysicsInLanesAvx512 in a build without it")
endif()
if(outside)
  list(JOIN outside "\n  " shown)
  message(FATAL_ERROR "${found} instantiates over the wide lanes what is defined outside their "
    "regions:\n  ${shown}")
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
# AVX-512's own: its registers, and instructions with no VEX form (those
# the compiler is likely to pick for the lanes' masks, blends and shifts).
set(avx512_only "%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])|[ \t](vpternlog|vpmovm2|vpmov[bwdq]2m|"
  "vperm[it]2|vpcmp[u]?q|vpsraq|vpmullq|vscalef|vrndscale|vfixupimm|vpro[lr]|k[a-z]+[bwdq]?[ \t])")
string(JOIN "" avx512_only ${avx512_only})
string(REPLACE "\n" ";" lines "${code}")
set(function "")
set(with_avx "")
set(with_avx512 "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <([^>]*)>:$")
    set(function "${CMAKE_MATCH_1}")
    set(flagged FALSE)
    set(flagged_512 FALSE)
  elseif(line MATCHES "^ *[0-9a-f]+:[ \t]+")
    if(NOT flagged AND line MATCHES "^ *[0-9a-f]+:[ \t]+(v[a-z0-9]+[ \t]|.*%[yz]mm)")
      list(APPEND with_avx "${function}")
      set(flagged TRUE)
    endif()
    if(NOT flagged_512 AND line MATCHES "^ *[0-9a-f]+:[ \t]+.*(${avx512_only})")
      list(APPEND with_avx512 "${function}")
      set(flagged_512 TRUE)
    endif()
  endif()
endforeach()
set(stray "")
set(avx2_count 0)
foreach(function IN LISTS with_avx)
  if(function MATCHES "${own_avx2}")
    math(EXPR avx2_count "${avx2_count} + 1")
  elseif(NOT function MATCHES "${own_avx512}")
    list(APPEND stray "${function}")
  endif()
endforeach()
if(avx2_count EQUAL 0)
  message(FATAL_ERROR "${found} holds no AVX code in tmstack::lanes_avx2: the AVX2 region took "
    "no effect")
endif()
if(stray)
  list(JOIN stray "\n  " shown)
  message(FATAL_ERROR "${found} has AVX code outside tmstack::lanes_avx2 and lanes_avx512:\n  "
    "${shown}")
endif()
set(stray "")
set(avx512_count 0)
foreach(function IN LISTS with_avx512)
  if(function MATCHES "${own_avx512}")
    math(EXPR avx512_count "${avx512_count} + 1")
  else()
    list(APPEND stray "${function}")
  endif()
endforeach()
if(AVX512 AND avx512_count EQUAL 0)
  message(FATAL_ERROR "${found} holds no AVX-512 code: the AVX-512 region took no effect")
endif()
if(stray)
  list(JOIN stray "\n  " shown)
  message(FATAL_ERROR "${found} has AVX-512 code outside tmstack::lanes_avx512:\n  ${shown}")
endif()
message(STATUS "${found}: AVX code in ${avx2_count} functions of tmstack::lanes_avx2, AVX-512 "
  "code in ${avx512_count} of tmstack::lanes_avx512, none elsewhere, no symbol shared")
