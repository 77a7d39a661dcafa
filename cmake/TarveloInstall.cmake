# Installs the library, the public header, the console, the tools, a CMake package
# (find_package(Tarvelo) gives tarvelo::tarvelo) and tarvelo.pc.
include(CMakePackageConfigHelpers)

install(TARGETS tarvelo EXPORT TarveloTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARVELO_BUILD_DEMO)
  install(TARGETS tarvelo-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The command-line tools (tools/CMakeLists.txt lists them).
install(TARGETS ${TARVELO_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TARVELO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvelo)
install(EXPORT TarveloTargets NAMESPACE tarvelo:: DESTINATION ${TARVELO_CMAKE_DIR})
configure_package_config_file(cmake/TarveloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TarveloConfig.cmake
  INSTALL_DESTINATION ${TARVELO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TarveloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TarveloConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TarveloConfigVersion.cmake
        DESTINATION ${TARVELO_CMAKE_DIR})

file(RELATIVE_PATH TARVELO_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(cmake/tarvelo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarvelo.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
