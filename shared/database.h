#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/mutex.h"
#include "shared/result.h"

namespace SQLite {
class Database;
}
struct sqlite3_stmt;

namespace stillmoor::shared {

// The bytes of a BLOB value, kept apart from text.
struct SqlBlob {
    std::string bytes;
    bool operator==(const SqlBlob&) const = default;
};

// One bound parameter or one column value; std::monostate is NULL.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, SqlBlob>;
using SqlRow = std::vector<SqlValue>;

struct SqlError {
    int code = 0;  // SQLite's primary result code
    // SQLite's words as one console line shows them (shownInOneLine): they quote what the file
    // holds, which any account can write.
    std::string message;
    int extendedCode = 0;  // SQLite's extended result code, where it tells more than `code`

    // The write was refused because the file the connection has open is no longer the one at its
    // path (SQLite tells so only outside write-ahead-log mode).
    bool fileMoved() const;
    // The statement met a lock held elsewhere for longer than it waits, or was interrupted: this
    // tells nothing of the file itself.
    bool heldUp() const;
    // SQLite could not open a file of the connection (the database or one of its log files).
    bool fileCannotBeOpened() const;
    // The file at the connection's path is no SQLite database at all (not one that is damaged).
    bool notADatabase() const;
    // A database whose pages SQLite found damaged ("database disk image is malformed").
    bool damaged() const;
    // Damage of that kind confined to an index, out of step with its table: rebuilding the index
    // from the table's rows mends it.
    bool indexOutOfStep() const;
    // A value, row or schema entry longer than the connection's longest value (setLongestValue)
    // was met ("string or blob too big").
    bool tooBig() const;

    // The failure SQLite's result code `extendedCode` stands for, in SQLite's words: such as one a
    // check names among its findings for a page it could not read.
    static SqlError ofCode(int extendedCode);
};

using SqlRows = std::vector<SqlRow>;

// Done, or why not.
using SqlStatus = Result<void, SqlError>;

// Every row a statement returned, or why it failed.
class [[nodiscard]] SqlResult : public Result<SqlRows, SqlError> {
public:
    using Result::Result;

    // The first column of the first row; absent when there is no row or the statement failed.
    std::optional<SqlValue> scalar() const;
    // Whether it ran, the rows left aside.
    SqlStatus status() const;
};

// The columns of the row being visited (Database::forEachRow), read in place; valid during that
// visit only. Reading a column as another type converts it, so its type is asked first.
class SqlColumns {
public:
    explicit SqlColumns(sqlite3_stmt* statement) : statement_(statement) {}

    int count() const;
    // The value with its type, copied.
    SqlValue value(int column) const;
    bool isText(int column) const;
    // Read as one type, converted as SQLite converts (text and bytes by their leading number).
    double real(int column) const;
    std::int64_t integer(int column) const;
    // The bytes of a text or blob value (a number as SQLite writes it).
    std::string_view text(int column) const;

private:
    sqlite3_stmt* statement_;
};

// Called for each row with the index of the set of bindings that produced it.
using SqlRowVisitor = std::function<void(std::size_t bindingSet, const SqlColumns& row)>;

// Runs statements: a connection, or a transaction on one.
class SqlStatements {
public:
    // Prepares `sql` (one statement), binds `bindings` to ?1, ?2, ... and steps it to its end,
    // collecting every row.
    virtual SqlResult run(std::string_view sql, const std::vector<SqlValue>& bindings) = 0;
    SqlResult run(std::string_view sql) { return run(sql, {}); }

protected:
    ~SqlStatements() = default;
};

// One connection to one SQLite file. Statements run one at a time under the connection's own
// lock, so any thread may use it; a lock held by another connection or process is waited for up
// to the busy timeout. Held by shared_ptr: the connection closes when the last holder lets go.
class Database final : public SqlStatements {
public:
    class Transaction;
    using TransactionWork = std::function<SqlStatus(Transaction&)>;

    // readWrite opens only a file that exists.
    enum class Access { readWriteCreate, readWrite, readOnly };
    // How SQLite takes the file: as usual, or as a file on read-only media ("immutable=1"), which
    // nobody changes while it is open: read without locks, shared memory or write-ahead log, which
    // it could not make, and never written, whatever the access asks.
    enum class Opening { usual, immutable };

    static constexpr std::chrono::milliseconds kBusyTimeout{1000};

