/*
 * Finds a shared library relative to the running executable, not the working directory, opens it
 * and looks up one symbol in it, with each failure put into words for the caller.
 */
#include "host/modules/module_loader.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

// why must not be null: every failure writes through it unchecked, and success leaves it
// untouched.
void* load_module_entry(const ModuleName& module, const char* entry, std::string* why) {
  const std::filesystem::path here = program_folder();
  const std::array<std::filesystem::path, 2> places = {here / module.file,
                                                       here / ".." / VOSTREL_VIDEO_LIBDIR / module.file};
  // The first place where the file exists decides: if it fails to load or lacks the entry, the
  // second is not tried.
  for (const auto& place : places) {
    std::error_code ec;
    if (!std::filesystem::exists(place, ec)) continue;
    // Never closed: what the module made may live as long as the program.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved symbols fail here, not at a later first call.
    if (handle == nullptr) {
      *why = std::string("cannot load the ") + module.gives + ": " + dlerror();
      return nullptr;
    }
    void* found = dlsym(handle, entry);
    if (found == nullptr) *why = place.string() + " holds no " + module.gives;
    return found;
  }
  *why = std::string("cannot ") + module.needed_to + ": " + module.file + " is not beside the program in " +
         here.string() + " nor in ../" + VOSTREL_VIDEO_LIBDIR;
  return nullptr;
}

}  // namespace platform
