#include "shared/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/file_open.h"
#include "shared/control_characters.h"

namespace stillmoor::shared {
namespace {

// Has every file SQLite opens (a database, its log files, a journal) opened without waiting: a
// named pipe put in a file's place, even after the caller looked there, fails the open instead of
// holding it for ever. The table of calls is the file layer's, for the whole process, and must not
// change while a file is being opened: set once, before the first connection. False where the file
// layer lets no call be replaced; only the callers' own look at the path is left then.
bool openFilesWithoutWaiting() {
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    if (!files || files->iVersion < 3 || !files->xSetSystemCall) return false;
    return files->xSetSystemCall(files, "open", reinterpret_cast<sqlite3_syscall_ptr>(&platform::openWithoutWaiting)) ==
           SQLITE_OK;
}

// The URI of `file` opened as on read-only media. Every byte of the path but those a URI path
// takes as they are is escaped, so that none ("#", "?", "%") ends the path or is read as an escape.
// An absolute path follows an empty authority ("file://"), so that one beginning with "//" is not
// read as an authority.
std::string immutableUri(const std::filesystem::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = file.is_absolute() ? "file://" : "file:";
    for (const unsigned char byte : file.string()) {
        const bool letterOrDigit =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (letterOrDigit || byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xf];
        }
    }
    return uri + "?immutable=1";
}

// SQLite's settings for a file that any account can write: nothing stored in it runs inside this
// program's statements (triggers, views, functions with side effects named in its schema), and
// its schema cannot be written or its pages damaged through SQL. The program's own files use
// none of these.
struct Defence {
    int option;
    int value;
    std::string_view name;
};
constexpr std::array<Defence, 4> kDefences{{
    {SQLITE_DBCONFIG_DEFENSIVE, 1, "the defensive mode"},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "distrust of the schema"},
    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, "triggers off"},
    {SQLITE_DBCONFIG_ENABLE_VIEW, 0, "views off"},
}};

// Each defence set on `connection` and read back; the one SQLite refused, if any.
std::optional<std::string_view> refusedDefence(sqlite3* connection) {
    for (const auto& defence : kDefences) {
        int now = -1;
        if (sqlite3_db_config(connection, defence.option, defence.value, &now) != SQLITE_OK || now != defence.value) {
            return defence.name;
        }
    }
    return std::nullopt;
}

// Growing pauses between attempts on a locked file: quick at first, then longer.
constexpr std::array<std::chrono::milliseconds, 12> kBusyPauses{
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
    std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(100),
};

// Text and bytes are bound in place, not copied: the bindings outlive the statement's run, and a
// settings row is megabytes.
void bindValue(SQLite::Statement& statement, int index, const SqlValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                statement.bind(index);
            } else if constexpr (std::is_same_v<T, SqlBlob>) {
                statement.bindNoCopy(index, v.bytes.data(), static_cast<int>(v.bytes.size()));
            } else if constexpr (std::is_same_v<T, std::string>) {
                statement.bindNoCopy(index, v);
            } else {
                statement.bind(index, v);
            }
        },
        value);
}

// The same binding on a statement of the C interface; SQLite's result code.
int bindRaw(sqlite3_stmt* statement, int index, const SqlValue& value) {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                return sqlite3_bind_blob64(statement, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC);
            }
        },
        value);
}

// The failure the connection last recorded, told as run() tells one.
SqlError lastError(sqlite3* connection) {
    const int extended = sqlite3_extended_errcode(connection);
    return {extended & 0xff, shownInOneLine(sqlite3_errmsg(connection)), extended};
}

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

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

int SqlColumns::count() const { return sqlite3_data_count(statement_); }

SqlValue SqlColumns::value(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return integer(column);
        case SQLITE_FLOAT:
            return real(column);
        case SQLITE_TEXT:
            return std::string(text(column));
        case SQLITE_BLOB:
            return SqlBlob{std::string(text(column))};
        default:
            return std::monostate{};
    }
}

bool SqlColumns::isText(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_TEXT; }

double SqlColumns::real(int column) const { return sqlite3_column_double(statement_, column); }

