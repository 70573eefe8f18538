# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers in the posix thread model
# (package g++-mingw-w64-x86-64-posix): std::thread, std::mutex and std::condition_variable come
# from winpthreads. Programs of the build run under Wine's wine64 (package wine64), which ctest
# and GoogleTest's test discovery use as the emulator. The installed package carries this file
# (lib/cmake/OvDataSynchronization/), for the hosts built against it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Named with -posix: the names without it are alternatives that may point at the win32 model.
set(OVDS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OVDS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVDS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OVDS_MINGW_TRIPLET}-windres)

# The target's tree, which holds MinGW-w64's headers and libraries: the folder of the compiler's
# own Windows import libraries, asked of the compiler once and handed to the checks CMake compiles.
if(NOT OVDS_MINGW_ROOT)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a
        OUTPUT_VARIABLE kernel32
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${kernel32}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no libkernel32.a: is "
                            "g++-mingw-w64-x86-64-posix installed?")
    endif()
    cmake_path(GET kernel32 PARENT_PATH library_dir)
    cmake_path(GET library_dir PARENT_PATH OVDS_MINGW_ROOT)
    cmake_path(NORMAL_PATH OVDS_MINGW_ROOT)
endif()

# Qt 5 Core for Windows, which Debian does not ship: cmake/qt5-mingw/build-qt5-core.sh builds it
# from Debian's source and prints its prefix; the preset windows takes it from the environment
# variable of that name, which ./dev sets. The prefix joins the target's tree, so that
# find_package(Qt5) finds it under the find modes below.
set(OVDS_MINGW_QT_PREFIX "" CACHE PATH "Prefix of Qt 5 Core built for MinGW-w64")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVDS_MINGW_ROOT OVDS_MINGW_QT_PREFIX)

# Libraries, headers and packages come from the target's trees only; programs from the build host.
# The prefixes a project names in CMAKE_PREFIX_PATH (the variable or the environment's) are
# trees of the target too: CMake searches a prefix that lies inside a root as it is, where it
# would look for any other under each root. So a Windows host finds this package the way a Linux
# host does, with this file (the package installs it beside its config) and
#   -DCMAKE_PREFIX_PATH=<prefix>
set(OVDS_MINGW_PREFIXES ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
    string(REPLACE ":" ";" environment_prefixes "$ENV{CMAKE_PREFIX_PATH}")
    list(APPEND OVDS_MINGW_PREFIXES ${environment_prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH ${OVDS_MINGW_ROOT} ${OVDS_MINGW_QT_PREFIX} ${OVDS_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps wine64 out of PATH.
find_program(OVDS_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(OVDS_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OVDS_WINE64})
endif()
