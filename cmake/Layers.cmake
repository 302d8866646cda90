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

# Called once every target exists: a target that adds src/ or one of its folders to an include
# path by hand would open every layer to whatever links it, so the configure stops there.
function(zelto_check_include_roots)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(paths ${target} ${property})
        if(NOT paths)
          continue()
        endif()
        foreach(path IN LISTS paths)
          string(FIND "${path}/" "${PROJECT_SOURCE_DIR}/src/" at)
          if(at EQUAL 0)
            message(FATAL_ERROR "${target} adds ${path} to its include path, which opens every "
                                "layer under it: give the layer its headers with "
                                "zelto_layer_headers() (cmake/Layers.cmake) and link it instead")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()
endfunction()
