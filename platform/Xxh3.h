// SPDX-License-Identifier: MIT
// The XXH3 of libxxhash as the archive's sink and source use it: its streaming state held by
// value (no allocation per store or load), and on x86-64 its streaming update taken through the
// library's run-time CPU dispatch. The packaged library is built for the baseline instruction
// set; its dispatched update uses the widest vector unit the CPU offers, several times as fast
// over large runs. The digests are the same either way. Internal to VexaDatabase.
#pragma once

#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>

// A build that compiles the hash in from the header (XXH_INLINE_ALL) has no dispatch library.
#if defined(__x86_64__) && !defined(XXH_INLINE_ALL) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif
