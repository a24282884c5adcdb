# Shared build helpers: one static library per folder, its sources globbed, and one gtest
# binary per library from <folder>/tests/*.cpp.

set(ZEPA_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(ZEPA_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZEPA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Tests and the app find the built bundle and test data through these.
set(ZEPA_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
set(ZEPA_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")

add_custom_target(sanitize_tests)

# zepa_unity_skip(<source>...): these files of the current folder compile on their own in the
# combined build (see ZEPA_UNITY), because a file-local name of theirs clashes with a
# neighbour's.
function(zepa_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# zepa_library(NAME <target> [DEPS <targets/libs>...] [PRIVATE_DEPS ...] [OPT3] [SANITIZE]
#              [TEST_DEPS ...] [EXCLUDE <files>...])
# OPT3 builds the library with -O3 in Release; SANITIZE marks its tests as reading outside input;
# EXCLUDE leaves files of the folder to a library of their own.
function(zepa_library)
  cmake_parse_arguments(ARG "OPT3;SANITIZE" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(NOT sources)
    return() # a folder prepared for a library that has no code yet
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${ARG_NAME} PRIVATE ${ZEPA_WARNINGS})
  if(ARG_OPT3)
    target_compile_options(${ARG_NAME} PRIVATE $<$<CONFIG:Release>:-O3>)
  endif()
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ZEPA_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    set(flags)
    if(ARG_SANITIZE)
      list(APPEND flags SANITIZE)
    endif()
    if(ARG_OPT3)
      list(APPEND flags KEEP_LEVEL)
    endif()
    zepa_tests(LIB ${ARG_NAME} ${flags} DEPS ${ARG_TEST_DEPS})
  endif()
endfunction()

# zepa_tests(LIB <library> [SANITIZE] [KEEP_LEVEL] [DEPS ...]): <folder>/tests/*.cpp into
# <library>_tests. SANITIZE marks suites that read outside input; CI also runs them under ASan
# and UBSan. KEEP_LEVEL keeps -O1 for the suite in Release and leaves out ZEPA_SUITE_OPTIONS.
function(zepa_tests)
  cmake_parse_arguments(ARG "SANITIZE;KEEP_LEVEL" "LIB" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(exe ${ARG_LIB}_tests)
  add_executable(${exe} ${sources})
  # The suites' own code is not optimized: the libraries under test keep the build's level, and
  # the suites, half of a Release build's compile time, compile a fifth faster than at -O1 (and
  # run no slower). ZEPA_SUITE_OPTIONS come last (the sanitizer trees give -O0: half the compile
  # under ASan). The suites of libraries built for speed keep -O1 and take no ZEPA_SUITE_OPTIONS:
  # the linker keeps one copy of a template the suite and the library both use (dlib's, the
  # standard library's), often the suite's.
  set(suite_level -O0)
  set(suite_options ${ZEPA_SUITE_OPTIONS})
  if(ARG_KEEP_LEVEL)
    set(suite_level -O1)
    set(suite_options)
  endif()
  target_compile_options(${exe} PRIVATE ${ZEPA_WARNINGS} $<$<CONFIG:Release>:${suite_level}> ${suite_options})
  # The fuzzers' coverage is of no use in a suite's own code, and costs a tenth of its compile.
  if(ZEPA_FUZZ)
    target_compile_options(${exe} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIB} ${ARG_DEPS} zepa_testsupport zepa_testmain GTest::gmock)
  # Suites with snapshot tests (a test or a support header includes the check) link it.
  file(GLOB suite_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
  foreach(file IN LISTS suite_files)
    file(STRINGS "${file}" snapshot_include REGEX "tests/support/SnapshotReference\\.h")
    if(snapshot_include)
      target_link_libraries(${exe} PRIVATE zepa_snapshotsupport)
      break()
    endif()
  endforeach()
  target_compile_definitions(${exe} PRIVATE
    ZEPA_BUNDLE_DIR="${ZEPA_BUNDLE_DIR}" ZEPA_TEST_DATA_DIR="${ZEPA_TEST_DATA_DIR}"
    ZEPA_SUITE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  # One label per suite: gtest_discover_tests flattens a list of labels.
  set(labels unit)
  if(ARG_SANITIZE)
    set(labels sanitize)
    add_dependencies(sanitize_tests ${exe})
  endif()
  # One BLAS thread, as the program runs (app/main): the library's own start-up threads spin.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" TIMEOUT 120 ENVIRONMENT OPENBLAS_NUM_THREADS=1)
endfunction()


# Outside libraries, found once for every folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEPA_CAIRO REQUIRED IMPORTED_TARGET cairo pango pangocairo)
pkg_check_modules(ZEPA_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZEPA_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZEPA_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(ZEPA_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ZEPA_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ZEPA_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZEPA_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ZEPA_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(ZEPA_DLIB REQUIRED IMPORTED_TARGET dlib-1)
pkg_check_modules(ZEPA_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ZEPA_ICU REQUIRED IMPORTED_TARGET icu-uc)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_library(ZEPA_GIF_LIB gif REQUIRED)
find_library(ZEPA_LODEPNG_LIB lodepng REQUIRED)
find_library(ZEPA_YUV_LIB yuv REQUIRED)
find_library(ZEPA_LITEHTML_LIB litehtml REQUIRED)
find_library(ZEPA_GUMBO_LIB gumbo REQUIRED)

# The face-landmark model Debian's libdlib-data installs.
set(ZEPA_DLIB_SHAPE_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat")

# The fuzzing build is the sanitizer build compiled with clang, so one tree serves both.
if(ZEPA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(NOT ZEPA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
