# Recorded host traffic of a peer emulator, used by replay tests.
set(ZEB_PEER_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/peer-data")

# The subsystems, lowest first; platform is below all. A subsystem uses only
# those before it: zeb_subsystem refuses a link to a higher one, and the
# layers.includes test (tools/check_layers.py) an include of a higher one.
set(ZEB_SUBSYSTEMS platform engine view webserver config printing controls webapp)

# zeb_subsystem(<name> [PUBLIC <deps>...] [PRIVATE <deps>...])
# One static library per subsystem folder, made of every .cpp in the folder
# (subfolders included). A folder that holds no source yet still yields the
# target, so the layering is in place before the code arrives. PUBLIC names
# what the folder's headers include, PRIVATE what only its sources use.
# Headers are included by their folder ("engine/uZebTelnet.h") from the
# source root; inside a folder, by their bare name.
function(zeb_subsystem name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zeb_subsystem(${name}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  list(FIND ZEB_SUBSYSTEMS ${name} level)
  if(level LESS 0)
    message(FATAL_ERROR "zeb_subsystem(${name}): not one of ZEB_SUBSYSTEMS")
  endif()
  foreach(dep ${ARG_PUBLIC} ${ARG_PRIVATE})
    if(dep MATCHES "^zeb_(.+)$")
      list(FIND ZEB_SUBSYSTEMS ${CMAKE_MATCH_1} dep_level)
      if(dep_level LESS 0 OR NOT dep_level LESS level)
        list(SUBLIST ZEB_SUBSYSTEMS 0 ${level} below)
        message(FATAL_ERROR "zeb_${name} may use only the subsystems below it (${below}), not ${dep}")
      endif()
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/zeb_${name}_placeholder.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "namespace zeb { int ${name}_library_present = 1; }\n")
  endif()
  add_library(zeb_${name} STATIC ${sources} ${placeholder})
  target_include_directories(zeb_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zeb_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  zeb_coroutines_without_ubsan(${sources})
endfunction()

# zeb_link_used_subsystems(<target> <file>...)
# For the programs outside the subsystems (app/, unit tests and the tests'
# tools, fuzz targets, benchmarks): links <target> with the subsystem of every header of ours the
# given files include, following the helper headers outside the subsystems
# (tests/...) to their own includes, and with nothing else of ours. Headers
# are looked up as the compiler does: beside the including file (quoted
# only), in tests/, in the source root. The includes are read when CMake runs
# (adding a file re-runs it); after giving an existing file an include of a
# subsystem it did not use before, re-run cmake.
function(zeb_link_used_subsystems target)
  set(pending)
  foreach(file ${ARGN})
    get_filename_component(file ${file} ABSOLUTE)  # from the calling folder
    list(APPEND pending ${file})
  endforeach()
  set(seen)
  set(used)
  while(pending)
    list(POP_FRONT pending file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${file})
    get_filename_component(dir ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(NOT line MATCHES "include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(header ${CMAKE_MATCH_2})
      set(bases ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
      if(CMAKE_MATCH_1 STREQUAL "\"")
        list(PREPEND bases ${dir})
      endif()
      set(relative ${header})
      foreach(base ${bases})
        get_filename_component(path ${base}/${header} ABSOLUTE)
        if(EXISTS ${path} AND NOT IS_DIRECTORY ${path})
          file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
          break()
        endif()
      endforeach()
      if(NOT relative MATCHES "^([A-Za-z0-9_]+)/")
        continue()  # a system header, or one beyond the source tree
      endif()
      if(CMAKE_MATCH_1 IN_LIST ZEB_SUBSYSTEMS)
        list(APPEND used zeb_${CMAKE_MATCH_1})
      elseif(EXISTS ${CMAKE_SOURCE_DIR}/${relative})
        list(APPEND pending ${CMAKE_SOURCE_DIR}/${relative})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES used)
  target_link_libraries(${target} PRIVATE ${used})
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

# Every test keeps its temporary files in the build folder: ctest reads
# this script before the first test file and sets TMPDIR for itself, so
# every test it starts, in every folder, inherits it. The browsers'
# profiles, the private cupsd's socket and each test's temporary folders go
# there. A test that removes them leaves nothing there; one ended at its
# timeout leaves them in the build folder.
file(WRITE "${CMAKE_BINARY_DIR}/ZebTestTemp.cmake"
     "file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/tmp\")\nset(ENV{TMPDIR} \"${CMAKE_BINARY_DIR}/tmp\")\n")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
             "${CMAKE_BINARY_DIR}/ZebTestTemp.cmake")

# zeb_unit_tests(<subsystem> [LIBS <targets>...])
# Every *_test.cpp in the calling folder becomes its own GoogleTest program,
# named <subsystem>_<file>, registered with CTest. One program per file keeps
# a broken test from taking the others down with it. Each links its
# subsystem, the subsystems it includes besides (zeb_link_used_subsystems),
# LIBS and GoogleTest; ZEB_TEST_WORK_DIR names its build folder, where it
# keeps the files it makes.
function(zeb_unit_tests subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${subsystem}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE zeb_${subsystem} ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    zeb_link_used_subsystems(${target} ${src})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      ZEB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZEB_PEER_DATA_DIR="${ZEB_PEER_DATA_DIR}"
      ZEB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
      ZEB_TEST_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${target} TEST_PREFIX "${subsystem}." DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${subsystem})
  endforeach()
  zeb_coroutines_without_ubsan(${tests})
endfunction()
