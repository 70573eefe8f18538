// SPDX-License-Identifier: MIT
// Interruption: lets a waiting command end cleanly on Ctrl-C or a termination request.
//
// A writer killed by the default action of SIGINT would never detach and leave its segment
// behind; with CatchInterruptions its waits notice Interrupted() and it detaches on the way out.
#pragma once

namespace vexa::demo {

// Replaces the default action of SIGINT and SIGTERM by setting a flag; a signal the process was
// started to ignore stays ignored. ovds-demo's main calls it before anything else.
void CatchInterruptions();

// Whether SIGINT or SIGTERM has arrived since CatchInterruptions.
bool Interrupted();

}  // namespace vexa::demo
