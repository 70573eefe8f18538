// SPDX-License-Identifier: MIT
// `ovds-demo tour`: every facility in a few seconds, each step checked and said in one line.
//
// The steps: a short threads run; a tarn run; a misuse that the library reports as warnings;
// an object sent to a second process of this program started as a reader. Warnings of the
// platform layer are shown as they happen, under the step that caused them; a warning that a
// step did not expect fails that step.
#pragma once

namespace vexa::demo {

// Returns 0 only if every check of every step held, 1 otherwise.
int RunTourCommand();

}  // namespace vexa::demo
