// SPDX-License-Identifier: MIT
// The platform definitions of win32-g++, which this mkspec only renames the compilers of.
#include "../win32-g++/qplatformdefs.h"