std::int64_t SqlColumns::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view SqlColumns::text(int column) const {
    // The pointer first: its conversion decides the length that follows.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool SqlError::fileMoved() const { return extendedCode == SQLITE_READONLY_DBMOVED; }

bool SqlError::fileCannotBeOpened() const { return code == SQLITE_CANTOPEN; }

bool SqlError::notADatabase() const { return code == SQLITE_NOTADB; }

bool SqlError::damaged() const { return code == SQLITE_CORRUPT; }

bool SqlError::indexOutOfStep() const { return extendedCode == SQLITE_CORRUPT_INDEX; }

bool SqlError::tooBig() const { return code == SQLITE_TOOBIG; }

SqlError SqlError::ofCode(int extendedCode) {
    return {extendedCode & 0xff, shownInOneLine(sqlite3_errstr(extendedCode)), extendedCode};
}

bool SqlError::heldUp() const { return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_INTERRUPT; }

std::optional<SqlValue> SqlResult::scalar() const {
    if (!ok() || value().empty() || value().front().empty()) return std::nullopt;
    return value().front().front();
}

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& file, Access access, Opening opening) {
    int mode = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
    if (access == Access::readWrite) mode = SQLite::OPEN_READWRITE;
    if (access == Access::readOnly) mode = SQLite::OPEN_READONLY;
    if (opening == Opening::immutable) mode |= SQLite::OPEN_URI;
    [[maybe_unused]] static const bool withoutWaiting = openFilesWithoutWaiting();
    try {
        auto connection =
            std::make_unique<SQLite::Database>(opening == Opening::immutable ? immutableUri(file) : file.string(),
                                               mode | SQLite::OPEN_FULLMUTEX | SQLite::OPEN_NOFOLLOW);
        if (const auto refused = refusedDefence(connection->getHandle())) {
            return failed("SQLite did not take " + std::string(*refused) + " for " + file.filename().string());
        }
        std::shared_ptr<Database> database(new Database(std::move(connection), file, access, opening));
        sqlite3_busy_handler(database->connection_->getHandle(), &Database::onBusy, database.get());
        return database;
    } catch (const SQLite::Exception& e) {
        return failed(shownInOneLine(e.what()));
    }
}

Database::Database(std::unique_ptr<SQLite::Database> connection, std::filesystem::path file, Access access,
                   Opening opening)
    : connection_(std::move(connection)), file_(std::move(file)), access_(access), opening_(opening) {}

// The busy handler points at this object: close the connection while every member still lives.
Database::~Database() { connection_.reset(); }

SqlStatus SqlResult::status() const {
    if (!ok()) return Failed{reason()};
    return {};
}

bool Database::inTransactionHere() const { return transactionThread_.load() == std::this_thread::get_id(); }

SqlResult Database::run(std::string_view sql, const std::vector<SqlValue>& bindings) {
    return runLocked(sql, bindings, false);
}

SqlResult Database::firstRow(std::string_view sql, const std::vector<SqlValue>& bindings) {
    return runLocked(sql, bindings, true);
}

SqlResult Database::runLocked(std::string_view sql, const std::vector<SqlValue>& bindings, bool firstRowOnly) {
    if (inTransactionHere()) {
        // Held since the transaction began, further up this thread's stack.
        mutex_.assumeHeld();
        return runHeld(sql, bindings, firstRowOnly);
    }
    platform::MutexLock lock(mutex_);
    interruptRequested_ = false;
    return runHeld(sql, bindings, firstRowOnly);
}

SqlResult Database::runHeld(std::string_view sql, const std::vector<SqlValue>& bindings, bool firstRowOnly) {
    // An interrupt asked for during a transaction ends all that is left of it.
    if (interruptRequested_) return failedWith(SqlError{SQLITE_INTERRUPT, "interrupted"});
    SqlRows rows;
    try {
        SQLite::Statement statement(*connection_, std::string(sql));
        for (std::size_t i = 0; i < bindings.size(); ++i) bindValue(statement, static_cast<int>(i + 1), bindings[i]);
        while ((!firstRowOnly || rows.empty()) && statement.executeStep()) {
            SqlRow row;
            const int columns = statement.getColumnCount();
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) row.push_back(columnValue(statement.getColumn(c)));
            rows.push_back(std::move(row));
        }
    } catch (const SQLite::Exception& e) {
        return failedWith(SqlError{e.getErrorCode() & 0xff, shownInOneLine(e.what()), e.getExtendedErrorCode()});
    }
    if (statementObserver_) statementObserver_(sql);
    return rows;
}

