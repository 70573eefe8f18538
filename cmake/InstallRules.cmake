# Installs the libraries, their public headers (flat, in include/vexa) and a package config, so
# that an outside project finds the package with find_package(OvDataSynchronization CONFIG).
include(CMakePackageConfigHelpers)

set(OVDS_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OvDataSynchronization)

set(OVDS_INSTALLED_TARGETS)
foreach(target IN ITEMS VexaCommon VexaDevService VexaDatabase OvDataSynchronization)
    if(TARGET ${target})
        list(APPEND OVDS_INSTALLED_TARGETS ${target})
    endif()
endforeach()

install(TARGETS ${OVDS_INSTALLED_TARGETS}
    EXPORT OvDataSynchronizationTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa)

install(EXPORT OvDataSynchronizationTargets
    NAMESPACE vexa::
    DESTINATION ${OVDS_CONFIG_DIR})

# The NATS exchange, where it was built: an export set of its own, which the package config loads
# only for the component Nats.
if(TARGET OvDataSynchronizationNats)
    install(TARGETS OvDataSynchronizationNats
        EXPORT OvDataSynchronizationNatsTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexa)
    install(EXPORT OvDataSynchronizationNatsTargets
        NAMESPACE vexa::
        DESTINATION ${OVDS_CONFIG_DIR})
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
    DESTINATION ${OVDS_CONFIG_DIR})
