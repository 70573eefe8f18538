# SPDX-License-Identifier: MIT
# Every install rule of the project, in these components:
#   Runtime          what a host ships beside its program: the shared libraries (on Windows their
#                    DLLs, Qt Core's and the compiler's runtime DLLs) and the licence texts;
#   Development      what a host is built with: the public headers (each library's file set
#                    HEADERS, flat, in include/vexa), the linker's files (the .so name links, the
#                    import libraries), the package config, the pkg-config file and, for Windows,
#                    the toolchain file;
#   Demo             the demo host ovds-demo, where it is built, and its licence texts;
#   NatsRuntime      the NATS exchange's shared library, where it is built, and its licence texts;
#   NatsDevelopment  its header, name link, export set and pkg-config file.
# `cmake --install <build>` installs them all; `--component Runtime` the first alone. Each is one
# Debian package of `./dev package` (cmake/DebianPackages.cmake).
include(CMakePackageConfigHelpers)

set(OVDS_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OvDataSynchronization)

# Installs the given targets with their headers into the export set `export_set`, and the export
# set itself, which the package config loads: what runs in the component `runtime`, what builds
# in `development`. A shared library is not executable (mode 644), as Debian ships them.
function(ovds_install_targets export_set runtime development)
    install(TARGETS ${ARGN}
        EXPORT ${export_set}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${runtime}
            NAMELINK_COMPONENT ${development}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${development}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa COMPONENT ${development})
    install(EXPORT ${export_set}
        NAMESPACE vexa::
        DESTINATION ${OVDS_CONFIG_DIR}
        COMPONENT ${development})
endfunction()

set(OVDS_CORE_TARGETS ${OVDS_PUBLIC_TARGETS})
list(REMOVE_ITEM OVDS_CORE_TARGETS OvDataSynchronizationNats)
ovds_install_targets(OvDataSynchronizationTargets Runtime Development ${OVDS_CORE_TARGETS})

# The NATS exchange, where it was built: components of its own, and an export set of its own,
# which the package config loads only for the package's component Nats.
if(TARGET OvDataSynchronizationNats)
    ovds_install_targets(OvDataSynchronizationNatsTargets NatsRuntime NatsDevelopment
        OvDataSynchronizationNats)
endif()

# Why a package has no component Nats, which its config gives a host that requires it.
if(WIN32)
    set(OVDS_NATS_ABSENT_REASON "Nats is not built for Windows")
else()
    string(CONCAT OVDS_NATS_ABSENT_REASON "Nats is not in this package: it was built without "
        "the NATS C client and nettle (Debian: libnats-dev, nettle-dev) or with OVDS_BUILD_NATS=OFF")
endif()

# Windows finds a DLL's DLLs beside the program: Qt Core and the compiler's runtime DLLs (the
# stripped copies of cmake/MinGWRuntime.cmake) go beside the library's DLLs.
if(WIN32 AND OVDS_PROCESS_EXCHANGE)
    install(FILES $<TARGET_FILE:Qt${OVDS_QT_MAJOR}::Core>
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
if(MINGW)
    install(FILES ${OVDS_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

if(TARGET ovds-demo)
    install(TARGETS ovds-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Demo)
endif()

# A Windows host is cross-built with the toolchain file the package was built with; it lies
# beside the package config.
if(MINGW AND CMAKE_CROSSCOMPILING)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        DESTINATION ${OVDS_CONFIG_DIR} COMPONENT Development)
endif()

# The licence notices, per component (cmake/InstallNotices.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/InstallNotices.cmake)

# The pkg-config files, for hosts built without CMake (Linux and the other Unix systems).
if(UNIX)
    include(${CMAKE_CURRENT_LIST_DIR}/PkgConfigFiles.cmake)
endif()

configure_package_config_file(cmake/OvDataSynchronizationConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/OvDataSynchronizationConfig.cmake
    INSTALL_DESTINATION ${OVDS_CONFIG_DIR})
write_basic_package_version_file(
    ${CMAKE_CURRENT_BINARY_DIR}/OvDataSynchronizationConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/OvDataSynchronizationConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/OvDataSynchronizationConfigVersion.cmake
    DESTINATION ${OVDS_CONFIG_DIR}
    COMPONENT Development)
