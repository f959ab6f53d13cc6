# Helpers shared by the folders' CMakeLists.txt files.
#
# kelvor_library(<name> [DEPS <targets>...] [SOURCES <extra files>...] [DIRS <subdirs>...])
#   One library per source folder: every .cpp of the folder (and of DIRS, relative
#   to it) is compiled into <name>. A folder without sources yet gives an
#   INTERFACE library, so that dependents can already link to it. Headers are
#   included as "<folder>/<file>.h" from src/.
function(kelvor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;DIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  list(APPEND sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kelvor_tests(<folder> <libraries>...)
#   Every .cpp of tests/<folder> becomes one GoogleTest program named after the
#   folder ("modellib/model" gives modellib_model_tests); each test case is
#   registered with CTest, or, when KELVOR_TEST_SHARDS is above 0, that many
#   shards of the program (<program>/<shard>, GoogleTest's own sharding).
function(kelvor_tests folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "${folder}_tests")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Test programs dominate the build: share one parse of the test framework and
  # compile the test code itself lightly (the libraries under test keep their
  # build type's optimisation). This halves the compile time of the tests.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  target_compile_options(${name} PRIVATE -O1)
  # The test files of a folder share most of their headers and the test
  # framework's templates: compiled in batches, each is parsed and instantiated
  # once per batch instead of once per file. A test file keeps its helpers in a
  # namespace of its own where their names would meet another file's.
  if(KELVOR_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A fixture in a file's anonymous namespace is still private to that file
    # when the file is compiled as part of a batch.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(KELVOR_TEST_SHARDS GREATER 0)
    # A few processes per program instead of one per test case: starting a
    # sanitized test program costs a good part of a second of CPU time.
    math(EXPR last "${KELVOR_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${name})
      set_tests_properties(${name}/${shard} PROPERTIES ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${KELVOR_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kelvor_bench(<name> <libraries>...)
#   bench/<name>.cpp becomes the Google Benchmark program bench_<name>.
function(kelvor_bench name)
  add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${ARGN} benchmark::benchmark_main)
endfunction()
