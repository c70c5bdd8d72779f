# The Debian package (scripts/package builds it). The version is the build day, like the
# version record the executable carries (B20260111 is package version 2026.1.11).
string(TIMESTAMP PENWICK_RELEASE_DATE "%Y-%m-%d")
string(TIMESTAMP _pw_year "%Y")
string(TIMESTAMP _pw_month "%m")
string(TIMESTAMP _pw_day "%d")
math(EXPR _pw_month "${_pw_month}")
math(EXPR _pw_day "${_pw_day}")
set(PENWICK_PACKAGE_VERSION "${_pw_year}.${_pw_month}.${_pw_day}")

# `cpack` and `cmake --install` take what was built; scripts/package builds only what ships
# instead of every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penwick)
set(CPACK_PACKAGE_VERSION ${PENWICK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Penwick developers")
set(CPACK_PACKAGE_CONTACT "Penwick developers <penwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown editor with a live preview")
set(CPACK_PACKAGE_DESCRIPTION "Penwick is a desktop Markdown editor: a plain-text editing pane with a
rendered preview beside it that follows the text and the scroll position. It exports
HTML and PDF, inserts images, tables and snippets, and can ask an AI assistant.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the executable links come from dpkg-shlibdeps; these are loaded at run time instead:
# the Secret Service client QtKeychain opens, the SVG image plugin, and a font with Japanese
# glyphs for the PDF text renderer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libqt6svg6, qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
include(CPack)
