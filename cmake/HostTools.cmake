# The build machine's tools in a cross build: the page compressor that zelto_embed() runs during the
# build, and the stand-in service that tests of the Windows HTTP client talk to on loopback. Both
# come from this same source tree, configured for the host compiler in host/ of the build folder
# (ZELTO_HOST_TOOLS: nothing else of the tree), and are built before anything that needs them.
include(ExternalProject)

set(zelto_host_dir ${PROJECT_BINARY_DIR}/host)
set(ZELTO_HOST_EMBED ${zelto_host_dir}/tools/embed/zelto-embed)
set(ZELTO_HOST_DEVSERVICE ${zelto_host_dir}/tools/devservice/zelto-devservice)

ExternalProject_Add(zelto_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${zelto_host_dir}
  CMAKE_ARGS -DZELTO_HOST_TOOLS=ON -DZELTO_WERROR=${ZELTO_WERROR} -DCMAKE_BUILD_TYPE=Release
  # A change to a tool's sources rebuilds it; the build itself decides what is out of date.
  BUILD_ALWAYS ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${zelto_host_dir} --target zelto-embed zelto-devservice
  BUILD_BYPRODUCTS ${ZELTO_HOST_EMBED} ${ZELTO_HOST_DEVSERVICE}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
)
