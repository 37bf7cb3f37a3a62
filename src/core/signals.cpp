// signals.cpp -- ending the editor on SIGINT, SIGTERM and SIGHUP.
#include "signals.hpp"

#include <csignal>
#include <initializer_list>

namespace tw {

namespace {

volatile sig_atomic_t received = 0;  // the first quit signal, 0: none yet

void note(int sig) {
    if (received == 0) received = sig;
}

}  // namespace

void install_quit_signals() {
    struct sigaction sa = {};
    sa.sa_handler = note;
    sigemptyset(&sa.sa_mask);
    // Restarted: a save under way is not cut short by the signal.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A console reader that went away (a closed pipe) must not take the
    // board with it: writes to it fail instead, and editing goes on.
    std::signal(SIGPIPE, SIG_IGN);
}

int quit_signal() { return received; }

}  // namespace tw
