// libFuzzer target: the Tiled map importer on arbitrary bytes. Whatever it
// accepts must give level text in the saved form that loads and saves, and
// whose own export comes back byte for byte; whatever it refuses must end
// with an error. Never a crash, a leak or a sanitizer report.
#include "../interchange_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tw::test::fuzz_initialize("tmx"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tw::test::fuzz_one(tw::test::tmx_format, data, size);
}
