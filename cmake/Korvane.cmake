# korvane_library(NAME DIR [LINK lib...])
# One static library per folder, made of every .cpp directly in DIR.
# Headers are included from the repository root: #include "engine/core/StringDyn.h".
function(korvane_library name dir)
  cmake_parse_arguments(K "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${K_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_LINK})
  endif()
endfunction()

# korvane_tests(NAME DIR [LINK lib...] [NEEDS_RES] [GL])
# One GoogleTest program per folder of tests/, made of every .cpp in tests/DIR.
# Tests run with the build's bin/ as working directory; KORVANE_TEST_DATA points at tests/data.
# GL marks programs that open real OpenGL contexts: Mesa's drivers are loaded with dlopen and leave
# allocations that LeakSanitizer can only attribute to an unloaded module, so leak checking is off
# for those programs (AddressSanitizer's other checks stay on).
function(korvane_tests name dir)
  cmake_parse_arguments(K "NEEDS_RES;GL" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${K_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    KORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(K_NEEDS_RES AND TARGET forge_resources)
    add_dependencies(${name} forge_resources)
  endif()
  set(env "")
  if(K_GL)
    set(env ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 ${env})
endfunction()
