# Every test of the build runs with TMPDIR set to a directory of the run's own, so that the key
# files of Qt and the lock files of the library, one of each per key, stay out of the system's
# temporary directory. The fixture ovds_tmpdir makes that directory empty before the first test
# and, after the last, fails if anything was left in it, or if a file of Qt's appeared in the
# system's temporary directory while the tests ran (a test that escaped TMPDIR).
#
# Usage: ovds_test_tmpdir_properties(<var>) sets <var> to the test properties that give a test
# the directory and the fixture; ovds_use_test_tmpdir(test ...) applies them.
#
# Windows programs take their temporary directory from elsewhere and make no key files: a build
# for Windows gets neither the directory nor the fixture.
set(OVDS_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)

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

if(WIN32)
    return()
endif()

function(ovds_add_temporary_files_test name action)
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DDIR=${OVDS_TEST_TMPDIR}
                -P ${PROJECT_SOURCE_DIR}/tests/TemporaryFiles.cmake)
endfunction()
ovds_add_temporary_files_test(TemporaryFiles.Prepare prepare)
ovds_add_temporary_files_test(TemporaryFiles.LeftClean check)
set_tests_properties(TemporaryFiles.Prepare PROPERTIES FIXTURES_SETUP ovds_tmpdir TIMEOUT 30)
set_tests_properties(TemporaryFiles.LeftClean PROPERTIES FIXTURES_CLEANUP ovds_tmpdir TIMEOUT 30)
