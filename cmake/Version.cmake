# The version is project()'s alone: the program gets it as ZELTO_VERSION (zelto_lib), the metainfo
# and the man page through configure_file. The Debian changelog names it again because dpkg reads
# it from there; a changelog that names another version stops the configure.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog zelto_changelog_head LIMIT_COUNT 1)
if(NOT zelto_changelog_head MATCHES "^[^ ]+ \\(([^)]+)\\)")
  message(FATAL_ERROR "debian/changelog: no version in its first line")
endif()
# The package is a native one: its version is the program's, with no Debian revision.
set(zelto_changelog_entry "${CMAKE_MATCH_1}")
if(NOT zelto_changelog_entry STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog names version ${zelto_changelog_entry}, project() says "
                      "${PROJECT_VERSION}: add a changelog entry for ${PROJECT_VERSION}")
endif()
