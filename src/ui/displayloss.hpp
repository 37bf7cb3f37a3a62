// displayloss.hpp -- keeping the user's work when the display goes away.
//
// An X server that ends, or a window manager's force-quit (XKillClient),
// breaks the editor's connection; Xlib then ends the process from inside
// whatever SDL call noticed. Here the editor first keeps what it must.
#pragma once

namespace tw {

// From now on a lost X connection runs `keep` (which must not draw), says
// on standard error that the display went away, and exits with status 1.
// Does nothing where SDL does not talk to an X server.
void keep_work_if_display_lost(void (*keep)());

}  // namespace tw
