# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers in the posix thread model
# (package g++-mingw-w64-x86-64-posix): std::thread, std::mutex and std::condition_variable come
# from winpthreads. Programs of the build run under Wine's wine64 (package wine64), which ctest
# and GoogleTest's test discovery use as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OVDS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OVDS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVDS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OVDS_MINGW_TRIPLET}-windres)

# Qt 5 Core for Windows, which Debian does not ship: cmake/qt5-mingw/build-qt5-core.sh builds it
# from Debian's source and prints its prefix (./dev passes it here). The prefix joins the target's
# tree, so that find_package(Qt5) finds it under the find modes below.
set(OVDS_MINGW_QT_PREFIX "" CACHE PATH "Prefix of Qt 5 Core built for MinGW-w64")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVDS_MINGW_QT_PREFIX)

# Libraries, headers and packages come from the target's tree only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${OVDS_MINGW_TRIPLET} ${OVDS_MINGW_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps wine64 out of PATH.
find_program(OVDS_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(OVDS_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OVDS_WINE64})
endif()
