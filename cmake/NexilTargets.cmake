# Common flags and the helpers that every folder's CMakeLists uses.

add_library(nexil_options INTERFACE)
target_compile_options(nexil_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # RapidJSON 1.1's member iterators predate C++20's reversed comparison operators.
  target_compile_options(nexil_options INTERFACE -Wno-ambiguous-reversed-operator)
endif()
target_include_directories(nexil_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(nexil_options INTERFACE nexil_thirdparty_headers)
if(NEXIL_SANITIZE)
  string(REPLACE ";" "," _nexil_san "${NEXIL_SANITIZE}")
  target_compile_options(nexil_options INTERFACE -fsanitize=${_nexil_san} -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(nexil_options INTERFACE -fsanitize=${_nexil_san})
  if("thread" IN_LIST NEXIL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns about atomic_thread_fence in asio's handlers under TSan; the handlers are fine.
    target_compile_options(nexil_options INTERFACE -Wno-tsan)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # RapidJSON's internal stack offsets a null pointer before its first growth; harmless, but
    # clang's UBSan would stop every JSON parse on it.
    target_compile_options(nexil_options INTERFACE -fno-sanitize=pointer-overflow)
  endif()
endif()

# nexil_library(NAME DIR [DEPS ...]): one library target per folder, built from the folder's
# .cpp files (subfolders excluded).
function(nexil_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    # A folder still without sources (being written) must not break the rest of the tree.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE nexil_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src} ${_hdr})
  target_link_libraries(${name} PUBLIC nexil_options ${ARG_DEPS})
endfunction()

# nexil_tests(NAME [DEPS ...]): one test program for the folder's *_test.cpp files, registered
# with ctest test by test.
function(nexil_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE nexil_options nexil_test_support ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE NEXIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             NEXIL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # One label per program: "threads" marks the programs the ThreadSanitizer run takes.
  set(_label unit)
  if(ARG_LABELS)
    list(GET ARG_LABELS -1 _label)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${_label} TIMEOUT 120)
  if(_label STREQUAL "threads")
    # The ThreadSanitizer run builds only these (target nexil_threaded_tests).
    if(NOT TARGET nexil_threaded_tests)
      add_custom_target(nexil_threaded_tests)
    endif()
    add_dependencies(nexil_threaded_tests ${name})
  endif()
endfunction()
