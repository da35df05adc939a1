# Each library shows only its own headers. Its folder is linked into an include
# root of the library's own under the build tree, and that root is all the
# library exports; a target sees a header only through a library it links. So
# an include against the layers' order ("playback/..." from morse/) fails to
# build instead of working by accident.
function(zandrel_library_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
