# Debian packages of the install components: `cpack -G DEB` in a build directory writes them to
# its packages/ folder, for the architecture that build is for. The simulator is packaged only for
# a native build: it serves development machines, not the interface.
find_program(TROVEX_DPKG_ARCHITECTURE dpkg-architecture)
if(TROVEX_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${TROVEX_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE TROVEX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "trovex maintainers <trovex@invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# The install script runs with the packages' prefix (/usr), so configured files name the installed paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND CPACK_COMPONENTS_ALL sim)
endif()
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "J2534 library, j2534_server and bm_reflash\n\
libtrovex.so drives the vehicle-communication interface; j2534_server\n\
offers it to a remote host over TCP (its socket unit is installed, not\n\
enabled); bm_reflash updates the board monitor.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Development files of the J2534 library\n\
j2534.h, the pkg-config file trovex.pc and the remote-call schema j2534.proto.")
set(CPACK_COMPONENT_SIM_DESCRIPTION "Simulated interface for development machines\n\
vfsim and the simulated-platform libtrovex.so, kept in /usr/${TROVEX_SIM_DIR}\n\
so that they never shadow the real library: a program runs against them\n\
with LD_LIBRARY_PATH set to that directory.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${PROJECT_NAME}-dev)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME ${PROJECT_NAME}-sim)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(TROVEX_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TROVEX_DEB_ARCH})
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Depends from the libraries the binaries load (dpkg-shlibdeps picks them by the binaries' own
# architecture, the :armhf packages for armhf); j2534_server's libtrovex.so is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CMAKE_INSTALL_LIBDIR})

include(CPack)
