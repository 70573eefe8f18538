# SPDX-License-Identifier: MIT
# Every test of the build runs with TMPDIR set to a directory of the run's own, so that the key
# files of Qt and the lock files of the library, one of each per key, stay out of the system's
# temporary directory. The fixture ovds_tmpdir makes that directory empty before the first test
# and, after the last, fails if anything was left in it, or if a file of Qt's appeared in the
# system's temporary directory while the tests ran (a test that escaped TMPDIR). Since runs of
# other checkouts on the same machine make such files too, the keys that tests make carry a tag
# of this build tree, OVDS_TEST_KEY_TAG: letters g to v, which Qt's key file names keep and its
# hexadecimal hash part never holds. A file with the tag fails the run; others are named only.
#
# Usage: ovds_test_tmpdir_properties(<var>) sets <var> to the test properties that give a test
# the directory and the fixture; ovds_use_test_tmpdir(test ...) applies them;
# ovds_tag_test_keys(target) gives a target's sources OVDS_TEST_KEY_TAG, a string literal.
#
# Windows programs take their temporary directory from elsewhere and make no key files: a build
# for Windows gets neither the directory nor the fixture.
set(OVDS_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)

string(SHA1 OVDS_TEST_KEY_TAG "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${OVDS_TEST_KEY_TAG}" 0 12 OVDS_TEST_KEY_TAG)
set(ovds_hex_digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
set(ovds_tag_letters g h i j k l m n o p q r s t u v)
foreach(digit letter IN ZIP_LISTS ovds_hex_digits ovds_tag_letters)
    string(REPLACE "${digit}" "${letter}" OVDS_TEST_KEY_TAG "${OVDS_TEST_KEY_TAG}")
endforeach()

function(ovds_tag_test_keys target)
    target_compile_definitions(${target} PRIVATE "OVDS_TEST_KEY_TAG=\"${OVDS_TEST_KEY_TAG}\"")
endfunction()

function(ovds_test_tmpdir_properties out_var)
    if(WIN32)
        set(${out_var} "" PARENT_SCOPE)
    else()
        set(${out_var} ENVIRONMENT "TMPDIR=${OVDS_TEST_TMPDIR}" FIXTURES_REQUIRED ovds_tmpdir
            PARENT_SCOPE)
    endif()
endfunction()

function(ovds_use_test_tmpdir)
    ovds_test_tmpdir_properties(properties)
    if(properties)
        set_tests_properties(${ARGN} PROPERTIES ${properties})
    endif()
endfunction()

# Adds test `name`, which runs the command that follows `match` with
# tests/support/ExpectExit.cmake and passes when it exits with `exit_code` and its output matches
# `match` (empty: any output), and, with `ERROR_MATCH regex` among the arguments, its standard
# error alone matches that; on Unix in a temporary directory of its own inside the run's, which
# must hold no segment's key file afterwards. Such commands may make segments: the test holds ovds_ipc, apart from the other
# tests that do. Further fixtures are appended to FIXTURES_REQUIRED.
function(ovds_add_exit_test name exit_code match)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "ERROR_MATCH" "")
    set(tmpdir "")
    if(NOT WIN32)
        set(tmpdir -DTMPDIR=${OVDS_TEST_TMPDIR}/${name})
    endif()
    set(error_match "")
    if(DEFINED ARG_ERROR_MATCH)
        set(error_match "-DERROR_MATCH=${ARG_ERROR_MATCH}")
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${ARG_UNPARSED_ARGUMENTS}" -DEXIT_CODE=${exit_code}
                "-DOUTPUT_MATCH=${match}" ${error_match} ${tmpdir}
                -P ${PROJECT_SOURCE_DIR}/tests/support/ExpectExit.cmake)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ovds_ipc)
    if(NOT WIN32)
        set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED ovds_tmpdir)
    endif()
endfunction()

if(WIN32)
    return()
endif()

function(ovds_add_temporary_files_test name action)
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DDIR=${OVDS_TEST_TMPDIR}
                -DTAG=${OVDS_TEST_KEY_TAG}
                -P ${PROJECT_SOURCE_DIR}/tests/support/TemporaryFiles.cmake)
endfunction()
ovds_add_temporary_files_test(TemporaryFiles.Prepare prepare)
ovds_add_temporary_files_test(TemporaryFiles.LeftClean check)
set_tests_properties(TemporaryFiles.Prepare PROPERTIES FIXTURES_SETUP ovds_tmpdir TIMEOUT 30)
set_tests_properties(TemporaryFiles.LeftClean PROPERTIES FIXTURES_CLEANUP ovds_tmpdir TIMEOUT 30)
