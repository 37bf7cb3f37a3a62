// memory.hpp -- how the big blocks of a big board are asked of the system:
// on huge pages where the kernel gives them, back to it once freed, and the
// pages of one freed block kept for the next block when it follows at once.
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

// Gives the whole pages inside [p, p + bytes) back to the system: a block
// read once from its start stops holding memory behind the reading. They
// read as zeros if touched again.
void drop_pages(const void* p, size_t bytes);

// A block of `bytes` (more than 0) straight from the system, aligned to a
// huge page and asked to use them; null when it cannot be had. Its first
// pages are the kept ones (see unmap_block), whatever they hold: a fresh
// page is cleared by the kernel first, which costs a big load about as
// much as filling it.
void* map_block(size_t bytes);
// Returns a block of map_block to the system; with `keep`, its pages wait
// instead for the next map_block (one block waits at most; an older one
// goes back). Whoever keeps pages calls drop_kept_pages once they are not
// asked for, so they never stay resident.
void unmap_block(void* p, size_t bytes, bool keep = false);
void drop_kept_pages();

// From now on every block of 1 MB or more is mapped on its own and goes back
// to the system when freed. The C library would otherwise raise that size
// after the first big block is freed (a load frees several), and the
// tables a save makes and drops would stay resident after it. For main.
void return_big_blocks();

}  // namespace tw
