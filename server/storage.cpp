#include "storage.h"

#include "core/protocol.h"
#include "sqlite_storage.h"

namespace server {

std::shared_ptr<const ScoreTable> ScoreTable::make(std::vector<ScoreRow> rows) {
  auto table = std::make_shared<ScoreTable>();
  std::vector<std::string> items;
  items.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) items.push_back(protocol::tableRow(i + 1, rows[i].name, rows[i].time));
  protocol::appendItemMessage(table->message, items);
  table->rows = std::move(rows);
  return table;
}

const char* storeResultName(StoreResult r) {
  switch (r) {
    case StoreResult::Done: return "Success";
    case StoreResult::Taken: return "name-taken";
    case StoreResult::Failed: return "storage-error";
  }
  return "storage-error";
}

std::unique_ptr<Storage> openStorage(const std::string& where, asio::io_context& loop, Log& log, std::string& error) {
  return SqliteStorage::open(where, loop, log, error);
}

}  // namespace server
