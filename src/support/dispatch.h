// Kernels written by hand for one x86 instruction set, beside the portable version of each.
// The program picks, once when it starts, the vector kernel where the build has it and the
// processor runs it; every kernel gives the portable version's numbers bit for bit. The
// sanitized build (ZORBEX_BASELINE_ONLY) and other compilers keep the portable versions, so
// that the two test runs cover both. A kernel stays only where whole runs measure a gain.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(ZORBEX_BASELINE_ONLY)
#define ZBX_HAND_VECTORS 1
#endif

enum class InstructionSet { Avx2, Avx512 };

// Whether this build has hand kernels and the processor runs the set (callable from static
// initialisers: before the library's constructors).
inline bool ProcessorHas(InstructionSet set) {
#ifdef ZBX_HAND_VECTORS
    __builtin_cpu_init();
    return set == InstructionSet::Avx2 ? __builtin_cpu_supports("avx2")
                                       : __builtin_cpu_supports("avx512f");
#else
    (void)set;
    return false;
#endif
}

// The vector kernel (null where the build has none) when the processor runs its set, else the
// portable one.
template <class Kernel>
Kernel PickKernel(Kernel portable, Kernel vector, InstructionSet set) {
    return vector != nullptr && ProcessorHas(set) ? vector : portable;
}