    // Opens `file` in serialized mode without following a link at the path; the connection, or
    // SQLite's text for the failure. No file of the connection (the database, its log files) is
    // ever waited on: a named pipe there fails the open, or the statement that meets it. SQLite's
    // words for a failure are shown as SqlError::message is. Every
    // account can write the shared files, so no SQL stored in one runs here: triggers and views
    // are off, functions with side effects are refused in its schema, and the schema cannot be
    // written through SQL (SQLite's defensive mode). The open fails where one of these cannot be set.
    static Result<std::shared_ptr<Database>> open(const std::filesystem::path& file, Access access,
                                                  Opening opening = Opening::usual);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement run on the thread of a transaction under way is part of it.
    SqlResult run(std::string_view sql, const std::vector<SqlValue>& bindings) override;
    using SqlStatements::run;
    // The same, stepped only as far as the first row (if any) and ended there: a statement whose
    // answer can be long, such as a check, takes the time and memory of that row alone.
    SqlResult firstRow(std::string_view sql, const std::vector<SqlValue>& bindings = {});

    // Runs `work` between "BEGIN IMMEDIATE" and "COMMIT", holding the connection all the while, so
    // that no other thread's statement can join it: all of the work is stored or none of it. A
    // failure of `work` (or an exception, which is passed on), of the commit or of the begin (a
    // write lock held elsewhere past the busy timeout) rolls back. Not nested: a second
    // transaction asked for inside `work` fails.
    SqlStatus transaction(const TransactionWork& work);
    // The same between "BEGIN" and "COMMIT", for reading: every statement of `work` reads one state
    // of the file, its schema included, whatever other connections commit meanwhile, and nothing
    // waits for the write lock.
    SqlStatus readTransaction(const TransactionWork& work);

    // For reading many rows: prepares `sql` once and runs it for each set of bindings in turn (bound
    // as by run()), handing every row to `visit` in place instead of collecting copies. The series
    // holds the connection as one statement does. Fails when the statement cannot be prepared or
    // bound or a step fails; rows visited before a failure have been visited.
    Result<void, SqlError> forEachRow(std::string_view sql, std::span<const std::vector<SqlValue>> bindingSets,
                                      const SqlRowVisitor& visit);

    // "PRAGMA journal_mode = WAL"; true when the file is now in write-ahead-log mode.
    [[nodiscard]] bool enableWriteAheadLog();

    // SQLite's count of the changes other connections committed to the file ("PRAGMA
    // data_version"): a different number means the file changed since the last call. Absent when it
    // cannot be read now; a lock held elsewhere is never waited for. Not inside a transaction.
    [[nodiscard]] std::optional<std::int64_t> dataVersion();

    // No text, blob or row longer than `bytes` is read or written through this connection: such a
    // statement fails as SqlError::tooBig, having taken no more memory than that. Set before the
    // connection is shared.
    void setLongestValue(std::int64_t bytes);

    // How far a checkpoint got: the frames in the write-ahead log and those of them now in the file
    // (-1 each for a file not in write-ahead-log mode), and whether another connection's checkpoint
    // under way held it back.
    struct LogCheckpoint {
        bool heldBack = false;
        int logFrames = -1;
        int copiedFrames = -1;
    };
    // Copies what the write-ahead log holds into the file as far as it can without waiting for
    // anyone (SQLite's passive checkpoint), by SQLite's own call rather than a statement: that reads
    // nothing of the file's schema, which another program may have made too long to read.
    Result<LogCheckpoint, SqlError> checkpointWithoutWaiting();

    // From now on the connection's close copies nothing of its write-ahead log into its file and
    // removes no log file, as SQLite otherwise does when it closes the file's last connection: for
    // a log that is not its file's. False where SQLite does not take it.
    [[nodiscard]] bool closeWithoutCopyingLog();

    // The file's schema version; absent when it cannot be read (a locked or damaged file), which
    // must never be taken for the version 0 of a new file.
    [[nodiscard]] std::optional<std::int32_t> userVersion();
    SqlStatus setUserVersion(std::int32_t version);

    // Ends the statement under way (if any) with an error, from any thread; a wait for a lock
    // held elsewhere ends too.
    void interrupt();
    // Gives the pages SQLite keeps in memory for this connection back, as after a read of a large
    // value that will not be read again soon.
    void releaseCachedPages();

    // Whether the file this connection has open is no longer the one at its path: unlinked (its
    // folder removed with it), renamed, or replaced by another file. Its writes then reach nobody
    // (in write-ahead-log mode SQLite still takes them), so a writer asks before it writes and opens
    // the path again.
    [[nodiscard]] bool fileMoved();

