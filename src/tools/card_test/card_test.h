#pragma once
// The card test sequence: what `vostrel card-test` plays, and when, so that the sound can
// be measured against it. All on voice 0 at 20 active voices (30,870 frames a second).

#include <array>
#include <cstdint>

namespace tools::card_test_sequence {

inline constexpr std::uint32_t kSineAddress = 0;  // one 256-byte cycle
inline constexpr std::uint32_t kSineBytes = 256;
inline constexpr std::uint32_t kSquareAddress = 1024;  // one 64-byte cycle, flat halves
inline constexpr std::uint32_t kSquareBytes = 64;
inline constexpr std::int8_t kSquareLevel = 96;
inline constexpr std::uint32_t kPluckAddress = 4096;  // a decaying tone with a looped tail
inline constexpr std::uint32_t kPluckBytes = 16384;
inline constexpr std::uint32_t kPluckLoopStart = 12288;

// Frequency control values: even, so that FC >> 1 loses nothing.
inline constexpr std::array<std::uint16_t, 3> kSineFc{1868, 3736, 7474};
inline constexpr std::uint16_t kSquareFc = 512;  // a quarter of a byte a frame: 120.6 Hz
inline constexpr std::uint16_t kPluckFc = 0x0400;

inline constexpr std::uint16_t kLoudVolume = 0xE800;  // 12-bit 0xE80
inline constexpr std::uint8_t kRampLow = 0xA0;        // ramp limits, upper 8 of 12 bits: -27 dB
inline constexpr std::uint8_t kRampHigh = 0xE8;
inline constexpr std::uint8_t kRampRate = 0x80 | 4;  // 4 units every 64 frames
inline constexpr std::uint32_t kRampUpdateFrames = 64;
inline constexpr std::uint32_t kRampUpdates = ((kRampHigh - kRampLow) * 16) / 4;

// Start of each part, in ms from the start of the recording; each runs to the next.
inline constexpr std::uint32_t kSineStartMs[3] = {100, 1100, 2100};
inline constexpr std::uint32_t kPluckStartMs = 3200;
inline constexpr std::uint32_t kRampDownStartMs = 5000;
inline constexpr std::uint32_t kRampUpStartMs = 6600;
inline constexpr std::uint32_t kPanStartMs = 8400;
inline constexpr std::uint32_t kPanStepMs = 100;
inline constexpr std::uint32_t kEndMs = kPanStartMs + 16 * kPanStepMs + 200;

}  // namespace tools::card_test_sequence
