# FindMaya: the host's developer kit, for building the plug-in against the host itself.
#
# Looks only under MAYA_LOCATION (a -D setting, else the environment variable of that name), never
# in the system folders, so the stand-in's headers and a kit are never mixed.
#
#   Maya_FOUND          the kit's headers and the four libraries were found
#   Maya_INCLUDE_DIR    the folder holding maya/MGlobal.h
#   Maya_LIBRARIES      OpenMaya, OpenMayaAnim, OpenMayaUI and Foundation
#   Maya::Maya          imported target: include folder, libraries and the kit's compile settings
#
# Settings:
#   MAYA_CXX11_ABI      ON (default): the compiler's own std::string ABI. OFF builds every
#                       target with _GLIBCXX_USE_CXX11_ABI=0, for a kit built with the old ABI;
#                       the libraries the plug-in links (OpenCV, TinyXML) must then use it too.
#
# The compiler is chosen before any of this runs: pass the kit's compiler with
# -DCMAKE_CXX_COMPILER=... on the first configure.

set(_maya_location "${MAYA_LOCATION}")
if(NOT _maya_location)
  set(_maya_location "$ENV{MAYA_LOCATION}")
endif()

find_path(Maya_INCLUDE_DIR maya/MGlobal.h
  HINTS ${_maya_location}
  PATH_SUFFIXES include devkit/include
  NO_DEFAULT_PATH)

set(_maya_components OpenMaya OpenMayaAnim OpenMayaUI Foundation)
set(_maya_library_vars)
foreach(_lib IN LISTS _maya_components)
  find_library(Maya_${_lib}_LIBRARY ${_lib}
    HINTS ${_maya_location}
    PATH_SUFFIXES lib devkit/lib
    NO_DEFAULT_PATH)
  list(APPEND _maya_library_vars Maya_${_lib}_LIBRARY)
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Maya
  REQUIRED_VARS Maya_INCLUDE_DIR ${_maya_library_vars}
  REASON_FAILURE_MESSAGE "set MAYA_LOCATION to the folder of the host's developer kit")

option(MAYA_CXX11_ABI "Build with the compiler's own C++11 string ABI (OFF: the old ABI)" ON)

if(Maya_FOUND)
  set(Maya_LIBRARIES)
  foreach(_lib IN LISTS _maya_components)
    list(APPEND Maya_LIBRARIES ${Maya_${_lib}_LIBRARY})
    if(NOT TARGET Maya::${_lib})
      add_library(Maya::${_lib} UNKNOWN IMPORTED)
      set_target_properties(Maya::${_lib} PROPERTIES IMPORTED_LOCATION ${Maya_${_lib}_LIBRARY})
    endif()
  endforeach()
  if(NOT TARGET Maya::Maya)
    add_library(Maya::Maya INTERFACE IMPORTED)
    # SYSTEM: the kit's headers are not ours to keep free of warnings.
    target_include_directories(Maya::Maya SYSTEM INTERFACE ${Maya_INCLUDE_DIR})
    foreach(_lib IN LISTS _maya_components)
      target_link_libraries(Maya::Maya INTERFACE Maya::${_lib})
    endforeach()
    # What the kit's headers expect of a Linux plug-in build: bool is a built-in type, iostream
    # rather than the old stream headers, prototypes for every function.
    target_compile_definitions(Maya::Maya INTERFACE LINUX _BOOL REQUIRE_IOSTREAM FUNCPROTO _GNU_SOURCE)
  endif()
  if(NOT MAYA_CXX11_ABI)
    # Every archive the plug-in carries must agree with the kit on the string ABI, not only the
    # files that include its headers.
    add_compile_definitions(_GLIBCXX_USE_CXX11_ABI=0)
  endif()
  mark_as_advanced(Maya_INCLUDE_DIR ${_maya_library_vars})
endif()

unset(_maya_location)
unset(_maya_components)
unset(_maya_library_vars)
