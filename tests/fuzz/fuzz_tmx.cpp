// libFuzzer target: the Tiled map importer on arbitrary bytes. Whatever it
// accepts must give level text in the saved form that loads and saves, and
// whose own export comes back byte for byte; whatever it refuses must end
// with an error; read in pieces from a file it must give what it gives in
// memory. Never a crash, a leak or a sanitizer report.
#include "../interchange_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tw::test::fuzz_initialize("tmx"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (const std::string differ = tw::test::file_pieces_against_memory(input); !differ.empty()) {
        std::fprintf(stderr, "the reading in pieces from a file is not the one in memory:\n%s", differ.c_str());
        std::abort();
    }
    return tw::test::fuzz_one(tw::test::tmx_format, data, size);
}
