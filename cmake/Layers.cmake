# The layers of src/, from the bottom: base and gobject; status and url; the platform seam
# (platform/platform.h); lib; platform/xdg and platform/sway; platform/gtk; main.
#
# A layer's headers are reached through an include root of its own in the build tree, which holds
# one link to the layer's folder (or, for the seam, to its one header): a target sees the headers of
# the layers it links and nothing else of src/, so an include of a layer it does not link fails to
# compile. scripts/check-layers holds the rule itself (which layer may include which) and is run
# before the build.

# zelto_layer_headers(<target> <path>): <target> offers src/<path> ("status", "platform/gtk",
# "platform/platform.h") under its own name to itself and to whatever links it.
function(zelto_layer_headers target path)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${root}/${path} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
