# A Debian package of the command-line tool (cpack -G DEB in the native build
# folder): the program, its manual page and its bash completion, as
# `cmake --install` puts them, with the copyright file and changelog that
# every Debian package carries; the program in it is stripped
# (tool/CMakeLists.txt keeps what was stripped in tool/tallowen.debug).
include(GNUInstallDirs)

set(TALLOWEN_MAINTAINER "tallowen developers <developers@tallowen.org>" CACHE STRING
    "Maintainer of the Debian package, as NAME <ADDRESS>")

# The copyright file in Debian's machine-readable form, its licence paragraph
# made from LICENSE: the terms without the notice, blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\" followed by the terms")
endif()
set(TALLOWEN_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " TALLOWEN_LICENSE_TERMS " ${terms}")
set(package_docs ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${package_docs}/copyright @ONLY)

# The changelog's one entry, dated by SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP TALLOWEN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${package_docs}/changelog @ONLY)
add_custom_command(
  OUTPUT ${package_docs}/changelog.gz
  COMMAND gzip -9 -n -c ${package_docs}/changelog > ${package_docs}/changelog.gz
  DEPENDS ${package_docs}/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(tallowen_package_docs ALL DEPENDS ${package_docs}/changelog.gz)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tallowen")
set(CPACK_PACKAGE_CONTACT ${TALLOWEN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line conversions and posting for the board service")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "The board extension's core on Linux: converts downloaded dat files, thread
pages and thread lists as the browser component does, whole archives of dat
files at once, and builds post requests.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages (libcurl, the C++ run-time) from what the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
