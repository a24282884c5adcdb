# Shared build helpers: one static library per folder, its sources globbed, and one gtest
# binary per library from <folder>/tests/*.cpp.

set(ZEPA_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(ZEPA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Tests and the app find the built bundle and test data through these.
set(ZEPA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
set(ZEPA_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")

add_custom_target(sanitize_tests)

# zepa_library(NAME <target> [DEPS <targets/libs>...] [PRIVATE_DEPS ...] [OPT3] [SANITIZE]
#              [TEST_DEPS ...])
# OPT3 builds the library with -O3 in Release; SANITIZE marks its tests as reading outside input.
function(zepa_library)
  cmake_parse_arguments(ARG "OPT3;SANITIZE" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${ARG_NAME} PRIVATE ${ZEPA_WARNINGS})
  if(ARG_OPT3)
    target_compile_options(${ARG_NAME} PRIVATE $<$<CONFIG:Release>:-O3>)
  endif()
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ZEPA_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    set(flag)
    if(ARG_SANITIZE)
      set(flag SANITIZE)
    endif()
    zepa_tests(LIB ${ARG_NAME} ${flag} DEPS ${ARG_TEST_DEPS})
  endif()
endfunction()

# zepa_tests(LIB <library> [SANITIZE] [DEPS ...]): <folder>/tests/*.cpp into <library>_tests.
# SANITIZE marks suites that read outside input; CI also runs them under ASan and UBSan.
function(zepa_tests)
  cmake_parse_arguments(ARG "SANITIZE" "LIB" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(exe ${ARG_LIB}_tests)
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${ZEPA_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${ARG_LIB} ${ARG_DEPS} zepa_testsupport GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    ZEPA_BUNDLE_DIR="${ZEPA_BUNDLE_DIR}" ZEPA_TEST_DATA_DIR="${ZEPA_TEST_DATA_DIR}")
  set(labels unit)
  if(ARG_SANITIZE)
    list(APPEND labels sanitize)
    add_dependencies(sanitize_tests ${exe})
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()

