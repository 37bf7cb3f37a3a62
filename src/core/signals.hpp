// signals.hpp -- ending the editor on SIGINT, SIGTERM and SIGHUP, and
// surviving SIGPIPE. The frame loop ends when a quit signal has come; the
// editor then shuts down as after the quit command and exits with 128 plus
// the signal number.
#pragma once

namespace tw {

// From now on SIGINT, SIGTERM and SIGHUP only note that they came (a save
// under way is restarted, not cut short), and SIGPIPE is ignored so a closed
// console pipe fails writes instead of ending the editor.
void install_quit_signals();

// The first quit signal received; 0 while none has come.
int quit_signal();

}  // namespace tw