    // Whether SQLite opened the file for reading only though writing was asked for, as it does
    // without a word when the file cannot be written as it is opened (its mode, a read-only mount
    // or file system). The connection reads as any other and every write fails: only opening the
    // file again, once it can be written, makes it a writer. Not said of one opened immutable.
    [[nodiscard]] bool openedReadOnly() const;
    // Opened for reading only so (openedReadOnly), and the file can be written now.
    [[nodiscard]] bool writableAgain() const;
    // Whether the connection was opened as a file on read-only media (Opening::immutable): every
    // write fails, and what is written underneath may read as damaged. Only an open as usual, once
    // its log files can be made, makes it a writer.
    [[nodiscard]] bool openedImmutable() const { return opening_ == Opening::immutable; }
    // Whether this process can open `file` for writing now, asked of SQLite's file layer as its
    // open would find it. A link at the path is followed.
    [[nodiscard]] static bool canBeWritten(const std::filesystem::path& file);

    // Called on the waiting thread each time a statement finds the file locked and is about to
    // wait. Set before the connection is shared; the callback must not use this connection.
    void setBusyObserver(std::function<void()> observer);
    // Called with the text of each statement that ran to its end, on its thread, before the next
    // one starts: to trace what a step did. The same rules as for the busy observer.
    void setStatementObserver(std::function<void(std::string_view sql)> observer);
    // Called with each failure of a statement (of run, firstRow, forEachRow, a transaction's begin
    // and commit) on its thread, before the caller learns of it: to hear of damage whatever
    // statement met it. The same rules as for the busy observer.
    void setFailureObserver(std::function<void(const SqlError&)> observer);

    const std::filesystem::path& file() const { return file_; }
    Access access() const { return access_; }

private:
    Database(std::unique_ptr<SQLite::Database> connection, std::filesystem::path file, Access access, Opening opening);
    static int onBusy(void* self, int count);
    int waitWhileBusy(int count) REQUIRES(mutex_);
    // Whether this thread runs a transaction here, and so holds mutex_ already.
    bool inTransactionHere() const;
    SqlResult runLocked(std::string_view sql, const std::vector<SqlValue>& bindings, bool firstRowOnly);
    SqlResult runHeld(std::string_view sql, const std::vector<SqlValue>& bindings, bool firstRowOnly = false)
        REQUIRES(mutex_);
    // Hands `error` to the failure observer and returns it.
    Failed<SqlError> failedWith(SqlError error) REQUIRES(mutex_);
    Result<void, SqlError> forEachRowHeld(std::string_view sql, std::span<const std::vector<SqlValue>> bindingSets,
                                          const SqlRowVisitor& visit) REQUIRES(mutex_);
    void rollbackHeld() REQUIRES(mutex_);
    SqlStatus transactionFrom(std::string_view begin, const TransactionWork& work);

    std::unique_ptr<SQLite::Database> connection_;
    std::filesystem::path file_;
    Access access_;
    Opening opening_;
    platform::Mutex mutex_;
    std::atomic<bool> interruptRequested_{false};
    std::chrono::steady_clock::time_point waitStarted_ GUARDED_BY(mutex_);
    // Set while a statement must not wait for a lock held elsewhere.
    bool withoutWaiting_ GUARDED_BY(mutex_) = false;
    std::function<void()> busyObserver_ GUARDED_BY(mutex_);
    std::function<void(std::string_view)> statementObserver_ GUARDED_BY(mutex_);
    std::function<void(const SqlError&)> failureObserver_ GUARDED_BY(mutex_);
    // Set and cleared under mutex_; read without it to learn whether this thread holds it.
    std::atomic<std::thread::id> transactionThread_{};
};

// The statements of one transaction, run under the lock its Database::transaction holds; valid
// only inside the work it is handed to.
class Database::Transaction final : public SqlStatements {
public:
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    SqlResult run(std::string_view sql, const std::vector<SqlValue>& bindings) override;
    using SqlStatements::run;
    // Database::forEachRow, inside the transaction.
    Result<void, SqlError> forEachRow(std::string_view sql, std::span<const std::vector<SqlValue>> bindingSets,
                                      const SqlRowVisitor& visit);
    SqlStatus setUserVersion(std::int32_t version);

private:
    friend class Database;
    explicit Transaction(Database& database) : database_(database) {}
    Database& database_;
};

}  // namespace stillmoor::shared
