# SPDX-License-Identifier: MIT
# A host includes a public header by its class name, "Depository.h", or with the package's folder,
# <vexa/Depository.h>, so that a generic name such as Consumer.h cannot be taken for a header of
# its own. Installed, the headers lie flat in include/vexa, and the targets name include beside
# include/vexa. In the tree they lie in their libraries' folders include/vexa, and the export and
# version headers in the build's: each gets a forwarding header of its name in
# <build>/include/vexa, and the targets name <build>/include.
# The project's own code keeps the plain form.
#
# Usage: ovds_prefixed_includes(target ...), once, after every target's header set is complete.
function(ovds_prefixed_includes)
    set(include_dir ${PROJECT_BINARY_DIR}/include)
    set(forward_dir ${include_dir}/vexa)
    set(names "")
    foreach(target IN LISTS ARGN)
        get_target_property(source_dir ${target} SOURCE_DIR)
        get_target_property(headers ${target} HEADER_SET)
        foreach(header IN LISTS headers)
            cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${source_dir})
            cmake_path(GET header FILENAME name)
            if(name IN_LIST names)
                message(FATAL_ERROR "Two public headers are named ${name}: installed flat in "
                                    "include/vexa, one would replace the other")
            endif()
            list(APPEND names ${name})
            # Written only when it changes, so that a configure run rebuilds nothing.
            set(forward "// <vexa/${name}> in the build tree: the header of that name.\n")
            string(APPEND forward "#include \"${header}\"\n")
            file(CONFIGURE OUTPUT ${forward_dir}/${name} CONTENT "${forward}" @ONLY)
        endforeach()
        target_include_directories(${target} INTERFACE
            $<BUILD_INTERFACE:${include_dir}>
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    endforeach()
    # A header that is no longer public loses its forwarding header.
    file(GLOB forwarded RELATIVE ${forward_dir} ${forward_dir}/*)
    foreach(name IN LISTS forwarded)
        if(NOT name IN_LIST names)
            file(REMOVE ${forward_dir}/${name})
        endif()
    endforeach()
endfunction()
