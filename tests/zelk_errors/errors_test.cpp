// The module's checks, assertions, status pass-through and catch-and-report helper.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gui_view_shell.h"
#include "zelk_errors.h"

using testsupport::LogCapture;

namespace {

// Calls small functions, each built around one error macro, with failing and passing arguments,
// and compares their results with the captured log and the error-sound count. Each of those
// functions stores the line of its macro in gCheckLine, from which failedLine builds the expected
// log text. The variable is shared and overwritten by the next such call, so a test has to read it
// after the call it checks and before another one. The last test passes throwing bodies to
// ZELK::guarded and looks at the reported text instead.
int gCheckLine = 0;

int checkedStatus(int x)
{
    // The + 1 holds only while the macro stands directly below; a line put between them makes the
    // expected log text name the wrong place.
    gCheckLine = __LINE__ + 1;
    ZELK_CHECK(x > 0);
    return 0;
}

int checkedNeutral(int x)
{
    gCheckLine = __LINE__ + 1;
    ZELK_CHECK_OR(x > 0, -1);
    return x;
}

// Counts the calls that got past ZELK_CHECK_VOID, as a void function has no return value to show
// that it left early.
int gVoidReached = 0;
void checkedVoid(int x)
{
    gCheckLine = __LINE__ + 1;
    ZELK_CHECK_VOID(x > 0);
    ++gVoidReached;
}

int asserted(int x)
{
    gCheckLine = __LINE__ + 1;
    ZELK_ASSERT(x > 0);
    return x;
}

int passOn(int calleeStatus, bool& after)
{
    // Cleared before the macro, so it stays false if ZELK_STATUS leaves the function.
    after = false;
    gCheckLine = __LINE__ + 1;
    ZELK_STATUS(calleeStatus);
    after = true;
    return 0;
}

std::string failedLine(const char* condition, int line)
{
    return std::string("(") + condition + ") at tests/zelk_errors/errors_test " + std::to_string(line) + "\n";
}

class Conventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        baselow::resetErrorSoundCount();
        viewshell::setWindowsOff(1); // no one answers a box in a test
    }
    void TearDown() override { viewshell::setWindowsOff(-1); }
};

} // namespace

TEST_F(Conventions, FailedCheckLogsSoundsAndAnswersItsNeutralValue)
{
    struct Row {
        const char* form;
        int (*call)(int);
        int expectedOnFailure;
    } rows[] = {
        {"ZELK_CHECK", checkedStatus, ZELK::StatusInternal},
        {"ZELK_CHECK_OR", checkedNeutral, -1},
        {"ZELK_CHECK_VOID",
         [](int x) {
             // Wraps the void form into the int(int) signature of the table. With -3 the counter
             // is not reached, so the row expects 0.
             checkedVoid(x);
             return gVoidReached;
         },
         0},
    };
    for (const auto& row : rows) {
        // The void row returns this counter as its answer, so it has to be 0 before the failing
        // call.
        gVoidReached = 0;
        baselow::resetErrorSoundCount();
        LogCapture log;
        EXPECT_EQ(row.call(-3), row.expectedOnFailure) << row.form;
        EXPECT_EQ(log.texts("INTERNAL"), std::vector<std::string>{failedLine("x > 0", gCheckLine)}) << row.form;
        EXPECT_EQ(log.lines().size(), 1u) << row.form << ": a check records no status";
        EXPECT_EQ(baselow::errorSoundCount(), 1) << row.form;

        // The passing call must add nothing, so log and sound count are emptied of what the
        // failing call left.
        log.clear();
        baselow::resetErrorSoundCount();
        row.call(3);
        EXPECT_TRUE(log.lines().empty()) << row.form;
        EXPECT_EQ(baselow::errorSoundCount(), 0) << row.form;
    }
    EXPECT_EQ(checkedStatus(1), 0);
    EXPECT_EQ(checkedNeutral(7), 7);
}

TEST_F(Conventions, FailedAssertionRecordsTheStatusAndThrows876001)
{
    LogCapture log;
    try {
        asserted(0);
        // FAIL leaves the test at once, so the log checks below run only after an exception was
        // caught.
        FAIL() << "no exception";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.getErrorNumber(), 876001);
        EXPECT_EQ(e.getMessage(), InternalException::getDefaultMsg());
    }
    // Two lines in fixed order: the failed check first, then the status record. The size is
    // asserted because both are indexed next.
    const auto internal = log.texts("INTERNAL");
    ASSERT_EQ(internal.size(), 2u);
    EXPECT_EQ(internal[0], failedLine("x > 0", gCheckLine));
    // The second line is the status record of the low-level library for the same place.
    EXPECT_NE(internal[1].find("876001"), std::string::npos) << internal[1];
    EXPECT_NE(internal[1].find(std::string("tests/zelk_errors/errors_test ") + std::to_string(gCheckLine)),
              std::string::npos)
        << internal[1];
    EXPECT_EQ(baselow::errorSoundCount(), 1);

    log.clear();
    EXPECT_EQ(asserted(2), 2);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Conventions, StatusOfACalleeIsRecordedAndPassedOnUnchanged)
{
    LogCapture log;
    // Starts as true, so the false seen later must come from passOn.
    bool after = true;
    EXPECT_EQ(passOn(876003, after), 876003);
    EXPECT_FALSE(after);
    ASSERT_EQ(log.texts("INTERNAL").size(), 1u);
    EXPECT_NE(log.texts("INTERNAL")[0].find("876003"), std::string::npos);
    EXPECT_EQ(baselow::errorSoundCount(), 0) << "a status check is no failed check";

    log.clear();
    EXPECT_EQ(passOn(0, after), 0);
    EXPECT_TRUE(after);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Conventions, GuardedReportsTheExceptionAndAnswersTheNeutralValue)
{
    struct Row {
        const char* what;
        // Bodies that only throw spell out -> int; without it they would deduce void and not
        // convert to this type.
        std::function<int()> body;
        int answer;
        std::string shown; // empty: no report
    } rows[] = {
        {"normal return", [] { return 42; }, 42, ""},
        {"InternalException with message", []() -> int { throw InternalException(876003, "File is missing"); }, -1,
         "File is missing"},
        {"InternalException without message", []() -> int { throw InternalException(876001); }, -1,
         InternalException::getDefaultMsg().toStdString()},
        {"other exception", []() -> int { throw std::runtime_error("not shown"); }, -1,
         InternalException::getDefaultMsg().toStdString()},
        {"thrown assertion", [] { return asserted(-1); }, -1, InternalException::getDefaultMsg().toStdString()},
    };
    for (const auto& row : rows) {
        LogCapture log;
        EXPECT_EQ(ZELK::guarded(-1, row.body), row.answer) << row.what;
        const auto errors = log.texts("ERROR");
        if (row.shown.empty()) {
            EXPECT_TRUE(errors.empty()) << row.what;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << row.what;
        // For the runtime_error row this also shows that its own text is replaced by the default
        // message.
        EXPECT_EQ(errors[0], row.shown + "\n") << row.what;
    }
    // The neutral value keeps its type: a text, a pointer.
    EXPECT_EQ(ZELK::guarded(QString(), []() -> QString { throw 1; }), QString());
    // The type is spelled out because a bare nullptr has the type std::nullptr_t, not int*.
    EXPECT_EQ(ZELK::guarded<int*>(nullptr, []() -> int* { throw 1; }), nullptr);
}
