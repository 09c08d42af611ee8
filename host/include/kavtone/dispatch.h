// Hot loops built for several processors: HARU_CLONES before a function builds it for AVX2 and
// for the baseline processor, and the loader picks the version the machine can run.
#pragma once

// ThreadSanitizer instruments the picker that the loader runs before the sanitizer's runtime is
// up: such builds keep the baseline version alone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HARU_CLONES
#endif
#endif
#ifndef HARU_CLONES
#define HARU_CLONES __attribute__((target_clones("avx2", "default")))
#endif
