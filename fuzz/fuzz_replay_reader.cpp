// The replay file's reader on arbitrary bytes. Besides the sanitizers'
// checks: it ends (every record moves on or stops the reading), it says
// why it stopped, and whatever it reads writes back as the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/replay_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  replay::ReplayReader reader;
  replay::ReplayHeader header;
  replay::ReplayError error;
  if (!reader.open(bytes, header, error)) {
    require(error.kind != replay::ErrorKind::None && !error.message.empty());
    return 0;
  }
  // Read back as the bytes it came from, unless a number was spelled longer
  // than it needs to be (the reader takes both).
  std::string again;
  replay::writeHeader(again, header);
  require(again.size() <= reader.offset());
  if (again.size() == reader.offset()) require(bytes.substr(0, again.size()) == again);
  replay::FrameRecord frame;
  replay::ReplayEnd end;
  for (;;) {
    const size_t at = reader.offset();
    const auto next = reader.next(frame, end, error);
    if (next == replay::ReplayReader::Next::Frame) {
      require(reader.offset() > at);
      std::string record;
      replay::writeFrame(record, frame);
      require(record.size() <= reader.offset() - at);
      if (record.size() == reader.offset() - at) require(bytes.substr(at, record.size()) == record);
      continue;
    }
    if (next == replay::ReplayReader::Next::Error) require(!error.message.empty());
    if (next == replay::ReplayReader::Next::End) require(reader.offset() == size);
    break;
  }
  return 0;
}
