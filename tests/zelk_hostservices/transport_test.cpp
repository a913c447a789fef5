// The module's command table records and the three ways it sends commands, checked against a
// recording host command in the real interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "zelk_proxy.h"

namespace {

using linehost::Param;

// What one run of the probe command saw.
struct ProbeCall {
    int stpid;
    // Holds all three parameters for each run, including those left at their defaults. Reading
    // with square brackets would add an empty text for a misspelt name.
    std::map<std::string, std::string> values;
};

class CommandTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host's command table is shared by the whole process, so leftovers of another test
        // are cleared before probe is added.
        ASSERT_TRUE(linehost::reset());
        baselow::resetFailures();
        // probe answers "seen <name>" and fails with 42 when its name is "fail".
        ASSERT_EQ(linehost::addCommand("probe",
                                       {Param::text("name"), Param::text("note"), Param::option("mode", {"a", "b"})},
                                       [this](linehost::Call& call) {
                                           // The call is recorded before the status is decided, so
                                           // failing runs are counted too. The response is also
                                           // set on failure, which lets the runner test show that
                                           // such a response is left unread.
                                           calls.push_back({call.stpid(),
                                                            {{"name", call.text("name")},
                                                             {"note", call.text("note")},
                                                             {"mode", call.optionName("mode")}}});
                                           call.setResponse("seen " + call.text("name"));
                                           return call.text("name") == "fail" ? 42 : 0;
                                       }),
                  0);
    }
    // The probe handler holds a pointer to this fixture, so the command has to be gone before the
    // fixture is destroyed.
    void TearDown() override { linehost::reset(); }

    std::vector<ProbeCall> calls;
    testsupport::LogCapture log;
};

TEST_F(CommandTransport, WholeLineQuotesValuesAndRunsInTheEntitysContext)
{
    QString response;
    // The comma, the equals sign and the quotes all have a meaning in a command line. Each value
    // must arrive as one text, with its inner quotes restored.
    ASSERT_EQ(ZELK::sendCommandLine("probe", {{"name", "Set, A=B"}, {"note", "say \"hi\""}}, 7, -1, 1, &response), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stpid, 7);
    EXPECT_EQ(calls[0].values["name"], "Set, A=B");
    EXPECT_EQ(calls[0].values["note"], "say \"hi\"");
    EXPECT_EQ(response, "seen Set, A=B");

    // Without a response pointer the sender fetches the response afterwards.
    ASSERT_EQ(ZELK::sendCommandLine("probe", {{"name", "x,mode=b"}}, -1, 0, 1, nullptr), 0);
    EXPECT_EQ(calls[1].values["name"], "x,mode=b");
    // Pasted in without quoting, the value would end at "x" and the rest would set mode to b. The
    // mode was not sent, so it must be its first option, a.
    EXPECT_EQ(calls[1].values["mode"], "a") << "a value must not set another parameter";
    ASSERT_EQ(ZELK::lastCommandResponse(response), 0);
    EXPECT_EQ(response, "seen x,mode=b");

    // A handler's failure comes back unchanged and is recorded with the module's source.
    EXPECT_EQ(ZELK::sendCommandLine("probe", {{"name", "fail"}}, -1, 0, 1, &response), 42);
    // The log names the failing status together with the place in the module that sent the
    // command.
    EXPECT_TRUE(log.contains("INTERNAL", "status 42 at code/zelk/zelk_hostservices"));
}

TEST_F(CommandTransport, NumberedCommandSendsTheSharedValueTable)
{
    // The table's value field is an untyped pointer to non-const data, hence the cast. The entries
    // are global and stay filled after the test, so a sender depends on the count it passes.
    ZELK::line_vals.entries[0] = {"name", const_cast<char*>("v1"), nullptr};
    // An option travels as its index, stored in the pointer itself and not pointed to. Index 1 of
    // the options a and b arrives as b.
    ZELK::line_vals.entries[1] = {"mode", reinterpret_cast<void*>(static_cast<intptr_t>(1)), nullptr};
    QString response;
    // The 2 is the number of table entries to send, so both entries have to be filled before this
    // call.
    ASSERT_EQ(ZELK::sendNumberedCommand("probe", 2, &response), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stpid, -1);
    EXPECT_EQ(calls[0].values["name"], "v1");
    EXPECT_EQ(calls[0].values["note"], "") << "a value not sent keeps its default";
    EXPECT_EQ(calls[0].values["mode"], "b");
    EXPECT_EQ(response, "seen v1");

    // The host's own status for an unknown name is passed on, and no handler runs: the number of
    // probe calls stays at one.
    EXPECT_EQ(ZELK::sendNumberedCommand("no_such_command", 0, nullptr), GEN_LINE_ERR_UNKNOWN_COMMAND);
    EXPECT_TRUE(log.contains("INTERNAL", "at code/zelk/zelk_hostservices"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CommandTransport, RunnerSendsNameValueTextsWhole)
{
    ZELK::CommandRunner runner(5);
    // Only the first equals sign separates name and value, so "name=a=b,c" gives the value
    // "a=b,c". An empty value, as in "note=", is allowed.
    ASSERT_EQ(runner.exec("probe", {"name=a=b,c", "note=", "mode=b"}, true), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].values["name"], "a=b,c");
    EXPECT_EQ(calls[0].values["mode"], "b");
    EXPECT_EQ(runner.response(), "seen a=b,c");

    EXPECT_EQ(runner.exec("probe", {"name=fail"}, true), 42);
    // The probe did answer "seen fail", and the runner still held "seen a=b,c" from the run
    // before. Neither may be returned after a failure.
    EXPECT_EQ(runner.response(), "") << "a failed command's response is not read";
}

TEST_F(CommandTransport, DeferredCommandsStopAtTheFirstFailure)
{
    const ZELK::DeferredCommands commands = {
        {"probe", {"name=first"}},
        {"probe", {"name=fail"}},
        {"probe", {"name=third"}},
    };
    // The result is the status of the failing command itself. Two recorded calls show that the
    // first one ran and the third was never started.
    EXPECT_EQ(ZELK::runDeferredCommands(commands), 42);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].values["name"], "first");
    EXPECT_EQ(calls[1].values["name"], "fail");

    // Without this the two earlier calls would be counted in the final check as well.
    calls.clear();
    EXPECT_EQ(ZELK::runDeferredCommands({}), 0);
    EXPECT_EQ(ZELK::runDeferredCommands({{"probe", {"name=one"}}, {"probe", {"name=two"}}}), 0);
    EXPECT_EQ(calls.size(), 2u);
}

