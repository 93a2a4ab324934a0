#pragma once
// Clang's thread-safety analysis (-Wthread-safety). With other compilers the
// annotations compile to nothing, so they document ownership everywhere and are
// checked wherever clang builds the code.

#if defined(__clang__)
#define VELO_TSA(x) __attribute__((x))
#else
#define VELO_TSA(x)
#endif

#define VELO_CAPABILITY(name) VELO_TSA(capability(name))
#define VELO_SCOPED_CAPABILITY VELO_TSA(scoped_lockable)
#define VELO_GUARDED_BY(m) VELO_TSA(guarded_by(m))
#define VELO_PT_GUARDED_BY(m) VELO_TSA(pt_guarded_by(m))
#define VELO_REQUIRES(...) VELO_TSA(requires_capability(__VA_ARGS__))
#define VELO_ACQUIRE(...) VELO_TSA(acquire_capability(__VA_ARGS__))
#define VELO_RELEASE(...) VELO_TSA(release_capability(__VA_ARGS__))
#define VELO_TRY_ACQUIRE(...) VELO_TSA(try_acquire_capability(__VA_ARGS__))
#define VELO_EXCLUDES(...) VELO_TSA(locks_excluded(__VA_ARGS__))
#define VELO_NO_THREAD_SAFETY_ANALYSIS VELO_TSA(no_thread_safety_analysis)
