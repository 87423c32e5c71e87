// The hottest loops are compiled twice, for the x86-64 baseline and for processors with AVX2
// (x86-64-v3); the dynamic loader picks one version when the program starts. Both perform the
// same IEEE operations in the same order (no contraction: -ffp-contract=off), so they give the
// same numbers; the second only does more of them per instruction.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) &&         \
    !defined(ZORBEX_NO_CLONES)
#define ZBX_HOT_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZBX_HOT_CLONES
#endif
