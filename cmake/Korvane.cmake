# korvane_library(NAME DIR [SOURCES file...] [EXCLUDE file...] [LINK lib...])
# One static library per folder, made of every .cpp and .h directly in DIR (or only the SOURCES
# named, relative to DIR; EXCLUDE leaves files out of the folder's set).
# Headers are included from the repository root: #include "engine/core/StringDyn.h".
# A folder without a .cpp makes no library at all: it joins the build when it gets its first
# source file, and until then nothing can link it or include it.
# LINK names exactly the layers and system libraries the sources include; scripts/check-links.sh
# holds every library to that.
function(korvane_library name dir)
  cmake_parse_arguments(K "" "" "LINK;SOURCES;EXCLUDE" ${ARGN})
  if(K_SOURCES)
    list(TRANSFORM K_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  endif()
  foreach(x ${K_EXCLUDE})
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/${dir}/${x})
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LINK})
  korvane_check_links(${name})
endfunction()

# korvane_program(NAME DIR SOURCES file... [LINK lib...])
# A tool's program made of the SOURCES named (relative to DIR); its links are checked like a library's.
function(korvane_program name dir)
  cmake_parse_arguments(K "" "" "LINK;SOURCES" ${ARGN})
  list(TRANSFORM K_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE srcs)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${K_LINK})
  korvane_check_links(${name})
endfunction()

# Puts a target on the list that scripts/check-links.sh compares: its sources' includes against
# its direct links.
function(korvane_check_links target)
  set_property(GLOBAL APPEND PROPERTY KORVANE_CHECKED_TARGETS ${target})
endfunction()

# Writes <build>/korvane-links.txt: for every checked target its sources (relative to the
# repository) and its direct links, one "source TARGET PATH" or "link TARGET NAME" a line.
function(korvane_write_link_manifest)
  get_property(targets GLOBAL PROPERTY KORVANE_CHECKED_TARGETS)
  set(text "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(links ${t} LINK_LIBRARIES)
    string(APPEND text "target ${t}\n")
    foreach(s ${srcs})
      if(NOT IS_ABSOLUTE ${s})
        set(s ${dir}/${s})
      endif()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
      string(APPEND text "source ${t} ${rel}\n")
    endforeach()
    if(links)
      foreach(l ${links})
        string(APPEND text "link ${t} ${l}\n")
      endforeach()
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/korvane-links.txt "${text}")
endfunction()

# korvane_tests(NAME DIR [LINK lib...] [NEEDS_RES] [GL] [SHARED_DEVICES])
# One GoogleTest program per folder of tests/, made of every .cpp in tests/DIR.
# Tests run with the build's bin/ as working directory; KORVANE_TEST_DATA points at tests/data.
# NEEDS_RES builds the resource set (bin/res) before the program.
# SHARED_DEVICES marks programs whose tests open windows on the shared X display (keyboard
# focus, window stacking) or open the default audio device: they hold one ctest resource lock,
# so no two of them run at once and a test never has its focus or device taken by another.
# (One lock for both: ctest's lock list does not survive gtest_discover_tests' quoting.)
# GL marks programs that open real OpenGL contexts: Mesa's drivers are loaded with dlopen and leave
# allocations that LeakSanitizer can only attribute to an unloaded module, so leak checking is off
# for those programs (AddressSanitizer's other checks stay on).
function(korvane_tests name dir)
  cmake_parse_arguments(K "NEEDS_RES;GL;SHARED_DEVICES" "" "LINK" ${ARGN})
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
  if(K_NEEDS_RES)
    add_dependencies(${name} forge_resources)
  endif()
  set(props TIMEOUT 900)
  if(K_GL)
    list(APPEND props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(K_SHARED_DEVICES)
    list(APPEND props RESOURCE_LOCK shared-devices)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
