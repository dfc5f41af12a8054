#pragma once

// Clang's thread-safety attributes, which -Wthread-safety checks, spelled as
// nothing for other compilers.

// Macros, since an attribute cannot be made by a function or a constant.
#if defined(__clang__)
#define THREADSAFETY(attribute) __attribute__((attribute))
#else
#define THREADSAFETY(attribute)
#endif

#define CAPABILITY(name) THREADSAFETY(capability(name))
#define SCOPEDCAPABILITY THREADSAFETY(scoped_lockable)
#define GUARDEDBY(mutex) THREADSAFETY(guarded_by(mutex))
#define REQUIRES(...) THREADSAFETY(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) THREADSAFETY(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREADSAFETY(release_capability(__VA_ARGS__))
