#pragma once
// Files the program writes: made under a temporary name beside the target and renamed into
// place only when complete, so a failed or interrupted run leaves nothing under the
// target's name. A target that is a device or a pipe (/dev/stdout, /dev/null) is written
// as it is. Every write and the close are checked; the first failure is kept as one line,
// "cannot write TARGET: reason".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards what was not committed
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file now, so that a target that cannot be made fails before any
  // work is done. False with the reason in error().
  bool open(const std::string& target);
  bool is_open() const { return fd_ >= 0; }

  const std::string& target() const { return target_; }
  // The file being written: where a library that opens files by name should write.
  const std::string& path() const { return temp_.empty() ? final_ : temp_; }

  // Buffered; after the first failure everything further is dropped.
  bool write(std::span<const std::uint8_t> bytes);
  bool write(std::string_view text);

  // For writers that write path() themselves: records their failure as this file's.
  void fail(std::string_view reason);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Flushes, closes and renames into place; false (the temporary file removed) on the
  // first failure of any of them, or of an earlier write.
  bool commit();
  // Closes and removes the temporary file.
  void discard();

 private:
  bool flush();
  bool write_all(const std::uint8_t* data, std::size_t size);
  void fail_errno(int e);

  std::string target_;
  std::string final_;  // the target, through a link to the file it names
  std::string temp_;   // empty when the target is written directly
  // The folder, held open: the temporary file is renamed and removed through it, so that a
  // folder renamed while the file is written keeps no stray temporary file.
  int dir_fd_ = -1;
  std::string temp_name_, final_name_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::string error_;
};

// True when both names reach the same file (its device and inode), or, for an output not
// yet made, the same name in the same folder.
bool same_file(const std::string& output, const std::string& input);

// One file a run reads or writes, with what names it on the command line ("--render").
struct NamedPath {
  std::string what;
  std::string path;
};

// The first output of a run that would replace one of its inputs or another of its
// outputs, as one line ending "; nothing written"; empty when there is none. Outputs that
// are devices or pipes (/dev/null) replace nothing and may be shared.
std::string outputs_clash(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

// The first regular-file check of a file the tools read: devices, pipes and folders have
// no end to read to or no bytes at all. False with "NAME is a ..., not a regular file".
bool is_regular_input(const std::string& path, std::string& error);
// The same reason without the name ("is a pipe, not a regular file"); also for a loop of
// symbolic links and a link to nothing; empty for a regular file or one that is not there.
std::string not_a_regular_file(const std::string& path);

// ".mp4" of "show.MP4"; empty when the name has no extension.
std::string lower_extension(const std::string& path);

}  // namespace platform
