// edit_support.hpp -- shared fixtures for tests that drive the editor: SDL's
// event queue (video subsystem on the dummy driver) and a reset of the
// editor's mode state.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "designkeys.hpp"
#include "keys.hpp"

namespace tw::test {

// A key event on SDL's queue: down or up, an auto-repeat or not, with the
// modifier state `mod`.
inline void push_key(Uint32 type, SDL_Keycode sym, bool repeat, Uint16 mod) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
}

inline int queued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }

// SDL's event queue needs the video subsystem; the dummy driver keeps it off
// any display when a test is run by hand.
class SdlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

// The editor's mode state and zoom as at start-up.
inline void reset_editor() {
    isAdding = isLinking = false;
    phase = editBuffer = editCellType = editDirection = 0;
    par = chd = nullptr;
    confirmRemove = cooldownRemove = false;
    zoom_factor = 200;
    reset_design();
}

}  // namespace tw::test
