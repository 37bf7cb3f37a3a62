// signals.hpp -- ending the editor on SIGINT, SIGTERM and SIGHUP; surviving SIGPIPE.
//
// Functions:
//   install_quit_signals  from now on those signals only note that they came,
//                         and SIGPIPE is ignored
//   quit_signal           the first such signal received, 0 while none has
//
// The frame loop ends when a signal has come, and the editor then shuts
// down as after the quit command, exiting with 128 plus the signal number.
#pragma once

namespace tw {

void install_quit_signals();
int quit_signal();

}  // namespace tw
