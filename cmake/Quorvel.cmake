# Build helpers shared by every folder.

set(QUORVEL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# Sanitized twins of the core and its tests, where the sanitizers run.
if(WIN32)
  set(QUORVEL_SANITIZE OFF)
else()
  set(QUORVEL_SANITIZE ON)
endif()

# quorvel_core_sources(files...): adds sources to the core library and to its
# sanitized twin, which the core tests also run against.
function(quorvel_core_sources)
  target_sources(quorvel_core PRIVATE ${ARGN})
  if(QUORVEL_SANITIZE)
    target_sources(quorvel_core_san PRIVATE ${ARGN})
  endif()
endfunction()

# quorvel_program(TARGET): a program people run, linked with the core's
# link-time optimisation when the build has it.
function(quorvel_program target)
  target_link_options(${target} PRIVATE ${QUORVEL_PROGRAM_LINK_OPTIONS})
endfunction()

# quorvel_test(NAME SOURCES files... [LIBS libs...] [SANITIZE])
# A GoogleTest executable registered with CTest. With SANITIZE, a second copy
# NAME_san is built against quorvel_core_san under ASan/UBSan and runs too.
function(quorvel_test name)
  cmake_parse_arguments(T "SANITIZE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORVEL_CORPUS_DIR="${QUORVEL_CORPUS_DIR}"
    QUORVEL_FIXTURES_DIR="${QUORVEL_FIXTURES_DIR}"
    QUORVEL_BIN_DIR="${QUORVEL_BIN_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(WIN32)
    # Run under Wine by tests/windows, one program a test.
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(T_SANITIZE AND QUORVEL_SANITIZE)
    list(TRANSFORM T_LIBS REPLACE "^quorvel_core$" "quorvel_core_san" OUTPUT_VARIABLE san_libs)
    add_executable(${name}_san ${T_SOURCES})
    set_target_properties(${name}_san PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name}_san PRIVATE ${QUORVEL_SANITIZE_FLAGS})
    target_link_options(${name}_san PRIVATE ${QUORVEL_SANITIZE_FLAGS})
    target_link_libraries(${name}_san PRIVATE ${san_libs} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_san PRIVATE
      QUORVEL_CORPUS_DIR="${QUORVEL_CORPUS_DIR}"
      QUORVEL_FIXTURES_DIR="${QUORVEL_FIXTURES_DIR}"
      QUORVEL_BIN_DIR="${QUORVEL_BIN_DIR}")
    target_include_directories(${name}_san PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    gtest_discover_tests(${name}_san DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_SUFFIX .san)
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
macro(quorvel_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
