# SPDX-License-Identifier: MIT
# A program built by MinGW-w64 loads the compiler's runtime DLLs (the C++ library, the unwinder
# and winpthreads) at start, and Windows looks for them beside the program first. They are
# copied into the folder the build puts its programs and DLLs in, so that the tests start there;
# OVDS_MINGW_RUNTIME_DLLS lists the copies, which the install rules put beside the library's DLLs,
# since a host ships them together.
# The runtime stays shared, not linked into each module: standard-library objects cross the
# library's interface, and with one runtime they are made and freed by the same copy of it.
# Debian's copies carry their debug sections (libstdc++-6.dll is 23.7 MB, 1.9 MB without): the
# copies are stripped, in the build as in the package.
set(OVDS_MINGW_RUNTIME_DLLS "")
foreach(runtime IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE runtime_path
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no ${runtime}")
    endif()
    set(stripped ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${runtime})
    if(NOT EXISTS ${stripped} OR ${runtime_path} IS_NEWER_THAN ${stripped})
        file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
        execute_process(
            COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${runtime_path}
            RESULT_VARIABLE strip_result)
        if(NOT strip_result EQUAL 0)
            message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${runtime_path}")
        endif()
    endif()
    list(APPEND OVDS_MINGW_RUNTIME_DLLS ${stripped})
endforeach()
