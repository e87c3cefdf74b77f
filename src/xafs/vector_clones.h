// Marks a function to be compiled twice on x86-64 ELF platforms: once for
// the baseline instruction set and once with 256-bit vectors, chosen once at
// load time by the processor's features. The wider copy has no fused
// multiply-add, so both copies round alike.
#pragma once

#ifndef VELMORA_VECTOR_CLONES
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELMORA_VECTOR_CLONES
#endif
#endif
