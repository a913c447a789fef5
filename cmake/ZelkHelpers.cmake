# Shared build helpers.

# Warnings are errors in our own code (module, stand-ins, tests, benchmarks).
function(zelk_own_code target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name order, so that a new
# library or test folder needs no edit elsewhere. Names after DIR are folders already added.
macro(zelk_add_subdirs dir)
  file(GLOB _zelk_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT _zelk_children)
  set(_zelk_skip ${ARGN})
  foreach(_child IN LISTS _zelk_children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${_child}/CMakeLists.txt AND NOT _child IN_LIST _zelk_skip)
      add_subdirectory(${dir}/${_child})
    endif()
  endforeach()
endmacro()

# GoogleTest, the standard library and Qt Core take most of a test file's compile time: every test
# reuses one precompiled header of them instead of parsing them again (tests/support builds it).
# Compilers that cannot share it (other flags) simply fall back to the plain headers.
# Tests of the module reuse one that also holds the module's heaviest headers: the model's
# tests one of their own, those that link the editors as well another.
function(zelk_use_test_pch target libs)
  if(ZELK_BUILD_TESTS AND NOT ZELK_NO_PCH)
    if("zelk_editors" IN_LIST libs OR "zelk" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM zelk_editortestpch)
    elseif("zelk_model" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM zelk_modeltestpch)
    else()
      target_precompile_headers(${target} REUSE_FROM zelk_testpch)
    endif()
  endif()
endfunction()

# zelk_add_gtest(name SOURCES a.cpp b.cpp LIBS x y)
# One GoogleTest executable, registered with ctest test by test.
function(zelk_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zelk_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  zelk_own_code(${name})
  zelk_use_test_pch(${name} "${ARG_LIBS}")
  # One variable only: gtest_discover_tests splits a list of them. The folders reach the tests
  # through testsupport::demoDir() and binDir() instead.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# zelk_add_qttest(name SOURCES a.cpp LIBS x y): one QtTest executable, one ctest entry.
function(zelk_add_qttest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zelk_testsupport Qt6::Test Qt6::Widgets)
  zelk_own_code(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZELK_DEMO_DIR=${ZELK_DEMO_DIR};ZELK_BIN_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# zelk_add_bench(name SOURCES a.cpp LIBS x y): a Google Benchmark program under bench/.
function(zelk_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
  zelk_own_code(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
