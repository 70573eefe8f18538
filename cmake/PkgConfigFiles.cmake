# SPDX-License-Identifier: MIT
# The pkg-config files, for hosts built without CMake: OvDataSynchronization.pc with the component
# Development and, where the NATS exchange is built, OvDataSynchronizationNats.pc with the
# component NatsDevelopment, both in <libdir>/pkgconfig. Each is read off the library's target, as
# the package config is, so that the two stay in step:
#   Libs              the library and every shared library of the project it links publicly;
#   Cflags            the include folders of the exported targets (include, include/vexa);
#   Requires.private  the pkg-config modules of what those libraries link privately, which a
#                     static link would need and whose compile flags pkg-config adds.
# A dependency outside the project that the table below does not name fails the configure: a new
# one cannot slip past the files. The files name their prefix from their own folder
# (${pcfiledir}), so that an install moved elsewhere, or staged under another prefix, still
# describes itself.

# What each dependency outside the project is called by pkg-config: an imported target, or the
# file name (without its suffix) of a library linked by path; an empty name for header-only code,
# which is compiled in and needs nothing at link time.
set(OVDS_PKG_CONFIG_MODULES
    Qt5::Core=Qt5Core
    Qt6::Core=Qt6Core
    PkgConfig::NATS=libnats
    PkgConfig::NETTLE=nettle
    libxxhash=libxxhash
    utf8cpp=)

# The pkg-config module of the dependency `item` (a target name or a library path) into `out`;
# fails the configure for one the table does not know.
function(ovds_pkg_config_module item out)
    set(key ${item})
    if(NOT TARGET ${item})
        cmake_path(GET item STEM key)
    endif()
    foreach(entry IN LISTS OVDS_PKG_CONFIG_MODULES)
        string(REPLACE "=" ";" pair "${entry}=")
        list(GET pair 0 name)
        list(GET pair 1 module)
        if(name STREQUAL key)
            set(${out} "${module}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "cmake/PkgConfigFiles.cmake: the libraries link ${item}, which "
                        "OVDS_PKG_CONFIG_MODULES does not name: add its pkg-config module")
endfunction()

# The link items of `target`'s property `property`, each as the target or library it names:
# aliases resolved, $<BUILD_INTERFACE:...> and $<LINK_ONLY:...> unwrapped (with `installed` TRUE
# the BUILD_INTERFACE ones are dropped instead, as the installed interface has none of them).
function(ovds_pkg_config_links target property installed out)
    get_target_property(items ${target} ${property})
    set(links "")
    if(NOT items)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    foreach(item IN LISTS items)
        set(build_only FALSE)
        while(item MATCHES "^\\$<(BUILD_INTERFACE|LINK_ONLY):(.*)>$")
            if(CMAKE_MATCH_1 STREQUAL "BUILD_INTERFACE")
                set(build_only TRUE)
            endif()
            set(item ${CMAKE_MATCH_2})
        endwhile()
        if(build_only AND installed)
            continue()
        endif()
        if(item MATCHES "^\\$<")
            message(FATAL_ERROR "cmake/PkgConfigFiles.cmake cannot read the link item ${item} "
                                "of ${target}")
        endif()
        if(TARGET ${item})
            get_target_property(aliased ${item} ALIASED_TARGET)
            if(aliased)
                set(item ${aliased})
            endif()
        endif()
        list(APPEND links ${item})
    endforeach()
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# Whether `item` is a target of this project (not an imported one).
function(ovds_pkg_config_is_own item out)
    set(own FALSE)
    if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
            set(own TRUE)
        endif()
    endif()
    set(${out} ${own} PARENT_SCOPE)
endfunction()

# The shared libraries of the project that a host linking `target` links: `target` and, through
# public links (VexaCommon's among them), every one it reaches. Public links outside the project
# would belong in Requires; the libraries have none, and one fails the configure.
function(ovds_pkg_config_public_libraries target out)
    set(libraries "")
    set(pending ${target})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        ovds_pkg_config_is_own(${current} own)
        if(NOT own)
            message(FATAL_ERROR "${target} links ${current} publicly: a host would need it "
                                "itself, which the pkg-config files do not yet say (Requires)")
        endif()
        get_target_property(type ${current} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            list(APPEND libraries ${current})
        endif()
        ovds_pkg_config_links(${current} INTERFACE_LINK_LIBRARIES TRUE links)
        list(APPEND pending ${links})
    endwhile()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The pkg-config modules of what the shared library `library` links privately: its own links and,
# through every static or interface library of the project among them, theirs.
function(ovds_pkg_config_private_modules library out)
    set(modules "")
    ovds_pkg_config_links(${library} LINK_LIBRARIES FALSE pending)
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        ovds_pkg_config_is_own(${current} own)
        if(own)
            get_target_property(type ${current} TYPE)
            # A shared library of the project is a library of its own: in Libs where it is public.
            if(NOT type STREQUAL "SHARED_LIBRARY")
                ovds_pkg_config_links(${current} INTERFACE_LINK_LIBRARIES FALSE links)
                list(APPEND pending ${links})
                if(NOT type STREQUAL "INTERFACE_LIBRARY")
                    ovds_pkg_config_links(${current} LINK_LIBRARIES FALSE links)
                    list(APPEND pending ${links})
                endif()
            endif()
        else()
            ovds_pkg_config_module(${current} module)
            if(module)
                list(APPEND modules ${module})
            endif()
        endif()
    endwhile()
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# Writes <name>.pc for the library `target` and installs it with `component`.
function(ovds_pkg_config_file name target component description)
    ovds_pkg_config_public_libraries(${target} libraries)
    set(libs "-L\${libdir}")
    set(requires "")
    foreach(library IN LISTS libraries)
        string(APPEND libs " -l$<TARGET_FILE_BASE_NAME:${library}>")
        ovds_pkg_config_private_modules(${library} modules)
        list(APPEND requires ${modules})
    endforeach()
    list(REMOVE_DUPLICATES requires)
    # The modules, for the Debian -dev package that holds the file (cmake/DebianPackages.cmake).
    set(OVDS_PKG_CONFIG_REQUIRES_${name} ${requires} PARENT_SCOPE)
    list(JOIN requires " " requires)

    set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    file(RELATIVE_PATH up /prefix/${pc_dir} /prefix)
    string(REGEX REPLACE "/$" "" up ${up})
    string(CONCAT content
        "prefix=\${pcfiledir}/${up}\n"
        "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
        "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n"
        "\n"
        "Name: ${name}\n"
        "Description: ${description}\n"
        "Version: ${PROJECT_VERSION}\n"
        "Requires.private: ${requires}\n"
        "Libs: ${libs}\n"
        "Cflags: -I\${includedir} -I\${includedir}/vexa\n")
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc CONTENT "${content}")
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
        DESTINATION ${pc_dir} COMPONENT ${component})
endfunction()

ovds_pkg_config_file(OvDataSynchronization OvDataSynchronization Development
    "${PROJECT_DESCRIPTION}")
if(TARGET OvDataSynchronizationNats)
    ovds_pkg_config_file(OvDataSynchronizationNats OvDataSynchronizationNats NatsDevelopment
        "The exchange of a database object across machines through a NATS JetStream bucket")
endif()
