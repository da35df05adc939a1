# GoogleTest for a cross build: Debian ships GoogleTest built for the build
# machine only, so its sources (package googletest, /usr/src/googletest) are
# built here with the cross compiler, under the names find_package(GTest) gives.
set(ZANDREL_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built with the project in cross builds")
if(NOT EXISTS ${ZANDREL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZANDREL_GTEST_SOURCE_DIR} "
                      "(scripts/install-deps.sh --windows installs them)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZANDREL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
