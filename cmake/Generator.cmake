# Runs the package generator on a schema at build time. Each schema yields one header
# (ruxa/packages/<stem>.h) and one source, compiled into the bindings library unless another
# target is named; the library's headers are installed. A third file, the package's test header
# (ruxa/testing/<stem>.h), is for the project's own tests and is not installed: link
# ruxa_testing_headers to reach it.
set(RUXA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
add_library(ruxa_testing_headers INTERFACE)
target_include_directories(ruxa_testing_headers INTERFACE ${RUXA_GENERATED_DIR}/testing)
set(RUXA_GENERATOR ${PROJECT_SOURCE_DIR}/codegen/generate.py)
file(GLOB RUXA_GENERATOR_SOURCES ${PROJECT_SOURCE_DIR}/codegen/*.py)
target_include_directories(ruxa_std_bindings PUBLIC $<BUILD_INTERFACE:${RUXA_GENERATED_DIR}/include>)

# UNLISTED keeps a package of a test program's own out of the index of every package below.
function(ruxa_generate_package schema stem)
  cmake_parse_arguments(ARG "UNLISTED" "TARGET" "" ${ARGN})
  set(target ruxa_std_bindings)
  if(ARG_TARGET)
    set(target ${ARG_TARGET})
  endif()
  set(header ${RUXA_GENERATED_DIR}/include/ruxa/packages/${stem}.h)
  set(source ${RUXA_GENERATED_DIR}/src/${stem}.cpp)
  set(testing ${RUXA_GENERATED_DIR}/testing/ruxa/testing/${stem}.h)
  add_custom_command(
    OUTPUT ${header} ${source} ${testing}
    COMMAND Python3::Interpreter ${RUXA_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/${schema}
            --header ${header} --source ${source} --testing ${testing}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${schema} ${RUXA_GENERATOR_SOURCES}
    COMMENT "Generating bindings from ${schema}"
    VERBATIM)
  # The rule lives in this directory, so a target here carries it; the target waits for it.
  add_custom_target(ruxa_generate_${stem} DEPENDS ${header} ${source} ${testing})
  if(NOT ARG_UNLISTED)
    set_property(GLOBAL APPEND PROPERTY RUXA_PACKAGE_STEMS ${stem})
  endif()
  add_dependencies(${target} ruxa_generate_${stem})
  # Generated packages include each other's headers: generate them all before compiling any.
  add_dependencies(ruxa_std_bindings ruxa_generate_${stem})
  target_sources(${target} PRIVATE ${source})
  if(target STREQUAL "ruxa_std_bindings")
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruxa/packages)
  endif()
endfunction()

# Writes ruxa/testing/all.h: every generated package's record (Ruxa::Testing::Package_<stem>), in
# one tuple, for the tests that walk every package. Called once all packages are generated.
function(ruxa_write_testing_index)
  get_property(stems GLOBAL PROPERTY RUXA_PACKAGE_STEMS)
  set(includes "")
  set(records "")
  foreach(stem IN LISTS stems)
    string(APPEND includes "#include <ruxa/testing/${stem}.h>\n")
    if(records)
      string(APPEND records ",\n")
    endif()
    string(APPEND records "    Package_${stem}")
  endforeach()
  file(GENERATE OUTPUT ${RUXA_GENERATED_DIR}/testing/ruxa/testing/all.h CONTENT
"#pragma once
// Written by the build from its list of package schemas; every generated package, for the tests.

#include <tuple>

${includes}
namespace Ruxa::Testing {

using AllPackages = std::tuple<
${records}>;

}  // namespace Ruxa::Testing
")
endfunction()
