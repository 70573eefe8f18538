# SPDX-License-Identifier: MIT
# The packages of `./dev package` (the preset debian, OVDS_DEBIAN_PACKAGES=ON), made by CPack: one
# Debian package per install component and a .tar.gz of the whole install, in <build>/packages.
#
#   component        Debian package                      section
#   Runtime          lib<name><SOVERSION>, after the library's SONAME   libs
#   Development      lib<name>-dev                       libdevel
#   Demo             ovds-demo                           utils
#   NatsRuntime      the NATS library's, after its SONAME   libs
#   NatsDevelopment  its -dev                            libdevel
#
# dpkg-shlibdeps names the Debian packages the ELF files need, the components' own dependencies
# (CPACK_COMPONENT_<C>_DEPENDS) name one another at this version exactly, and a -dev package also
# depends on the -dev packages of the modules its pkg-config file requires, without which
# pkg-config refuses it. Each package carries its copyright file and changelog in
# share/doc/<package>: the project's licence with the texts of the software the package contains,
# and CHANGELOG.md.
include_guard(GLOBAL)

# The Debian name of the package of the shared library `target`: the SONAME's name, lower case,
# then its version ("-" between where the name ends in a digit).
function(ovds_debian_library_package target out)
    string(TOLOWER "lib${target}" name)
    get_target_property(soversion ${target} SOVERSION)
    if(name MATCHES "[0-9]$")
        string(APPEND name "-")
    endif()
    set(${out} ${name}${soversion} PARENT_SCOPE)
endfunction()

# The Debian packages that hold the pkg-config files of `modules` on this machine, as dpkg knows
# them, joined with ", " into `out`.
function(ovds_debian_pkg_config_packages modules out)
    find_package(PkgConfig REQUIRED)
    find_program(OVDS_DPKG_QUERY dpkg-query REQUIRED)
    set(packages "")
    foreach(module IN LISTS modules)
        execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --path ${module}
            OUTPUT_VARIABLE pc_file OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(status EQUAL 0)
            execute_process(COMMAND ${OVDS_DPKG_QUERY} --search ${pc_file}
                OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        endif()
        if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)")
            message(FATAL_ERROR "No Debian package holds the pkg-config module ${module}")
        endif()
        list(APPEND packages ${CMAKE_MATCH_1})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(JOIN packages ", " packages)
    set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# Declares component `component` as the Debian package `package` in `section`, described by
# `summary` (its first line) and `description` (the lines after it; an empty line between
# paragraphs), and installs its copyright file (the project's
# licence, then each text of licenses/ named in CONTAINS) and its changelog. LIBRARIES marks a
# package of shared libraries; DEPENDS names the components it needs.
function(ovds_debian_package component package section summary description)
    cmake_parse_arguments(ARG "LIBRARIES" "" "CONTAINS;DEPENDS" ${ARGN})
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
    set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
    set(CPACK_COMPONENT_${upper}_DEPENDS ${ARG_DEPENDS} PARENT_SCOPE)
    # A package of shared libraries has the dynamic linker's cache refreshed by dpkg's trigger.
    if(ARG_LIBRARIES)
        set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${OVDS_DEBIAN_LDCONFIG_TRIGGER} PARENT_SCOPE)
    endif()

    set(doc_dir ${PROJECT_BINARY_DIR}/debian/${package})
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(CONCAT copyright
        "${package}: ${summary}\n"
        "Part of OvDataSynchronization ${PROJECT_VERSION}, licensed under the MIT licence "
        "(SPDX ${OVDS_SPDX_LICENSE}):\n\n${licence}")
    if(ARG_CONTAINS)
        string(APPEND copyright "\nThe package also contains the software below, each under its "
            "own licence; each text is the copyright file of the Debian package the build takes "
            "it from.\n")
    endif()
    foreach(text IN LISTS ARG_CONTAINS)
        file(READ ${PROJECT_SOURCE_DIR}/licenses/${text} third_party)
        string(APPEND copyright "\n-- ${text} --\n\n${third_party}")
    endforeach()
    string(APPEND copyright "\n${CMAKE_INSTALL_FULL_DOCDIR}/THIRD-PARTY-NOTICES, in the runtime "
        "package, names all the software that the packages contain or link.\n")
    file(CONFIGURE OUTPUT ${doc_dir}/copyright CONTENT "${copyright}" @ONLY)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        OUTPUT_FILE ${doc_dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(OVDS_DEBIAN_LDCONFIG_TRIGGER ${PROJECT_BINARY_DIR}/debian/triggers)
file(CONFIGURE OUTPUT ${OVDS_DEBIAN_LDCONFIG_TRIGGER} CONTENT "activate-noawait ldconfig\n")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
# Each Debian package's description is its component's own: no summary of the whole before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR "the OvDataSynchronization developers")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL Runtime Development Demo NatsRuntime NatsDevelopment)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianRunPaths.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OVDS_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the project's own libraries, which no installed package holds yet, in the
# build tree; the components' dependencies name their packages instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(target IN LISTS OVDS_PUBLIC_TARGETS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        get_target_property(binary_dir ${target} BINARY_DIR)
        list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${binary_dir})
    endif()
