# Helpers shared by every module's CMakeLists.
include(GenerateExportHeader)

# wf_seal_library(<target> [EXPORT_HEADER <folder>/<name>_export.h] [ENTRY_POINTS])
# Compiles <target> with hidden visibility, so a shared library shows only
# what its public headers mark. EXPORT_HEADER generates the marking macro
# (WF_<NAME>_EXPORT) into the build tree's public include folder of the
# target; libraries that also compile the same sources as an object library
# seal both targets, the object library with the header. ENTRY_POINTS: a
# module loaded by name shows its entry points alone (module_entry_points.map);
# any other shared library keeps the standard library's instantiations inside
# (sealed_library.map).
function(wf_seal_library target)
  cmake_parse_arguments(S "ENTRY_POINTS" "EXPORT_HEADER" "" ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  get_target_property(type ${target} TYPE)
  if(S_ENTRY_POINTS)
    set(map "${PROJECT_SOURCE_DIR}/cmake/module_entry_points.map")
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(map "${PROJECT_SOURCE_DIR}/cmake/sealed_library.map")
  else()
    set(map "")
  endif()
  if(map)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  endif()
  if(S_EXPORT_HEADER)
    get_filename_component(name "${S_EXPORT_HEADER}" NAME_WE)
    string(REGEX REPLACE "_export$" "" name "${name}")
    string(TOUPPER "WF_${name}" base)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/export_include")
    generate_export_header(${target} BASE_NAME ${base} EXPORT_FILE_NAME "${dir}/${S_EXPORT_HEADER}")
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${dir}>")
  endif()
endfunction()

# wf_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One test program per module; each gtest case runs as its own CTest test,
# with its own runtime and data directories (see testing).
function(wf_add_test name)
  if(NOT WF_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE wftesting ${T_LIBS} GTest::gtest GTest::gmock)
  # ThreadSanitizer runs a program several times slower, and an end-to-end
  # case several such processes at once: a case gets four times the time,
  # as its awaited events do (testing/eventually.h).
  set(timeout 300)
  if(WF_TSAN)
    set(timeout 1200)
  endif()
  # GCC 12's leak checker guesses the bounds of a dynamic TLS block that
  # starts 16 bytes into a page from the bytes before it, and crashes at exit
  # on the garbage it reads; unwatched, such a block is scanned as the heap
  # block it is, reached through the thread's TLS vector.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/lsan.supp:intercept_tls_get_addr=0")
endfunction()

# wf_add_family_test(<name> MODULE <target> RESOURCES <target> SOURCES <files...>
#                    [LIBS <targets...>])
# A family module's tests, offscreen over the printer modules' scripted
# application (prtgui/tests): the program finds the test variants of
# WFPRTGUI, the request object and any in LIBS first, and runs with the
# program's, the generic family's and the family's resource libraries built.
function(wf_add_family_test name)
  if(NOT WF_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(F "" "MODULE;RESOURCES" "SOURCES;LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  wf_add_test(${name} SOURCES ${F_SOURCES}
              LIBS wfqtapp ${F_MODULE} wfprtgui_fake wfprtmgr_fake ${F_LIBS} wfprtobj_fake wfprtobj_fakebroker
                   wfcommontesting wfprotocol Qt6::Widgets)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/framework/tests
                             ${CMAKE_SOURCE_DIR}/prtgui/tests)
  set_target_properties(${name} PROPERTIES
    BUILD_RPATH "$<TARGET_FILE_DIR:wfprtobj_fake>;$<TARGET_FILE_DIR:wfprtgui_fake>;$ORIGIN")
  add_dependencies(${name} WFGUIDLL ${F_RESOURCES} wfresdll)
endfunction()

# wf_add_child_commands(<module> SOURCES <files...> LIBS <targets...>)
# The commands a module adds to the test helper, as libwfchild_<module>.so
# beside it; `ChildProcess::withCommands("<module>")` starts the helper with
# them. Tests that start it depend on wf_child_<module>.
function(wf_add_child_commands module)
  if(NOT WF_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(C "" "" "SOURCES;LIBS" ${ARGN})
  # A plugin of wf-testchild: it resolves the harness from the host program.
  add_library(wf_child_${module} MODULE ${C_SOURCES})
  set_target_properties(wf_child_${module} PROPERTIES OUTPUT_NAME wfchild_${module})
  target_include_directories(wf_child_${module} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
  target_link_libraries(wf_child_${module} PRIVATE ${C_LIBS})
  add_dependencies(wf_child_${module} wf-testchild)
endfunction()

# wf_stamp_version(<target> FILE_VERSION a.b.c.d [PRODUCT_VERSION a.b.c.d]
#                  DESCRIPTION "<text>")
# Gives a deliverable its version record (platform/version_stamp.h), read
# back from the file by wf::readVersionInfo. The product version defaults to
# the file version; the text forms are written "a, b, c, d".
function(wf_stamp_version target)
  cmake_parse_arguments(V "" "FILE_VERSION;PRODUCT_VERSION;DESCRIPTION" "" ${ARGN})
  if(NOT V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION "${V_FILE_VERSION}")
  endif()
  foreach(kind FILE PRODUCT)
    set(version "${V_${kind}_VERSION}")
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      message(FATAL_ERROR "wf_stamp_version(${target}): ${kind}_VERSION \"${version}\" is not a.b.c.d")
    endif()
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
      if(part GREATER 65535)
        message(FATAL_ERROR "wf_stamp_version(${target}): ${kind}_VERSION part ${part} exceeds 65535")
      endif()
    endforeach()
    set(${kind}_NUMBERS "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
  endforeach()
  if(V_DESCRIPTION MATCHES "[\n\r]")
    message(FATAL_ERROR "wf_stamp_version(${target}): DESCRIPTION must be one line")
  endif()
  string(REPLACE "\\" "\\\\" description "${V_DESCRIPTION}")
  string(REPLACE "\"" "\\\"" description "${description}")

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_stamp.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated by wf_stamp_version.
#include \"platform/version_stamp.h\"

WF_VERSION_RECORD(@FILE_NUMBERS@, @PRODUCT_NUMBERS@,
                  \"FileDescription\" \"\\0\" \"@description@\" \"\\0\"
                  \"FileVersion\" \"\\0\" \"@FILE_NUMBERS@\" \"\\0\"
                  \"ProductVersion\" \"\\0\" \"@PRODUCT_NUMBERS@\" \"\\0\");
")
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/platform/include")
endfunction()
