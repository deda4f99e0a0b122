/*
 * Gives a DOS-style program its files, memory, environment and console on top of POSIX calls. A
 * file handle is an index into a fixed table of slots, and reads go through a buffer per file
 * while the position is kept here. Memory comes in two kinds: pool blocks counted against a byte
 * budget, and paragraph blocks placed in a simulated segment space. A system call cut short by a
 * signal asks the break check whether to go on, and a break leaves by throwing ProgramExit.
 */
#include "platform/devices/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace platform {

// Reads come from a buffer, so a program that reads a file a record at a time costs what
// memory reads cost. The size is the one found at the open, as DOS keeps it with the handle.
struct Dos::OpenFile {
  int fd = -1;
  bool seekable = true;
  std::int64_t size = 0;
  std::uint64_t pos = 0;
  std::uint64_t buffer_at = 0;  // the file position of buffer[0]
  std::vector<std::uint8_t> buffer;
};

namespace {

constexpr std::size_t kReadBufferBytes = 1 << 16;

DosError from_errno(int e) {
  switch (e) {
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::NoHandle;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return DosError::AccessDenied;
    default:
      return DosError::AccessDenied;
  }
}

}  // namespace

// The table gets its full size here, and an empty slot is a null pointer; a slot's index plus
// kFirstFileHandle is its handle.
Dos::Dos() : files_(kMaxOpenFiles) {}

Dos::~Dos() {
  close_all();
  for (auto& [p, n] : pool_blocks_) delete[] p;
}