Failed<SqlError> Database::failedWith(SqlError error) {
    if (failureObserver_) failureObserver_(error);
    return {std::move(error)};
}

SqlStatus Database::transaction(const TransactionWork& work) { return transactionFrom("BEGIN IMMEDIATE", work); }

SqlStatus Database::readTransaction(const TransactionWork& work) { return transactionFrom("BEGIN", work); }

SqlStatus Database::transactionFrom(std::string_view begin, const TransactionWork& work) {
    if (inTransactionHere()) return Failed{SqlError{SQLITE_MISUSE, "a transaction is already under way"}};
    platform::MutexLock lock(mutex_);
    interruptRequested_ = false;
    if (auto begun = runHeld(begin, {}); !begun) return Failed{begun.reason()};
    transactionThread_ = std::this_thread::get_id();
    // Whatever way the work ends, the transaction ends with it.
    struct Ending {
        Database& database;
        bool committed = false;
        ~Ending() {
            database.mutex_.assumeHeld();
            if (!committed) database.rollbackHeld();
            database.transactionThread_ = std::thread::id{};
        }
    } ending{*this};
    Transaction statements(*this);
    if (auto done = work(statements); !done) return done;
    if (auto committed = runHeld("COMMIT", {}); !committed) return Failed{committed.reason()};
    ending.committed = true;
    return {};
}

void Database::rollbackHeld() {
    // Some failures (a full disk, an interrupt) have ended the transaction already. An interrupt
    // must not end the rollback too, which would leave the connection inside the transaction.
    for (int attempt = 0; attempt < 2 && !sqlite3_get_autocommit(connection_->getHandle()); ++attempt) {
        interruptRequested_ = false;
        // The failure that led here is the one reported.
        (void)runHeld("ROLLBACK", {});
    }
}

SqlResult Database::Transaction::run(std::string_view sql, const std::vector<SqlValue>& bindings) {
    // The handle lives only inside the work of Database::transaction, which holds the lock.
    database_.mutex_.assumeHeld();
    return database_.runHeld(sql, bindings);
}

Result<void, SqlError> Database::Transaction::forEachRow(std::string_view sql,
                                                         std::span<const std::vector<SqlValue>> bindingSets,
                                                         const SqlRowVisitor& visit) {
    database_.mutex_.assumeHeld();
    return database_.forEachRowHeld(sql, bindingSets, visit);
}

SqlStatus Database::Transaction::setUserVersion(std::int32_t version) {
    return run("PRAGMA user_version = " + std::to_string(version)).status();
}

Result<void, SqlError> Database::forEachRow(std::string_view sql, std::span<const std::vector<SqlValue>> bindingSets,
                                            const SqlRowVisitor& visit) {
    if (inTransactionHere()) {
        mutex_.assumeHeld();
        return forEachRowHeld(sql, bindingSets, visit);
    }
    platform::MutexLock lock(mutex_);
    interruptRequested_ = false;
    return forEachRowHeld(sql, bindingSets, visit);
}

Result<void, SqlError> Database::forEachRowHeld(std::string_view sql,
                                                std::span<const std::vector<SqlValue>> bindingSets,
                                                const SqlRowVisitor& visit) {
    if (interruptRequested_) return failedWith(SqlError{SQLITE_INTERRUPT, "interrupted"});
    sqlite3* connection = connection_->getHandle();
    // The plan made now serves every set: otherwise each new value of a LIKE pattern would have
    // SQLite prepare the statement again before its run.
    int plannerStable = 0;
    sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_QPSG, -1, &plannerStable);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    sqlite3_stmt* prepared = nullptr;
    const int prepare = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_QPSG, plannerStable, nullptr);
    if (prepare != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return failedWith(lastError(connection));
    }
    const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
    if (!statement) return {};  // no statement in the text: no rows
    const SqlColumns columns(statement.get());
    for (std::size_t set = 0; set < bindingSets.size(); ++set) {
        // Text and bytes are bound in place: the sets outlive the series.
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
        const auto& bindings = bindingSets[set];
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            const int bound = bindRaw(statement.get(), static_cast<int>(i + 1), bindings[i]);
            if (bound != SQLITE_OK) return failedWith(lastError(connection));
        }
        int step;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) visit(set, columns);
        if (step != SQLITE_DONE) return failedWith(lastError(connection));
    }
    if (statementObserver_) statementObserver_(sql);
    return {};
}

