# `cpack -G DEB` in the build folder: lumis-orra_<version>_<arch>.deb with the install layout of
# cmake/OrraInstall.cmake under /usr. The dependencies come from dpkg-shlibdeps (dpkg-dev), so they
# name the Debian packages of exactly the libraries the binaries link.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumis-orra)
set(CPACK_PACKAGE_VENDOR "Brightfold, Inc.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Virtual-camera plug-in for a 3D animation host")
set(CPACK_PACKAGE_DESCRIPTION
  "Makes a host camera follow a tracked rig live from an optical tracking server, records takes \
as keyframes and turns game-controller input into camera moves. Ships the host module folder \
(share/lumis-orra/module), a stand-in host and the tools for the capture stage.")
set(CPACK_PACKAGE_CONTACT "Brightfold, Inc.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries are stripped in the package; the build tree keeps its debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The stand-in host library is the package's own; dpkg-shlibdeps looks for it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

include(CPack)

# The package check: builds the package from this tree (nothing is rebuilt), unpacks it and runs
# its programs from there. Sanitizer and fuzzing trees are no release builds and skip it.
find_program(ORRA_DPKG_DEB dpkg-deb)
set(_orra_package_programs orra-demo orra-vorlink-sim orra-vorlink-probe orra-capture-server orra-host)
set(_orra_package_complete TRUE)
foreach(_orra_program IN LISTS _orra_package_programs)
  if(NOT TARGET ${_orra_program})
    set(_orra_package_complete FALSE)
  endif()
endforeach()
if(_orra_package_complete AND ORRA_DPKG_DEB AND NOT MAYA_LOCATION AND NOT ORRA_SANITIZE
    AND NOT ORRA_FUZZ)
  add_test(NAME package.deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-package ${CMAKE_BINARY_DIR})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 300)
endif()
