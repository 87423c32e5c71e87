// Memory for the large tables a process reads whole (megabytes each): whole pages from the
// system, offered to the kernel as transparent huge pages (2 MiB) where it has them. Each first
// touch of a 4 KiB page is a fault, and on a virtual machine often an exit to the hypervisor:
// reading the 18 MB of tables of B into Si took about 70 ms of every process's start in 4 KiB
// pages, about 15 ms in huge ones. Not for records touched here and there (the simulation's
// grids): a huge page is memory from its first touch, 2 MiB at a time. Zero, as from calloc.
#pragma once

#include <cstddef>

// `bytes` bytes, zero, aligned to 2 MiB; nullptr when the system has no memory for them.
void* AllocateLarge(size_t bytes);
// Returns a block of AllocateLarge(bytes) (nothing for nullptr).
void FreeLarge(void* block, size_t bytes);
