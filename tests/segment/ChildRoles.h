// SPDX-License-Identifier: MIT
// The roles the process-exchange test binary plays when StartChild (TestChild.h) runs it again
// as a child.
//
// main() hands "--child <role> <args...>" to RunChildRole before GoogleTest starts. Roles take a
// key (UTF-8) and report on standard output, one line per event; they end at the end of their
// standard input, so a child never outlives its parent's interest in it. Warnings are counted,
// not shown.
//
//   hold-lock KEY          takes the key's lock, says "locked", holds it until input ends
//   lock KEY               takes the lock, says "locked", releases it and ends
//   read-and-wait KEY      one object; says "read SEQ" or "empty" for a Read, then again for
//                          every input line; stays attached until input ends
//   write-and-wait KEY SEQ writes MakeObject(SEQ), says "write true" or "write false", stays
//                          attached until input ends
//   hammer-writer KEY MS   writes MakeObject(0), MakeObject(1), ... for MS milliseconds
//   hammer-reader KEY MS   reads with a fresh object per Read for MS milliseconds
//   flip-bytes KEY MS      for MS milliseconds, as a foreign program that ignores the lock:
//                          through a plain QSharedMemory of the key, flips a few bytes of the
//                          segment anywhere, holds them a moment, flips them back, waits
//                          another moment, and again
//
// The hammer roles say "progress N" at least every 50 ms while they make progress, and end with
// "done ops=N ok=N failed=N warned=N wrong=N": for the writer, Writes that succeeded and failed;
// for the reader, Reads that gave a genuine object, gave nothing, or gave an object that was not
// written; warned counts the warnings the child's operations issued. The writer's wrong counts
// its warnings other than the two of a Write refused because a reader was attached. The flipper
// counts its bursts of flips as ok. The roles of the tests of what the segment exchange trusts
// are in TrustChildRoles.h.
#pragma once

namespace vexa {

// The process's exit code.
int RunChildRole(int argc, char** argv);

}  // namespace vexa
