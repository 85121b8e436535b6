# Where `cmake --install` and the packages put things, in components: runtime (the target's
# library, the programs and the systemd units), dev (header, schema, pkg-config file) and sim (the
# simulator with its library, kept out of the library path so that it never shadows the real one).
include(GNUInstallDirs)

set(TROVEX_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Directory of the systemd units, relative to the install prefix unless absolute")
set(TROVEX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
set(TROVEX_SIM_DIR ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}/sim)

# Installs TEMPLATE (file.in) as DESTINATION/file, configured when it is installed: its @...@ paths
# then name the prefix actually installed to (`cmake --install --prefix`, the packages' /usr), not
# the one the build was configured with.
function(trovex_install_configured template destination component)
  get_filename_component(name ${template} NAME_WLE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/install/${name})
  install(CODE "
    set(TROVEX_TEMPLATE [[${template}]])
    set(TROVEX_OUTPUT [[${output}]])
    set(TROVEX_VERSION [[${PROJECT_VERSION}]])
    set(TROVEX_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(TROVEX_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
    set(TROVEX_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
    set(TROVEX_DATA_DIR [[${TROVEX_DATA_DIR}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/configure_for_prefix.cmake]])"
    COMPONENT ${component})
  install(FILES ${output} DESTINATION ${destination} COMPONENT ${component})
endfunction()
