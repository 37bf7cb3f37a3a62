// console.cpp -- which console the editor's loads and saves go through.
#include "console.hpp"

namespace tw {

namespace {
stream_console standard_streams;
quiet_console quiet;
console_sink* chosen = &standard_streams;
}  // namespace

console_sink& editor_console() { return *chosen; }

void use_quiet_console() { chosen = &quiet; }

}  // namespace tw
