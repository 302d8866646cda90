# Brotli's decoder for the Windows build, as the target zelto::brotlidec. Debian packages no Brotli
# for mingw-w64, so it is built here from the source of Debian 12's own brotli package (1.0.9), as
# the Debian archive holds it: fetched once into the build folder and checked against the archive's
# SHA-256 before any of it is unpacked. ZELTO_BROTLI_SOURCE names a copy of that tarball to use
# instead (a machine without the archive); ZELTO_DEBIAN_MIRROR another mirror.
set(zelto_brotli_name brotli_1.0.9.orig.tar.gz)
set(zelto_brotli_sha256 f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46)
set(ZELTO_BROTLI_SOURCE "" CACHE FILEPATH
    "${zelto_brotli_name} of Debian's brotli source package (fetched from the archive when empty)")

set(zelto_brotli_tarball ${ZELTO_BROTLI_SOURCE})
if(NOT zelto_brotli_tarball)
  set(zelto_brotli_tarball ${PROJECT_BINARY_DIR}/downloads/${zelto_brotli_name})
  if(NOT EXISTS ${zelto_brotli_tarball})
    set(mirror http://deb.debian.org)
    if(DEFINED ENV{ZELTO_DEBIAN_MIRROR})
      set(mirror $ENV{ZELTO_DEBIAN_MIRROR})
    endif()
    set(url ${mirror}/debian/pool/main/b/brotli/${zelto_brotli_name})
    message(STATUS "Fetching ${url}")
    file(DOWNLOAD ${url} ${zelto_brotli_tarball}.part EXPECTED_HASH SHA256=${zelto_brotli_sha256}
         STATUS fetched)
    list(GET fetched 0 code)
    if(NOT code EQUAL 0)
      file(REMOVE ${zelto_brotli_tarball}.part)
      message(FATAL_ERROR "Could not fetch Brotli's source from ${url}: ${fetched}. Set "
                          "ZELTO_BROTLI_SOURCE to a copy of ${zelto_brotli_name}.")
    endif()
    file(RENAME ${zelto_brotli_tarball}.part ${zelto_brotli_tarball})
  endif()
endif()
# A copy given by hand is held to the same sum as a fetched one.
file(SHA256 ${zelto_brotli_tarball} sum)
if(NOT sum STREQUAL zelto_brotli_sha256)
  message(FATAL_ERROR "${zelto_brotli_tarball} is not Debian's ${zelto_brotli_name} (SHA-256 ${sum})")
endif()

set(zelto_brotli_root ${PROJECT_BINARY_DIR}/brotli-1.0.9)
if(NOT EXISTS ${zelto_brotli_root}/c/dec/decode.c)
  file(ARCHIVE_EXTRACT INPUT ${zelto_brotli_tarball} DESTINATION ${PROJECT_BINARY_DIR}
       PATTERNS brotli-1.0.9/LICENSE brotli-1.0.9/c/common brotli-1.0.9/c/dec
                brotli-1.0.9/c/include)
endif()

enable_language(C)
file(GLOB zelto_brotli_sources ${zelto_brotli_root}/c/common/*.c ${zelto_brotli_root}/c/dec/*.c)
add_library(zelto_brotli_decoder STATIC ${zelto_brotli_sources})
target_include_directories(zelto_brotli_decoder SYSTEM PUBLIC ${zelto_brotli_root}/c/include)
# Not the project's code: its warnings are not the project's to fix.
target_compile_options(zelto_brotli_decoder PRIVATE -w)
add_library(zelto::brotlidec ALIAS zelto_brotli_decoder)