DosResult<FileHandle> Dos::open(std::string_view name, OpenMode mode) {
  const std::string path(name);
  // An embedded NUL would end the name early at c_str and open a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return {0, DosError::FileNotFound};
  auto slot = std::find_if(files_.begin(), files_.end(), [](const auto& f) { return f == nullptr; });
  if (slot == files_.end()) return {0, DosError::NoHandle};
  // Not blocking: a pipe would hold the open until its other end came.
  const int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR && !interrupted());
  if (fd < 0) {
    // Saved first, because the stat below may overwrite errno.
    const int e = errno;
    // DOS tells a missing folder from a missing file.
    if (e == ENOENT) {
      const auto slash = path.find_last_of('/');
      // A name such as "/x" lies in the root, which needs no check.
      if (slash != std::string::npos && slash > 0) {
        struct stat dir {};
        if (::stat(path.substr(0, slash).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
          return {0, DosError::PathNotFound};
      }
    }
    return {0, from_errno(e)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {0, DosError::AccessDenied};
  }
  // Only a regular file is a file here: a pipe has no end to wait for and a device no end
  // to read to. Either is absent, as a missing file is.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {0, DosError::FileNotFound};
  }
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->size = st.st_size;
  file->seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  *slot = std::move(file);
  // Handles 0..4 are the standard devices.
  return {static_cast<FileHandle>(kFirstFileHandle + (slot - files_.begin())), DosError::None};
}

namespace {
// Gives null both for a handle outside the table and for a slot that is closed, so callers need
// one test for either.
template <typename Files>
auto* file_of(Files& files, FileHandle h) {
  const int i = static_cast<int>(h) - kFirstFileHandle;
  return (i >= 0 && i < static_cast<int>(files.size())) ? files[static_cast<std::size_t>(i)].get() : nullptr;
}
}  // namespace

// Returns false or throws, and never returns true. Callers can therefore loop on EINTR, and must
// hold nothing that an exception would leak.
bool Dos::interrupted() const {
  if (break_check_ && break_check_()) throw ProgramExit{kBreakExitCode};
  return false;
}

std::int64_t Dos::read_some(OpenFile& f, std::uint8_t* into, std::size_t bytes) const {
  while (true) {
    // pread takes the position from pos and leaves the descriptor's own offset alone, so a seek
    // only has to change pos.
    const ssize_t n = f.seekable ? ::pread(f.fd, into, bytes, static_cast<off_t>(f.pos)) : ::read(f.fd, into, bytes);
    if (n >= 0 || errno != EINTR) return n;
    interrupted();
  }
}

// Alternates between copying from the buffer and refilling it at pos. With a 100-byte file, a read
// of 40 fills the buffer with 100 bytes and copies 40; a following read of 80 copies the other 60,
// finds the end on the refill and returns 60 without an error.
DosResult<std::uint16_t> Dos::read(FileHandle h, std::span<std::uint8_t> into) {
  auto* f = file_of(files_, h);
  if (f == nullptr) return {0, DosError::InvalidHandle};
  // The count is returned in 16 bits, so one call gives at most 65535 bytes.
  const std::size_t want = std::min<std::size_t>(into.size(), 0xFFFF);
  std::size_t got = 0;
  while (got < want) {
    const std::uint64_t buffered_end = f->buffer_at + f->buffer.size();
    if (f->pos >= f->buffer_at && f->pos < buffered_end) {
      const std::size_t n = std::min<std::size_t>(want - got, static_cast<std::size_t>(buffered_end - f->pos));
      std::copy_n(f->buffer.begin() + static_cast<std::ptrdiff_t>(f->pos - f->buffer_at), n, into.begin() + got);
      got += n;
      f->pos += n;
      continue;
    }
    // Refill from the position; a read as large as the buffer goes straight to the caller.
    const bool direct = want - got >= kReadBufferBytes;
    if (!direct) f->buffer.resize(kReadBufferBytes);
    std::uint8_t* to = direct ? into.data() + got : f->buffer.data();
    const std::int64_t n = read_some(*f, to, direct ? want - got : kReadBufferBytes);
    if (!direct) {
      // At the end or on a fault the buffer becomes empty, so that old bytes are not taken for
      // those at the new buffer_at.
      f->buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      f->buffer_at = f->pos;
    }
    // Bytes copied before the fault stay delivered and pos stays past them; the count says how
    // many.
    if (n < 0) return {static_cast<std::uint16_t>(got), DosError::ReadFault};
    if (n == 0) break;
    if (direct) {
      got += static_cast<std::size_t>(n);
      f->pos += static_cast<std::uint64_t>(n);
    }
  }
  if (read_observer_) read_observer_(h, into.size(), static_cast<std::uint16_t>(got));
  return {static_cast<std::uint16_t>(got), DosError::None};
}

DosResult<std::uint32_t> Dos::seek(FileHandle h, std::int64_t offset, SeekFrom from) {
  auto* f = file_of(files_, h);
  if (f == nullptr) return {0, DosError::InvalidHandle};
  // A pipe has no positions to set.
  if (!f->seekable) return {0, DosError::SeekError};
  // The end is the size found at the open, even if the file has grown since.
  const std::int64_t base = from == SeekFrom::Start     ? 0
                            : from == SeekFrom::Current ? static_cast<std::int64_t>(f->pos)
                                                        : f->size;
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) return {0, DosError::SeekError};
  const std::int64_t to = base + offset;
  // A position past the end is accepted: in a 100-byte file a seek to 150 succeeds, and a read
  // there gives 0 bytes.
  if (to < 0 || to > std::numeric_limits<std::uint32_t>::max()) return {0, DosError::SeekError};
  // The buffer is kept, so a seek that lands inside it costs no system call at the next read.
  f->pos = static_cast<std::uint64_t>(to);
  return {static_cast<std::uint32_t>(to), DosError::None};
}

// Being a seek by 0, it fails where seek does, for instance on a file that is not seekable.
DosResult<std::uint32_t> Dos::tell(FileHandle h) { return seek(h, 0, SeekFrom::Current); }

DosResult<std::uint32_t> Dos::size(FileHandle h) {
  auto* f = file_of(files_, h);
  if (f == nullptr) return {0, DosError::InvalidHandle};
  if (f->size > std::numeric_limits<std::uint32_t>::max()) return {0, DosError::SeekError};
  return {static_cast<std::uint32_t>(f->size), DosError::None};
}

DosError Dos::close(FileHandle h) {
  const int i = static_cast<int>(h) - kFirstFileHandle;
  if (i < 0 || i >= static_cast<int>(files_.size()) || files_[static_cast<std::size_t>(i)] == nullptr)
    return DosError::InvalidHandle;
  auto& f = files_[static_cast<std::size_t>(i)];
  ::close(f->fd);
  // Frees the slot, and open takes the first free one, so the handle's number may soon name
  // another file.
  f.reset();
  return DosError::None;
}

