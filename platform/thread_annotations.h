#pragma once

// Locking rules the compiler checks: clang's thread-safety analysis reads these attributes (the
// check-thread-safety pass turns its findings into errors); other compilers see nothing.
// The standard library's mutexes carry no attributes, so annotated code locks the types of
// platform/mutex.h.

#if defined(__clang__)
#define STILLMOOR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define STILLMOOR_THREAD_ATTRIBUTE(x)
#endif

// On a type: its objects are locks (`name` appears in the findings).
#define CAPABILITY(name) STILLMOOR_THREAD_ATTRIBUTE(capability(name))
// On a type: its objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY STILLMOOR_THREAD_ATTRIBUTE(scoped_lockable)

// On a member: read and written only with the lock held.
#define GUARDED_BY(lock) STILLMOOR_THREAD_ATTRIBUTE(guarded_by(lock))
// On a pointer member: what it points to is read and written only with the lock held.
#define PT_GUARDED_BY(lock) STILLMOOR_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// On a lock member: the order in which two locks are taken.
#define ACQUIRED_BEFORE(...) STILLMOOR_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) STILLMOOR_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))

// On a function: the caller holds the locks, and still holds them on return.
#define REQUIRES(...) STILLMOOR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// On a function: the caller does not hold the locks (the function takes them).
#define EXCLUDES(...) STILLMOOR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// On a function: it takes, releases or tries to take the locks (none named: the object itself).
#define ACQUIRE(...) STILLMOOR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) STILLMOOR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) STILLMOOR_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// On a function: the lock is held when it returns; it does not take it.
#define ASSERT_CAPABILITY(lock) STILLMOOR_THREAD_ATTRIBUTE(assert_capability(lock))
// On a function: it returns a reference to the lock.
#define RETURN_CAPABILITY(lock) STILLMOOR_THREAD_ATTRIBUTE(lock_returned(lock))
// On a function whose locking the analysis cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS STILLMOOR_THREAD_ATTRIBUTE(no_thread_safety_analysis)
