#pragma once
// The player's state as types. Everything the player knows lives in PlayerState: the
// lookup tables, the module's song data and sample table, the sound-effect bank, the song
// position, the tick counters and the eight channel records. Beside it, kept apart from
// the published block: what the card interface, the control operations and the effect set
// remember. The rooms above this one get the state they work on as parameters; the player
// object that owns one of each is player/control/player.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pc_types.h"
#include "player/state/effect_set.h"
#include "player/state/tables.h"

namespace player {

inline constexpr int kMaxChannels = 8;
inline constexpr int kMaxSamples = 31;
inline constexpr int kMaxBankSamples = 63;
inline constexpr std::size_t kHead31Bytes = 1084;  // the 31-sample module head, the longer of the two
inline constexpr int kOrderEntries = 128;
inline constexpr std::uint16_t kDefaultBasePort = pc::kCardDefaultBase;
inline constexpr std::uint16_t kFullScale = 64;      // master_volume and effect_volume at 100 %
inline constexpr std::uint16_t kLoudestVolume = 63;  // the loudest a channel or sound plays; 64 and up are held here
inline constexpr std::uint16_t kFirstBankVoice = 8;

// One music channel; channel i is played by GF1 voice i. The layout is published (52 bytes,
// records back to back), so every field has a fixed width and there is no padding.
struct ChannelState {
  std::uint32_t sample_start;  // card address of the sample's first byte
  std::uint16_t freq_ctl;      // frequency control for the next start pass
  std::uint16_t volume;        // 0..63
  std::uint16_t prev_volume;   // volume when the tick began: the ramp's start
  std::uint16_t finetune_row;  // finetune * 72: byte offset of its PeriodTable row
  std::uint16_t loop_start;    // bytes from the sample's start
  std::uint16_t loop_length;   // bytes
  std::uint16_t play_end;      // where the voice ends or loops, bytes from the start
  std::uint16_t period;        // current period; 0 after a note cut
  std::uint8_t effect;         // 0..15
  std::uint8_t effect_param;
  std::uint16_t vibrato_pos;  // low 8 bits used, wrapping
  std::uint8_t vibrato_depth;
  std::uint8_t vibrato_speed;
  std::uint16_t porta_target;   // period of the last note read, at the channel's finetune
  std::uint16_t porta_speed;    // 0..255
  std::uint16_t row_tick;       // ticks since the row began
  std::uint16_t sample_number;  // 1..31; 0 before the first
  std::uint16_t prev_sample_number;
  std::uint16_t arp_period[3];
  std::uint16_t arp_phase;      // 0, 2 or 4: twice the arp_period index
  std::uint16_t trigger;        // 0 nothing, 1 move into a new sample, 2 start the note
  std::uint16_t loop_mode;      // 8 (the GF1 loop bit) when the sample loops
  std::uint16_t sample_offset;  // start offset for the next start pass
  std::uint16_t shown_volume;   // the volume as last reported to the caller
};
static_assert(sizeof(ChannelState) == 52);
static_assert(offsetof(ChannelState, freq_ctl) == 4);
static_assert(offsetof(ChannelState, period) == 18);
static_assert(offsetof(ChannelState, effect) == 20);
static_assert(offsetof(ChannelState, vibrato_pos) == 22);
static_assert(offsetof(ChannelState, vibrato_depth) == 24);
static_assert(offsetof(ChannelState, porta_target) == 26);
static_assert(offsetof(ChannelState, sample_number) == 32);
static_assert(offsetof(ChannelState, arp_period) == 36);
static_assert(offsetof(ChannelState, arp_phase) == 42);
static_assert(offsetof(ChannelState, trigger) == 44);
static_assert(offsetof(ChannelState, shown_volume) == 50);

// The module's samples, entry k for sample number k + 1; lengths and loops in bytes.
struct SampleTable {
  std::array<std::uint32_t, kMaxSamples> dram_address;
  std::array<std::uint16_t, kMaxSamples> length;
  std::array<std::uint16_t, kMaxSamples> volume;
  std::array<std::uint16_t, kMaxSamples> finetune;
  std::array<std::uint16_t, kMaxSamples> loop_start;
  std::array<std::uint16_t, kMaxSamples> loop_length;
};

// The sound-effect samples, the same without finetune.
struct EffectBank {
  std::array<std::uint32_t, kMaxBankSamples> dram_address;
  std::array<std::uint16_t, kMaxBankSamples> length;
  std::array<std::uint16_t, kMaxBankSamples> volume;
  std::array<std::uint16_t, kMaxBankSamples> loop_start;
  std::array<std::uint16_t, kMaxBankSamples> loop_length;
};

// What ChannelState::trigger asks of the output passes.
inline constexpr std::uint16_t kTriggerNone = 0;
inline constexpr std::uint16_t kTriggerSample = 1;  // move into a new sample, keeping the voice running
inline constexpr std::uint16_t kTriggerNote = 2;    // start the note from its start

// Member names keep the published spellings, tables included.
struct PlayerState {
  Signatures signatures = kSignatures;
  std::uint8_t has_31_samples = 0;
  std::array<std::uint8_t, kHead31Bytes> header_buffer{};
  std::uint8_t song_length = 0;
  std::uint8_t restart_pos = 0;  // 120 or more: position 0
  std::array<std::uint8_t, kOrderEntries> orders{};
  std::array<std::uint8_t, kVibratoSteps> VibratoSine = kVibratoSine;
  std::array<std::uint8_t, kNoteOfPeriodSize> NoteOfPeriod = kNoteOfPeriod;
  PanRows PanTable = kPanTable;
  PeriodRows PeriodTable = kPeriodTable;
  std::array<std::uint16_t, kVolumeSteps> VolumeTable = kVolumeTable;
  player::SampleTable SampleTable{};
  player::EffectBank EffectBank{};
  std::uint16_t master_volume = kFullScale;
  std::uint16_t order_pos = 0;
  std::uint16_t row = 0;  // 64: the next row starts a new pattern
  std::uint16_t channel_count = 4;
  std::uint16_t effect_sample_count = 0;
  std::uint16_t effect_volume = kFullScale;
  std::uint16_t next_effect_voice = kFirstBankVoice;
  std::uint16_t base_port = kDefaultBasePort;
  std::uint16_t error_code = 0;
  pc::FileHandle file_handle = 0;
  std::uint16_t speed = 0;
  std::uint16_t tick_countdown = 0;
  FrequencyRow FrequencyTable{};
  std::uint32_t row_ptr = 0;  // byte position in pattern memory; may pass 64 KB
  pc::Segment sample_buffer_seg = 0;
  pc::Segment pattern_seg = 0;
  std::uint16_t break_row = 0;
  pc::InterruptHandler old_timer_vector = nullptr;
  std::uint32_t dram_base = 0;
  std::uint32_t dram_top = 0;
  std::uint32_t tick_increment = 0;
  std::uint32_t tick_accumulator = 0;
  std::uint16_t subtick = 0;
  std::uint32_t interrupt_count = 0;
  std::uint16_t chain_countdown = 0;
  std::array<ChannelState, kMaxChannels> channels{};
};

// The block's layout is published: every field at its place, so a change to the struct
// that moves one fails here. The saved timer vector is a pointer; what follows it moves
// with the pointer's size.
inline constexpr std::size_t kAfterTimerVector = 6496 + sizeof(pc::InterruptHandler);
// clang-format off
static_assert(offsetof(PlayerState, has_31_samples) == 20 && offsetof(PlayerState, header_buffer) == 21);
static_assert(offsetof(PlayerState, song_length) == 1105 && offsetof(PlayerState, orders) == 1107);
static_assert(offsetof(PlayerState, VibratoSine) == 1235 && offsetof(PlayerState, NoteOfPeriod) == 1267);
static_assert(offsetof(PlayerState, PanTable) == 2124 && offsetof(PlayerState, PeriodTable) == 2172);
static_assert(offsetof(PlayerState, VolumeTable) == 3324 && offsetof(PlayerState, SampleTable) == 3452);
static_assert(offsetof(PlayerState, EffectBank) == 3888 && offsetof(PlayerState, master_volume) == 4644);
static_assert(offsetof(PlayerState, row) == 4648 && offsetof(PlayerState, channel_count) == 4650);
static_assert(offsetof(PlayerState, base_port) == 4658 && offsetof(PlayerState, error_code) == 4660);
static_assert(offsetof(PlayerState, file_handle) == 4662 && offsetof(PlayerState, tick_countdown) == 4666);
static_assert(offsetof(PlayerState, FrequencyTable) == 4668 && offsetof(PlayerState, row_ptr) == 6484);
static_assert(offsetof(PlayerState, pattern_seg) == 6490 && offsetof(PlayerState, old_timer_vector) == 6496);
static_assert(offsetof(PlayerState, dram_base) == kAfterTimerVector);
static_assert(offsetof(PlayerState, dram_top) == kAfterTimerVector + 4);
static_assert(offsetof(PlayerState, tick_increment) == kAfterTimerVector + 8);
static_assert(offsetof(PlayerState, interrupt_count) == kAfterTimerVector + 20);
static_assert(offsetof(PlayerState, chain_countdown) == kAfterTimerVector + 24);
static_assert(offsetof(PlayerState, channels) == kAfterTimerVector + 28);
static_assert(sizeof(SampleTable) == 436 && sizeof(EffectBank) == 756);
// clang-format on
static_assert(sizeof(PlayerState) ==
              (kAfterTimerVector + 28 + kMaxChannels * sizeof(ChannelState) + alignof(PlayerState) - 1) /
                  alignof(PlayerState) * alignof(PlayerState));

// Start, loop start and end, kept by the card interface for gf1_start_voice.
struct StartAddresses {
  std::uint32_t start = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t end = 0;
};

// What the card interface remembers between calls; kept apart from the published block.
struct Gf1State {
  StartAddresses start_addresses{};
  bool handler_installed = false;  // the timer handler may interleave: mask each sequence
};

// What the control interface knows about the player, kept apart from the published block.
// playing is only ever true while module_loaded is.
struct ControlState {
  bool playing = false;           // the timer handler is installed and the music runs
  bool module_loaded = false;     // patterns in memory, samples on the card
  std::uint16_t mix_control = 1;  // line in off, line out on, microphone off
};

// Where the song stands: the row started last, at its order position and pattern.
struct SongPosition {
  std::uint16_t order = 0;
  std::uint8_t pattern = 0;
  std::uint16_t row = 0;
};

struct EffectStage;  // the two handler tables of one effect stage (player/effects)

// Where the row step reads the pattern bytes and tells of each row it starts. Without one
// the machine's memory and trace serve (the show's player); a walk of a copy of the state
// with no machine gives its own, and the row and tick steps then touch no card.
struct RowAccess {
  std::span<const std::uint8_t> patterns;
  // order: the position played; pattern its entry; row the row played.
  void (*on_row)(void* context, std::uint16_t order, std::uint8_t pattern, std::uint16_t row) = nullptr;
  void* context = nullptr;
};

// What a channel's effects remember beyond its published record; used by the effects
// of the full set only.
struct ChannelExtras {
  std::uint8_t wave_control = 0;  // low nibble vibrato, high nibble tremolo: waveform 0..3, 4 keeps the phase
  std::uint8_t tremolo_pos = 0;   // wraps; bit 7 set: the volume is lowered
  std::uint8_t tremolo_speed = 0;
  std::uint8_t tremolo_depth = 0;
  bool glissando = false;      // tone portamento sounds whole semitones
  bool tremolo_heard = false;  // volume holds the tremolo's; tremolo_base the channel's own
  std::uint16_t tremolo_base = 0;
  std::uint8_t loop_row = 0;    // where E60 set the pattern loop's start
  std::uint8_t loop_count = 0;  // passes left; 0 when no loop runs
  // The sample the voice plays, 1-based, 0 none; it may lag the one latched.
  std::uint8_t sounding_sample = 0;
  std::uint16_t cell_period = 0;    // the note of the cell read last, 0 none
  bool cell_empty = true;           // the cell read last was all zero
  bool porta_up = false;            // tone portamento shortens the period toward porta_target
  std::uint8_t offset_param = 0;    // the last 9xx's parameter, which 900 takes again
  std::uint32_t start_advance = 0;  // bytes a sample offset moved the next start on
  std::uint32_t length_left = 0;    // bytes from there to the sample's end or loop end
  bool past_end = false;            // an offset went past the end: a start plays the loop, or nothing
  bool start_past_end = false;      // the start asked for this tick is such a one
  std::uint8_t swap_to = 0;         // a sample number without a note, taken up at the playing one's end
  std::uint32_t swap_seen = 0;      // the voice's position when the swap was last looked at, 0 not yet
  std::uint8_t funk_speed = 0;      // EFx's x: how fast the loop's bytes are inverted, 0 not at all
  std::uint8_t funk_count = 0;      // counts up to 128, when the next byte is inverted
  std::uint32_t funk_at = 0;        // the byte inverted last, from the sample's start
  bool started = false;             // a note has started the voice, which runs on until the next start
};

// The effect set in use and what its row sequencing keeps. Chosen once, before playing
// starts (select_effects); the show leaves it at its own set.
struct EffectMode {
  EffectSet set = EffectSet::show;
  const EffectStage* row_start = nullptr;  // the handler tables of each stage
  const EffectStage* per_tick = nullptr;
  void (*row_step)(PlayerState&, EffectMode&) = nullptr;           // what a tick that ends the row's countdown runs
  void (*tick_step)(PlayerState&, EffectMode&) = nullptr;          // what the other ticks run
  void (*start_step)(PlayerState&, EffectMode&) = nullptr;         // the start pass
  std::uint32_t (*tempo_increment)(std::uint8_t tempo) = nullptr;  // tick_increment for a tempo
  std::array<ChannelExtras, kMaxChannels> channels{};
  std::uint8_t row_read = 0;          // the row whose cells were read last
  std::uint8_t delay_asked = 0;       // EE on the row being read: repeats after it
  std::uint8_t delay_left = 0;        // repeats of the current row still to play
  bool loop_jump = false;             // the row played asks to go back to jump_row in its pattern
  bool position_jump = false;         // the row played asks for the next pattern, at jump_row
  std::uint8_t jump_row = 0;          // set by a loop's end and by a break, whichever came last; 0 after a jump
  std::uint32_t tempo_next = 0;       // a tempo set on a row's first tick, for the ticks after the next one; 0 none
  std::uint32_t loop_jumps = 0;       // pattern-loop jumps since the state was reset, for tools that follow the song
  SongPosition played{};              // the row started last, for tools that follow the song
  const RowAccess* access = nullptr;  // the machine's when null
};

}  // namespace player
