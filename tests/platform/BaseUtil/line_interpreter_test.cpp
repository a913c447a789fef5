// The line-mode interpreter driven the way the module and the host drive it: a module-style
// binary command table with C handlers, host commands as C++ callbacks, lines and numbered
// commands, nested calls, responses and the failure switch.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"

using testsupport::LogCapture;

namespace {

// Lower case only, with no blank, so "pcb+1" passes for step while "Job1" fails at its J and "a b"
// at the blank.
const char* const kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";
// Handlers receive the index into this list, so order matters: "create" is 0 and also the default,
// "run" is 1.
const char* const kModeOptions[] = {"create", "run"};
// editorHandler compares against index 0 for "none", and "open" shows up as op=1 in the expected
// responses. Reordering breaks both.
const char* const kOpOptions[] = {"none", "open", "hide", "close"};

// Builds a text record by value. The record keeps the pointers it is given, so name and allowed
// must outlive the table. With allowed left null the tests send commas, quotes and line breaks
// through unhindered.
LineCommandParam textParam(const char* name, int maxLength, const char* allowed = nullptr)
{
    // Value-initialising zeroes the fields that a text does not use, such as options and
    // option_count.
    LineCommandParam p{};
    p.kind = GEN_LINE_KIND_TEXT;
    p.name = name;
    p.default_value = "";
    p.allowed_chars = allowed;
    p.max_length = maxLength;
    return p;
}

// The default is taken from options[0], so the list needs at least one entry. The count is passed
// separately because a plain pointer carries no length.
LineCommandParam optionParam(const char* name, const char* const* options, int count)
{
    LineCommandParam p{};
    p.kind = GEN_LINE_KIND_OPTION;
    p.name = name;
    p.default_value = options[0];
    p.options = options;
    p.option_count = count;
    return p;
}

// What the module-style handlers saw.
struct Seen {
    int runs = 0;
    int stpid = 0;
    std::map<std::string, std::optional<std::string>> texts; // nullopt: left null
    // Starts outside the valid indexes 0 and 1, so a mode that was never recorded cannot pass for
    // "create".
    int mode = -1;
    int status = 0;
};
// Global because the table holds plain C function pointers, which cannot capture a fixture. SetUp
// replaces it before each test; within a test it keeps its values from run to run unless a field
// is reset.
Seen gSeen;

// Takes over a text handed out by gen__line_get_vals: it is copied into gSeen first and then
// released, so the caller must not use the pointer afterwards. A null text is recorded as nullopt,
// which keeps it apart from an empty one.
void takeText(const char* name, char* text)
{
    gSeen.texts[name] = text ? std::optional<std::string>(text) : std::nullopt;
    gen__mem_free(text);
}

// Reads the six parameters of zelk_run in one call, records them in gSeen and answers a fixed
// response that the tests look for.
int runHandler(int ctx, int stpid)
{
    ++gSeen.runs;
    gSeen.stpid = stpid;
    char* supplier = nullptr;
    char* stages = nullptr;
    char* constraints = nullptr;
    char* job = nullptr;
    char* step = nullptr;
    // An option arrives as a 32-bit index, not as its name.
    int32_t mode = -1;
    // Read in an order of our own, not the table's.
    const LineVal vals[] = {{"mode", &mode, nullptr},     {"supplier", &supplier, nullptr},
                            {"stages", &stages, nullptr}, {"constraints", &constraints, nullptr},
                            {"job", &job, nullptr},       {"step", &step, nullptr}};
    // The 6 must match the number of entries in vals. The addresses in vals are output slots,
    // which the call fills by name.
    gSeen.status = gen__line_get_vals(ctx, vals, 6, -1);
    if (gSeen.status)
        return gSeen.status;
    // Copied only after a successful read, so a failed one leaves the previously recorded mode in
    // place.
    gSeen.mode = mode;
    takeText("supplier", supplier);
    takeText("stages", stages);
    takeText("constraints", constraints);
    takeText("job", job);
    takeText("step", step);
    gen__line_set_response("checklist_1");
    return 0;
}

// Written by the get_units callback in SetUp and read by editorHandler after that command has
// finished, to try a context that has ended.
int gNestedCtx = 0;

// Like the editor command: sends get_units in its step's context while it runs.
int editorHandler(int ctx, int stpid)
{
    // The handler reads op, sends get_units, then reads op again and builds its response from both
    // readings. Any non-zero status on the way is returned as its own.
    ++gSeen.runs;
    int32_t op = -1;
    LineVal vals[] = {{"op", &op, nullptr}};
    if (int status = gen__line_get_vals(ctx, vals, 1, -1))
        return status;
    // Index 0 is "none", which is also what arrives when op is not given. It returns before the
    // nested call, so get_units is not sent.
    if (op == 0) {
        gen__line_set_response("none");
        return 0;
    }
    char* units = nullptr;
    // Passing stpid on makes the nested command run in the same step: sent to step 5, get_units
    // sees 5 too. The response is only read here and not freed, unlike texts from
    // gen__line_get_vals.
    if (int status = gen__line_act("get_units", stpid, -1, 1, 1, 0, &units, -1))
        return status;
    std::string answer = std::string(units) + " op=" + std::to_string(op);
    // The outer command's values are still there after the nested one finished; the nested
    // command's context is gone.
    op = -1;
    // op was set to -1 just before, so a second " op=1" in the answer proves that this call wrote
    // the value again.
    if (int status = gen__line_get_vals(ctx, vals, 1, -1))
        return status;
    int32_t dummy = 0;
    LineVal nestedVals[] = {{"op", &dummy, nullptr}};
    // get_units has no parameter "op", but a name unknown to a running command gives
    // GEN_LINE_ERR_UNKNOWN_PARAM. Getting GEN_LINE_ERR_NO_COMMAND therefore shows that the context
    // itself has ended. Returning 1 makes the outer command fail visibly.
    if (gen__line_get_vals(gNestedCtx, nestedVals, 1, -1) != GEN_LINE_ERR_NO_COMMAND)
        return 1;
    answer += " op=" + std::to_string(op);
    gen__line_set_response(answer.c_str());
    return 0;
}

// Answers its value from a local buffer that it spoils right after.
int filterHandler(int ctx, int)
{
    ++gSeen.runs;
    char* constraints = nullptr;
    LineVal vals[] = {{"constraints", &constraints, nullptr}};
    if (int status = gen__line_get_vals(ctx, vals, 1, -1))
        return status;
    // Zero-filled and copied with sizeof minus one, so the text stays terminated. A value longer
    // than 63 characters is cut in the response, which is why the 5000-character test looks at the
    // status alone.
    char buffer[64] = {};
    std::strncpy(buffer, constraints ? constraints : "", sizeof buffer - 1);
    gen__mem_free(constraints);
    gen__line_set_response(buffer);
    // Overwrites the local text after it was handed over. If the interpreter kept the pointer
    // instead of a copy, the response would read as X characters.
    std::memset(buffer, 'X', sizeof buffer - 1);
    return 0;
}

// Sets no response on purpose, so its command answers the empty text. The registration tests also
// use it wherever a valid handler is needed.
int loadHandler(int, int)
{
    ++gSeen.runs;
    return 0;
}

// The entry count is repeated as 6 in kTable and in runHandler's read, so a new parameter has to
// be added in all three places.
const LineCommandParam kRunParams[] = {
    textParam("supplier", 64),        textParam("stages", 1400),         textParam("constraints", 1400),
    textParam("job", 64, kNameChars), textParam("step", 64, kNameChars), optionParam("mode", kModeOptions, 2),
};
const LineCommandParam kEditorParams[] = {optionParam("op", kOpOptions, 4)};
// Same parameter name as in zelk_run but a limit of 5000 instead of 1400, which lets a test show
// that limits belong to the command.
const LineCommandParam kFilterParams[] = {textParam("constraints", 5000)};

// Entries are positional: name, zeroed filler bytes, handler, parameter records and their count,
// then a last zero. Each count has to match its array, since the interpreter sees only a pointer.
const LineCommandDef kTable[] = {
    {"zelk_load_library", {}, loadHandler, nullptr, 0, 0},
    {"zelk_run", {}, runHandler, kRunParams, 6, 0},
    {"zelk_constraints_editor", {}, editorHandler, kEditorParams, 1, 0},
    {"zelk_filter_constraints", {}, filterHandler, kFilterParams, 1, 0},
};
// Has to be kept equal to the number of rows in kTable, as it is what tells gen__line_add_comms
// where the table ends.
constexpr int kTableSize = 4;

// Sends one line and returns its status. The id is the step the command is sent to, with -1 naming
// none; response may stay null when the answer is not wanted.
int act(const std::string& line, int id = -1, char** response = nullptr)
{
    return gen__line_act(line.c_str(), id, -1, 1, 1, 1, response, -1);
}

// Gives each test a freshly filled interpreter: the module-style table plus one host command,
// get_units, whose calls are counted in the fixture.
class LineInterpreter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Commands live outside the fixture, so leftovers must go first. Otherwise adding
        // get_units again would be refused as a duplicate.
        ASSERT_TRUE(linehost::reset());
        baselow::resetFailures();
        gSeen = Seen();
        ASSERT_EQ(gen__line_add_comms(kTable, kTableSize, 3), 0);
        ASSERT_EQ(linehost::addCommand("get_units", {},
                                       [this](linehost::Call& call) {
                                           ++mUnitsCalls;
                                           mUnitsStpid = call.stpid();
                                           // Published for editorHandler, which tries this number
                                           // once the callback has returned.
                                           gNestedCtx = call.ctx();
                                           call.setResponse("INCH");
                                           return 0;
                                       }),
                  0);
    }
    void TearDown() override
    {
        // The get_units callback holds this fixture's address, and some tests add callbacks that
        // refer to their own locals. Dropping the commands here keeps them from being called
        // later.
        linehost::reset();
        baselow::resetFailures();
    }
    int mUnitsCalls = 0;
    int mUnitsStpid = 0;
};

} // namespace

