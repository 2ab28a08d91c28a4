# Build rules shared by the project's own targets (never applied to
# third-party sources).

# Guest floating point must be bit-exact: no contraction into FMA, no fast math.
set(VOSK_COMMON_FLAGS -ffp-contract=off -fno-fast-math)
set(VOSK_WARNING_FLAGS -Wall -Wextra -Werror)

# VOSK_SANITIZE=ON builds the project's own code with AddressSanitizer and
# UBSan (any report ends the process); VOSK_FUZZ=ON (clang) adds libFuzzer's
# coverage instrumentation so tests/fuzz/ builds real fuzzers.
option(VOSK_SANITIZE "Build the project's code with AddressSanitizer and UBSan" OFF)
option(VOSK_FUZZ "Build tests/fuzz/ as libFuzzer targets (clang)" OFF)
set(VOSK_SANITIZE_FLAGS)
if(VOSK_SANITIZE OR VOSK_FUZZ)
  set(VOSK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(VOSK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VOSK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  list(APPEND VOSK_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
  # Coverage and comparison tracing stop at the standard library's own
  # functions (strings, maps, algorithms instantiated in our code): tracing
  # them took about a fifth of every execution and showed the fuzzer little
  # about our parsers; a corpus grown without it covers as much of our code.
  # The memory checks stay on everywhere, and the memcmp/strcmp hooks still
  # feed the fuzzer the strings it is compared against. The list's hash is a
  # define so that compiler caches see a change of the list, and a change
  # re-runs CMake.
  set(VOSK_FUZZ_IGNORELIST "${CMAKE_CURRENT_LIST_DIR}/fuzz_coverage_ignorelist.txt")
  file(SHA256 "${VOSK_FUZZ_IGNORELIST}" VOSK_FUZZ_IGNORELIST_HASH)
  string(SUBSTRING "${VOSK_FUZZ_IGNORELIST_HASH}" 0 16 VOSK_FUZZ_IGNORELIST_HASH)
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VOSK_FUZZ_IGNORELIST}")
  list(APPEND VOSK_SANITIZE_FLAGS "-fsanitize-coverage-ignorelist=${VOSK_FUZZ_IGNORELIST}"
       -DVOSK_FUZZ_IGNORELIST_HASH=${VOSK_FUZZ_IGNORELIST_HASH})
endif()
if(VOSK_SANITIZE_FLAGS)
  add_compile_options(${VOSK_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
# For the few files clang's optimiser otherwise spends many minutes on under
# the sanitizers: the interpreter's loop (hundreds of handlers that each jump
# on through a label table) and translated units (a slow-path callback that
# writes registers back at every guest access). UBSan's pointer checks split
# their code into so many blocks that the branch-probability and
# block-frequency analyses dominate. AddressSanitizer and the other checks
# stay on.
set(VOSK_SANITIZE_POINTER_RELIEF)
set(VOSK_SANITIZE_UNIT_RELIEF)
if(VOSK_SANITIZE_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VOSK_SANITIZE_POINTER_RELIEF -fno-sanitize=pointer-overflow,alignment)
  set(VOSK_SANITIZE_UNIT_RELIEF -fno-sanitize=pointer-overflow,alignment,object-size)
endif()

function(vosk_target_options target)
  target_compile_options(${target} PRIVATE ${VOSK_COMMON_FLAGS} ${VOSK_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# vosk_library(name [DEPS targets...] [PRIVATE_DEPS targets...] [ROOMS folders...])
# A static library from every .cpp of the calling folder (not its subfolders)
# and of each folder in ROOMS (relative to the calling folder): rooms that
# share one library because they call each other both ways.
function(vosk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;ROOMS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(room ${ARG_ROOMS})
    file(GLOB room_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp")
    list(APPEND sources ${room_sources})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    vosk_target_options(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test sources carry line tables only where the build has debug information:
# failures and sanitizer reports still name file and line, and the full
# debug information of the test sources took a quarter to a third of their
# compile time. The code they compile to is the same.
option(VOSK_TEST_LINE_TABLES_ONLY "Compile test sources with line tables only, not full debug information" ON)
function(vosk_test_options target)
  if(VOSK_TEST_LINE_TABLES_ONLY)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(line_tables -gline-tables-only)
    else()
      set(line_tables -g1)
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:${line_tables}>)
  endif()
endfunction()

# vosk_test(name [LIBS targets...] [SOURCES files...] [LABELS labels...])
# One GoogleTest executable; without SOURCES it takes every *_test.cpp of the
# calling folder. Every test case runs in a process of its own, since the
# system has process-wide singletons and switches read once per process.
function(vosk_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  vosk_target_options(${name})
  vosk_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main vosk_test_data_folder)
  set(props)
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST ${props})
endfunction()

# vosk_test_whole(name [EXCLUDE gtest-patterns] [PROPERTIES props...])
# The test executable once more, whole in one process, its cases shuffled
# with two fixed seeds: state one case leaves behind fails another. EXCLUDE
# leaves out cases that cannot share a process (they run alone as usual).
function(vosk_test_whole name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PROPERTIES" ${ARGN})
  set(filter)
  if(ARG_EXCLUDE)
    set(filter --gtest_filter=-${ARG_EXCLUDE})
  endif()
  foreach(seed 1 2)
    add_test(NAME ${name}.whole_shuffled_${seed} COMMAND ${name} --gtest_shuffle --gtest_random_seed=${seed} ${filter})
    if(ARG_PROPERTIES)
      set_tests_properties(${name}.whole_shuffled_${seed} PROPERTIES ${ARG_PROPERTIES})
    endif()
  endforeach()
endfunction()

# vosk_benchmark(name [LIBS targets...] [SOURCES files...])
function(vosk_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  vosk_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vosk_forbid_links(target forbidden...)
# Fails the configure step when the target links any of the forbidden
# targets, directly or through the libraries it links: the layering the
# linker must hold. Checked once every target of the project is defined.
function(vosk_forbid_links target)
  set_property(GLOBAL APPEND PROPERTY VOSK_FORBIDDEN_LINK_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY VOSK_FORBIDDEN_LINKS_${target} ${ARGN})
endfunction()

function(vosk_collect_links target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(links)
        foreach(link ${links})
          # $<LINK_ONLY:x> and other wrappers name the target inside them.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
          if(NOT link MATCHES "^\\$<")
            list(APPEND queue ${link})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vosk_check_forbidden_links)
  get_property(targets GLOBAL PROPERTY VOSK_FORBIDDEN_LINK_TARGETS)
  foreach(target ${targets})
    get_property(forbidden GLOBAL PROPERTY VOSK_FORBIDDEN_LINKS_${target})
    vosk_collect_links(${target} linked)
    foreach(name ${forbidden})
      if(name IN_LIST linked)
        message(FATAL_ERROR "${target} must not link ${name}, but it does through its dependencies")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vosk_check_forbidden_links)
