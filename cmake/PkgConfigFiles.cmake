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
# which is compiled in and needs nothing at link time (xxHash where the target has no library of
# it, cmake/FindxxHash.cmake).
set(ovds_xxhash_module "")
if(XXHASH_LIBRARY)
    set(ovds_xxhash_module libxxhash)
endif()
set(OVDS_PKG_CONFIG_MODULES
    Qt5::Core=Qt5Core
    Qt6::Core=Qt6Core
    PkgConfig::NATS=libnats
    PkgConfig::NETTLE=nettle
    xxHash::xxhash=${ovds_xxhash_module}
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

# The items reachable from the items that follow `out`, each once, in the order met: `next` names
# the function that gives, into its second argument, the items an item leads to.
function(ovds_pkg_config_reach next out)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        cmake_language(CALL ${next} ${current} following)
        list(APPEND pending ${following})
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# What a host that links the target `item` links too: its public links. Public links outside the
# project would belong in Requires; the libraries have none, and one fails the configure.
function(ovds_pkg_config_public_links item out)
    ovds_pkg_config_is_own(${item} own)
    if(NOT own)
        message(FATAL_ERROR "A library links ${item} publicly: a host would need it itself, "
                            "which the pkg-config files do not yet say (Requires)")
    endif()
    ovds_pkg_config_links(${item} INTERFACE_LINK_LIBRARIES TRUE links)
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# What a static or interface library of the project brings into the shared library that links
# it: all its links. A shared library of the project brings nothing (in Libs where it is public),
# nor does a dependency outside the project.
function(ovds_pkg_config_inner_links item out)
    set(links "")
    ovds_pkg_config_is_own(${item} own)
    if(own)
        get_target_property(type ${item} TYPE)
        if(NOT type STREQUAL "SHARED_LIBRARY")
            ovds_pkg_config_links(${item} INTERFACE_LINK_LIBRARIES FALSE links)
        endif()
        if(type STREQUAL "STATIC_LIBRARY")
            ovds_pkg_config_links(${item} LINK_LIBRARIES FALSE inner)
            list(APPEND links ${inner})
        endif()
    endif()
    set(${out} ${links} PARENT_SCOPE)
endfunction()

# The shared libraries of the project that a host linking `target` links: `target` and every one
# it reaches through public links (VexaCommon's among them).
function(ovds_pkg_config_public_libraries target out)
    ovds_pkg_config_reach(ovds_pkg_config_public_links reached ${target})
    set(libraries "")
    foreach(item IN LISTS reached)
        get_target_property(type ${item} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            list(APPEND libraries ${item})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The pkg-config modules of what the shared library `library` links privately: its own links and,
# through every static or interface library of the project among them, theirs.
function(ovds_pkg_config_private_modules library out)
    ovds_pkg_config_links(${library} LINK_LIBRARIES FALSE links)
    ovds_pkg_config_reach(ovds_pkg_config_inner_links reached ${links})
    set(modules "")
    foreach(item IN LISTS reached)
        ovds_pkg_config_is_own(${item} own)
        if(NOT own)
            ovds_pkg_config_module(${item} module)
            if(module)
                list(APPEND modules ${module})
            endif()
        endif()
    endforeach()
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
    if(requires)
        set(requires "Requires.private: ${requires}\n")
    endif()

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
        "${requires}"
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
