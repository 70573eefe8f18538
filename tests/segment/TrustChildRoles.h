// SPDX-License-Identifier: MIT
// The child roles of the tests of what the segment exchange trusts (ChildRoles.h runs them):
// another user, two keys that meet in one System V key, and a process short of address space.
// Unix only. Each reports on standard output, one line per event; the warnings an operation
// gave come first, one "warning <message>" line each, then the line of the operation.
//
//   as-nobody KEY              drops to the user nobody (65534), then runs the commands of its
//                              input, one a line, answering each:
//                                key-file          makes Qt's key file of KEY
//                                plant SEQ MODE    makes the segment at the key file's System V
//                                                  key, mode MODE (octal), holding
//                                                  MakeObject(SEQ) and KEY's trailer, as Write
//                                                  would; leaves it with nobody attached
//                                give-to UID       hands the planted segment's ownership to UID
//                                make-file PATH MODE        makes a file
//                                hold-lock-file PATH MODE   makes a file and holds flock on it
//                                make-link PATH TARGET      makes a symbolic link
//                                read              a Read of one object kept for all reads
//                                toggle-link PATH TARGET    from now on, on a thread of its
//                                                  own, makes PATH a symbolic link to TARGET
//                                                  and removes it again, in a loop
//                                toggle-file PATH MODE      the same with a regular file
//                                stop              ends the loop, answering how many times
//                                                  it made its link or file; a loop also ends
//                                                  by itself after ten million turns or a
//                                                  minute
//                              and at the end of input ends a loop and removes the segment and
//                              the files it made
//   collide KEY DIR            makes the key KEY-orders meet KEY-config in one System V key, on a
//                              tmpfs of its own mounted on DIR by making and removing files until
//                              the inodes come round, or where it cannot mount one, in DIR as it
//                              is by a hard link; reports what Write and Read of each key do
//   limited-write KEY MIB      limits its address space to what it uses and 16 MiB, then writes
//                              an object of a blob of MIB MiB
//   limited-read KEY           the same limit, then reads twice with one object
//   write-once KEY SEQ         writes MakeObject(SEQ) once, when a line comes
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa {

// The role's exit code; none when `role` is not one of these roles.
std::optional<int> RunTrustChildRole(const std::string& role, const std::wstring& key,
                                     const std::vector<std::string>& args);

}  // namespace vexa
