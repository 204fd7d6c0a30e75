# Build helpers shared by every folder.

# The fuzz targets share the AddressSanitizer build: one set of libraries,
# built with ASan and UBSan and carrying libFuzzer's coverage, serves both the
# tests and the fuzzers.
if(TABULINK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TABULINK_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(TABULINK_SANITIZE ON)
endif()
if(TABULINK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TABULINK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(tabulink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # g++ 12 at -O3 (the benchmarks' build) warns that `"text" + std::string`
  # may overlap itself inside the standard library's own copy, a false
  # warning fixed in g++ 13.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# tabulink_library(<name> [DEPS <targets>...])
# One static library from the *.cpp files of the calling folder (not its
# subfolders; main.cpp excluded). Include paths are from the project root:
#   #include "core/model/VTGroupMessages.h"
function(tabulink_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A folder whose first source has not landed yet still gives a target.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(sources ${empty})
  endif()
  # The ThreadSanitizer build compiles a library only when one of its
  # targets needs it.
  if(TABULINK_TSAN)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tabulink_warnings(${name})
  # The code under test carries the fuzzers' coverage; the tests themselves
  # need none.
  if(TABULINK_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# tabulink_test(<name> LIBS <targets>... [LABELS <labels>...] [SOURCES <files>...])
# One GoogleTest program from the *Test.cpp files of the calling folder (or the
# SOURCES given); every test case becomes a ctest test. Tests find the fixtures
# through $TABULINK_FIXTURES, the bundle through $TABULINK_RESOURCES and the
# source tree through $TABULINK_SOURCE_DIR, which the test main sets.
function(tabulink_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCES" ${ARGN})
  # The ThreadSanitizer build runs only the tests labelled "tsan" (the
  # threaded ones).
  if(TABULINK_TSAN AND NOT "tsan" IN_LIST ARG_LABELS)
    return()
  endif()
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  # A test folder whose first source has not landed yet adds no program, so
  # it does not stop the configuration of everyone else's.
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tabulink_test_support GTest::gtest GTest::gmock)
  tabulink_warnings(${name})
  # The sanitizer builds optimise the code under test (-O1) but not the tests
  # themselves: their sources are large and compile a quarter faster at -O0.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # One ctest test per test suite (cmake/ListTestSuites.cmake), listed from
  # the program once it is linked: `ctest -R Suite` runs a suite, and
  # `<program> --gtest_filter=Suite.Case` one case. Each test gets one label
  # at most; the folders tests need come from the test main
  # (tests/support/TestMain.cpp).
  set(label "")
  if(ARG_LABELS)
    list(GET ARG_LABELS 0 label)
  endif()
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D CTEST_FILE=${suites_file}
            -D LABEL=${label} -P ${CMAKE_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tabulink_fuzzer(<name> SOURCE <file> LIBS <targets>... CORPUS <dir>... [SECONDS <n>])
# A libFuzzer program, run by ctest for a bounded time on its seed corpus
# (label "fuzz"; the target `fuzzers` builds them all). Only built when
# TABULINK_FUZZ is on.
function(tabulink_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;SECONDS" "LIBS;CORPUS" ${ARGN})
  if(NOT TABULINK_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  list(JOIN ARG_CORPUS "' '" corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec \"$0\" -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${corpus}'"
            $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