// Pins the offsets that a binary table relies on. The numbers assume 8-byte pointers: in
// LineCommandDef the name fills bytes 0 to 7, 16 bytes follow, and the handler sits at 24.
TEST(LineLayout, RecordsHaveTheSharedBinaryLayout)
{
    struct Row {
        const char* field;
        size_t offset;
        size_t expected;
    } rows[] = {
        {"LineCommandDef.name", offsetof(LineCommandDef, name), 0},
        {"LineCommandDef.handler", offsetof(LineCommandDef, handler), 24},
        {"LineCommandDef.params", offsetof(LineCommandDef, params), 32},
        {"LineCommandDef.param_count", offsetof(LineCommandDef, param_count), 40},
        {"LineCommandParam.kind", offsetof(LineCommandParam, kind), 0},
        {"LineCommandParam.name", offsetof(LineCommandParam, name), 8},
        {"LineCommandParam.default_value", offsetof(LineCommandParam, default_value), 24},
        {"LineCommandParam.options", offsetof(LineCommandParam, options), 48},
        {"LineCommandParam.option_count", offsetof(LineCommandParam, option_count), 56},
        {"LineCommandParam.allowed_chars", offsetof(LineCommandParam, allowed_chars), 80},
        {"LineCommandParam.max_length", offsetof(LineCommandParam, max_length), 92},
        {"LineVal.name", offsetof(LineVal, name), 0},
        {"LineVal.value", offsetof(LineVal, value), 8},
        {"sizeof LineCommandDef", sizeof(LineCommandDef), 48},
        {"sizeof LineCommandParam", sizeof(LineCommandParam), 96},
        {"sizeof LineVal", sizeof(LineVal), 24},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.offset, r.expected) << r.field;
}

