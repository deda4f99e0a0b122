// Any bytes as an archive for the tools: the parser accepts or refuses with a reason, and
// every entry it accepts lies inside the bytes.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tools/archive/archive_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<tools::ArchiveItem> items;
  std::string error;
  if (!tools::parse_archive(bytes, items, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<tools::NamedBytes> entries;
  for (const auto& item : items) {
    if (std::uint64_t{item.offset} + item.size > size || item.name.size() > tools::kArchiveMaxName) std::abort();
    if (tools::find_item(items, item.name) == nullptr) std::abort();
    (void)tools::escaped_name(item.name);
    entries.push_back({item.name, std::vector<std::uint8_t>(data + item.offset, data + item.offset + item.size)});
  }
  // What was read builds again, when its names allow, into an archive that reads back the same.
  std::vector<std::uint8_t> rebuilt;
  if (!tools::build_archive(entries, rebuilt, error)) return 0;
  std::vector<tools::ArchiveItem> again;
  if (!tools::parse_archive(rebuilt, again, error) || again.size() != items.size()) std::abort();
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (again[i].name != items[i].name || again[i].size != items[i].size) std::abort();
  }
  return 0;
}
