# zt_add_fuzz_target(NAME SOURCES a_fuzz.cpp ... LIBS ... CORPUS dir [SHARDS n] [TIMEOUT s])
# A fuzz target is a source defining LLVMFuzzerTestOneInput. Every build compiles it into a
# replay program that feeds each file of the target's corpus (and of its crashes/ folder) to the
# target, registered as the test Fuzz.NAME, so a regression shows without a fuzzer. A corpus too
# slow to replay in one process under the sanitizers is split into SHARDS tests Fuzz.NAME/K that
# ctest runs side by side, each replaying every SHARDS-th file. Configured with -DZT_FUZZ=ON under
# clang, the same sources also build NAME_fuzzer, a libFuzzer program (scripts/fuzz runs it).
option(ZT_FUZZ "Build libFuzzer programs (clang only)" OFF)

function(zt_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;SHARDS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name}_replay ${ARG_SOURCES})
  target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} testsupport_fuzzreplay)
  if(ARG_SHARDS)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      add_test(NAME Fuzz.${name}/${shard} COMMAND ${name}_replay ${corpus} ${shard}/${ARG_SHARDS})
      set_tests_properties(Fuzz.${name}/${shard} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endforeach()
  else()
    add_test(NAME Fuzz.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZT_FUZZ_TARGETS ${name})
  if(ZT_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
  endif()
endfunction()