TEST_F(LineInterpreter, TypedValuesReachTheHandlerAndUnsetTextsStayNull)
{
    char* response = nullptr;
    ASSERT_EQ(act("zelk_run,supplier=My Classifications,job=j1,step=pcb+1,constraints=a|b,mode=run", 42, &response), 0);
    // Checked before the texts because indexing a missing key in the map also yields nullopt. Only
    // a handler that ran makes the null "stages" below meaningful.
    EXPECT_EQ(gSeen.runs, 1);
    EXPECT_EQ(gSeen.stpid, 42);
    EXPECT_EQ(gSeen.texts["supplier"], "My Classifications");
    EXPECT_EQ(gSeen.texts["stages"], std::nullopt);
    EXPECT_EQ(gSeen.texts["constraints"], "a|b");
    EXPECT_EQ(gSeen.texts["job"], "j1");
    EXPECT_EQ(gSeen.texts["step"], "pcb+1");
    EXPECT_EQ(gSeen.mode, 1);
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response, "checklist_1");

    // Given but empty is a text, not a missing one; an option not given is its first option.
    ASSERT_EQ(act("zelk_run,supplier=,job=j1"), 0);
    EXPECT_EQ(gSeen.texts["supplier"], "");
    // The earlier run left 1 here, so 0 shows that the default index was really delivered.
    EXPECT_EQ(gSeen.mode, 0);
}

TEST_F(LineInterpreter, QuotedValuesTravelWholeAndCannotAddParameters)
{
    // A set name that would add a parameter if it were sent unquoted.
    const std::string supplier = "Set, A=B \"x\",mode=run";
    // The supplier holds a comma, an equals sign and quotes, so it survives only if
    // buildCommandLine quotes and escapes it. Mode staying 0 shows that ",mode=run" was read as
    // text.
    ASSERT_EQ(act(genline::buildCommandLine("zelk_run", {{"supplier", supplier}, {"job", "j1"}})), 0);
    EXPECT_EQ(gSeen.texts["supplier"], supplier);
    EXPECT_EQ(gSeen.mode, 0);

    const std::string multiLine = "first line\nsecond, line";
    ASSERT_EQ(act(genline::buildCommandLine("zelk_filter_constraints", {{"constraints", multiLine}})), 0);
    EXPECT_EQ(linehost::lastResponse(), multiLine);

    // Sent unquoted, the same trick is refused instead of overriding the value.
    LogCapture log;
    EXPECT_EQ(act("zelk_run,supplier=x,mode=run,mode=create"), GEN_LINE_ERR_REPEATED_PARAM);
    // One run of zelk_run and one of zelk_filter_constraints, as both handlers share the counter.
    // The refused line adds none.
    EXPECT_EQ(gSeen.runs, 2);
}

