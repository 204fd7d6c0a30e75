# Build helpers shared by every folder.

if(TABULINK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TABULINK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TABULINK_FUZZ)
  # Every object carries coverage for the fuzzers; only the fuzz targets link
  # the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(tabulink_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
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
  # The ThreadSanitizer and fuzz builds compile a library only when one of
  # their targets needs it.
  if(TABULINK_TSAN OR TABULINK_FUZZ)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tabulink_warnings(${name})
endfunction()

# tabulink_test(<name> LIBS <targets>... [LABELS <labels>...] [SOURCES <files>...])
# One GoogleTest program from the *Test.cpp files of the calling folder (or the
# SOURCES given); every test case becomes a ctest test. Tests find the fixtures
# through $TABULINK_FIXTURES, the bundle through $TABULINK_RESOURCES and the
# source tree through $TABULINK_SOURCE_DIR, which the test main sets.
function(tabulink_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCES" ${ARGN})
  # The fuzz build runs fuzzers only; the ThreadSanitizer build only the tests
  # labelled "tsan" (the threaded ones).
  if(TABULINK_FUZZ)
    return()
  endif()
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
  # Test properties pass through a command line that loses list separators,
  # so each test gets one label at most; the folders tests need come from the
  # test main (tests/support/TestMain.cpp).
  if(ARG_LABELS)
    list(GET ARG_LABELS 0 label)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tabulink_fuzzer(<name> SOURCE <file> LIBS <targets>... CORPUS <dir> [SECONDS <n>])
# A libFuzzer program, run by ctest for a bounded time on its seed corpus.
# Only built when TABULINK_FUZZ is on.
function(tabulink_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;SECONDS" "LIBS" ${ARGN})
  if(NOT TABULINK_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec \"$0\" -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${ARG_CORPUS}'"
            $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
