# Run by the install script (trovex_install_configured): configures TROVEX_TEMPLATE into
# TROVEX_OUTPUT with the full installed paths under CMAKE_INSTALL_PREFIX, the prefix being installed to.
foreach(dir BINDIR LIBDIR INCLUDEDIR DATA_DIR)
  if(IS_ABSOLUTE "${TROVEX_${dir}}")
    set(TROVEX_FULL_${dir} "${TROVEX_${dir}}")
  else()
    set(TROVEX_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${TROVEX_${dir}}")
  endif()
endforeach()
configure_file("${TROVEX_TEMPLATE}" "${TROVEX_OUTPUT}" @ONLY)
