# Installs both libraries, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(RUXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruxa-std-bindings)

install(TARGETS ruxa_core ruxa_std_bindings EXPORT ruxa-std-bindings-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ruxa-std-bindings-targets
  NAMESPACE ruxa::
  FILE ruxa-std-bindings-targets.cmake
  DESTINATION ${RUXA_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ruxa-std-bindings-config.cmake.in
  ${PROJECT_BINARY_DIR}/ruxa-std-bindings-config.cmake
  INSTALL_DESTINATION ${RUXA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruxa-std-bindings-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ruxa-std-bindings-config.cmake
  ${PROJECT_BINARY_DIR}/ruxa-std-bindings-config-version.cmake
  DESTINATION ${RUXA_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/ruxa-std-bindings.pc.in
  ${PROJECT_BINARY_DIR}/ruxa-std-bindings.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruxa-std-bindings.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
