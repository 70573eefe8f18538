# SPDX-License-Identifier: MIT
# Every install rule of the project, in three components:
#   Runtime      what a host ships beside its program: the shared libraries (on Windows their
#                DLLs, Qt Core's and the compiler's runtime DLLs) and the licence texts;
#   Development  what a host is built with: the public headers (each library's file set HEADERS,
#                flat, in include/vexa), the linker's files (the .so name links, the import
#                libraries), the package config and, for Windows, the toolchain file;
#   Demo         the demo host ovds-demo, where it is built, and its licence texts.
# `cmake --install <build>` installs all three; `--component Runtime` the first alone.
include(CMakePackageConfigHelpers)

set(OVDS_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OvDataSynchronization)

# Installs the given targets with their headers into the export set `export_set`, and the export
# set itself, which the package config loads.
function(ovds_install_targets export_set)
    install(TARGETS ${ARGN}
        EXPORT ${export_set}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
            NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa COMPONENT Development)
    install(EXPORT ${export_set}
        NAMESPACE vexa::
        DESTINATION ${OVDS_CONFIG_DIR}
        COMPONENT Development)
endfunction()

set(OVDS_CORE_TARGETS ${OVDS_PUBLIC_TARGETS})
list(REMOVE_ITEM OVDS_CORE_TARGETS OvDataSynchronizationNats)
ovds_install_targets(OvDataSynchronizationTargets ${OVDS_CORE_TARGETS})

# The NATS exchange, where it was built: an export set of its own, which the package config loads
# only for the component Nats.
if(TARGET OvDataSynchronizationNats)
    ovds_install_targets(OvDataSynchronizationNatsTargets OvDataSynchronizationNats)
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
