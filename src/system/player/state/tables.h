#pragma once
// The player's fixed lookup tables and the frequency table built at every card reset.
// Every lookup inside the timer interrupt is one indexed read into one of these; the
// constant ones are copied into PlayerState, which is where the player reads them.
//
//   build_frequency_table  fills entries 108..907 of a frequency table (PlayerState::FrequencyTable)

#include <array>
#include <cstdint>

namespace player {

inline constexpr int kFinetunes = 16;
inline constexpr int kNotes = 36;                   // three octaves
inline constexpr int kPeriodRowBytes = kNotes * 2;  // what finetune_row counts in
inline constexpr int kNoteOfPeriodSize = 857;       // periods 0..856
inline constexpr int kFrequencyTableSize = 908;     // periods 0..907
inline constexpr int kLowestTabledPeriod = 108;
// The module format's clock: a period p plays kPeriodClock / p samples per second.
inline constexpr std::uint32_t kPeriodClock = 3'579'364;
inline constexpr int kVolumeSteps = 64;
inline constexpr int kVibratoSteps = 32;
inline constexpr int kPanRows = 3;  // 4, 6 and 8 channels
inline constexpr int kPannedVoices = 16;
inline constexpr int kSignatureCount = 5;
inline constexpr int kSignatureBytes = 4;

using PeriodRows = std::array<std::uint16_t, kFinetunes * kNotes>;
using PanRows = std::array<std::array<std::uint8_t, kPannedVoices>, kPanRows>;
using Signatures = std::array<std::array<char, kSignatureBytes>, kSignatureCount>;
using FrequencyRow = std::array<std::uint16_t, kFrequencyTableSize>;  // by period

// Module signatures of the 31-sample form, in the order they are compared.
inline constexpr Signatures kSignatures = {
    {{'M', '.', 'K', '.'}, {'F', 'L', 'T', '4'}, {'6', 'C', 'H', 'N'}, {'8', 'C', 'H', 'N'}, {'O', 'C', 'T', 'A'}}};

// Tracker finetune periods: row = the sample's 4-bit finetune (0..7 = 0..+7, 8..15 = -8..-1), lowest note first.
inline constexpr PeriodRows kPeriodTable = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // 0
    850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
    300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113,  // +1
    844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
    298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112,  // +2
    838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
    296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111,  // +3
    832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
    294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110,  // +4
    826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
    292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109,  // +5
    820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
    290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109,  // +6
    814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
    288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108,  // +7
    907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
    320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120,  // -8
    900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
    318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119,  // -7
    894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
    316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118,  // -6
    887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
    314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118,  // -5
    881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
    312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117,  // -4
    875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
    309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116,  // -3
    868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
    307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115,  // -2
    862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
    305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114,  // -1
};

// Note byte (2 x note index) of each period 0..856: the lowest note whose finetune-0 period is at least p.
inline constexpr std::array<std::uint8_t, kNoteOfPeriodSize> kNoteOfPeriod = [] {
  std::array<std::uint8_t, kNoteOfPeriodSize> notes{};
  for (int p = 0; p < kNoteOfPeriodSize; ++p) {
    int n = kNotes - 1;
    while (n > 0 && kPeriodTable[static_cast<std::size_t>(n)] < p) --n;
    notes[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(2 * n);
  }
  return notes;
}();

// Vibrato waveform, the positive half of a sine: round(255 * sin(pi * i / 32)).
inline constexpr std::array<std::uint8_t, kVibratoSteps> kVibratoSine = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

// GF1 current-volume values (register 0x09) for volumes 0..63; entry 0 is the rest level.
inline constexpr std::array<std::uint16_t, kVolumeSteps> kVolumeTable = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0, 0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0,
    0xC0D0, 0xC1E0, 0xC300, 0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0, 0xCBC0, 0xCCE0,
    0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150, 0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480,
    0xD4E0, 0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890, 0xD900, 0xD990, 0xD9D0, 0xDA50,
    0xDAD0, 0xDB20, 0xDBB0, 0xDBF0, 0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80};

// Pan positions (0 left .. 15 right) of voices 0..15, one row per channel count 4, 6, 8.
inline constexpr PanRows kPanTable = {{
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
}};

// Fills FrequencyTable[108..907] with the GF1 frequency control for kPeriodClock / p samples
// per second at 20 active voices; entries below 108 stay as they are (zero).
void build_frequency_table(FrequencyRow& table);

}  // namespace player
