// textsource.hpp -- a text read by byte ranges wherever it is: bytes in
// memory, or a file open for reading, read with pread a window at a time
// (a file cut short meanwhile reads short, where a mapping of it would
// raise SIGBUS). A big input is read piece by piece into its readers' own
// buffers, and never held whole.
#pragma once

#include <cstddef>

namespace tw {

class text_source {
  public:
    // The bytes [data, data + size), which must outlive the source.
    static text_source in_memory(const unsigned char* data, size_t size);
    // The first `size` bytes of the file open on `fd`, which stays the
    // caller's and must outlive the source.
    static text_source in_file(int fd, size_t size);

    size_t size() const { return size_; }
    // Copies the bytes [at, at + length) (as many of them as are below
    // size()) to `to`; returns how many it copied, fewer only where the file
    // ended sooner than its size said or could not be read.
    size_t read(size_t at, size_t length, unsigned char* to) const;
    // For at in (0, end], end <= size(): the first line start at or after
    // `at` (`at` itself after a '\n', else the byte after the next '\n'),
    // `end` when there is none before it or the file cannot be read there.
    size_t line_start(size_t at, size_t end) const;
    // How many lines the text [from, to) starts, as lines_in counts them
    // (boardrecords.hpp); what could not be read counts none.
    size_t lines_in(size_t from, size_t to) const;

    // Whether the source's bytes are data[0, size) and nothing more; false
    // also when the file cannot be read.
    bool holds(const unsigned char* data, size_t size) const;

  private:
    const unsigned char* data_ = nullptr;
    int fd_ = -1;
    size_t size_ = 0;
};

}  // namespace tw
