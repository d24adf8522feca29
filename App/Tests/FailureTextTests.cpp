/*
 * Checks that App::failureText returns a sentence for people while the details of a database error
 * go to Qt's log, which a temporary message handler collects in a shared list.
 */
#include "App/FailureText.h"

#include "Persistence/DatabaseError.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> logged;

void keep(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.push_back(message.toStdString());
}

// The golfer reads the sentence; SQLite's code, words and statement go to the log alone.
TEST(FailureText, GivesTheSentenceAndLogsWhatSQLiteSaid)
{
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    const std::string full = App::failureText(
        Persistence::DatabaseError(SQLITE_FULL, "database or disk is full", "COMMIT"));
    const std::string other = App::failureText(std::runtime_error("The file is damaged."));
    // The earlier handler goes back before the expectations, so their own messages cannot land in
    // the list.
    qInstallMessageHandler(previous);

    EXPECT_EQ(full, "The disk is full.");
    EXPECT_EQ(other, "The file is damaged.");
    // SQLITE_FULL is 13. A single entry also shows that the plain runtime_error logged nothing.
    EXPECT_EQ(logged, std::vector<std::string>{
                          "SQLite error 13: database or disk is full - while executing `COMMIT`"});
}

} // namespace