int Dos::open_files() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f != nullptr; }));
}

void Dos::close_all() {
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i]) close(static_cast<FileHandle>(kFirstFileHandle + i));
}

std::uint8_t* Dos::pool_alloc(std::size_t bytes) {
  // Subtracting keeps a huge request from overflowing a sum; pool_used_ never exceeds the budget,
  // so the difference cannot wrap.
  if (bytes > kPicturePoolBytes - pool_used_) return nullptr;
  // A request for 0 bytes still gets a pointer of its own, charged as 0.
  auto* p = new std::uint8_t[std::max<std::size_t>(bytes, 1)];
  pool_blocks_.emplace(p, bytes);
  pool_used_ += bytes;
  return p;
}

void Dos::pool_free(std::uint8_t* block) {
  auto it = pool_blocks_.find(block);
  // Only the exact pointer that pool_alloc gave is freed; null, a pointer into a block or one
  // already freed is ignored.
  if (it == pool_blocks_.end()) return;
  pool_used_ -= it->second;
  delete[] it->first;
  pool_blocks_.erase(it);
}

// First fit over blocks_, which stays sorted by first and without overlaps. With blocks at 0 to 9
// and 20 to 29, a request for 8 finds the gap of 10 between them and is placed at 10.
DosResult<Segment> Dos::alloc_paragraphs(std::uint32_t paragraphs) {
  if (paragraphs == 0) paragraphs = 1;
  std::uint32_t at = 0;
  auto pos = blocks_.begin();
  for (; pos != blocks_.end(); ++pos) {
    if (pos->first - at >= paragraphs) break;
    at = pos->first + pos->paragraphs;
  }
  if (at + paragraphs > arena_paragraphs_ || (pos != blocks_.end() && pos->first - at < paragraphs))
    return {0, DosError::OutOfMemory};
  Block b{at, paragraphs, std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(paragraphs) * kParagraphBytes)};
  // Inserting before pos keeps the order that the gap searches depend on.
  blocks_.insert(pos, std::move(b));
  return {static_cast<Segment>(kFirstFreeSegment + at), DosError::None};
}

// Takes the segment of a block's start only. The bytes go with the block, so spans from block()
// must not be used afterwards.
DosError Dos::free_paragraphs(Segment seg) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [seg](const Block& b) { return kFirstFreeSegment + b.first == seg; });
  if (it == blocks_.end()) return DosError::InvalidBlock;
  blocks_.erase(it);
  return DosError::None;
}

std::span<std::uint8_t> Dos::block(Segment seg) {
  for (auto& b : blocks_)
    if (kFirstFreeSegment + b.first == seg)
      return {b.bytes.get(), static_cast<std::size_t>(b.paragraphs) * kParagraphBytes};
  return {};
}

// Blocks already placed above a lowered limit stay; only later requests are held to it.
void Dos::set_free_paragraphs_limit(std::uint32_t paragraphs) { arena_paragraphs_ = paragraphs; }

std::uint32_t Dos::largest_free_paragraphs() const {
  std::uint32_t at = 0, best = 0;
  for (const auto& b : blocks_) {
    if (b.first > at) best = std::max(best, b.first - at);
    at = b.first + b.paragraphs;
  }
  // Tested before subtracting, since a limit below the last block would wrap the unsigned
  // difference.
  if (arena_paragraphs_ > at) best = std::max(best, arena_paragraphs_ - at);
  return best;
}

std::optional<std::string> Dos::getenv(std::string_view name) const {
  // An override that holds no value hides the host's variable and makes it look unset.
  if (auto it = env_overrides_.find(name); it != env_overrides_.end()) return it->second;
  const std::string key(name);
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

void Dos::setenv_override(std::string name, std::optional<std::string> value) {
  env_overrides_[std::move(name)] = std::move(value);
}

void Dos::console_write(std::string_view text) {
  std::ostream& out = console_ != nullptr ? *console_ : std::cout;
  out << text;
  out.flush();
}

}  // namespace platform
