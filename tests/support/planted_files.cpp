#include "tests/support/planted_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace stillmoor::testing {
namespace {

// Runs `sql` on `file` through a connection of its own, closed afterwards; `keepLog` leaves what it
// wrote in the log.
bool runAsAnotherProgram(const std::filesystem::path& file, const std::string& sql, bool keepLog = false) {
    sqlite3* other = nullptr;
    bool done = sqlite3_open(file.c_str(), &other) == SQLITE_OK;
    if (done && keepLog) done = sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    char* error = nullptr;
    if (done) done = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    EXPECT_TRUE(done) << sql << ": " << (error ? error : sqlite3_errmsg(other));
    sqlite3_free(error);
    sqlite3_close(other);
    return done;
}

// The statement that makes `index` take no row from now on (a partial index of none), or every one
// again. Each step ends with the connection closed, so that the next reads the schema anew.
std::string indexNoRow(const std::string& index, bool none) {
    const std::string sql = none ? "sql || ' WHERE 0'" : "substr(sql, 1, length(sql) - length(' WHERE 0'))";
    return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = " + sql + " WHERE name = '" + index + "'";
}

}  // namespace

bool leaveInTheLog(const std::filesystem::path& file, const std::string& sql) {
    return runAsAnotherProgram(file, sql, true);
}

bool insertMissingFromIndex(const std::filesystem::path& file, const std::string& index, const std::string& insert) {
    return runAsAnotherProgram(file, indexNoRow(index, true)) && runAsAnotherProgram(file, insert) &&
           runAsAnotherProgram(file, indexNoRow(index, false));
}

}  // namespace stillmoor::testing
