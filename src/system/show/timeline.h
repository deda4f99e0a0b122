#pragma once
// The show itself: a fixed sequence of picture steps, pauses and fades.

#include <cstdint>

namespace show {

enum class StepKind : std::uint8_t { Pause, Plain, FadeIn, Glow, FadeToBlack, ScreenReset };

// Runs every step in order; expects mode 13h and the music running.
void run_timeline();

const char* step_kind_name(StepKind kind);

}  // namespace show
