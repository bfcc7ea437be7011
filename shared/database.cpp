#include "shared/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <thread>

namespace stillmoor {
namespace {

// Growing pauses between attempts on a locked file: quick at first, then longer.
constexpr std::array<std::chrono::milliseconds, 12> kBusyPauses{
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
    std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(100),
};

void bindValue(SQLite::Statement& statement, int index, const SqlValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                statement.bind(index);
            } else if constexpr (std::is_same_v<T, SqlBlob>) {
                statement.bind(index, v.bytes.data(), static_cast<int>(v.bytes.size()));
            } else {
                statement.bind(index, v);
            }
        },
        value);
}

SqlValue columnValue(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(column.getInt64());
        case SQLITE_FLOAT:
            return column.getDouble();
        case SQLITE_TEXT:
            return column.getString();
        case SQLITE_BLOB:
            return SqlBlob{column.getString()};
        default:
            return std::monostate{};
    }
}

}  // namespace

std::optional<SqlValue> SqlResult::scalar() const {
    if (error || rows.empty() || rows.front().empty()) return std::nullopt;
    return rows.front().front();
}

Database::OpenResult Database::open(const std::filesystem::path& file, Access access) {
    const int mode = access == Access::readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
    try {
        auto connection = std::make_unique<SQLite::Database>(file, mode | SQLite::OPEN_FULLMUTEX | SQLite::OPEN_NOFOLLOW);
        std::shared_ptr<Database> database(new Database(std::move(connection), file));
        sqlite3_busy_handler(database->connection_->getHandle(), &Database::onBusy, database.get());
        return {std::move(database), {}};
    } catch (const SQLite::Exception& e) {
        return {nullptr, e.what()};
    }
}

Database::Database(std::unique_ptr<SQLite::Database> connection, std::filesystem::path file)
    : connection_(std::move(connection)), file_(std::move(file)) {}

// The busy handler points at this object: close the connection while every member still lives.
Database::~Database() { connection_.reset(); }

SqlResult Database::run(std::string_view sql, const std::vector<SqlValue>& bindings) {
    std::lock_guard lock(mutex_);
    interruptRequested_ = false;
    SqlResult result;
    try {
        SQLite::Statement statement(*connection_, std::string(sql));
        for (std::size_t i = 0; i < bindings.size(); ++i) bindValue(statement, static_cast<int>(i + 1), bindings[i]);
        while (statement.executeStep()) {
            SqlRow row;
            const int columns = statement.getColumnCount();
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) row.push_back(columnValue(statement.getColumn(c)));
            result.rows.push_back(std::move(row));
        }
    } catch (const SQLite::Exception& e) {
        result.rows.clear();
        result.error = SqlError{e.getErrorCode() & 0xff, e.what()};
    }
    return result;
}

bool Database::enableWriteAheadLog() {
    auto mode = run("PRAGMA journal_mode = WAL").scalar();
    auto* text = mode ? std::get_if<std::string>(&*mode) : nullptr;
    return text && *text == "wal";
}

std::int32_t Database::userVersion() {
    auto version = run("PRAGMA user_version").scalar();
    auto* number = version ? std::get_if<std::int64_t>(&*version) : nullptr;
    return number ? static_cast<std::int32_t>(*number) : 0;
}

void Database::setUserVersion(std::int32_t version) {
    // A failure leaves the version as it was; callers read it back when they care.
    run("PRAGMA user_version = " + std::to_string(version));
}

void Database::interrupt() {
    interruptRequested_ = true;
    sqlite3_interrupt(connection_->getHandle());
}

void Database::setBusyObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    busyObserver_ = std::move(observer);
}

int Database::onBusy(void* self, int count) { return static_cast<Database*>(self)->waitWhileBusy(count); }

// Runs on the thread whose statement met the lock, inside run(), so mutex_ is held.
int Database::waitWhileBusy(int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) waitStarted_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - waitStarted_);
    if (interruptRequested_ || waited >= kBusyTimeout) return 0;
    if (busyObserver_) busyObserver_();
    const auto pause = kBusyPauses[std::min<std::size_t>(static_cast<std::size_t>(count), kBusyPauses.size() - 1)];
    std::this_thread::sleep_for(std::min(pause, kBusyTimeout - waited));
    return interruptRequested_ ? 0 : 1;
}

}  // namespace stillmoor
