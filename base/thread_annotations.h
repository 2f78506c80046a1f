// Clang's thread-safety annotations: which mutex guards a field, which a
// function needs held or takes. The fuzz build (clang) checks them with
// -Wthread-safety; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define MURMURO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MURMURO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MURMURO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MURMURO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MURMURO_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) MURMURO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) MURMURO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MURMURO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) MURMURO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
