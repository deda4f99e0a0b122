#pragma once
// DOS-style services: files by name in the current directory with DOS error codes,
// the bounded picture pool, conventional-memory blocks in 16-byte units, the environment,
// the console and the program's exit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc_types.h"
#include "platform/program_exit.h"

namespace platform {

using pc::DosError;
using pc::DosResult;
using pc::FileHandle;
using pc::kFirstFileHandle;
using pc::kParagraphBytes;
using pc::kPicturePoolBytes;
using pc::OpenMode;
using pc::SeekFrom;
using pc::Segment;

// Free conventional memory left to the program's blocks when the machine starts.
constexpr std::uint32_t kDefaultFreeParagraphs = 600 * 1024 / kParagraphBytes;
constexpr int kMaxOpenFiles = 15;  // FILES=20 less the five standard handles

class Dos {
 public:
  Dos();
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  DosResult<FileHandle> open(std::string_view name, OpenMode mode);
  DosResult<std::uint16_t> read(FileHandle h, std::span<std::uint8_t> into);
  DosResult<std::uint32_t> seek(FileHandle h, std::int64_t offset, SeekFrom from);
  DosResult<std::uint32_t> tell(FileHandle h);
  DosResult<std::uint32_t> size(FileHandle h);
  DosError close(FileHandle h);
  int open_files() const;
  // Sees every read request (its size as asked) and what it delivered; for tests.
  using ReadObserver = std::function<void(FileHandle, std::size_t requested, std::uint16_t delivered)>;
  void set_read_observer(ReadObserver observer) { read_observer_ = std::move(observer); }
  void close_all();
  // Asked when a file operation is interrupted by a signal (a pipe that waits for its
  // other end); true ends the program as a break request does.
  void set_break_check(std::function<bool()> check) { break_check_ = std::move(check); }

  // The picture pool: at most kPicturePoolBytes in use at once.
  std::uint8_t* pool_alloc(std::size_t bytes);
  void pool_free(std::uint8_t* block);
  std::size_t pool_used() const { return pool_used_; }

  // Conventional memory, first fit over a paragraph space.
  DosResult<Segment> alloc_paragraphs(std::uint32_t paragraphs);
  DosError free_paragraphs(Segment seg);
  std::span<std::uint8_t> block(Segment seg);
  void set_free_paragraphs_limit(std::uint32_t paragraphs);
  std::uint32_t largest_free_paragraphs() const;

  // The environment: overrides win over the process environment.
  std::optional<std::string> getenv(std::string_view name) const;
  void setenv_override(std::string name, std::optional<std::string> value);

  void set_console(std::ostream* out) { console_ = out; }
  void console_write(std::string_view text);

 private:
  struct OpenFile;
  struct Block {
    std::uint32_t first;  // paragraph number within the arena
    std::uint32_t paragraphs;
    std::unique_ptr<std::uint8_t[]> bytes;
  };
  bool interrupted() const;
  std::int64_t read_some(OpenFile& f, std::uint8_t* into, std::size_t bytes) const;

  std::vector<std::unique_ptr<OpenFile>> files_;
  std::map<std::uint8_t*, std::size_t> pool_blocks_;
  std::size_t pool_used_ = 0;
  std::vector<Block> blocks_;  // sorted by first
  std::uint32_t arena_paragraphs_ = kDefaultFreeParagraphs;
  std::map<std::string, std::optional<std::string>, std::less<>> env_overrides_;
  std::ostream* console_ = nullptr;
  ReadObserver read_observer_;
  std::function<bool()> break_check_;
};

// Segments handed out start here, above the program's own memory.
constexpr Segment kFirstFreeSegment = 0x1000;

}  // namespace platform