TEST_F(LineInterpreter, RefusedLinesNeverReachTheHandler)
{
    // Exactly at the limit of zelk_run. The refused row adds one character, giving the 1401 named
    // in the log, and the accepted line at the end uses the 1400 as they are.
    const std::string constraints1400(1400, 'c');
    const std::string constraints5000(5000, 'c');
    struct Row {
        std::string line;
        int status;
        std::string logged; // part of the "ERROR" log line
    } rows[] = {
        {"zelk_run,job=Job1", GEN_LINE_ERR_BAD_CHAR, "\"job\""},
        {"zelk_run,step=a b", GEN_LINE_ERR_BAD_CHAR, "\"step\""},
        {"zelk_run,constraints=" + constraints1400 + "c", GEN_LINE_ERR_TOO_LONG, "1401 characters"},
        {"zelk_run,supplier=" + std::string(65, 's'), GEN_LINE_ERR_TOO_LONG, "\"supplier\""},
        {"zelk_run,mode=walk", GEN_LINE_ERR_UNKNOWN_OPTION, "\"walk\""},
        {"zelk_run,mode=Run", GEN_LINE_ERR_UNKNOWN_OPTION, "\"Run\""},
        {"zelk_run,colour=red", GEN_LINE_ERR_UNKNOWN_PARAM, "\"colour\""},
        {"zelk_run,job=a,job=b", GEN_LINE_ERR_REPEATED_PARAM, "twice"},
        {"zelk_run,job", GEN_LINE_ERR_SYNTAX, "no '='"},
        {"zelk_run,supplier=\"open", GEN_LINE_ERR_SYNTAX, "closing quote"},
        {"zelk_runs", GEN_LINE_ERR_UNKNOWN_COMMAND, "\"zelk_runs\""},
        {"ZELK_RUN", GEN_LINE_ERR_UNKNOWN_COMMAND, "\"ZELK_RUN\""},
        {"", GEN_LINE_ERR_SYNTAX, "not a command name"},
    };
    for (const Row& r : rows) {
        // A new capture for each row, so a message logged for an earlier line cannot satisfy this
        // one.
        LogCapture log;
        gSeen.runs = 0;
        char* response = nullptr;
        EXPECT_EQ(act(r.line, 1, &response), r.status) << r.line.substr(0, 60);
        EXPECT_EQ(gSeen.runs, 0) << r.line.substr(0, 60);
        // Even a refused line sets the response, to an empty text. The assertion stops the test
        // before a null pointer is compared.
        ASSERT_NE(response, nullptr) << r.line.substr(0, 60);
        EXPECT_STREQ(response, "") << r.line.substr(0, 60);
        EXPECT_TRUE(log.contains("ERROR", r.logged)) << r.line.substr(0, 60);
    }
    // The limits themselves pass, and each command has its own.
    EXPECT_EQ(act("zelk_run,job=a.b-c_d+9,constraints=" + constraints1400), 0);
    EXPECT_EQ(act("zelk_filter_constraints,constraints=" + constraints5000), 0);
    EXPECT_EQ(act("zelk_filter_constraints,constraints=" + constraints5000 + "c"), GEN_LINE_ERR_TOO_LONG);
    // A null line is an argument error, while the empty line in the rows above counts as bad
    // syntax.
    EXPECT_EQ(gen__line_act(nullptr, -1, -1, 1, 1, 1, nullptr, -1), GEN_LINE_ERR_ARGUMENT);
}

TEST_F(LineInterpreter, NestedCommandRunsInsideAHandlerWithItsOwnResponse)
{
    char* response = nullptr;
    ASSERT_EQ(act("zelk_constraints_editor,op=open", 5, &response), 0);
    EXPECT_EQ(mUnitsCalls, 1);
    EXPECT_EQ(mUnitsStpid, 5);
    // "open" is index 1 and get_units answers "INCH". The handler appends both readings of op, and
    // the nested answer does not replace the outer one.
    EXPECT_STREQ(response, "INCH op=1 op=1");

    // Without op it runs with "none" and sends nothing.
    ASSERT_EQ(act("zelk_constraints_editor"), 0);
    EXPECT_EQ(mUnitsCalls, 1);
    EXPECT_EQ(linehost::lastResponse(), "none");

    // A failing nested command hands its status to the outer handler.
    ASSERT_EQ(linehost::reset(), true);
    ASSERT_EQ(gen__line_add_comms(kTable, kTableSize, 3), 0);
    ASSERT_EQ(linehost::addCommand("get_units", {}, [](linehost::Call&) { return 4711; }), 0);
    // The status comes from the innermost callback, is returned by gen__line_act inside
    // editorHandler and then by the outer call, unchanged.
    EXPECT_EQ(act("zelk_constraints_editor,op=open"), 4711);
}

