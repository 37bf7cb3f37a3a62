// viewmetrics.hpp -- the board view's numbers that the editor, the tools and
// the view itself share: the zoom's range, the stamps' modulus and the sizes
// of what a cell draws at a zoom.
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

// The zoom is the view window's half-extent in board units: zoom_initial
// at the editor's start, kept within zoom_min..zoom_max in steps of
// zoom_step.
constexpr int32_t zoom_min = 50;
constexpr int32_t zoom_max = 1250;
constexpr int32_t zoom_step = 50;
constexpr int32_t zoom_initial = 200;

// A frame's stamp is its root's mark plus one, modulo this.
constexpr int32_t stamp_modulus = 727;

// Returns the side in pixels of a cell's square at `zoom` (at least 1); the
// focus frame around it is 20 more.
constexpr int32_t square_side(int32_t zoom) { return tile_size * 250 / zoom; }
// Returns the width in pixels of a successor line at its start at `zoom`
// (at least 1); it tapers to 3.
constexpr int32_t line_start_width(int32_t zoom) { return tile_size * 220 / zoom; }

}  // namespace tw
