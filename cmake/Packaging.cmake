# Install rules for the module and rollfx, and the Debian packages: one
# package per install component, each holding one host and needing only
# that host's libraries, built by `cpack -G DEB` in the build folder:
#   cli     rollfx_VERSION_ARCH.deb: rollfx and the module it runs
#   mlt     rollfx-mlt_...: the MLT transition service and Kdenlive's file for it
#   frei0r  rollfx-frei0r_...: the frei0r mixer plug-in and Kdenlive's file for it
#   obs     rollfx-obs_...: the OBS Studio transition plug-in
# Any other component an install() rule names becomes a package of its own,
# rollfx-COMPONENT, with the descriptions below if it has them.
include(GNUInstallDirs)

# Roll.so lives in a private folder with rollfx, which loads the module
# beside its own (real) path; bin/rollfx is a link to it.
set(ROLL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/rollfx)
install(TARGETS roll LIBRARY DESTINATION ${ROLL_PRIVATE_DIR} COMPONENT cli)
if(TARGET rollfx)
  install(TARGETS rollfx RUNTIME DESTINATION ${ROLL_PRIVATE_DIR} COMPONENT cli)
  file(RELATIVE_PATH rollfx_from_bin /${CMAKE_INSTALL_BINDIR} /${ROLL_PRIVATE_DIR}/rollfx)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${rollfx_from_bin} ${CMAKE_BINARY_DIR}/install-links/rollfx SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/rollfx DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rollfx COMPONENT cli)
# The README is a front page; its links lead into docs/, so the manuals go beside it.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rollfx/docs COMPONENT cli)

set(CPACK_PACKAGE_NAME rollfx)
set(CPACK_PACKAGE_VENDOR "the rollfx authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the rollfx authors")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Each package's Depends: the libraries its own files link, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Each package's summary (the first line) and description.
set(roll_what "The picture of one clip rolls up onto a shaded cylinder that travels across the
frame and uncovers the other clip.")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME rollfx)
set(CPACK_DEBIAN_CLI_DESCRIPTION "roll video transition: the rollfx command-line tool
${roll_what} This package holds rollfx, which rolls
one picture or clip into another and writes video, picture sequences, GIFs
and contact sheets, and the roll module it runs.")
set(CPACK_DEBIAN_MLT_DESCRIPTION "roll video transition for MLT and Kdenlive
${roll_what} This package holds the MLT transition
service `roll` and Kdenlive's description of it, so that melt, Kdenlive and
other MLT applications offer the roll.")
set(CPACK_DEBIAN_MLT_PACKAGE_SUGGESTS "kdenlive, melt")
set(CPACK_DEBIAN_FREI0R_DESCRIPTION "roll video transition as a frei0r mixer plug-in
${roll_what} This package holds the frei0r mixer2
plug-in `roll`, for any frei0r host (MLT's frei0r module, GStreamer's frei0r
elements), and Kdenlive's description of it.")
set(CPACK_DEBIAN_FREI0R_PACKAGE_SUGGESTS "kdenlive, melt")
set(CPACK_DEBIAN_OBS_DESCRIPTION "roll video transition for OBS Studio
${roll_what} This package holds the OBS Studio
plug-in rollfx-obs: the roll as a scene transition, painted on the GPU from
the same rules as the other hosts, with the sound crossfaded.")
set(CPACK_DEBIAN_OBS_PACKAGE_SUGGESTS "obs-studio")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "roll video transition for Python
${roll_what} This package holds the Python module
that paints the roll on NumPy arrays.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

# Every component that install() rules name is packed; each package gets the
# copyright file Debian asks for, in its own documents folder. This runs when
# the top CMakeLists.txt is done, so that it sees the components of every
# host, wherever that host is added.
macro(roll_pack_every_component)
  get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
  if("Unspecified" IN_LIST CPACK_COMPONENTS_ALL)
    message(FATAL_ERROR "an install() rule names no COMPONENT: each installed file belongs to one host's package "
      "(COMPONENT, or CMAKE_INSTALL_DEFAULT_COMPONENT_NAME in the host's CMakeLists.txt)")
  endif()
  foreach(component ${CPACK_COMPONENTS_ALL})
    string(TOUPPER ${component} upper)
    if(DEFINED CPACK_DEBIAN_${upper}_PACKAGE_NAME)
      set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    else()
      string(TOLOWER "rollfx-${component}" package)
    endif()
    if(NOT DEFINED CPACK_DEBIAN_${upper}_DESCRIPTION)
      set(CPACK_DEBIAN_${upper}_DESCRIPTION "roll video transition: the ${component} files
${roll_what} This package holds its ${component} files.")
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      COMPONENT ${component})
  endforeach()
  include(CPack)
endmacro()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL roll_pack_every_component)