endforeach()

ovds_debian_library_package(OvDataSynchronization runtime_package)
ovds_debian_package(Runtime ${runtime_package} libs
    "hands data items between threads and objects between processes" [[
OvDataSynchronization is a C++ library that hands owned data items from
thread to thread through a bounded, blocking depository, and one database
object from process to process through a named shared-memory segment.

This package holds its shared libraries: libOvDataSynchronization and the
platform layer it builds on, libVexaDevService (warnings, log lines) and
libVexaDatabase (the database object and its archive format).]]
    LIBRARIES CONTAINS utfcpp.copyright)

ovds_debian_pkg_config_packages("${OVDS_PKG_CONFIG_REQUIRES_OvDataSynchronization}"
    CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
ovds_debian_package(Development libovdatasynchronization-dev libdevel
    "hands data items between threads and objects between processes (development)" [[
OvDataSynchronization is a C++ library that hands owned data items from
thread to thread through a bounded, blocking depository, and one database
object from process to process through a named shared-memory segment.

This package holds what a host is built with: the headers in
/usr/include/vexa, the libraries' name links, the CMake package
OvDataSynchronization and the pkg-config module of the same name.]]
    DEPENDS Runtime)

set(demo_depends Runtime)
if(TARGET OvDataSynchronizationNats)
    ovds_debian_library_package(OvDataSynchronizationNats nats_package)
    ovds_debian_package(NatsRuntime ${nats_package} libs
        "hands a database object between machines through NATS JetStream" [[
The component Nats of OvDataSynchronization hands one database object from
machine to machine through a NATS JetStream key-value bucket; a write is
acknowledged only once the servers have stored it.

This package holds its shared library, libOvDataSynchronizationNats.]]
        LIBRARIES DEPENDS Runtime)

    ovds_debian_pkg_config_packages("${OVDS_PKG_CONFIG_REQUIRES_OvDataSynchronizationNats}"
        CPACK_DEBIAN_NATSDEVELOPMENT_PACKAGE_DEPENDS)
    ovds_debian_package(NatsDevelopment libovdatasynchronizationnats-dev libdevel
        "hands a database object between machines through NATS JetStream (development)" [[
The component Nats of OvDataSynchronization hands one database object from
machine to machine through a NATS JetStream key-value bucket; a write is
acknowledged only once the servers have stored it.

This package holds what a host is built with: the headers
NdbObjectNatsKeyValue.h and OvDataSynchronizationNatsWarnings.h, the
library's name link, the component Nats of the CMake package and the
pkg-config module OvDataSynchronizationNats.]]
        DEPENDS NatsRuntime Development)
    list(APPEND demo_depends NatsRuntime)
endif()

if(TARGET ovds-demo)
    ovds_debian_package(Demo ovds-demo utils "demo host of the OvDataSynchronization library" [[
ovds-demo runs a checked tour of the OvDataSynchronization library:
producers and consumers on threads, the in-place edit consumer, misuse
warnings and an object handed to a second process. Its commands write and
read objects under a key, from two terminals, or from two machines through
NATS.]]
        CONTAINS CLI11.copyright
        DEPENDS ${demo_depends})
endif()

include(CPack)