// The registered table, field by field, as the interpreter reads it.
TEST(CommandTable, RecordsHoldTheEightCommandsWithTheirParameters)
{
    const char* const nameChars = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";
    // One row stands for one parameter, and a command's rows follow each other in table order. A
    // command without parameters takes a single row with a null name.
    struct Row {
        const char* command;
        const char* param; // null: the command has no parameters
        int kind;
        int maxLength;
        const char* allowed; // null: any character
        std::vector<std::string> options;
    };
    const std::vector<Row> rows = {
        {"zelk_load_library", nullptr, 0, 0, nullptr, {}},
        {"zelk_run", "supplier", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_run", "stages", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_run", "constraints", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_run", "job", GEN_LINE_KIND_TEXT, 64, nameChars, {}},
        {"zelk_run", "step", GEN_LINE_KIND_TEXT, 64, nameChars, {}},
        {"zelk_run", "mode", GEN_LINE_KIND_OPTION, 0, nullptr, {"create", "run"}},
        {"zelk_constraints_editor", "op", GEN_LINE_KIND_OPTION, 0, nullptr, {"none", "open", "hide", "close"}},
        {"zelk_filter_constraints", "constraints", GEN_LINE_KIND_TEXT, 5000, nullptr, {}},
        {"zelk_open_acm", "actions", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_open_acm", "constraints", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_open_acm", "supplier", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_open_acm", "outputfolder", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_open_set_attr", "constraints", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_open_set_attr", "supplier", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_open_adm", "actions", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_open_adm", "supplier", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_dprs_run", "groups", GEN_LINE_KIND_TEXT, 1400, nullptr, {}},
        {"zelk_dprs_run", "supplier", GEN_LINE_KIND_TEXT, 64, nullptr, {}},
        {"zelk_dprs_run", "overwrite", GEN_LINE_KIND_OPTION, 0, nullptr, {"no", "yes"}},
        {"zelk_dprs_run", "highlight", GEN_LINE_KIND_OPTION, 0, nullptr, {"no", "yes"}},
    };

    const LineCommandDef* table = ZELK::commandTable();
    // Runs on through all commands and is not set back for each one, so the expected rows and the
    // table are walked side by side.
    size_t row = 0;
    for (int c = 0; c < ZELK::CommandCount; ++c) {
        const LineCommandDef& command = table[c];
        SCOPED_TRACE(command.name);
        // Has to stop the test and not merely record a failure, because the next line reads that
        // row.
        ASSERT_LT(row, rows.size());
        EXPECT_STREQ(command.name, rows[row].command);
        EXPECT_NE(command.handler, nullptr);
        EXPECT_EQ(command.reserved[0], nullptr);
        EXPECT_EQ(command.reserved[1], nullptr);
        EXPECT_EQ(command.reserved1, 0);
        // The handler and the reserved fields were checked already; here the count must be zero
        // and the pointer null, and the single row is used up.
        if (!rows[row].param) {
            EXPECT_EQ(command.param_count, 0);
            EXPECT_EQ(command.params, nullptr);
            ++row;
            continue;
        }
        for (int p = 0; p < command.param_count; ++p, ++row) {
            ASSERT_LT(row, rows.size());
            const Row& want = rows[row];
            const LineCommandParam& param = command.params[p];
            SCOPED_TRACE(want.param);
            // Checked again for each parameter: if the table had one parameter more than expected,
            // the walk would reach the next command's row and the names would differ.
            EXPECT_STREQ(command.name, want.command);
            EXPECT_STREQ(param.name, want.param);
            EXPECT_EQ(param.kind, want.kind);
            EXPECT_EQ(param.max_length, want.maxLength);
            if (want.allowed) {
                EXPECT_STREQ(param.allowed_chars, want.allowed);
            } else {
                EXPECT_EQ(param.allowed_chars, nullptr);
            }
            // Stops the test on a different count, since the loop below indexes the table's
            // options by the expected number.
            ASSERT_EQ(param.option_count, static_cast<int>(want.options.size()));
            for (size_t o = 0; o < want.options.size(); ++o)
                EXPECT_STREQ(param.options[o], want.options[o].c_str());
            // A text defaults to the empty text, an option list to its first option.
            EXPECT_STREQ(param.default_value, want.options.empty() ? "" : want.options[0].c_str());
            EXPECT_EQ(param.reserved0, 0);
            EXPECT_EQ(param.reserved1, nullptr);
            EXPECT_EQ(param.reserved2[0], nullptr);
            EXPECT_EQ(param.reserved4[0], nullptr);
            EXPECT_EQ(param.reserved5, 0);
        }
    }
    // Finds the opposite case, expected rows left over because the table ended early.
    EXPECT_EQ(row, rows.size());
}

} // namespace