TEST_F(LineInterpreter, ACommandNamingNoStepRunsInItsSendersStepOrTheHostsCurrentOne)
{
    // A host command that sends get_units without a step, by line and as a numbered command.
    std::vector<int> seen;
    // The callback records its own step, then sends get_units without one, by line or by number,
    // so each row can compare the outer and the inner step.
    ASSERT_EQ(linehost::addCommand("outer", {linehost::Param::option("numbered", {"no", "yes"})},
                                   [&](linehost::Call& call) {
                                       seen.push_back(call.stpid());
                                       if (call.option("numbered") == 0)
                                           return act("get_units");
                                       int cnum = -1;
                                       EXPECT_EQ(gen__line_name2cnum("get_units", -1, &cnum), 0);
                                       // This call has no argument for naming a step from here, so
                                       // the one get_units reports has to come from the
                                       // surrounding command.
                                       return gen__line_exec_comm(cnum, 0, 0, 0);
                                   }),
              0);
    int cnum = -1;
    ASSERT_EQ(gen__line_name2cnum("zelk_run", -1, &cnum), 0);
    struct Row {
        const char* what;
        int current; // the host's current step
        int sentTo;  // the step outer is sent to (-1: none)
        bool numbered;
        int outerStep, innerStep;
    } rows[] = {
        {"a named step is kept", 3, 8, false, 8, 8},
        {"numbered inside a command: the sender's step", 3, 8, true, 8, 8},
        {"no step named: the host's current one", 3, -1, false, 3, 3},
        {"the host has none", -1, -1, false, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        linehost::setCurrentEntity(row.current);
        seen.clear();
        // No row expects 0, so a step left over from the previous row cannot pass as this row's
        // result.
        mUnitsStpid = 0;
        ASSERT_EQ(act(std::string("outer,numbered=") + (row.numbered ? "yes" : "no"), row.sentTo), 0);
        ASSERT_EQ(seen.size(), 1u);
        // In the first row the host is at 3 and outer is sent to 8, so both steps are 8. In the
        // third nothing is named, so both fall back to 3.
        EXPECT_EQ(seen[0], row.outerStep);
        EXPECT_EQ(mUnitsStpid, row.innerStep);
    }
    // A numbered command outside any command runs in the host's current step.
    linehost::setCurrentEntity(6);
    ASSERT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 0);
    EXPECT_EQ(gSeen.stpid, 6);
    EXPECT_TRUE(linehost::reset());
    EXPECT_EQ(linehost::currentEntity(), -1) << "a reset forgets it";
}

TEST_F(LineInterpreter, ResponsesAreCopiedAndKeptForLaterReading)
{
    ASSERT_EQ(act("zelk_filter_constraints,constraints=a|b"), 0);
    char* held = nullptr;
    // Hands out a pointer that stays the interpreter's, so the test keeps it without freeing it.
    ASSERT_EQ(gen__line_get_response(&held), 0);
    EXPECT_STREQ(held, "a|b"); // not the spoiled local buffer

    // A command that sets none answers the empty text, and an older response pointer stays
    // readable while 31 more commands finish.
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(act("zelk_load_library"), 0);
    char* latest = nullptr;
    ASSERT_EQ(gen__line_get_response(&latest), 0);
    EXPECT_STREQ(latest, "");
    EXPECT_STREQ(held, "a|b");

    // Outside any command a response is that of the last command, for the host to read.
    gen__line_set_response("summary:attr|");
    EXPECT_EQ(linehost::lastResponse(), "summary:attr|");
    // A null response is taken as the empty text, so it clears the one set just above.
    gen__line_set_response(nullptr);
    EXPECT_EQ(linehost::lastResponse(), "");
    EXPECT_EQ(gen__line_get_response(nullptr), GEN_LINE_ERR_ARGUMENT);
}

