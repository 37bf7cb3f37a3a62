// memory.cpp -- huge pages for big blocks, big blocks back to the system,
// and the pages of one freed block kept for the next.
#include "memory.hpp"

#include <cstdint>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace tw {

namespace {

constexpr uintptr_t page_mask = huge_page - 1;

size_t rounded(size_t bytes) { return (bytes + page_mask) & ~page_mask; }

// The block whose pages wait for the next map_block.
std::mutex kept_lock;
void* kept = nullptr;
size_t kept_bytes = 0;

// `bytes` of address space aligned to a huge page, reserved (no access,
// no memory) for a block to be put there; null when none is left.
void* aligned_room(size_t bytes) {
    const size_t span = bytes + huge_page;
    void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(raw) + page_mask) & ~page_mask;
    const uintptr_t end = begin + bytes;
    if (begin > reinterpret_cast<uintptr_t>(raw)) munmap(raw, begin - reinterpret_cast<uintptr_t>(raw));
    if (reinterpret_cast<uintptr_t>(raw) + span > end) munmap(reinterpret_cast<void*>(end), reinterpret_cast<uintptr_t>(raw) + span - end);
    return reinterpret_cast<void*>(begin);
}

}  // namespace

void prefer_huge_pages(const void* p, size_t bytes) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page_mask) & ~page_mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~page_mask;
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void drop_pages(const void* p, size_t bytes) {
    constexpr uintptr_t small = 4095;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + small) & ~small;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~small;
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void* map_block(size_t bytes) {
    const size_t size = rounded(bytes);
    if (size < bytes) return nullptr;
    void* donor = nullptr;
    size_t donor_bytes = 0;
    {
        std::lock_guard<std::mutex> hold(kept_lock);
        std::swap(donor, kept);
        std::swap(donor_bytes, kept_bytes);
    }
    if (donor && donor_bytes >= size) {
        // Too big: the tail goes back.
        if (donor_bytes > size) munmap(static_cast<char*>(donor) + size, donor_bytes - size);
        return donor;
    }
    void* room = aligned_room(size);
    if (!room) {
        if (donor) munmap(donor, donor_bytes);
        return nullptr;
    }
    if (donor) {
        // The kept pages move to the front of the new block, the rest of it
        // fresh: moved pages are neither cleared nor copied.
        void* moved = mremap(donor, donor_bytes, size, MREMAP_MAYMOVE | MREMAP_FIXED, room);
        if (moved != MAP_FAILED) {
            (void)madvise(moved, size, MADV_HUGEPAGE);
            return moved;
        }
        munmap(donor, donor_bytes);
    }
    void* p = mmap(room, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        munmap(room, size);
        return nullptr;
    }
    (void)madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void unmap_block(void* p, size_t bytes, bool keep) {
    if (!p) return;
    const size_t size = rounded(bytes);
    if (keep) {
        void* old = nullptr;
        size_t old_bytes = 0;
        {
            std::lock_guard<std::mutex> hold(kept_lock);
            old = kept;
            old_bytes = kept_bytes;
            kept = p;
            kept_bytes = size;
        }
        if (old) munmap(old, old_bytes);
        return;
    }
    munmap(p, size);
}

void drop_kept_pages() {
    void* old = nullptr;
    size_t old_bytes = 0;
    {
        std::lock_guard<std::mutex> hold(kept_lock);
        std::swap(old, kept);
        std::swap(old_bytes, kept_bytes);
    }
    if (old) munmap(old, old_bytes);
}

void return_big_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace tw
