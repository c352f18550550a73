# A Debian package of the command-line tool (cpack -G DEB in the native build
# folder): the program, its manual page and its bash completion, as
# `cmake --install` puts them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tallowen")
set(CPACK_PACKAGE_CONTACT "tallowen maintainers <tallowen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line conversions and posting for the board service")
set(CPACK_PACKAGE_DESCRIPTION
    "The board extension's core on Linux: converts downloaded dat files, thread pages and thread lists as the browser component does, whole archives of dat files at once, and builds post requests.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages (libcurl, the C++ run-time) from what the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
