# Runs the package generator on a schema at build time. Each schema yields one header
# (installed under ruxa/packages/) and one source, named after the schema's `file` key.
set(RUXA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(RUXA_GENERATOR ${PROJECT_SOURCE_DIR}/codegen/generate.py)
file(GLOB RUXA_GENERATOR_SOURCES ${PROJECT_SOURCE_DIR}/codegen/*.py)
target_include_directories(ruxa_std_bindings PUBLIC $<BUILD_INTERFACE:${RUXA_GENERATED_DIR}/include>)

function(ruxa_generate_package schema stem)
  set(header ${RUXA_GENERATED_DIR}/include/ruxa/packages/${stem}.h)
  set(source ${RUXA_GENERATED_DIR}/src/${stem}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND Python3::Interpreter ${RUXA_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/${schema}
            --header ${header} --source ${source}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${schema} ${RUXA_GENERATOR_SOURCES}
    COMMENT "Generating bindings from ${schema}"
    VERBATIM)
  # The rule lives in this directory, so a target here carries it; the library waits for it.
  add_custom_target(ruxa_generate_${stem} DEPENDS ${header} ${source})
  add_dependencies(ruxa_std_bindings ruxa_generate_${stem})
  target_sources(ruxa_std_bindings PRIVATE ${source})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruxa/packages)
endfunction()
