// memory.cpp -- huge pages for big blocks, and big blocks back to the system.
#include "memory.hpp"

#include <cstdint>

#include <malloc.h>
#include <sys/mman.h>

namespace tw {

void prefer_huge_pages(const void* p, size_t bytes) {
    constexpr uintptr_t page = huge_page;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void return_big_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace tw
