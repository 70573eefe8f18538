// WarningText: a debug warning as the demo shows it, on one line.
#pragma once

#include "DebugMessageMgr.h"

#include <string>

namespace vexa::demo {

// "warning from <function>: <message>  (<file>:<line>)", in UTF-8; a line break inside the
// message is shown as "\n", a final one dropped.
std::string WarningLine(const DebugWarning& warning);

// Writes the warning's WarningLine and a line end to standard error: how the demo shows a
// warning where nothing else takes it.
void PrintWarningLine(const DebugWarning& warning);

}  // namespace vexa::demo
