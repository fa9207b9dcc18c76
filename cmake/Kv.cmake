# One static library per module group: its sources are every .cpp in the listed
# folders under src/ (less any EXCLUDE), so adding a file needs no edit here.
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS KV_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex IN LISTS KV_EXCLUDE)
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/src/${ex})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${KV_DEPS} Threads::Threads)
endfunction()

# One GoogleTest executable per library, from the mirrored folders under tests/,
# labelled by area so `scripts/test.sh -L <label>` runs one area.
# The thread sanitizer makes tests that take seconds several times slower: its
# build gives them KV_TIME_FACTOR times as long.
set(KV_TIME_FACTOR 1)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  set(KV_TIME_FACTOR 4)
endif()

# One drawing thread on the software device for every test (two under the
# thread sanitizer, so that it sees their hand-over): the tests that are about
# the threads choose their own count. Eight test processes each drawing on
# every core spent the processor on handing bands over.
set(KV_TEST_GPU_THREADS 1)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  set(KV_TEST_GPU_THREADS 2)
endif()

# SLOW names the binary's tests (a gtest filter) that take seconds: they are
# labelled `slow` (only) and run with SLOW_TIMEOUT (default 600 s, times
# KV_TIME_FACTOR); a binary labelled `slow` as a whole runs with that timeout
# too. Their cost (the same figure) makes a parallel ctest start them first,
# beside the short ones, rather than last and one by one.
# SHARED names slow suites whose tests share one world entry in a process:
# each runs as one ctest test, all its tests in one process (one test a
# process would enter the world once per test), with twice the timeout.
function(kv_test name)
  cmake_parse_arguments(KV "" "LABEL;SLOW;SLOW_TIMEOUT" "DIRS;DEPS;SHARED" ${ARGN})
  if(NOT KV_SLOW_TIMEOUT)
    set(KV_SLOW_TIMEOUT 600)
  endif()
  math(EXPR KV_SLOW_TIMEOUT "${KV_SLOW_TIMEOUT} * ${KV_TIME_FACTOR}")
  set(srcs)
  foreach(dir IN LISTS KV_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${KV_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The checkout's path lives in one generated file, so every other test object
  # compiles the same in any clone and the compiler cache serves them all.
  # So do the paths kv_test_paths gives the binary.
  set(data_src ${CMAKE_CURRENT_BINARY_DIR}/${name}_data.cpp)
  file(GENERATE OUTPUT ${data_src}
       CONTENT "#include <cstring>
extern \"C\" const char kvTestDataDir[] = \"${PROJECT_SOURCE_DIR}/tests/data\";
extern \"C\" const char* KvTestPath(const char* key) {
    $<GENEX_EVAL:$<TARGET_PROPERTY:${name},KV_TEST_PATHS>>;
    return nullptr;
}
")
  target_sources(${name} PRIVATE ${data_src})
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/KvTestData.h)
  set(env ENVIRONMENT KORVANE_GPU_THREADS=${KV_TEST_GPU_THREADS})
  if(KV_SLOW)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "-${KV_SLOW}"
      PROPERTIES LABELS ${KV_LABEL} ${env}
      DISCOVERY_TIMEOUT 30)
    set(shared)
    foreach(suite IN LISTS KV_SHARED)
      list(APPEND shared "${suite}.*")
      math(EXPR timeout "${KV_SLOW_TIMEOUT} * 2")
      add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.*)
      set_tests_properties(${suite} PROPERTIES LABELS slow TIMEOUT ${timeout} COST ${timeout} ${env})
    endforeach()
    if(shared)
      list(JOIN shared ":" shared)
      set(shared "-${shared}")
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${KV_SLOW}${shared}"
      PROPERTIES LABELS slow TIMEOUT ${KV_SLOW_TIMEOUT} COST ${KV_SLOW_TIMEOUT} ${env}
      DISCOVERY_TIMEOUT 30)
  elseif(KV_LABEL STREQUAL "slow")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS slow TIMEOUT ${KV_SLOW_TIMEOUT} COST ${KV_SLOW_TIMEOUT} ${env}
      DISCOVERY_TIMEOUT 30)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${KV_LABEL} ${env}
      DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# Paths a test binary reads (KEY VALUE ...; a value may name a target's file):
# each KEY is a macro for KvTestPath("KEY"), the path, which the binary's
# generated file holds rather than the compiler's command line, so that its
# objects compile the same in every clone and the compiler cache serves them.
function(kv_test_paths name)
  get_target_property(paths ${name} KV_TEST_PATHS)
  if(NOT paths)
    target_compile_options(${name} PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/KvTestPath.h")
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args key value)
    set_property(TARGET ${name} APPEND PROPERTY KV_TEST_PATHS
                 "if (!std::strcmp(key, \"${key}\")) return \"${value}\"")
    target_compile_definitions(${name} PRIVATE "${key}=KvTestPath(\"${key}\")")
  endwhile()
endfunction()
