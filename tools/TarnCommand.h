// `ovds-demo tarn`: a tarn run, its eleven items and its log-line count.
#pragma once

namespace vexa::demo {

// Runs, reports on standard output and returns 0 when every check held, 1 otherwise.
int RunTarnCommand();

}  // namespace vexa::demo
