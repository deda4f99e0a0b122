/*
 * Connects a modelled sound card to the port bus and turns machine time into sound frames. Time
 * and rendering are kept apart: advancing only moves the card's present, and the frames up to it
 * are made when a port access depends on them, a setting is about to change or rendering is asked
 * for. The port handlers, the settings and the renderer all work on one CardState, which the
 * handlers hold by reference, so that object must stay at its address for the card's life.
 * Finished frames go to the audio sink in chunks, and only while it listens.
 */
#include "platform/devices/gf1_card.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "platform/devices/gf1_card_private.h"
#include "platform/devices/gf1_kernels.h"

namespace platform {

using namespace gf1;

Port gf1_base_from_ultrasnd(std::optional<std::string_view> value) {
  if (!value) return kCardDefaultBase;
  return gf1_base_setting(*value).value_or(kCardDefaultBase);
}

// Takes the three base digits alone or followed by a comma and further fields, which are not
// looked at. "240,1" has '4' in the middle and gives 0x200 + 0x10 * 4 = 0x240; "2400" and "270"
// give nothing.
std::optional<Port> gf1_base_setting(std::string_view v) {
  if (v.size() < 3) return std::nullopt;
  if (v.size() > 3 && v[3] != ',') return std::nullopt;
  // The jumpers offer 210 .. 260; anything else is not a setting this card can have.
  if (v[0] != '2' || v[2] != '0' || v[1] < '1' || v[1] > '6') return std::nullopt;
  return static_cast<Port>(0x200 + 0x10 * (v[1] - '0'));
}

// Works backwards from a write that selects the reset register: the port it went to, less the
// select port's offset, is the base the writer assumes. The port check keeps the subtraction from
// going below zero.
std::optional<Port> gf1_base_addressed(Port port, Byte value) {
  if (value != gf1::kRegReset || port < gf1::kPortRegisterSelect) return std::nullopt;
  return static_cast<Port>(port - gf1::kPortRegisterSelect);
}

namespace gf1 {

// In lowest terms, so that the frame arithmetic stays in 64 bits for a month of run time.
Period frame_period_for(int voices) {
  // A frame lasts one master clock tick per active voice, so more voices mean a longer period and
  // a lower output rate.
  const std::int64_t num = voices * kNanosPerSecond;
  const std::int64_t g = std::gcd(num, kGf1MasterClockHz);
  return Period{num / g, kGf1MasterClockHz / g};
}

CardState::CardState() : CardState(CardMemory(kMemoryBytes + kMemoryPadBytes)) {}

CardState::CardState(CardMemory cleared_memory)
    : memory(std::move(cleared_memory)),
      mix_left(kChunkFrames + kMixGroupFrames),
      mix_right(kChunkFrames + kMixGroupFrames),
      unheard_left(kChunkFrames + kMixGroupFrames),
      unheard_right(kChunkFrames + kMixGroupFrames),
      out(2 * (kChunkFrames + kMixGroupFrames)) {
  frame_period = frame_period_for(active_voices);
}

}  // namespace gf1

Gf1Card::Gf1Card(AudioSink& out, PortBus& bus, Port base)
    : out_(out), bus_(bus), base_(base), state_(std::make_unique<CardState>()) {
  map_ports();
}

Gf1Card::~Gf1Card() = default;

// Only the decoding moves; card memory and voices carry on as they were.
void Gf1Card::place_at(Port base) {
  if (base == base_) return;
  base_ = base;
  map_ports();
}

std::uint32_t Gf1Card::output_rate_hz() const {
  return gf1_output_rate_hz(static_cast<std::uint32_t>(state_->active_voices));
}

void Gf1Card::map_ports() {
  CardState& s = *state_;
  const auto at = [this](Port offset) { return static_cast<Port>(base_ + offset); };
  // Old mappings go first, so a move to an overlapping base keeps the new ones.
  for (PortHandle* h : {&mix_port_, &status_port_, &select_ports_, &data_low_port_, &data_high_port_, &dram_port_}) {
    h->reset();
  }
  // Every port decodes through the same calls, a write at a time or a run at once; the
  // frames an access depends on are made first.
  const auto read = [&s, this](Port p) {
    const auto offset = static_cast<Port>(p - base_);
    if (read_needs_frames(s, offset)) catch_up();
    return read_port(s, offset);
  };
  const auto write = [&s, this](Port p, Byte v) {
    const auto offset = static_cast<Port>(p - base_);
    if (write_needs_frames(s, offset, false)) catch_up();
    write_port(s, offset, v);
  };
  // A run may hold writes of several kinds, so the frames are made before it without asking
  // whether each write needs them.
  const auto run = [&s, this](std::span<const PortWrite> writes) {
    catch_up();
    return write_run(s, base_, writes);
  };
  const auto read_word = [&s, this](Port) {
    if (read_needs_frames(s, kPortDataLow)) catch_up();
    return read_data_word(s);
  };
  const auto write_word = [&s, this](Port, Word v) {
    if (write_needs_frames(s, kPortDataLow, true)) catch_up();
    write_data_word(s, v);
  };
  mix_port_ = bus_.map(at(kPortMixControl), 1, PortHandlers{read, write, {}, {}, run});
  status_port_ = bus_.map(at(kPortIrqStatus), 1, PortHandlers{read, {}, {}, {}, {}});
  select_ports_ = bus_.map(at(kPortVoiceSelect), 2, PortHandlers{read, write, {}, {}, run});
  data_low_port_ = bus_.map(at(kPortDataLow), 1, PortHandlers{read, write, read_word, write_word, run});
  data_high_port_ = bus_.map(at(kPortDataHigh), 1, PortHandlers{read, write, {}, {}, run});
  dram_port_ = bus_.map(at(kPortDram), 1, PortHandlers{read, write, {}, {}, run});
}

bool Gf1Card::vector_mixing_available() { return gf1::mixing_loops_available(MixingLoops::Avx2); }

void Gf1Card::use_vector_mixing(bool on) {
  gf1::use_mixing_loops(on ? gf1::best_mixing_loops() : MixingLoops::Portable);
}

bool Gf1Card::use_mixing_loops(MixingLoops loops) { return gf1::use_mixing_loops(loops); }

bool Gf1Card::mixing_loops_available(MixingLoops loops) { return gf1::mixing_loops_available(loops); }

// The old memory is zeroed and handed to the fresh state, so the large block is not allocated
// again. All else takes a new CardState's values, while the base and port mappings stay.
void Gf1Card::power_on() {
  // In place: the port handlers hold on to the state.
  CardMemory memory = std::move(state_->memory);
  std::fill(memory.begin(), memory.end(), std::int8_t{0});
  *state_ = CardState(std::move(memory));
}

void Gf1Card::set_paused(bool paused) {
  // Frames up to the present are made under the old setting, so the change takes effect from here
  // on and not retroactively.
  catch_up();
  state_->paused = paused;
}

void Gf1Card::set_heard_voices(std::uint32_t mask) {
  catch_up();
  state_->heard = mask;
  state_->rest_valid = false;
}

// Goes straight to the card's registers rather than over the bus, so it has to catch up itself.
// The select must come first, as the data write lands in whichever register is selected.
void Gf1Card::hold_in_reset() {
  catch_up();
  CardState& s = *state_;
  write_port(s, kPortRegisterSelect, kRegReset);
  write_port(s, kPortDataHigh, 0x00);
}

// Makes no frames, and a time earlier than the present is ignored.
void Gf1Card::advance_to(Nanos t) { state_->present = std::max(state_->present, t); }

void Gf1Card::render_until(Nanos t) {
  advance_to(t);
  catch_up();
}

void Gf1Card::catch_up() {
  CardState& s = *state_;
  // Counts the frames that begin strictly before the present, measured from the segment's start;
  // one that begins exactly at the present waits for the next call.
  const std::int64_t target = events_before(s.present - s.segment_start, s.frame_period);
  // With nobody listening, the voices only move: what a program reads back stays exact.
  const bool heard = out_.listening();
  while (s.segment_frames < target) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - s.segment_frames, kChunkFrames));
    render_chunk(s, n, heard);
    s.segment_frames += static_cast<std::int64_t>(n);
    if (heard) out_.on_audio(std::span<const std::int16_t>(s.out.data(), 2 * n), output_rate_hz());
  }
}

}  // namespace platform
