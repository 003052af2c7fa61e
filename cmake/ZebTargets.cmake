# Recorded host traffic of a peer emulator, used by replay tests.
set(ZEB_PEER_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/peer-data")

# zeb_subsystem(<name> [DEPS <targets>...])
# One static library per subsystem folder, made of every .cpp in the folder
# (subfolders included). A folder that holds no source yet still yields the
# target, so the layering is in place before the code arrives.
function(zeb_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/zeb_${name}_placeholder.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "namespace zeb { int ${name}_library_present = 1; }\n")
  endif()
  add_library(zeb_${name} STATIC ${sources} ${placeholder})
  target_include_directories(zeb_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(zeb_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  zeb_coroutines_without_ubsan(${sources})
endfunction()

# clang 14 cannot emit UBSan checks inside coroutines ("Cannot represent a
# difference across sections"): files that hold coroutines keep ASan only.
function(zeb_coroutines_without_ubsan)
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (ZEB_FUZZ OR ZEB_SANITIZE)))
    return()
  endif()
  foreach(source ${ARGN})
    file(STRINGS ${source} uses REGEX "co_(await|return|yield|spawn)" LIMIT_COUNT 1)
    if(uses)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=undefined")
    endif()
  endforeach()
endfunction()

# zeb_unit_tests(<subsystem> [LIBS <targets>...])
# Every *_test.cpp in the calling folder becomes its own GoogleTest program,
# named <subsystem>_<file>, registered with CTest. One program per file keeps
# a broken test from taking the others down with it.
function(zeb_unit_tests subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${subsystem}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE zeb_${subsystem} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      ZEB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZEB_PEER_DATA_DIR="${ZEB_PEER_DATA_DIR}"
      ZEB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    gtest_discover_tests(${target} TEST_PREFIX "${subsystem}." DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${subsystem})
  endforeach()
  zeb_coroutines_without_ubsan(${tests})
endfunction()
