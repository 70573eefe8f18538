# SPDX-License-Identifier: MIT
# Settings every target of the project shares.

# Warnings and the source-path form that diagnostics report: __FILE__ is given relative to the
# project root, so a warning names "Components/OvDataSynchronization/Producer.cpp" wherever the
# tree was checked out.
add_library(ovds_project_options INTERFACE)
target_compile_features(ovds_project_options INTERFACE cxx_std_17)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(ovds_project_options INTERFACE
        -Wall -Wextra -Wpedantic
        "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
elseif(MSVC)
    target_compile_options(ovds_project_options INTERFACE /W4 /utf-8)
endif()

# What a Windows host ships is linked stripped in a Release build: MinGW-w64 links the debug
# sections of its own startup and support objects into every DLL and program otherwise, even
# without -g (libVexaDatabase.dll 382 KB, 159 KB stripped).
if(MINGW)
    target_link_options(ovds_project_options INTERFACE $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# Links `target` to the project-wide options without exporting them to consumers.
function(ovds_use_project_options target)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:ovds_project_options>)
endfunction()

# Makes the static library `target` of the sources that follow: a part of the project's shared
# libraries, linked privately into them and directly into the tests that reach it, never
# installed. The names follow one scheme: the library it goes into and the suffix Internal
# (VexaDatabaseInternal), or, for the part that both components link, OvDataSynchronizationShared;
# each with its vexa:: alias. Its code is position independent, since it goes into shared
# libraries, and its folder is its include folder in the build. (Targets that only the tests,
# tools and benchmarks build are named ovds_*.)
# Usage: ovds_internal_library(target a.cpp ...)
function(ovds_internal_library target)
    add_library(${target} STATIC ${ARGN})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
    ovds_use_project_options(${target})
    add_library(vexa::${target} ALIAS ${target})
endfunction()

# Gives a shared library its version, its install run path, its export header "<Name>Export.h"
# with the macro <NAME>_EXPORT, its public headers and its vexa:: alias. The public headers lie in
# the library's folder include/vexa, each named by its file name alone; with the export header
# they make up the library's file set HEADERS: its folders are the include folders of the build,
# and the install rules put its files flat into include/vexa. A header added later
# (target_sources(... PUBLIC FILE_SET HEADERS FILES include/vexa/...)) lies in either folder.
# Usage: ovds_shared_library(target HEADERS a.h ...)
function(ovds_shared_library target)
    cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR})
    # Installed side by side, the libraries find one another wherever the prefix is: a host's
    # own run path reaches the library it links but not the libraries that one needs.
    if(UNIX AND NOT APPLE)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
    string(TOUPPER ${target} upper)
    set(export_dir ${CMAKE_CURRENT_BINARY_DIR}/export)
    generate_export_header(${target}
        BASE_NAME ${upper}
        EXPORT_FILE_NAME ${export_dir}/${target}Export.h)
    set(public_dir ${CMAKE_CURRENT_SOURCE_DIR}/include/vexa)
    list(TRANSFORM ARG_HEADERS PREPEND ${public_dir}/)
    target_sources(${target} PUBLIC FILE_SET HEADERS
        BASE_DIRS ${public_dir} ${export_dir}
        FILES ${ARG_HEADERS} ${export_dir}/${target}Export.h)
    ovds_use_project_options(${target})
    add_library(vexa::${target} ALIAS ${target})
endfunction()
