/*
 * Routes port reads and writes to the handlers mapped for each port. Each of the 65,536 ports has
 * a slot holding an index into a table of entries, and one entry serves all the ports of a
 * mapping. The handle that mapping returns gives the ports back when it is reset, matched by id.
 * Accesses run the handler first and then tell the observers, so an observer of a read sees the
 * value returned.
 */
#include "platform/port_bus.h"

#include <utility>

namespace platform {

PortHandle& PortHandle::operator=(PortHandle&& o) noexcept {
  if (this != &o) {
    // Its own ports go back first; the source then loses its bus pointer, so only one handle can
    // unmap the range.
    reset();
    bus_ = std::exchange(o.bus_, nullptr);
    first_ = o.first_;
    count_ = o.count_;
    id_ = o.id_;
  }
  return *this;
}

void PortHandle::reset() {
  if (bus_ != nullptr) bus_->unmap(first_, count_, id_);
  bus_ = nullptr;
}

// Entry 0 stays reserved, so a slot of 0 means that nothing is mapped there.
PortBus::PortBus() : slots_(0x10000, 0), entries_(1) {}

PortHandle PortBus::map(Port first, Port count, PortHandlers handlers) {
  const std::uint32_t id = next_id_++;
  std::uint32_t e = 1;
  while (e < entries_.size() && entries_[e].ports != 0) ++e;
  if (e == entries_.size()) entries_.emplace_back();
  entries_[e] = Entry{std::make_shared<const PortHandlers>(std::move(handlers)), id, 0};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t& slot = slots_[(first + i) & 0xFFFF];
    // A later mapping takes the port over; the entry it displaces is cleared for reuse once its
    // last port is gone.
    if (slot != 0 && --entries_[slot].ports == 0) entries_[slot] = Entry{};
    slot = e;
    ++entries_[e].ports;
  }
  return PortHandle(this, first, count, id);
}

void PortBus::unmap(Port first, Port count, std::uint32_t id) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t& slot = slots_[(first + i) & 0xFFFF];
    // Ports since taken over by another mapping carry a different id and are left to it.
    if (slot == 0 || entries_[slot].id != id) continue;
    if (--entries_[slot].ports == 0) entries_[slot] = Entry{};
    slot = 0;
  }
}

void PortBus::notify(Access access, Port port, Word value) {
  for (auto& [id, obs] : observers_) obs(PortEvent{access, port, value});
}

Byte PortBus::read8(Port port) {
  const PortHandlers* h = at(port);
  const Byte v = (h != nullptr && h->read8) ? h->read8(port) : Byte{0xFF};
  if (!observers_.empty()) notify(Access::Read8, port, v);
  return v;
}

void PortBus::write8(Port port, Byte value) {
  const PortHandlers* h = at(port);
  if (h != nullptr && h->write8) {
    h->write8(port, value);
  } else if (unmapped_write_) {
    unmapped_write_(PortEvent{Access::Write8, port, value});
  }
  if (!observers_.empty()) notify(Access::Write8, port, value);
}

Word PortBus::read16(Port port) {
  const PortHandlers* h = at(port);
  Word v;
  if (h != nullptr && h->read16) {
    v = h->read16(port);
  } else {
    // Without a word handler, two byte reads make the word, low byte from the lower port: 0x34 and
    // then 0x12 give 0x1234. A half that nobody answers reads as 0xFF.
    const Byte lo_v = (h != nullptr && h->read8) ? h->read8(port) : Byte{0xFF};
    const Port p1 = static_cast<Port>(port + 1);
    const PortHandlers* hi = at(p1);
    const Byte hi_v = (hi != nullptr && hi->read8) ? hi->read8(p1) : Byte{0xFF};
    v = static_cast<Word>(lo_v | (hi_v << 8));
  }
  if (!observers_.empty()) notify(Access::Read16, port, v);
  return v;
}

void PortBus::write16(Port port, Word value) {
  const PortHandlers* h = at(port);
  if (h != nullptr && h->write16) {
    h->write16(port, value);
  } else {
    if (h != nullptr && h->write8) h->write8(port, static_cast<Byte>(value & 0xFF));
    const Port p1 = static_cast<Port>(port + 1);
    const PortHandlers* hi = at(p1);
    if (hi != nullptr && hi->write8) hi->write8(p1, static_cast<Byte>(value >> 8));
  }
  if (!observers_.empty()) notify(Access::Write16, port, value);
}

void PortBus::write_block(std::span<const PortWrite> writes) {
  std::size_t i = 0;
  while (i < writes.size()) {
    // Blocks are handed over whole only while nobody observes, since observers are told of each
    // write singly.
    if (observers_.empty()) {
      const PortHandlers* h = at(writes[i].port);
      if (h != nullptr && h->write_block) {
        const std::size_t taken = h->write_block(writes.subspan(i));
        i += taken;
        // A handler that takes nothing falls through to a single write, so the loop still moves
        // on.
        if (taken != 0) continue;
      }
    }
    const PortWrite& w = writes[i++];
    if (w.word) {
      write16(w.port, w.value);
    } else {
      write8(w.port, static_cast<Byte>(w.value));
    }
  }
}

std::uint32_t PortBus::add_observer(Observer observer) {
  const std::uint32_t id = next_id_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void PortBus::remove_observer(std::uint32_t id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

PortRecorder::PortRecorder(PortBus& bus)
    : bus_(bus), id_(bus.add_observer([this](const PortEvent& e) { events_.push_back(e); })) {}

// The observer captures this recorder, so it must be removed before the recorder goes, and the bus
// must outlive both.
PortRecorder::~PortRecorder() { bus_.remove_observer(id_); }

}  // namespace platform