TEST_F(LineInterpreter, NumberedCommandsUseSentValuesAndDefaultsForTheRest)
{
    int cnum = 77;
    LogCapture log;
    EXPECT_EQ(gen__line_name2cnum("no_such_command", -1, &cnum), GEN_LINE_ERR_UNKNOWN_COMMAND);
    // A failed lookup leaves the output untouched, which the odd starting value makes visible.
    EXPECT_EQ(cnum, 77);
    ASSERT_EQ(gen__line_name2cnum("zelk_run", -1, &cnum), 0);

    // Here value goes in, not out. A text is passed as a pointer to its characters, but an
    // option's index is stored in the pointer itself, so 1 means "run" and nothing is
    // dereferenced.
    const LineVal sent[] = {{"supplier", const_cast<char*>("Set, with=signs"), nullptr},
                            {"job", const_cast<char*>("j1"), nullptr},
                            {"step", const_cast<char*>("pcb"), nullptr},
                            {"constraints", const_cast<char*>("c1|c2"), nullptr},
                            {"mode", reinterpret_cast<void*>(static_cast<intptr_t>(1)), nullptr}};
    // Values are stored under the command number and picked up by the next gen__line_exec_comm, so
    // this order is required.
    ASSERT_EQ(gen__line_set_vals(cnum, sent, 5, 0), 0);
    ASSERT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 0);
    EXPECT_EQ(gSeen.stpid, -1);
    // No line is parsed on this path, so the comma and equals sign need no quoting.
    EXPECT_EQ(gSeen.texts["supplier"], "Set, with=signs");
    EXPECT_EQ(gSeen.texts["job"], "j1");
    EXPECT_EQ(gSeen.texts["stages"], std::nullopt);
    EXPECT_EQ(gSeen.mode, 1);
    char* response = nullptr;
    ASSERT_EQ(gen__line_get_response(&response), 0);
    EXPECT_STREQ(response, "checklist_1");

    // Values are used once: the next run has the defaults.
    ASSERT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 0);
    EXPECT_EQ(gSeen.texts["supplier"], std::nullopt);
    EXPECT_EQ(gSeen.mode, 0);

    struct Row {
        const char* what;
        LineVal entry;
        int status;
    } rows[] = {
        {"option index past the list",
         {"mode", reinterpret_cast<void*>(static_cast<intptr_t>(2)), nullptr},
         GEN_LINE_ERR_UNKNOWN_OPTION},
        {"negative option index",
         {"mode", reinterpret_cast<void*>(static_cast<intptr_t>(-1)), nullptr},
         GEN_LINE_ERR_UNKNOWN_OPTION},
        {"upper-case job", {"job", const_cast<char*>("J1"), nullptr}, GEN_LINE_ERR_BAD_CHAR},
        {"long supplier",
         {"supplier",
          const_cast<char*>("12345678901234567890123456789012345678901234567890"
                            "123456789012345"),
          nullptr},
         GEN_LINE_ERR_TOO_LONG},
        {"null text", {"supplier", nullptr, nullptr}, GEN_LINE_ERR_ARGUMENT},
        {"unknown name", {"colour", const_cast<char*>("red"), nullptr}, GEN_LINE_ERR_UNKNOWN_PARAM},
    };
    for (const Row& r : rows) {
        // A good value first, so a refusal must also drop it.
        const LineVal entries[] = {{"constraints", const_cast<char*>("kept?"), nullptr}, r.entry};
        // The first entry is valid and the second is refused. The run that follows must see
        // neither, so a failed call leaves nothing stored.
        EXPECT_EQ(gen__line_set_vals(cnum, entries, 2, 0), r.status) << r.what;
        gSeen.runs = 0;
        // A refused set does not block the command; it still runs, with its defaults.
        ASSERT_EQ(gen__line_exec_comm(cnum, 0, 0, 0), 0) << r.what;
        EXPECT_EQ(gSeen.runs, 1) << r.what;
        EXPECT_EQ(gSeen.texts["constraints"], std::nullopt) << r.what;
        EXPECT_EQ(gSeen.texts["supplier"], std::nullopt) << r.what;
    }
    EXPECT_EQ(gen__line_set_vals(cnum, sent, -1, 0), GEN_LINE_ERR_ARGUMENT);
    EXPECT_EQ(gen__line_set_vals(999, sent, 1, 0), GEN_LINE_ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(gen__line_exec_comm(999, 0, 0, 0), GEN_LINE_ERR_UNKNOWN_COMMAND);
}

TEST_F(LineInterpreter, ReadingValuesRefusesUnknownNamesAndForeignContexts)
{
    int32_t op = -1;
    char* text = nullptr;
    int status = -1;
    // The default for op is index 1, so a value written by mistake would show as 1 and not as the
    // -1 it starts with.
    ASSERT_EQ(linehost::addCommand("probe", {linehost::Param::option("op", {"a", "b"}, 1)},
                                   [&](linehost::Call& call) {
                                       const LineVal vals[] = {{"op", &op, nullptr}, {"nope", &text, nullptr}};
                                       // The valid name comes first and the unknown one second.
                                       // Since op stays untouched, the names must be checked
                                       // before anything is written.
                                       status = gen__line_get_vals(call.ctx(), vals, 2, -1);
                                       return 0;
                                   }),
              0);
    LogCapture log;
    ASSERT_EQ(act("probe"), 0);
    EXPECT_EQ(status, GEN_LINE_ERR_UNKNOWN_PARAM);
    EXPECT_EQ(op, -1); // nothing written
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(log.contains("ERROR", "\"nope\""));

    const LineVal vals[] = {{"op", &op, nullptr}};
    // A context number that belongs to no running command is refused before its values are looked
    // at.
    EXPECT_EQ(gen__line_get_vals(12345, vals, 1, -1), GEN_LINE_ERR_NO_COMMAND);
}

