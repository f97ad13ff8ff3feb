# Install rules for the module and rollfx, and the Debian package: every
# install() rule of the project goes into one package, rollfx_VERSION_ARCH.deb,
# built by `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

# Roll.so lives in a private folder with rollfx, which loads the module
# beside its own (real) path; bin/rollfx is a link to it.
set(ROLL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/rollfx)
install(TARGETS roll LIBRARY DESTINATION ${ROLL_PRIVATE_DIR})
if(TARGET rollfx)
  install(TARGETS rollfx RUNTIME DESTINATION ${ROLL_PRIVATE_DIR})
  file(RELATIVE_PATH rollfx_from_bin /${CMAKE_INSTALL_BINDIR} /${ROLL_PRIVATE_DIR}/rollfx)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${rollfx_from_bin} ${CMAKE_BINARY_DIR}/install-links/rollfx SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/rollfx DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME rollfx)
set(CPACK_PACKAGE_VENDOR "the rollfx authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "roll video transition for MLT, Kdenlive, frei0r hosts and the command line")
set(CPACK_PACKAGE_DESCRIPTION "The picture of one clip rolls up onto a shaded cylinder that travels across the
frame and uncovers the other clip. This package holds the rollfx command-line
tool and its module, the MLT transition service `roll` (with Kdenlive's
description), and the frei0r mixer plug-in `roll`.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the rollfx authors")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kdenlive, melt, frei0r-plugins")
set(CPACK_STRIP_FILES ON)
include(CPack)
