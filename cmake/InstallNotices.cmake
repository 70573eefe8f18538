# SPDX-License-Identifier: MIT
# The licence notices, installed with each component whose files need them: the project's
# LICENSE, THIRD-PARTY-NOTICES, and the texts (from licenses/ of the source tree) of the software
# that the component's files contain or link, as THIRD-PARTY-NOTICES tells.
#   Runtime  share/doc/OvDataSynchronization/ and its licenses/: for the libraries, and on Windows
#            for Qt Core's DLL and the compiler's runtime DLLs beside them;
#   Demo     share/doc/OvDataSynchronization/demo/ and its licenses/: for ovds-demo, which
#            contains CLI11 and xxHash (and on Windows MinGW-w64's startup code), so that an
#            install of the component Demo alone carries them;
#   NatsRuntime  share/doc/OvDataSynchronization/nats/ and its licenses/: for the NATS
#            exchange's library, which links libnats and nettle.
# No file is in two components.
# The Windows package has each text as a copy named <file>.txt with Windows line ends, as
# Windows programs open and show text files.

# Sets `out_var` to the files to install for the notices given: on Windows to their copies in
# the build tree, made at configure time (and again when a text changes), elsewhere to the texts
# themselves.
function(ovds_notice_files out_var)
    if(NOT WIN32)
        set(${out_var} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(copies "")
    foreach(text_file IN LISTS ARGN)
        cmake_path(RELATIVE_PATH text_file BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE relative)
        set(copy ${PROJECT_BINARY_DIR}/notices/${relative}.txt)
        # file(READ) gives a CR LF as LF, so every line ends in one CR LF here.
        file(READ ${text_file} text)
        string(REPLACE "\n" "\r\n" text "${text}")
        # Written only when it changed, so that an install finds the copy up to date.
        file(WRITE ${copy}.new "${text}")
        file(COPY_FILE ${copy}.new ${copy} ONLY_IF_DIFFERENT)
        file(REMOVE ${copy}.new)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${text_file})
        list(APPEND copies ${copy})
    endforeach()
    set(${out_var} ${copies} PARENT_SCOPE)
endfunction()

# Installs, in `component`, LICENSE and THIRD-PARTY-NOTICES into `destination` and the texts
# named after it (files of licenses/) into `destination`/licenses.
function(ovds_install_notices component destination)
    ovds_notice_files(notices ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)
    list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/licenses/ OUTPUT_VARIABLE texts)
    ovds_notice_files(texts ${texts})
    install(FILES ${notices} DESTINATION ${destination} COMPONENT ${component})
    install(FILES ${texts} DESTINATION ${destination}/licenses COMPONENT ${component})
endfunction()

# What the compiler puts into every DLL and program it links for Windows: MinGW-w64's startup
# code and runtime, and the GCC runtime (under the GPL-3.0 with the GCC Runtime Library Exception).
set(OVDS_MINGW_LICENSE_TEXTS "")
if(MINGW)
    set(OVDS_MINGW_LICENSE_TEXTS GCC-runtime.copyright mingw-w64.copyright GPL-3.0)
endif()

set(OVDS_RUNTIME_LICENSE_TEXTS xxHash.copyright utfcpp.copyright ${OVDS_MINGW_LICENSE_TEXTS})
if(OVDS_PROCESS_EXCHANGE)
    list(APPEND OVDS_RUNTIME_LICENSE_TEXTS Qt-Core.copyright)
    if(WIN32)
        list(APPEND OVDS_RUNTIME_LICENSE_TEXTS LGPL-3.0)
    endif()
endif()
ovds_install_notices(Runtime ${CMAKE_INSTALL_DOCDIR} ${OVDS_RUNTIME_LICENSE_TEXTS})

if(TARGET OvDataSynchronizationNats)
    ovds_install_notices(NatsRuntime ${CMAKE_INSTALL_DOCDIR}/nats
        libnats.copyright nettle.copyright)
endif()

if(TARGET ovds-demo)
    ovds_install_notices(Demo ${CMAKE_INSTALL_DOCDIR}/demo
        CLI11.copyright xxHash.copyright ${OVDS_MINGW_LICENSE_TEXTS})
endif()
