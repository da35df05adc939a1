# Each library shows only its own headers. Its folder is linked into an include
# root of the library's own under the build tree, and that root is all the
# library exports; a target sees a header only through a library it links. So
# an include against the layers' order ("playback/..." from morse/) fails to
# build instead of working by accident.
# FOLDER may be a subfolder ("ui/form"): only that part of the tree is shown.
function(zandrel_library_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(NOT IS_SYMLINK ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
