// SPDX-License-Identifier: MIT
// The roles the NATS exchange's test binary plays when StartChild (TestChild.h) runs it again
// as a child.
//
// main() hands "--child <role> <args...>" to RunNatsChildRole before GoogleTest starts. Keys are
// UTF-8. Each role says one line per event on standard output; "SEQ" below is what an object
// read was, as Describe (TestChild.h) names it.
//
//   read URLS KEY          two Reads by one object: says SEQ for each, then "warnings N"
//   wait URLS KEY MS       a Read (says SEQ), then "waiting", then WaitForNewer(MS) (says SEQ)
#pragma once

namespace vexa {

// The process's exit code.
int RunNatsChildRole(int argc, char** argv);

}  // namespace vexa
