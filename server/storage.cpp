/*
 * Builds a level's table together with its wire message, gives each StoreResult the name sent in
 * replies, folds account names to a case-free key, and picks a backend from the text of `where`. A
 * PostgreSQL URL opens PostgresStorage, and any other text is opened as the path of an SQLite
 * file.
 */
#include "storage.h"

#include "core/protocol.h"
#include "postgres_storage.h"
#include "sqlite_storage.h"

namespace server {

// Positions start at 1 in table order. The rows are moved into the table only after the loop has
// read them to build the message.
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
    case StoreResult::Missing: return "missing";
    case StoreResult::Failed: return "storage-error";
    case StoreResult::NotYours: return "not-yours";
    case StoreResult::TooManyToday: return "too-many-today";
    case StoreResult::TooManyLevels: return "too-many-levels";
  }
  // Reached only by a value outside the listed enumerators.
  return "storage-error";
}

// Only the bytes A to Z change, so "Ab_1" becomes "ab_1"; any other byte, including non-ASCII,
// stays as it is.
std::string nameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool isPostgresUrl(std::string_view where) {
  // rfind at position 0 is a case-sensitive prefix test, and both prefixes are checked separately.
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::string describeStorage(const std::string& where) {
  // An SQLite path is logged unchanged.
  return isPostgresUrl(where) ? PostgresStorage::describe(where) : where;
}

std::unique_ptr<Storage> openStorage(const std::string& where, const StorageOptions& options, asio::io_context& loop,
                                     Log& log, Metrics& metrics, std::string& error) {
  if (isPostgresUrl(where)) return PostgresStorage::open(where, options, loop, log, metrics, error);
  return SqliteStorage::open(where, options, loop, log, metrics, error);
}

}  // namespace server
