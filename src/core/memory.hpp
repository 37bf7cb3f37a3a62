// memory.hpp -- how the big blocks of a big board are asked of the system:
// on huge pages where the kernel gives them, and back to it once freed.
#pragma once

#include <cstddef>

namespace tw {

// The size of a huge page on this system's processors: 2 MB. Blocks of at
// least this size are aligned to it so that they can be backed by them.
constexpr size_t huge_page = size_t{1} << 21;

// Asks for huge pages for the whole huge pages inside [p, p + bytes), for
// a block not yet touched: filling it then costs a few page faults rather
// than one per 4 KB. Only a hint; nothing changes where it is not taken.
void prefer_huge_pages(const void* p, size_t bytes);

// From now on every block of 1 MB or more is mapped on its own and goes back
// to the system when freed. The C library would otherwise raise that size
// after the first big block is freed (a load frees several), and the
// tables a save makes and drops would stay resident after it. For main.
void return_big_blocks();

}  // namespace tw
