# Where libexpat comes from; defines the target EXPAT::EXPAT.
#
# The Windows DLL always carries libexpat built from the pinned upstream
# commit below. On Linux the default is the system's libexpat (which gets the
# distribution's security updates); KIVXML_EXPAT_SOURCE or
# KIVXML_EXPAT_PINNED=ON link the pinned one statically instead, its symbols
# hidden by the version script like everything else that is not kiv*.
#
# The source of the pinned libexpat is taken from the first of:
#   1. KIVXML_EXPAT_SOURCE (cache variable, or environment variable): the
#      tarball (checked against KIVXML_EXPAT_SHA256), a folder holding that
#      tarball under its own name, or an unpacked source folder;
#   2. a git fetch of KIVXML_EXPAT_COMMIT, where the network allows;
# and the configuration stops when neither is there. Nothing else is ever
# taken in its place. Moving the pin: docs/WINDOWS.md.
set(KIVXML_EXPAT_COMMIT 1185697878a3b09cada8e89f847a4c8315cd7ddc)
set(KIVXML_EXPAT_SHA256 002d9d940b5d2f89a0957d256ddd71e941a63276752077f5055657d316319c90)
set(KIVXML_EXPAT_REPOSITORY https://github.com/libexpat/libexpat.git)

string(SUBSTRING ${KIVXML_EXPAT_COMMIT} 0 12 _kivxml_expat_short)
set(KIVXML_EXPAT_TARBALL libexpat-${_kivxml_expat_short}.tar.xz)

# A relative path counts from the folder cmake runs in, as for any path
# given on the command line.
set(KIVXML_EXPAT_SOURCE "" CACHE PATH
    "The pinned libexpat: ${KIVXML_EXPAT_TARBALL}, a folder holding it, or an unpacked source folder")
if(KIVXML_EXPAT_SOURCE STREQUAL "" AND NOT "$ENV{KIVXML_EXPAT_SOURCE}" STREQUAL "")
  execute_process(COMMAND pwd OUTPUT_VARIABLE _cwd OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_src "$ENV{KIVXML_EXPAT_SOURCE}" ABSOLUTE BASE_DIR "${_cwd}")
  set(KIVXML_EXPAT_SOURCE "${_src}" CACHE PATH "" FORCE)
endif()
if(WIN32)
  set(_kivxml_expat_pinned_default ON)
else()
  set(_kivxml_expat_pinned_default OFF)
endif()
option(KIVXML_EXPAT_PINNED "Link the pinned upstream libexpat statically"
       ${_kivxml_expat_pinned_default})
if(NOT KIVXML_EXPAT_SOURCE STREQUAL "")
  set(KIVXML_EXPAT_PINNED ON CACHE BOOL "" FORCE)
endif()

if(WIN32 AND NOT KIVXML_EXPAT_PINNED)
  message(FATAL_ERROR "The Windows DLL is built only with the pinned libexpat: "
                      "leave KIVXML_EXPAT_PINNED on.")
endif()

if(NOT KIVXML_EXPAT_PINNED)
  find_package(EXPAT REQUIRED)
  # The version alone does not tell a patched libexpat from an open one:
  # distributions backport security fixes into the same version, so the
  # package revision is what says which fixes are in.
  set(_kivxml_expat_package "")
  find_program(_kivxml_dpkg_query dpkg-query)
  mark_as_advanced(_kivxml_dpkg_query)
  if(_kivxml_dpkg_query AND EXPAT_LIBRARY)
    get_filename_component(_lib ${EXPAT_LIBRARY} REALPATH)
    # With a merged /usr the package may list the file under /lib.
    string(REGEX REPLACE "^/usr/lib/" "/lib/" _merged ${_lib})
    execute_process(COMMAND ${_kivxml_dpkg_query} -S ${_lib} ${_merged}
                    OUTPUT_VARIABLE _owner ERROR_QUIET)
    # (It fails when either path is unknown; the output tells.)
    if(_owner MATCHES "^([^ ,:]+(:[a-z0-9]+)?): ")
      set(_pkg ${CMAKE_MATCH_1})
      execute_process(COMMAND ${_kivxml_dpkg_query} -W -f=\${Version} ${_pkg}
                      OUTPUT_VARIABLE _rev ERROR_QUIET RESULT_VARIABLE _rc)
      if(_rc EQUAL 0 AND NOT _rev STREQUAL "")
        set(_kivxml_expat_package ", Debian package ${_pkg} ${_rev}")
      endif()
    endif()
  endif()
  message(STATUS "libexpat ${EXPAT_VERSION_STRING}${_kivxml_expat_package}, "
                 "from the system (${EXPAT_LIBRARY})")
  return()
endif()

set(_kivxml_expat_help
    "Set KIVXML_EXPAT_SOURCE (environment or -D) to ${KIVXML_EXPAT_TARBALL} "
    "(SHA-256 ${KIVXML_EXPAT_SHA256}), to a folder holding it, or to an "
    "unpacked source of libexpat commit ${KIVXML_EXPAT_COMMIT}.")
string(CONCAT _kivxml_expat_help ${_kivxml_expat_help})

set(_kivxml_expat_work ${PROJECT_BINARY_DIR}/_deps/expat)

# Unpacks the tarball after checking its hash; sets _kivxml_expat_dir.
function(_kivxml_expat_unpack tarball)
  file(SHA256 ${tarball} _hash)
  if(NOT _hash STREQUAL KIVXML_EXPAT_SHA256)
    message(FATAL_ERROR "libexpat: ${tarball} has SHA-256 ${_hash}, not the "
                        "pinned ${KIVXML_EXPAT_SHA256}. ${_kivxml_expat_help}")
  endif()
  set(_dest ${_kivxml_expat_work}/src-${_kivxml_expat_short})
  if(NOT EXISTS ${_dest}/.unpacked)
    file(REMOVE_RECURSE ${_dest})
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${_dest})
    file(TOUCH ${_dest}/.unpacked)
  endif()
  file(GLOB _tops LIST_DIRECTORIES true ${_dest}/*)
  list(FILTER _tops EXCLUDE REGEX "/\\.unpacked$")
  list(LENGTH _tops _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "libexpat: ${tarball} does not hold one top folder")
  endif()
  set(_kivxml_expat_dir ${_tops} PARENT_SCOPE)
  set(_kivxml_expat_origin "${tarball} (SHA-256 checked)" PARENT_SCOPE)
endfunction()

set(_kivxml_expat_dir "")
set(_fetched "")
if(EXISTS ${_kivxml_expat_work}/fetched)
  file(READ ${_kivxml_expat_work}/fetched _fetched)
endif()
if(NOT KIVXML_EXPAT_SOURCE STREQUAL "")
  set(_src "${KIVXML_EXPAT_SOURCE}")
  if(IS_DIRECTORY ${_src} AND EXISTS ${_src}/${KIVXML_EXPAT_TARBALL})
    _kivxml_expat_unpack(${_src}/${KIVXML_EXPAT_TARBALL})
  elseif(IS_DIRECTORY ${_src})
    set(_kivxml_expat_dir ${_src})
    set(_kivxml_expat_origin "the folder ${_src} (not checked against the pin)")
  elseif(EXISTS ${_src})
    _kivxml_expat_unpack(${_src})
  else()
    message(FATAL_ERROR "libexpat: KIVXML_EXPAT_SOURCE names ${_src}, which "
                        "does not exist. ${_kivxml_expat_help}")
  endif()
elseif(_fetched STREQUAL KIVXML_EXPAT_COMMIT AND EXISTS ${_kivxml_expat_work}/git)
  # Fetched by an earlier configure of this build: no network needed again.
  set(_kivxml_expat_dir ${_kivxml_expat_work}/git)
  set(_kivxml_expat_origin "${KIVXML_EXPAT_REPOSITORY} at ${KIVXML_EXPAT_COMMIT}")
else()
  # A quick probe first, so that a machine without network stops at once
  # with the way out, rather than in the middle of a fetch.
  find_package(Git QUIET)
  set(_probe_error "git is not installed")
  if(GIT_EXECUTABLE)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} ls-remote --heads ${KIVXML_EXPAT_REPOSITORY}
      RESULT_VARIABLE _probe OUTPUT_QUIET ERROR_VARIABLE _probe_error
      TIMEOUT 30)
    string(STRIP "${_probe_error}" _probe_error)
    if(_probe EQUAL 0)
      set(_probe_error "")
    elseif(_probe_error STREQUAL "")
      set(_probe_error "git ls-remote: ${_probe}")
    endif()
  endif()
  if(NOT _probe_error STREQUAL "")
    message(FATAL_ERROR "libexpat: no pinned source given, and "
                        "${KIVXML_EXPAT_REPOSITORY} cannot be fetched "
                        "(${_probe_error}). ${_kivxml_expat_help}")
  endif()
  include(FetchContent)
  FetchContent_Declare(kivxml_expat
    GIT_REPOSITORY ${KIVXML_EXPAT_REPOSITORY}
    GIT_TAG ${KIVXML_EXPAT_COMMIT}
    SOURCE_DIR ${_kivxml_expat_work}/git)
  FetchContent_Populate(kivxml_expat)
  file(WRITE ${_kivxml_expat_work}/fetched ${KIVXML_EXPAT_COMMIT})
  set(_kivxml_expat_dir ${kivxml_expat_SOURCE_DIR})
  set(_kivxml_expat_origin "${KIVXML_EXPAT_REPOSITORY} at ${KIVXML_EXPAT_COMMIT}")
endif()

# The repository keeps the CMake project in expat/; the tarball at its top.
if(NOT EXISTS ${_kivxml_expat_dir}/lib/expat.h AND EXISTS ${_kivxml_expat_dir}/expat/lib/expat.h)
  set(_kivxml_expat_dir ${_kivxml_expat_dir}/expat)
endif()
if(NOT EXISTS ${_kivxml_expat_dir}/lib/expat.h OR NOT EXISTS ${_kivxml_expat_dir}/CMakeLists.txt)
  message(FATAL_ERROR "libexpat: ${_kivxml_expat_dir} is not libexpat's CMake "
                      "project (no lib/expat.h). ${_kivxml_expat_help}")
endif()

# Our own fixes for published problems the pin does not carry yet, applied to
# the unpacked copy (never to a folder the caller owns).
file(GLOB KIVXML_EXPAT_PATCHES ${PROJECT_SOURCE_DIR}/cmake/expat-patches/*.patch)
list(SORT KIVXML_EXPAT_PATCHES)
if(KIVXML_EXPAT_PATCHES)
  set(_patched ${_kivxml_expat_work}/patched)
  string(SHA256 _patch_key "${_kivxml_expat_dir};--fuzz=0;${KIVXML_EXPAT_PATCHES}")
  foreach(_patch IN LISTS KIVXML_EXPAT_PATCHES)
    file(SHA256 ${_patch} _h)
    string(APPEND _patch_key ${_h})
  endforeach()
  set(_old_key "")
  if(EXISTS ${_patched}/.patched)
    file(READ ${_patched}/.patched _old_key)
  endif()
  if(NOT _old_key STREQUAL _patch_key)
    file(REMOVE_RECURSE ${_patched})
    file(COPY ${_kivxml_expat_dir}/ DESTINATION ${_patched})
    # No fuzz: a hunk whose context moved with the pin must fail here, not
    # land a few lines away.
    foreach(_patch IN LISTS KIVXML_EXPAT_PATCHES)
      execute_process(COMMAND patch -p1 --batch --forward --fuzz=0 -i ${_patch}
                      WORKING_DIRECTORY ${_patched}
                      RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "libexpat: ${_patch} does not apply:\n${_out}")
      endif()
    endforeach()
    file(WRITE ${_patched}/.patched "${_patch_key}")
  endif()
  set(_kivxml_expat_dir ${_patched})
endif()

file(STRINGS ${_kivxml_expat_dir}/lib/expat.h _v REGEX "define XML_(MAJOR|MINOR|MICRO)_VERSION")
string(REGEX REPLACE "[^0-9;]" "" _v "${_v}")
list(JOIN _v . KIVXML_EXPAT_VERSION)
message(STATUS "libexpat ${KIVXML_EXPAT_VERSION}, linked statically, from ${_kivxml_expat_origin}")
# The licence of what is linked in, for scripts/package-windows.
set(KIVXML_EXPAT_LICENSE ${_kivxml_expat_dir}/COPYING CACHE INTERNAL
    "libexpat's licence text in the source that was built")
# The source that was built, patches applied, for the runs of upstream's own
# test suite (.ci/expat-pinned.sh, scripts/build-windows).
set(KIVXML_EXPAT_BUILT_SOURCE ${_kivxml_expat_dir} CACHE INTERNAL
    "the pinned libexpat source that was built, patched")
foreach(_patch IN LISTS KIVXML_EXPAT_PATCHES)
  get_filename_component(_name ${_patch} NAME)
  message(STATUS "  patched with ${_name}")
endforeach()

# The library only: no tools, tests, docs or install rules of its own.
set(EXPAT_SHARED_LIBS OFF)
set(EXPAT_BUILD_TOOLS OFF)
set(EXPAT_BUILD_EXAMPLES OFF)
set(EXPAT_BUILD_TESTS OFF)
set(EXPAT_BUILD_DOCS OFF)
set(EXPAT_BUILD_FUZZERS OFF)
set(EXPAT_BUILD_PKGCONFIG OFF)
set(EXPAT_ENABLE_INSTALL OFF)
set(EXPAT_CHAR_TYPE char)
add_subdirectory(${_kivxml_expat_dir} ${_kivxml_expat_work}/build EXCLUDE_FROM_ALL)
# Linked into the shared library: position-independent, and nothing of it
# visible outside (the version script also keeps it out of the export table).
set_target_properties(expat PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
target_compile_definitions(expat PUBLIC XML_STATIC)

add_library(EXPAT::EXPAT INTERFACE IMPORTED)
target_link_libraries(EXPAT::EXPAT INTERFACE expat)
set(EXPAT_VERSION_STRING ${KIVXML_EXPAT_VERSION})
