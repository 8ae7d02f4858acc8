# Packages: `cpack -G DEB` in the build folder makes corvand_<version>_<arch>.deb with the
# window, corvand-cli, the stand-in lookup site, the desktop entry, the icon, the AppStream
# data, the manual pages, the copyright file and the changelog. dpkg-shlibdeps works out the
# libraries it depends on; what Qt loads at run time without linking it is named here. The
# version is the project's (CMakeLists.txt): a native package, without a Debian revision.
set(CPACK_PACKAGE_NAME corvand)
set(CPACK_PACKAGE_VENDOR "Corvand")
set(CPACK_PACKAGE_CONTACT "Corvand <support@corvand.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Look up ICP filing numbers for a list of domains")
# Lines of the long description stay under 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvand finds the Chinese ICP filing number of many websites at once: a\n\
window and the corvand-cli command ask a filing-number lookup site about each\n\
domain of a list.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.corvand.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugin that opens the window is loaded by Qt, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A Chinese font for the window's texts, and Qt's own Chinese texts for its dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-zenhei | fonts-arphic-uming, qt6-translations-l10n")

# Where Debian looks for them: /usr/share/doc/<package>, the changelog compressed as a
# native package's is.
if(UNIX AND NOT APPLE)
  set(_corvand_doc ${CMAKE_INSTALL_DATADIR}/doc/corvand)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${_corvand_doc})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
    ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/generated/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/generated/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(corvand_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/generated/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/generated/changelog.gz DESTINATION ${_corvand_doc})
endif()

include(CPack)
