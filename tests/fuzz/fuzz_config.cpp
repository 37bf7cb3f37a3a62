// libFuzzer target: the item catalogue parser on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game.hpp"

namespace {

std::string scratch_file() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tw-fuzz-config-" + std::to_string(getpid()) + ".txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_file();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    tw::init_shop(path.c_str());
    // Every table entry must be readable; ASan flags anything written outside.
    int64_t sum = 0;
    for (int i = 0; i < tw::n_items; i++)
        sum += int64_t{tw::item_costs[i]} + tw::item_start[i] + tw::item_end[i] + tw::item_is_normal_type[i] +
               tw::item_is_special_type[i];
    if (sum == INT64_MIN) std::abort();
    tw::destroy_shop();
    return 0;
}