TEST_F(LineInterpreter, TablesAreRegisteredWholeOrNotAtAll)
{
    const size_t known = linehost::commandNames().size();
    // The same table again is no change.
    EXPECT_EQ(gen__line_add_comms(kTable, kTableSize, 3), 0);
    EXPECT_EQ(linehost::commandNames().size(), known);

    // Gives good_one a correct parameter list, so the refusal in each row can come only from the
    // second record.
    const LineCommandParam validParams[] = {optionParam("op", kOpOptions, 4)};
    LineCommandParam emptyOptions[] = {optionParam("op", kOpOptions, 4)};
    emptyOptions[0].option_count = 0;
    LineCommandParam foreignDefault[] = {optionParam("op", kOpOptions, 4)};
    // The default must be one of the listed options, and "sometimes" is not in kOpOptions.
    foreignDefault[0].default_value = "sometimes";
    LineCommandParam unknownKind[] = {textParam("x", 4)};
    unknownKind[0].kind = 3;
    const LineCommandParam twice[] = {textParam("x", 4), textParam("x", 8)};
    const LineCommandParam badName[] = {textParam("a b", 4)};
    struct Row {
        const char* what;
        LineCommandDef def;
        int status;
    } rows[] = {
        {"taken name", {"zelk_run", {}, loadHandler, nullptr, 0, 0}, GEN_LINE_ERR_DUPLICATE},
        {"host's name", {"get_units", {}, loadHandler, nullptr, 0, 0}, GEN_LINE_ERR_DUPLICATE},
        {"no handler", {"fresh", {}, nullptr, nullptr, 0, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"no name", {nullptr, {}, loadHandler, nullptr, 0, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"blank in name", {"fresh one", {}, loadHandler, nullptr, 0, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"count without records", {"fresh", {}, loadHandler, nullptr, 2, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"no options", {"fresh", {}, loadHandler, emptyOptions, 1, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"default not an option", {"fresh", {}, loadHandler, foreignDefault, 1, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"unknown kind", {"fresh", {}, loadHandler, unknownKind, 1, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"parameter twice", {"fresh", {}, loadHandler, twice, 2, 0}, GEN_LINE_ERR_BAD_TABLE},
        {"bad parameter name", {"fresh", {}, loadHandler, badName, 1, 0}, GEN_LINE_ERR_BAD_TABLE},
    };
    LogCapture log;
    for (const Row& r : rows) {
        // A good command in front of the bad one must not be registered either.
        const LineCommandDef table[] = {{"good_one", {}, loadHandler, validParams, 1, 0}, r.def};
        // Both names are checked afterwards. If commands were added one by one, good_one would
        // already be known when the second record failed.
        EXPECT_EQ(gen__line_add_comms(table, 2, 4), r.status) << r.what;
        EXPECT_FALSE(linehost::hasCommand("good_one")) << r.what;
        EXPECT_FALSE(linehost::hasCommand("fresh")) << r.what;
    }
    const LineCommandDef sameNameTwice[] = {{"fresh", {}, loadHandler, nullptr, 0, 0},
                                            {"fresh", {}, loadHandler, nullptr, 0, 0}};
    // Neither name was known before, so the clash has to be found inside the table itself.
    EXPECT_EQ(gen__line_add_comms(sameNameTwice, 2, 4), GEN_LINE_ERR_DUPLICATE);
    EXPECT_EQ(gen__line_add_comms(nullptr, 1, 4), GEN_LINE_ERR_ARGUMENT);
    // Host commands and module tables share one set of names, so the clash is refused in this
    // direction as well.
    EXPECT_EQ(linehost::addCommand("zelk_run", {}, [](linehost::Call&) { return 0; }), GEN_LINE_ERR_DUPLICATE);
    EXPECT_EQ(linehost::addCommand("fresh", {linehost::Param::option("o", {})}, [](linehost::Call&) { return 0; }),
              GEN_LINE_ERR_BAD_TABLE);
    EXPECT_EQ(linehost::commandNames().size(), known);
}

TEST_F(LineInterpreter, HostCommandsGetTypedValuesAndDefaults)
{
    struct Got {
        std::string name;
        int number = 0;
        std::string mode;
        bool numberSet = false;
        int stpid = 0;
    } got;
    // The last argument of the option is a default index, so leaving mode out gives "all", not the
    // first entry.
    ASSERT_EQ(linehost::addCommand("display_layer",
                                   {linehost::Param::text("name", 64), linehost::Param::integer("number", 1),
                                    linehost::Param::option("mode", {"single", "all"}, 1)},
                                   [&](linehost::Call& call) {
                                       got.name = call.text("name");
                                       got.number = call.integer("number");
                                       got.numberSet = call.isSet("number");
                                       got.mode = call.optionName("mode");
                                       got.stpid = call.stpid();
                                       call.setResponse(call.command());
                                       return 0;
                                   }),
              0);
    std::string response;
    // Values are given as pairs and the caller does no quoting; the comma in "top, signal" still
    // arrives inside the name.
    ASSERT_EQ(linehost::runCommand("display_layer", {{"name", "top, signal"}, {"number", "-3"}, {"mode", "single"}}, 9,
                                   &response),
              0);
    EXPECT_EQ(got.name, "top, signal");
    EXPECT_EQ(got.number, -3);
    EXPECT_TRUE(got.numberSet);
    EXPECT_EQ(got.mode, "single");
    EXPECT_EQ(got.stpid, 9);
    EXPECT_EQ(response, "display_layer");

    ASSERT_EQ(linehost::runLine("display_layer,name=l2"), 0);
    EXPECT_EQ(got.number, 1);
    // The number equals its default of 1 here, so isSet is what tells a default from a value that
    // was sent.
    EXPECT_FALSE(got.numberSet);
    EXPECT_EQ(got.mode, "all");

    LogCapture log;
    // A number must be a whole integer without a leading blank. The last one, 99999999999, exceeds
    // the 32-bit maximum of 2147483647.
    for (const char* number : {"x", "1.5", "", " 1", "99999999999"})
        EXPECT_EQ(linehost::runCommand("display_layer", {{"number", number}}), GEN_LINE_ERR_BAD_NUMBER) << number;

    // Module code reads host values the same way, integers as int32.
    int32_t n = 0;
    int32_t mode = -1;
    char* name = nullptr;
    ASSERT_EQ(linehost::addCommand(
                  "peek",
                  {linehost::Param::integer("n", 7), linehost::Param::text("name", 0, {}, "dflt"),
                   linehost::Param::option("mode", {"a", "b"}, 1)},
                  [&](linehost::Call& call) {
                      const LineVal vals[] = {{"n", &n, nullptr}, {"name", &name, nullptr}, {"mode", &mode, nullptr}};
                      // The status of the read becomes the status of peek, so a failed read would
                      // show in the runLine check below.
                      return gen__line_get_vals(call.ctx(), vals, 3, -1);
                  }),
              0);
    ASSERT_EQ(linehost::runLine("peek"), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(mode, 1);
    ASSERT_NE(name, nullptr); // a non-empty default arrives as a copy
    EXPECT_STREQ(name, "dflt");
    gen__mem_free(name);
}

TEST_F(LineInterpreter, AFaultInAHostCallbackFailsOnlyThatCommand)
{
    // Asks for an integer from a text parameter. The mistake ends as a failed status for the
    // sender and the test carries on.
    ASSERT_EQ(linehost::addCommand("wrong_kind", {linehost::Param::text("name")},
                                   [](linehost::Call& call) { return call.integer("name"); }),
              0);
    ASSERT_EQ(linehost::addCommand("no_such_param", {},
                                   [](linehost::Call& call) { return static_cast<int>(call.text("name").size()); }),
              0);
    LogCapture log;
    EXPECT_EQ(linehost::runLine("wrong_kind,name=x"), GEN_LINE_ERR_FAILED);
    EXPECT_EQ(linehost::runLine("no_such_param"), GEN_LINE_ERR_FAILED);
    EXPECT_TRUE(log.contains("ERROR", "\"name\""));
    // Nothing is left running.
    EXPECT_EQ(act("zelk_load_library"), 0);
    // Succeeds only if the failed callbacks left the interpreter ready for use, which the command
    // just before also checks.
    EXPECT_TRUE(linehost::reset());
}

TEST_F(LineInterpreter, RunawayNestingIsStoppedWithAStatus)
{
    int depth = 0;
    ASSERT_EQ(linehost::addCommand("again", {},
                                   [&](linehost::Call&) {
                                       ++depth;
                                       // Returning the inner status lets the refusal at the
                                       // deepest level travel back through each level to the first
                                       // caller.
                                       return linehost::runLine("again");
                                   }),
              0);
    LogCapture log;
    EXPECT_EQ(linehost::runLine("again"), GEN_LINE_ERR_NESTING);
    // The limit counts running commands: that many callbacks start, and the next line is refused
    // before its callback is reached.
    EXPECT_EQ(depth, GEN_LINE_MAX_NESTING);
}

TEST_F(LineInterpreter, FailureSwitchFailsTheNthCommandRun)
{
    LogCapture log;
    // Counting starts at 1 from this call, so the second command sent fails and the third works
    // again.
    baselow::failNthCall("command", 2);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(act("get_units"));
    EXPECT_EQ(statuses[0], 0);
    EXPECT_NE(statuses[1], 0);
    EXPECT_EQ(statuses[2], 0);
    // Three were sent but two were counted, so the failing run is stopped before its callback.
    EXPECT_EQ(mUnitsCalls, 2);

    // Nested commands count too: the outer one runs, the get_units inside it fails.
    baselow::failNthCall("command", 2);
    EXPECT_NE(act("zelk_constraints_editor,op=open"), 0);
    // Still 2 from before: the outer command used up count one, and the nested get_units failed
    // without reaching its callback.
    EXPECT_EQ(mUnitsCalls, 2);
    // Refused lines are not runs.
    baselow::failNthCall("command", 1);
    // The switch is set for the very next run. An unknown command does not use it up, so the
    // get_units after it is the one that fails.
    EXPECT_EQ(act("nothing_here"), GEN_LINE_ERR_UNKNOWN_COMMAND);
    EXPECT_NE(act("get_units"), 0);
}
