// SPDX-License-Identifier: MIT
// The thread-safety attributes of Clang's analysis (-Wthread-safety), spelled as macros that
// other compilers see as nothing. Internal: code of the project names which lock guards which
// state with them, and the clang build checks every access against that; no installed header
// uses them.
//
// OVDS_CAPABILITY(name)      a class is a lock (Mutex).
// OVDS_SCOPED_CAPABILITY     a class holds a lock for its lifetime (MutexLock).
// OVDS_GUARDED_BY(lock)      a data member is read and written only with `lock` held.
// OVDS_PT_GUARDED_BY(lock)   what a pointer member points to is reached only with `lock` held.
// OVDS_REQUIRES(lock)        a function is called only with `lock` held.
// OVDS_ACQUIRE(...), OVDS_RELEASE(...)  a function takes or lets go of a lock.
// OVDS_EXCLUDES(lock)        a function is called without `lock` held (it takes it itself).
#pragma once

#if defined(__clang__)
#define OVDS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OVDS_THREAD_ANNOTATION(x)
#endif

#define OVDS_CAPABILITY(name) OVDS_THREAD_ANNOTATION(capability(name))
#define OVDS_SCOPED_CAPABILITY OVDS_THREAD_ANNOTATION(scoped_lockable)
#define OVDS_GUARDED_BY(lock) OVDS_THREAD_ANNOTATION(guarded_by(lock))
#define OVDS_PT_GUARDED_BY(lock) OVDS_THREAD_ANNOTATION(pt_guarded_by(lock))
#define OVDS_REQUIRES(...) OVDS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define OVDS_ACQUIRE(...) OVDS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OVDS_RELEASE(...) OVDS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OVDS_EXCLUDES(...) OVDS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
