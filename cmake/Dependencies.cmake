# Every library the build uses, found once here and used everywhere through these imported targets.
# Each comes from a Debian package named in scripts/packages.txt.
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
