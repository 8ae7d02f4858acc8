# Packages: `cpack -G DEB` in the build folder makes corvand_<version>_<arch>.deb with the
# window, corvand-cli, the stand-in lookup site, the desktop entry, the icon, the AppStream
# data and the manual page. dpkg-shlibdeps works out the libraries it depends on; what Qt
# loads at run time without linking it is named here.
set(CPACK_PACKAGE_NAME corvand)
set(CPACK_PACKAGE_VENDOR "Corvand")
set(CPACK_PACKAGE_CONTACT "Corvand <support@corvand.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Look up ICP filing numbers for a list of domains")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvand finds the Chinese ICP filing number of many websites at once: a window and the\n\
corvand-cli command ask a filing-number lookup site about each domain of a list.")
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
include(CPack)
