# Every library the build uses, found once here and used everywhere through these imported targets.
# Each comes from a Debian package named in scripts/packages.txt (scripts/packages-windows.txt for
# the Windows build and its host tools).

if(ZELTO_HOST_TOOLS)
  # The build machine's half of a cross build: the page compressor and the stand-in service.
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  pkg_check_modules(SOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
  return()
endif()

if(WIN32)
  # None of the Linux libraries. nlohmann/json is header-only: the build machine's copy, through an
  # include folder that holds it alone (all of /usr/include would bring Linux headers in).
  find_path(ZELTO_NLOHMANN_JSON_PARENT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(zelto_json_root ${PROJECT_BINARY_DIR}/include-json)
  file(MAKE_DIRECTORY ${zelto_json_root})
  file(CREATE_LINK ${ZELTO_NLOHMANN_JSON_PARENT}/nlohmann ${zelto_json_root}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${zelto_json_root})

  if(ZELTO_TESTS)
    # GoogleTest built for Windows from Debian's sources, as GTest::gtest, GTest::gtest_main and
    # GTest::gmock. It is not this project's code: none of its warnings or -Werror.
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    get_directory_property(zelto_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${zelto_options}")
  endif()
  # Brotli's decoder, for the built-in page files: from Debian's source package.
  include(${CMAKE_CURRENT_LIST_DIR}/Brotli.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)  # nlohmann_json::nlohmann_json
find_package(CURL REQUIRED)                # CURL::libcurl
find_package(X11 REQUIRED)                 # X11::X11, X11::Xtst, X11::Xdamage

# pkg-config modules, each as PkgConfig::<NAME>.
function(zelto_pkg name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
endfunction()
zelto_pkg(GLIB glib-2.0)
zelto_pkg(GOBJECT gobject-2.0)
zelto_pkg(GIO gio-2.0)
zelto_pkg(GIO_UNIX gio-unix-2.0)
zelto_pkg(ICU_UC icu-uc)
zelto_pkg(GTK3 gtk+-3.0)
zelto_pkg(WEBKITGTK webkit2gtk-4.1)
zelto_pkg(WEBKIT_EXTENSION webkit2gtk-web-extension-4.1)
zelto_pkg(BROTLIDEC libbrotlidec)
zelto_pkg(BROTLIENC libbrotlienc)
zelto_pkg(PNG libpng16)
zelto_pkg(DBUSMENU dbusmenu-glib-0.4)
zelto_pkg(SOUP3 libsoup-3.0)

if(ZELTO_TESTS)
  find_package(GTest REQUIRED)  # GTest::gtest, GTest::gtest_main
  zelto_pkg(ATSPI atspi-2)
  zelto_pkg(PIXBUF gdk-pixbuf-2.0)
  zelto_pkg(WAYLAND_CLIENT wayland-client)
endif()
if(ZELTO_BENCHMARKS)
  find_package(benchmark REQUIRED)  # benchmark::benchmark
endif()
