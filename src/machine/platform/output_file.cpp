/*
 * Writes output through a 64 KiB buffer into a temporary file in the target's own folder, so the
 * target keeps its old content until commit() renames the finished file over it. A device or pipe
 * has no temporary and takes the bytes directly. The first failure is kept in error_ and makes
 * later writes and the commit fail. Every way out goes through discard(), which removes a
 * temporary that was not renamed. The free functions at the end compare and check paths without
 * opening them.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/stop_signals.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr int kNameAttempts = 100;

// Atomic, so that files opened at the same time in one process get different temporary names; the
// process id in the name keeps processes apart.
std::atomic<unsigned> g_temp_sequence{0};

// Has no case for a regular file, since its caller has returned by then, nor for a link, since
// stat() follows links.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      temp_name_(std::move(other.temp_name_)),
      final_name_(std::move(other.final_name_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {
  // A moved-from string may keep its text, and discard() takes a non-empty temp_ as a file to
  // remove.
  other.temp_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // An unfinished file held here is removed before the other's descriptors replace its own,
    // which would otherwise leak.
    discard();
    target_ = std::move(other.target_);
    final_ = std::move(other.final_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    temp_name_ = std::move(other.temp_name_);
    final_name_ = std::move(other.final_name_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// Any file still open in this object is dropped first, and the earlier error with it. On success
// fd_ is ready for writing, and dir_fd_ and temp_ are set only where a rename is to follow.
bool OutputFile::open(const std::string& target) {
  discard();
  target_ = target;
  final_ = target;
  error_.clear();
  buffer_.clear();
  if (target.empty()) {
    fail("no file name");
    return false;
  }
  // Through a link to the file it names, so that the link stays a link.
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    const fs::path real = fs::weakly_canonical(target, ec);
    if (!ec) final_ = real.string();
  }
  struct stat st {};
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    fail("it is a folder");
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe has no folder to rename in: it takes the bytes as they come.
    fd_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail_errno(errno);
    buffer_.reserve(kBufferBytes);
    return fd_ >= 0;
  }
  const fs::path place(final_);
  const fs::path dir = place.has_parent_path() ? place.parent_path() : fs::path(".");
  // The folder stays open until discard(), so creating, renaming and removing all happen in the
  // same folder even if its path changes meanwhile.
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    fail_errno(errno);
    return false;
  }
  final_name_ = place.filename().string();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // For the target "out.raw", process 12 and sequence 0 this gives ".out.raw.12-0.part".
    const std::string name = "." + final_name_ + "." + std::to_string(::getpid()) + "-" +
                             std::to_string(g_temp_sequence.fetch_add(1)) + ".part";
    // O_EXCL refuses a name that is already there, such as one left by an earlier run, instead of
    // writing into it; the next attempt then has the next number.
    fd_ = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = (dir / name).string();
      temp_name_ = name;
      buffer_.reserve(kBufferBytes);
      // A file written over keeps its permissions.
      if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
      return true;
    }
    // Another name would not cure any other error, such as a folder without write permission.
    if (errno != EEXIST) break;
  }
  // Before the close below, which may change errno.
  fail_errno(errno);
  ::close(dir_fd_);
  dir_fd_ = -1;
  return false;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (failed()) return false;
  if (fd_ < 0) {
    fail("the file is not open");
    return false;
  }
  // The buffer never grows past what open() reserved: the timer handler traces through it.
  if (buffer_.size() + bytes.size() > kBufferBytes && !flush()) return false;
  // Too big to buffer. Anything buffered earlier has been flushed by the line above, so the order
  // holds. With 60000 bytes waiting, 10000 more make 70000, over 65536: the 60000 are flushed and
  // the 10000 wait in the buffer.
  if (bytes.size() >= kBufferBytes) return write_all(bytes.data(), bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool OutputFile::write(std::string_view text) {
  return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// write() may take only part of the bytes, so the loop goes on from where it stopped.
bool OutputFile::write_all(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size && !failed()) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk rather than tried
      // forever.
      fail_errno(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return !failed();
}

// The buffer is emptied even after a failure, since the error already rules out a commit. clear()
// keeps the reserved capacity.
bool OutputFile::flush() {
  write_all(buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed();
}

// Keeps the first reason: later failures are mostly its consequences.
void OutputFile::fail(std::string_view reason) {
  if (failed()) return;
  error_ = "cannot write " + target_ + ": ";
  error_ += reason;
}

void OutputFile::fail_errno(int e) { fail(std::strerror(e)); }

// The order matters: flush, close, then rename, so that the target's name never goes to a file
// whose writing has failed. Afterwards the object is closed whatever the result, and a second call
// without open() fails.
bool OutputFile::commit() {
  if (fd_ < 0 && !failed()) fail("the file is not open");
  if (fd_ >= 0 && !failed()) flush();
  // A tool told to stop keeps nothing half-made, even a file that was just finished.
  if (!failed() && caught_signal() != 0) fail("stopped by a signal");
  if (fd_ >= 0) {
    // Some file systems report a failed write only at close, so this result counts too.
    if (::close(fd_) != 0) fail_errno(errno);
    fd_ = -1;
  }
  if (!failed() && !temp_.empty()) {
    if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, final_name_.c_str()) != 0) {
      fail_errno(errno);
    } else {
      // The temporary name is gone now; discard() must not try to remove it.
      temp_.clear();
    }
  }
  discard();
  return !failed();
}

// May be called at any time and repeatedly. It leaves error_ alone, so the reason can still be
// read. The removal needs dir_fd_ and therefore comes before its close.
void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  temp_.clear();
  temp_name_.clear();
  buffer_.clear();
}

// Two existing files are compared by device and inode, so links, hard or symbolic, count as the
// same file. If only one exists they differ. If neither does, the resolved paths decide: "./a.raw"
// and "a.raw" are equal. A path that cannot be resolved counts as different.
bool same_file(const std::string& output, const std::string& input) {
  struct stat a {};
  struct stat b {};
  const bool out_exists = ::stat(output.c_str(), &a) == 0;
  const bool in_exists = ::stat(input.c_str(), &b) == 0;
  if (out_exists && in_exists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (out_exists != in_exists) return false;
  std::error_code ec1, ec2, ec3, ec4;
  const fs::path x = fs::weakly_canonical(fs::absolute(output, ec1), ec2);
  const fs::path y = fs::weakly_canonical(fs::absolute(input, ec3), ec4);
  return !ec1 && !ec2 && !ec3 && !ec4 && x == y;
}

// Returns the message for the first clash found, or an empty string.
std::string outputs_clash(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedPath& out = outputs[i];
    for (const NamedPath& in : inputs) {
      if (same_file(out.path, in.path))
        return "the output " + out.path + " is the input " + in.path + "; nothing written";
    }
    struct stat st {};
    // Several outputs may share a device or a pipe, since none replaces another there.
    if (::stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (!same_file(out.path, outputs[j].path)) continue;
      if (out.path == outputs[j].path)
        return outputs[j].what + " and " + out.what + " both name " + out.path + "; nothing written";
      return outputs[j].what + " " + outputs[j].path + " and " + out.what + " " + out.path +
             " are one file; nothing written";
    }
  }
  return {};
}

// Returns the rest of a sentence that starts with the path, or an empty string if there is nothing
// to object to.
std::string not_a_regular_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A link that leads nowhere is there and yet names nothing; opening would call it missing.
    if (errno == ELOOP) return "is a loop of symbolic links, not a regular file";
    // stat() followed the link and found nothing; lstat() looks at the link itself.
    struct stat link {};
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return "is a symbolic link to a file that is not there";
    return {};  // opening reports what is missing
  }
  if (S_ISREG(st.st_mode)) return {};
  return std::string("is ") + kind_of(st.st_mode) + ", not a regular file";
}

// A missing file passes too, and error is set only on false.
bool is_regular_input(const std::string& path, std::string& error) {
  const std::string why = not_a_regular_file(path);
  if (why.empty()) return true;
  error = path + " " + why;
  return false;
}

// The dot is included: "Song.RAW" gives ".raw". A dot in a folder's name does not count, so
// "a.b/c" gives an empty string.
std::string lower_extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace platform
