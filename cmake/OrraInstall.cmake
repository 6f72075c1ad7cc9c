# What `cmake --install build --prefix DIR` lays out, and what the Debian package carries:
#
#   DIR/share/lumis-orra/module/   the module folder a user points the host's module path at:
#       LumisOrra.mod              module description (name, version, this folder)
#       plug-ins/LumisOrrax64.so   the plug-in library
#       icons/                     the panel's images
#       scripts/                   (empty: the plug-in brings no scripts of its own)
#   DIR/bin/                       the programs
#   DIR/lib/lumis-orra/            the stand-in host library the programs and the plug-in load
#
# The programs find the stand-in host and the plug-in through $ORIGIN-relative RPATHs, so the
# tree runs from wherever it is installed or unpacked, without LD_LIBRARY_PATH.

set(ORRA_INSTALL_BIN_DIR bin)
# A private folder: the stand-in host is no library for other packages to link.
set(ORRA_INSTALL_LIB_DIR lib/lumis-orra)
set(ORRA_INSTALL_MODULE_DIR share/lumis-orra/module)
set(ORRA_INSTALL_PLUGIN_DIR ${ORRA_INSTALL_MODULE_DIR}/plug-ins)

file(RELATIVE_PATH _orra_bin_to_lib /${ORRA_INSTALL_BIN_DIR} /${ORRA_INSTALL_LIB_DIR})
file(RELATIVE_PATH _orra_bin_to_plugin /${ORRA_INSTALL_BIN_DIR} /${ORRA_INSTALL_PLUGIN_DIR})
file(RELATIVE_PATH _orra_plugin_to_lib /${ORRA_INSTALL_PLUGIN_DIR} /${ORRA_INSTALL_LIB_DIR})

# The module folder.
configure_file(cmake/LumisOrra.mod.in ${CMAKE_BINARY_DIR}/module/LumisOrra.mod @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/module/LumisOrra.mod DESTINATION ${ORRA_INSTALL_MODULE_DIR})
install(DIRECTORY DESTINATION ${ORRA_INSTALL_MODULE_DIR}/scripts)
install(FILES
    src/ui/images/GreenOff.png
    src/ui/images/GreenOn.png
    src/ui/images/RedOff.png
    src/ui/images/RedOn.png
    src/ui/images/YellowOff.png
    src/ui/images/YellowOn.png
    src/ui/images/logo.png
  DESTINATION ${ORRA_INSTALL_MODULE_DIR}/icons)

if(TARGET LumisOrrax64)
  if(NOT MAYA_LOCATION)
    # Inside the real host its API libraries are already loaded; the stand-in's is found here.
    set_target_properties(LumisOrrax64 PROPERTIES INSTALL_RPATH "$ORIGIN/${_orra_plugin_to_lib}")
  endif()
  install(TARGETS LumisOrrax64 LIBRARY DESTINATION ${ORRA_INSTALL_PLUGIN_DIR})
endif()

if(NOT MAYA_LOCATION AND TARGET orra_host)
  install(TARGETS orra_host LIBRARY DESTINATION ${ORRA_INSTALL_LIB_DIR})
endif()

# Each program is installed when this tree builds it (ORRA_SKIP, or a tool that is not there yet,
# leaves it out). orra-demo links the plug-in library itself, hence the plug-in folder.
foreach(_orra_tool orra-demo orra-vorlink-sim orra-vorlink-probe orra-capture-server orra-host)
  if(TARGET ${_orra_tool})
    set_target_properties(${_orra_tool} PROPERTIES
      INSTALL_RPATH "$ORIGIN/${_orra_bin_to_lib};$ORIGIN/${_orra_bin_to_plugin}")
    install(TARGETS ${_orra_tool} RUNTIME DESTINATION ${ORRA_INSTALL_BIN_DIR})
  endif()
endforeach()
