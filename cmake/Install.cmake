# Install rules: the headers, the shared library with its SONAME links, the
# fault library's C interface kivXMLfault (shared) and its C++ layer
# kivXMLfaultcxx (static), the command-line tool, a CMake package exporting
# kivXML::kivXML, kivXML::fault and kivXML::fault_cxx, a pkg-config file for
# each library, and the documentation. Everything follows GNUInstallDirs, so a packager moves it with the
# usual CMAKE_INSTALL_* variables.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# On by default also under add_subdirectory: a program that installs itself
# needs the shared library beside it.
option(KIVXML_INSTALL "Generate kivXML's install rules" ON)
if(NOT KIVXML_INSTALL)
  return()
endif()

set(KIVXML_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kivXML
    CACHE STRING "Where the CMake package files go, relative to the prefix")
mark_as_advanced(KIVXML_CMAKE_DIR)

# kivxml_fault.h and kivxml_fault.hpp are the fault library's; they need
# nothing of libexpat.
set(KIVXML_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/kivxml.h
                           ${PROJECT_SOURCE_DIR}/include/kivxml.hpp
                           ${PROJECT_SOURCE_DIR}/include/kivxml_fault.h
                           ${PROJECT_SOURCE_DIR}/include/kivxml_fault.hpp)
install(FILES ${KIVXML_PUBLIC_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# NAMELINK_COMPONENT splits libkivXML.so (needed only to link) from the
# versioned file and its SONAME link (needed to run).
install(TARGETS kivXML kivXMLfault EXPORT kivXMLTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS kivXMLfaultcxx EXPORT kivXMLTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

# The DLL's module-definition file (its export names and ordinals), for
# linkers that make an import library of their own.
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/exports/kivXML.def
                ${PROJECT_SOURCE_DIR}/cmake/kivXMLfault.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

if(TARGET kivxml)
  # Let the installed tool find the library beside it in any prefix, unless
  # the packager sets a run path policy of their own.
  if(UNIX AND NOT APPLE AND NOT DEFINED CMAKE_INSTALL_RPATH)
    file(RELATIVE_PATH _kivxml_bin_to_lib
         ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(kivxml PROPERTIES
      INSTALL_RPATH "$ORIGIN/${_kivxml_bin_to_lib}")
  endif()
  install(TARGETS kivxml RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/kivxml.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
endif()

# The README with what it links to, laid out as in the source tree so that
# its links lead somewhere: SECURITY.md, docs/ (the man page goes with the
# tool), the examples, the Python package's source, and include/kivxml.h as a link to the installed header
# (a copy where links cannot be made). CMAKE_INSTALL_DOCDIR is
# share/doc/kivXML unless the packager names another.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/SECURITY.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT Development
        PATTERN kivxml.1 EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Development
        PATTERN __pycache__ EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/python COMPONENT Development
        PATTERN __pycache__ EXCLUDE)
# The prefix is only known for sure at install time (cmake --install
# --prefix), so relative directories are completed then.
foreach(_kivxml_dir DOCDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kivxml_dir}}")
    set(_kivxml_${_kivxml_dir} "${CMAKE_INSTALL_${_kivxml_dir}}")
  else()
    set(_kivxml_${_kivxml_dir}
        "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${_kivxml_dir}}")
  endif()
endforeach()
install(CODE "
  set(_kivxml_doc \"\$ENV{DESTDIR}${_kivxml_DOCDIR}/include\")
  set(_kivxml_header \"\$ENV{DESTDIR}${_kivxml_INCLUDEDIR}/kivxml.h\")
  file(MAKE_DIRECTORY \"\${_kivxml_doc}\")
  file(RELATIVE_PATH _kivxml_to \"\${_kivxml_doc}\" \"\${_kivxml_header}\")
  message(STATUS \"Installing: \${_kivxml_doc}/kivxml.h -> \${_kivxml_to}\")
  file(CREATE_LINK \"\${_kivxml_to}\" \"\${_kivxml_doc}/kivxml.h\"
       SYMBOLIC COPY_ON_ERROR)
" COMPONENT Development)

install(EXPORT kivXMLTargets NAMESPACE kivXML::
        DESTINATION ${KIVXML_CMAKE_DIR} COMPONENT Development)

# libexpat is linked privately into the shared libraries; kivXML::fault_cxx
# passes the system's on to its users (the pinned one is inside it), so the package
# file asks for it then.
if(KIVXML_EXPAT_PINNED)
  set(KIVXML_FAULT_NEEDS_EXPAT OFF)
else()
  set(KIVXML_FAULT_NEEDS_EXPAT ON)
endif()
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/kivXMLConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kivXMLConfig.cmake
  INSTALL_DESTINATION ${KIVXML_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/kivXMLConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kivXMLConfig.cmake
              ${PROJECT_BINARY_DIR}/kivXMLConfigVersion.cmake
        DESTINATION ${KIVXML_CMAKE_DIR} COMPONENT Development)

# pkg-config: paths relative to ${prefix} when the install dirs are relative,
# so the file stays right when the prefix is changed at install time.
foreach(_kivxml_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kivxml_dir}}")
    set(KIVXML_PC_${_kivxml_dir} "${CMAKE_INSTALL_${_kivxml_dir}}")
  else()
    set(KIVXML_PC_${_kivxml_dir} "\${prefix}/${CMAKE_INSTALL_${_kivxml_dir}}")
  endif()
endforeach()
# kivxml.pc: the shared library, which keeps libexpat to itself; only
# `pkg-config --static` names the system's. kivxml-fault.pc: the fault
# library's C interface, a shared library that keeps libexpat to itself as
# well. kivxml-fault-cxx.pc: its static C++ layer, on top of kivxml, with the
# system libexpat when it is not the pinned one carried inside.
if(KIVXML_EXPAT_PINNED)
  set(KIVXML_PC_REQUIRES "")
  set(KIVXML_FAULT_CXX_PC_REQUIRES "Requires: kivxml = ${PROJECT_VERSION}")
else()
  set(KIVXML_PC_REQUIRES "Requires.private: expat")
  set(KIVXML_FAULT_CXX_PC_REQUIRES
      "Requires: kivxml = ${PROJECT_VERSION}, expat")
endif()
# The prefix placeholder passes through untouched, to be filled in below.
set(KIVXML_INSTALL_PREFIX "@KIVXML_INSTALL_PREFIX@")
foreach(_kivxml_pc kivxml kivxml-fault kivxml-fault-cxx)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_kivxml_pc}.pc.in
                 ${PROJECT_BINARY_DIR}/${_kivxml_pc}.pc.gen @ONLY)
  # The prefix is only known for sure at install time (cmake --install
  # --prefix), so the final file is written then.
  install(CODE "
    file(READ \"${PROJECT_BINARY_DIR}/${_kivxml_pc}.pc.gen\" _kivxml_pc)
    string(REPLACE \"@KIVXML_INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\"
           _kivxml_pc \"\${_kivxml_pc}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/${_kivxml_pc}.pc\" \"\${_kivxml_pc}\")
  " COMPONENT Development)
  install(FILES ${PROJECT_BINARY_DIR}/${_kivxml_pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
