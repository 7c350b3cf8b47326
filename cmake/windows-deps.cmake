# Dependencies of the Windows cross build, taken from Debian's packages without
# putting the host's /usr/include on the include path (its C library headers
# would shadow MinGW's):
# - CLI11, nlohmann-json and dtl are header-only: a folder in the build tree
#   holds links to just their header folders; xxHash too (used with
#   XXH_INLINE_ALL), a link to its one header;
# - GoogleTest is built from Debian's sources in /usr/src/googletest.
set(QX_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only libraries are installed")
set(QX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")

set(_qx_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_qx_headers})
foreach(dir CLI nlohmann dtl)
  if(NOT EXISTS ${QX_HOST_INCLUDE}/${dir})
    message(FATAL_ERROR "${QX_HOST_INCLUDE}/${dir} is missing: install libcli11-dev, nlohmann-json3-dev and libdtl-dev")
  endif()
  file(CREATE_LINK ${QX_HOST_INCLUDE}/${dir} ${_qx_headers}/${dir} SYMBOLIC)
endforeach()

if(NOT EXISTS ${QX_HOST_INCLUDE}/xxhash.h)
  message(FATAL_ERROR "${QX_HOST_INCLUDE}/xxhash.h is missing: install libxxhash-dev")
endif()
file(CREATE_LINK ${QX_HOST_INCLUDE}/xxhash.h ${_qx_headers}/xxhash.h SYMBOLIC)
add_library(xxhash::xxhash INTERFACE IMPORTED)
target_include_directories(xxhash::xxhash SYSTEM INTERFACE ${_qx_headers})

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_qx_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_qx_headers})
set(DTL_INCLUDE_DIR ${_qx_headers})

if(QX_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
