// The profile file reader on arbitrary bytes. Besides the sanitizers' checks:
// a "Name:" anywhere in the bytes is found, a name never holds a line end,
// a NUL or a comma, what the writer writes for it reads back the same, and
// the file name made from it names a plain file inside the profiles folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "menu/profile_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name;
  const bool found = parseProfileName(bytes, name);
  if (bytes.find("Name:") != std::string_view::npos) require(found);
  if (!found) return 0;

  require(name.find_first_of(std::string_view("\r\n\0,", 4)) == std::string::npos);
  std::string again;
  require(parseProfileName(formatProfileFile(name), again) && again == name);

  const std::string clean = cleanProfileName(name);
  require(clean.find_first_of(",:") == std::string::npos);
  const std::string base = profileBaseName(clean);
  require(base.find_first_of("./\\ ") == std::string::npos);
  for (char c : base) require(!(c >= 'A' && c <= 'Z'));
  return 0;
}
