// edit_support.hpp -- shared fixtures for tests that drive the editor: SDL's
// event queue (video subsystem on the dummy driver) and a reset of the
// editor's mode state.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "edit.hpp"

namespace tw::test {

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

inline void reset_editor() {
    isAdding = isLinking = false;
    phase = editBuffer = editCellType = editDirection = 0;
    par = chd = nullptr;
    confirmRemove = cooldownRemove = false;
    zoom_factor = 200;
}

}  // namespace tw::test
