// displayloss.cpp -- keeping the user's work when the display goes away.
#include "displayloss.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace tw {

namespace {

void (*keep_work)() = nullptr;

// Xlib's I/O error handler: it must not return (Xlib exits if it does), and
// the connection is gone, so nothing of SDL or X may be called.
int connection_lost(void* /*display*/) {
    static bool running = false;
    if (running) _exit(1);
    running = true;
    std::fflush(stdout);
    std::fputs("ERROR : the connection to the display was lost\n", stderr);
    if (keep_work) keep_work();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

void keep_work_if_display_lost(void (*keep)()) {
    keep_work = keep;
    // SDL loads Xlib itself, and only when it uses X: the handler is set in
    // the copy already loaded, and not at all without one.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using io_handler = int (*)(void*);
    using set_handler = io_handler (*)(io_handler);
    auto set = reinterpret_cast<set_handler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set) set(connection_lost);
    dlclose(xlib);
}

}  // namespace tw