bool Database::enableWriteAheadLog() {
    auto mode = run("PRAGMA journal_mode = WAL").scalar();
    auto* text = mode ? std::get_if<std::string>(&*mode) : nullptr;
    return text && *text == "wal";
}

std::optional<std::int64_t> Database::dataVersion() {
    platform::MutexLock lock(mutex_);
    interruptRequested_ = false;
    withoutWaiting_ = true;
    const auto version = runHeld("PRAGMA data_version", {}).scalar();
    withoutWaiting_ = false;
    const auto* number = version ? std::get_if<std::int64_t>(&*version) : nullptr;
    if (!number) return std::nullopt;
    return *number;
}

void Database::setLongestValue(std::int64_t bytes) {
    const auto limit = static_cast<int>(std::min<std::int64_t>(bytes, std::numeric_limits<int>::max()));
    sqlite3_limit(connection_->getHandle(), SQLITE_LIMIT_LENGTH, limit);
}

Result<Database::LogCheckpoint, SqlError> Database::checkpointWithoutWaiting() {
    platform::MutexLock lock(mutex_);
    interruptRequested_ = false;
    sqlite3* connection = connection_->getHandle();
    LogCheckpoint done;
    const int result =
        sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &done.logFrames, &done.copiedFrames);
    if (result == SQLITE_BUSY) {
        done.heldBack = true;
        return done;
    }
    if (result != SQLITE_OK) return failedWith(lastError(connection));
    return done;
}

bool Database::closeWithoutCopyingLog() {
    int now = 0;
    return sqlite3_db_config(connection_->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &now) == SQLITE_OK &&
           now == 1;
}

std::optional<std::int32_t> Database::userVersion() {
    auto version = run("PRAGMA user_version").scalar();
    auto* number = version ? std::get_if<std::int64_t>(&*version) : nullptr;
    if (!number) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

SqlStatus Database::setUserVersion(std::int32_t version) {
    return run("PRAGMA user_version = " + std::to_string(version)).status();
}

void Database::interrupt() {
    interruptRequested_ = true;
    sqlite3_interrupt(connection_->getHandle());
}

void Database::releaseCachedPages() { (void)sqlite3_db_release_memory(connection_->getHandle()); }

bool Database::fileMoved() {
    // SQLite's own comparison of the open file with the one at the path; the connection's mutex
    // (serialized mode) is enough, so it may be asked inside a transaction too.
    int moved = 0;
    if (sqlite3_file_control(connection_->getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

bool Database::openedReadOnly() const {
    return access_ != Access::readOnly && opening_ != Opening::immutable &&
           sqlite3_db_readonly(connection_->getHandle(), "main") == 1;
}

bool Database::writableAgain() const { return openedReadOnly() && canBeWritten(file_); }

bool Database::canBeWritten(const std::filesystem::path& file) {
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    int writable = 0;
    return files && files->xAccess(files, file.c_str(), SQLITE_ACCESS_READWRITE, &writable) == SQLITE_OK &&
           writable != 0;
}

void Database::setBusyObserver(std::function<void()> observer) {
    platform::MutexLock lock(mutex_);
    busyObserver_ = std::move(observer);
}

void Database::setStatementObserver(std::function<void(std::string_view sql)> observer) {
    platform::MutexLock lock(mutex_);
    statementObserver_ = std::move(observer);
}

void Database::setFailureObserver(std::function<void(const SqlError&)> observer) {
    platform::MutexLock lock(mutex_);
    failureObserver_ = std::move(observer);
}

// Runs on the thread whose statement met the lock, inside run(), so mutex_ is held.
int Database::onBusy(void* self, int count) {
    auto* database = static_cast<Database*>(self);
    database->mutex_.assumeHeld();
    return database->waitWhileBusy(count);
}

int Database::waitWhileBusy(int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) waitStarted_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - waitStarted_);
    if (withoutWaiting_ || interruptRequested_ || waited >= kBusyTimeout) return 0;
    if (busyObserver_) busyObserver_();
    const auto pause = kBusyPauses[std::min<std::size_t>(static_cast<std::size_t>(count), kBusyPauses.size() - 1)];
    std::this_thread::sleep_for(std::min(pause, kBusyTimeout - waited));
    return interruptRequested_ ? 0 : 1;
}

}  // namespace stillmoor::shared
