// The line-mode interpreter: one registry of commands (module tables and host callbacks alike),
// a stack of running commands for nested calls, values checked before any handler runs.
// Runs on the host's GUI thread only, like everything that calls it.
#include "gen_line.h"
#include "gen_line_host.h"
#include "line_names.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using linehost::ParamKind;

namespace {

// One parameter in the form both registration paths produce, from a module's record or from a host
// Param, so checking and running need not know where a command came from. The texts are copies of
// the record's.
struct ParamDef {
    std::string name;
    ParamKind kind = ParamKind::Text;
    std::string defaultText;
    std::vector<std::string> options;
    int defaultNumber = 0; // option index or integer
    // Kept apart from allowedChars because an empty list has two meanings: a module's non-null but
    // empty list allows no character at all, while a host's empty list allows any.
    bool anyChar = true;
    std::string allowedChars;
    int maxLength = 0; // 0: no limit
};

// A registered command. One of the two handlers is set: cHandler for a table record, cppHandler
// for a host callback; runFrame picks the C one when it is not null.
struct CommandDef {
    std::string name;
    std::vector<ParamDef> params;
    LineCommandHandler cHandler = nullptr;
    linehost::Handler cppHandler;
    // Used as an identity and compared by address, to recognise a table registered a second time.
    // It stays null for host commands.
    const void* source = nullptr; // the table record it came from

    // The index found here also selects the entry in Values, which runs parallel to params. Names
    // are compared exactly, and -1 tells the caller that the command has no such parameter.
    int paramIndex(const std::string& param) const
    {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].name == param)
                return static_cast<int>(i);
        return -1;
    }
};

// What the sender gave for one parameter: text holds it for the Text kind, number for the other
// two. While set is false both are ignored and the default of the ParamDef applies.
struct Value {
    bool set = false;
    std::string text;
    int number = 0; // option index or integer
};
using Values = std::vector<Value>;

// The state of one running command. It lives on the stack of runFrame, and Interpreter::running
// points to it for as long as the handler runs.
struct Frame {
    int ctx;
    // Stays valid when a handler registers more commands: the registry holds the definitions
    // through unique_ptr, so growing the vector moves the pointers and not the definitions.
    // reset(), which would delete them, is refused meanwhile.
    const CommandDef* command;
    Values values;
    int stpid;
    std::string response;
};

// Response texts handed out as char* stay alive while this many newer ones arrive.
constexpr size_t kKeptResponses = 32;

// The state behind both interfaces. Commands are appended and, reset() aside, not removed, so a
// number handed out by gen__line_name2cnum keeps naming the same command.
struct Interpreter {
    std::vector<std::unique_ptr<CommandDef>> commands; // the command number is the index
    std::unordered_map<std::string, int> byName;
    std::unordered_map<int, Values> pending;            // values set for numbered commands
    std::vector<Frame*> running;                        // innermost last
    std::deque<std::unique_ptr<std::string>> responses; // the last one last
    int nextCtx = 1;
    int currentEntity = -1; // the host's current step: context of a -1 sent outside any command

    // Starts with one empty response so that lastResponse() has an element to read before any
    // command has run. pushResponse and reset() keep at least one as well.
    Interpreter() { responses.push_back(std::make_unique<std::string>()); }

    const CommandDef* find(const std::string& name) const
    {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : commands[static_cast<size_t>(it->second)].get();
    }
    const CommandDef* byNumber(int cnum) const
    {
        if (cnum < 0 || static_cast<size_t>(cnum) >= commands.size())
            return nullptr;
        return commands[static_cast<size_t>(cnum)].get();
    }
    // Searches the whole stack and not just its top, so an outer command can be looked up by its
    // own ctx while a nested one is running.
    Frame* frame(int ctx) const
    {
        for (Frame* f : running)
            if (f->ctx == ctx)
                return f;
        return nullptr;
    }
    void pushResponse(const std::string& text)
    {
        responses.push_back(std::make_unique<std::string>(text));
        // Drops the oldest texts. With 32 kept, a text survives 31 newer ones and its memory is
        // released by the 32nd, which ends the life of the char* handed out for it.
        while (responses.size() > kKeptResponses)
            responses.pop_front();
    }
    // Points into the stored string itself and makes no copy, which is why the C interface tells
    // callers not to free it.
    char* lastResponse() const { return responses.back()->data(); }
    // The entity a command runs in: the one the sender names; for none (-1), the step of the
    // command that sends it, or outside any command the host's current step. The host runs a
    // module's commands in a step: a handler always learns which.
    int contextOf(int id) const
    {
        if (id != -1)
            return id;
        return running.empty() ? currentEntity : running.back()->stpid;
    }
};

// The one instance, created on first use, so a registration made during static initialisation
// would find it ready.
Interpreter& interp()
{
    static Interpreter instance;
    return instance;
}

// Logs the reason and hands the status back, so a caller can refuse in a single return statement.
int refuse(int status, const std::string& what)
{
    // The message goes through "%s" because it may quote text from a command line, where a percent
    // sign must not be taken for a format directive.
    gen__log_write("ERROR", "Line mode: %s\n", what.c_str());
    return status;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// ---- Registration --------------------------------------------------------------------------

int checkParams(const std::string& command, const std::vector<ParamDef>& params)
{
    // Shared by module tables and host commands. The code that runs commands relies on what is
    // established here: unique names, at least one option for an option parameter, and a default
    // index within range.
    for (size_t i = 0; i < params.size(); ++i) {
        const ParamDef& p = params[i];
        if (!linehost::isValidName(p.name))
            return refuse(GEN_LINE_ERR_BAD_TABLE,
                          "command " + quoted(command) + ": parameter " + std::to_string(i) + " has no valid name");
        // Compares with the earlier parameters only, which finds every pair once. A repeated name
        // would leave the second parameter out of reach, as paramIndex stops at the first match.
        for (size_t j = 0; j < i; ++j)
            if (params[j].name == p.name)
                return refuse(GEN_LINE_ERR_BAD_TABLE,
                              "command " + quoted(command) + ": parameter " + quoted(p.name) + " is listed twice");
        // Also catches the -1 that paramFromRecord leaves when the default text matches none of
        // the options.
        if (p.kind == ParamKind::Option &&
            (p.options.empty() || p.defaultNumber < 0 || p.defaultNumber >= static_cast<int>(p.options.size())))
            return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(command) + ": parameter " + quoted(p.name) +
                                                      " has no valid options or default");
        if (p.maxLength < 0)
            return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(command) + ": parameter " + quoted(p.name) +
                                                      " has a negative maximum length");
    }
    return 0;
}

// Translates one record into a ParamDef. The host's Integer kind has no counterpart among the
// record kinds, so any kind other than text or option is refused.
int paramFromRecord(const std::string& command, const LineCommandParam& rec, ParamDef& out)
{
    if (!rec.name)
        return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(command) + ": a parameter has no name");
    out.name = rec.name;
    if (rec.kind == GEN_LINE_KIND_TEXT) {
        out.kind = ParamKind::Text;
        out.defaultText = rec.default_value ? rec.default_value : "";
        out.anyChar = rec.allowed_chars == nullptr;
        out.allowedChars = rec.allowed_chars ? rec.allowed_chars : "";
        out.maxLength = rec.max_length;
        return 0;
    }
    if (rec.kind == GEN_LINE_KIND_OPTION) {
        out.kind = ParamKind::Option;
        if (rec.option_count < 1 || !rec.options)
            return refuse(GEN_LINE_ERR_BAD_TABLE,
                          "command " + quoted(command) + ": parameter " + quoted(out.name) + " has no options");
        // Checks each pointer before copying, since building a string from null is undefined. The
        // order is kept because the position in the list is the value a handler receives.
        for (int i = 0; i < rec.option_count; ++i) {
            if (!rec.options[i])
                return refuse(GEN_LINE_ERR_BAD_TABLE,
                              "command " + quoted(command) + ": parameter " + quoted(out.name) + " has a null option");
            out.options.emplace_back(rec.options[i]);
        }
        out.defaultNumber = 0;
        if (rec.default_value) {
            // Turns the default text into its index: with options "no" and "yes", the default
            // "yes" gives 1. A null default skips this block and leaves 0, the first option.
            out.defaultNumber = -1;
            for (size_t i = 0; i < out.options.size(); ++i)
                if (out.options[i] == rec.default_value) {
                    out.defaultNumber = static_cast<int>(i);
                    break;
                }
            // checkParams refuses a default that is not one of the options.
        }
        return 0;
    }
    return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(command) + ": parameter " + quoted(out.name) +
                                              " has the unknown kind " + std::to_string(rec.kind));
}

int commandFromRecord(const LineCommandDef& rec, CommandDef& out)
{
    if (!rec.name || !linehost::isValidName(rec.name))
        return refuse(GEN_LINE_ERR_BAD_TABLE,
                      std::string("a command has no valid name: ") + quoted(rec.name ? rec.name : "(null)"));
    out.name = rec.name;
    if (!rec.handler)
        return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(out.name) + " has no handler");
    // A null parameter list is accepted when the count is 0, as the loop below then does not touch
    // it.
    if (rec.param_count < 0 || (rec.param_count > 0 && !rec.params))
        return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(out.name) + " has no valid parameter list");
    for (int i = 0; i < rec.param_count; ++i) {
        ParamDef p;
        if (int status = paramFromRecord(out.name, rec.params[i], p))
            return status;
        out.params.push_back(std::move(p));
    }
    out.cHandler = rec.handler;
    // Keeps the address of the record in the caller's table, not of a copy. registerAll depends on
    // this to tell a repeated registration from a clash of names.
    out.source = &rec;
    return checkParams(out.name, out.params);
}

// Registers all or nothing. A command already registered from the same source is skipped.
int registerAll(std::vector<std::unique_ptr<CommandDef>> defs)
{
    Interpreter& in = interp();
    // Collects the new commands first and leaves the registry alone until all have passed, so
    // returning from this loop with a refusal has changed nothing.
    std::vector<std::unique_ptr<CommandDef>> fresh;
    for (auto& def : defs) {
        if (const CommandDef* known = in.find(def->name)) {
            // The test for a null source matters: host commands all have one, and without it two
            // different callbacks of the same name would count as the same registration and the
            // second would be skipped silently.
            if (def->source && known->source == def->source)
                continue;
            return refuse(GEN_LINE_ERR_DUPLICATE, "command " + quoted(def->name) + " is already registered");
        }
        // The registry does not know the names of this batch yet, so two equal names within one
        // table have to be looked for here.
        for (const auto& other : fresh)
            if (other->name == def->name)
                return refuse(GEN_LINE_ERR_DUPLICATE, "command " + quoted(def->name) + " is listed twice");
        fresh.push_back(std::move(def));
    }
    for (auto& def : fresh) {
        // The size before the append is the index the command is about to get: with three commands
        // registered, the next one becomes number 3. The name must be read before def is moved
        // away.
        in.byName[def->name] = static_cast<int>(in.commands.size());
        in.commands.push_back(std::move(def));
    }
    return 0;
}

// ---- Values --------------------------------------------------------------------------------

int checkText(const CommandDef& cmd, const ParamDef& p, const std::string& text)
{
    // Counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two of the
    // maximum.
    if (p.maxLength > 0 && text.size() > static_cast<size_t>(p.maxLength))
        return refuse(GEN_LINE_ERR_TOO_LONG, "command " + quoted(cmd.name) + ": the value of " + quoted(p.name) +
                                                 " has " + std::to_string(text.size()) + " characters, at most " +
                                                 std::to_string(p.maxLength) + " are allowed");
    // Checks byte by byte. A zero byte is refused even if the list should hold one, and the
    // unsigned type makes the logged code of a byte such as 0xE9 appear as 233 instead of a
    // negative number.
    if (!p.anyChar)
        for (unsigned char c : text)
            if (c == 0 || p.allowedChars.find(static_cast<char>(c)) == std::string::npos)
                return refuse(GEN_LINE_ERR_BAD_CHAR, "command " + quoted(cmd.name) + ": the value of " +
                                                         quoted(p.name) + " holds the character code " +
                                                         std::to_string(c) + ", which is not allowed");
    return 0;
}

int parseInteger(const CommandDef& cmd, const ParamDef& p, const std::string& text, int& number)
{
    // strtoll sets errno when it fails but does not clear it on success, so a value left from an
    // earlier call would look like an overflow.
    errno = 0;
    char* end = nullptr;
    const long long v = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    // The test for empty text comes first because end is still null then. "12x" stops at the x and
    // "2147483648" exceeds INT_MAX, so both are refused. strtoll would skip leading blanks, hence
    // the separate test that refuses " 7".
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX ||
        std::isspace(static_cast<unsigned char>(text[0])))
        return refuse(GEN_LINE_ERR_BAD_NUMBER,
                      "command " + quoted(cmd.name) + ": the value of " + quoted(p.name) + " is not a whole number");
    number = static_cast<int>(v);
    return 0;
}

// A value given as text (a command line).
int acceptText(const CommandDef& cmd, const ParamDef& p, const std::string& text, Value& out)
{
    // Fills out according to the kind. A refusal returns before set becomes true, so the entry
    // keeps counting as not given.
    switch (p.kind) {
    case ParamKind::Text:
        if (int status = checkText(cmd, p, text))
            return status;
        out.text = text;
        break;
    case ParamKind::Option: {
        // Options are matched by their exact text here, whereas acceptEntry takes the index
        // directly.
        int index = -1;
        for (size_t i = 0; i < p.options.size(); ++i)
            if (p.options[i] == text) {
                index = static_cast<int>(i);
                break;
            }
        if (index < 0)
            return refuse(GEN_LINE_ERR_UNKNOWN_OPTION, "command " + quoted(cmd.name) + ": " + quoted(text) +
                                                           " is not an option of " + quoted(p.name));
        out.number = index;
        break;
    }
    case ParamKind::Integer:
        if (int status = parseInteger(cmd, p, text, out.number))
            return status;
        break;
    }
    out.set = true;
    return 0;
}

// A value given in a value entry (a numbered command).
int acceptEntry(const CommandDef& cmd, const ParamDef& p, const LineVal& entry, Value& out)
{
    if (p.kind == ParamKind::Text) {
        const char* text = static_cast<const char*>(entry.value);
        if (!text)
            return refuse(GEN_LINE_ERR_ARGUMENT,
                          "command " + quoted(cmd.name) + ": the value of " + quoted(p.name) + " is a null text");
        if (int status = checkText(cmd, p, text))
            return status;
        out.text = text;
        out.set = true;
        return 0;
    }
    // The number travels in the low 32 bits of the pointer-sized word.
    const auto number = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.value)));
    // An index must name an existing option: with three options, 0 to 2 pass and 3 is refused. A
    // low word of 0xFFFFFFFF arrives as -1 and is refused too. For an Integer parameter any 32-bit
    // value is accepted.
    if (p.kind == ParamKind::Option && (number < 0 || number >= static_cast<int>(p.options.size())))
        return refuse(GEN_LINE_ERR_UNKNOWN_OPTION, "command " + quoted(cmd.name) + ": " + std::to_string(number) +
                                                       " is not an option index of " + quoted(p.name));
    out.number = number;
    out.set = true;
    return 0;
}

// Creates one unset entry per parameter. Defaults are not copied in; textOf and numberOf apply
// them on reading, which lets isSet tell a given value from a default that happens to be equal.
Values defaults(const CommandDef& cmd) { return Values(cmd.params.size()); }

std::string textOf(const ParamDef& p, const Value& v) { return v.set ? v.text : p.defaultText; }
int numberOf(const ParamDef& p, const Value& v) { return v.set ? v.number : p.defaultNumber; }

// ---- Running -------------------------------------------------------------------------------

class FrameCall : public linehost::Call {
public:
    // Holds a reference to the frame on the stack of runFrame, so a callback must not keep the
    // Call beyond its own return.
    explicit FrameCall(Frame& frame) : mFrame(frame) {}
    int ctx() const override { return mFrame.ctx; }
    int stpid() const override { return mFrame.stpid; }
    const std::string& command() const override { return mFrame.command->name; }
    bool isSet(const std::string& param) const override { return mFrame.values[index(param)].set; }
    std::string text(const std::string& param) const override
    {
        const size_t i = index(param, ParamKind::Text);
        return textOf(mFrame.command->params[i], mFrame.values[i]);
    }
    int option(const std::string& param) const override
    {
        const size_t i = index(param, ParamKind::Option);
        return numberOf(mFrame.command->params[i], mFrame.values[i]);
    }
    std::string optionName(const std::string& param) const override
    {
        const size_t i = index(param, ParamKind::Option);
        const ParamDef& p = mFrame.command->params[i];
        // The index needs no check here: defaults were verified by checkParams, and given values
        // by acceptText or acceptEntry.
        return p.options[static_cast<size_t>(numberOf(p, mFrame.values[i]))];
    }
    int integer(const std::string& param) const override
    {
        const size_t i = index(param, ParamKind::Integer);
        return numberOf(mFrame.command->params[i], mFrame.values[i]);
    }
    // Writes to this command's own frame, even if a nested command is running at that moment.
    // gen__line_set_response, in contrast, writes to the innermost one.
    void setResponse(const std::string& text) override { mFrame.response = text; }

private:
    size_t index(const std::string& param) const
    {
        const int i = mFrame.command->paramIndex(param);
        // The exception is caught in runFrame, which logs the text and turns it into
        // GEN_LINE_ERR_FAILED.
        if (i < 0)
            throw std::invalid_argument("command \"" + mFrame.command->name + "\" has no parameter \"" + param + "\"");
        return static_cast<size_t>(i);
    }
    size_t index(const std::string& param, ParamKind kind) const
    {
        const size_t i = index(param);
        if (mFrame.command->params[i].kind != kind)
            throw std::invalid_argument("parameter \"" + param + "\" of command \"" + mFrame.command->name +
                                        "\" is read as the wrong kind");
        return i;
    }
    Frame& mFrame;
};

// The single place where handlers are called, for command lines and numbered commands alike. The
// values must have been checked already, and stpid must be the resolved context.
int runFrame(const CommandDef& cmd, Values values, int stpid)
{
    Interpreter& in = interp();
    // With 64 commands running, the 65th is refused. This stops a command that keeps sending
    // itself before it exhausts the stack.
    if (in.running.size() >= GEN_LINE_MAX_NESTING) {
        // An empty response is stored for a refusal too; otherwise the sender would read the
        // answer of some earlier command as the answer to this one.
        in.pushResponse("");
        return refuse(GEN_LINE_ERR_NESTING, "command " + quoted(cmd.name) + ": commands nested too deep");
    }
    if (baselow::shouldFail("command")) {
        in.pushResponse("");
        return refuse(GEN_LINE_ERR_FAILED, "command " + quoted(cmd.name) + " could not run");
    }
    Frame frame{in.nextCtx, &cmd, std::move(values), stpid, std::string()};
    // Wraps from INT_MAX back to 1, so a ctx is never 0 or negative.
    in.nextCtx = in.nextCtx == INT_MAX ? 1 : in.nextCtx + 1;
    // Stores the address of a local, so the entry has to be gone before this function returns. The
    // catch blocks below make sure that the pop is reached after a handler throws.
    in.running.push_back(&frame);
    int status = GEN_LINE_ERR_FAILED;
    // Nothing may unwind through the C callers of the interpreter.
    try {
        if (cmd.cHandler) {
            status = cmd.cHandler(frame.ctx, stpid);
        } else {
            FrameCall call(frame);
            status = cmd.cppHandler(call);
        }
    } catch (const std::exception& e) {
        // Called for the log line alone: the status passed is 0 and the result is dropped, while
        // the status to return is set separately.
        refuse(0, "command " + quoted(cmd.name) + " failed: " + e.what());
        status = GEN_LINE_ERR_FAILED;
    } catch (...) {
        refuse(0, "command " + quoted(cmd.name) + " failed with an exception");
        status = GEN_LINE_ERR_FAILED;
    }
    in.running.pop_back();
    // Published after the handler has finished, even when it failed. If command A sends B, the
    // response of B is stored first and that of A after it, so A's is the last one once A returns.
    in.pushResponse(frame.response);
    return status;
}

// Parses, checks and runs a line; a refused line leaves an empty response.
int runText(const std::string& line, int id)
{
    Interpreter& in = interp();
    linehost::ParsedLine parsed;
    std::string reason;
    const int parseStatus = linehost::parseCommandLine(line, parsed, &reason);
    if (parseStatus) {
        in.pushResponse("");
        return refuse(parseStatus, "refused line: " + reason);
    }
    const CommandDef* cmd = in.find(parsed.name);
    if (!cmd) {
        in.pushResponse("");
        return refuse(GEN_LINE_ERR_UNKNOWN_COMMAND, "unknown command " + quoted(parsed.name));
    }
    Values values = defaults(*cmd);
    // Each value is checked as it is stored, and the first refusal ends the loop, so a handler
    // does not start with a line that was accepted in part.
    for (const auto& [key, text] : parsed.params) {
        const int i = cmd->paramIndex(key);
        int status = i < 0
                         ? refuse(GEN_LINE_ERR_UNKNOWN_PARAM,
                                  "command " + quoted(cmd->name) + " has no parameter " + quoted(key))
                         : acceptText(*cmd, cmd->params[static_cast<size_t>(i)], text, values[static_cast<size_t>(i)]);
        if (status) {
            in.pushResponse("");
            return status;
        }
    }
    // The context is resolved before runFrame pushes the new frame, so for an id of -1 the top of
    // the stack is still the sender.
    return runFrame(*cmd, std::move(values), in.contextOf(id));
}

} // namespace

// ---- C interface ---------------------------------------------------------------------------

extern "C" int gen__line_add_comms(const LineCommandDef* table, int count, int /*ctx*/)
{
    // A count of 0 is accepted, with or without a table, and registers nothing.
    if (count < 0 || (count > 0 && !table))
        return refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_add_comms: no command table");
    std::vector<std::unique_ptr<CommandDef>> defs;
    for (int i = 0; i < count; ++i) {
        auto def = std::make_unique<CommandDef>();
        // A malformed record ends the call while the earlier ones exist just in defs, which is
        // discarded with them.
        if (int status = commandFromRecord(table[i], *def))
            return status;
        defs.push_back(std::move(def));
    }
    return registerAll(std::move(defs));
}

extern "C" int gen__line_get_vals(int ctx, const LineVal* entries, int n, int /*reserved*/)
{
    Interpreter& in = interp();
    const Frame* frame = in.frame(ctx);
    if (!frame)
        return refuse(GEN_LINE_ERR_NO_COMMAND, "gen__line_get_vals: no running command " + std::to_string(ctx));
    if (n < 0 || (n > 0 && !entries))
        return refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_get_vals: no value entries");
    const CommandDef& cmd = *frame->command;

    // Check every entry and make every copy before writing any, so a refusal leaves nothing to free.
    std::vector<int> indexes;
    for (int e = 0; e < n; ++e) {
        const LineVal& entry = entries[e];
        // A null name is treated like an unknown one, without being passed on to paramIndex.
        const int i = entry.name ? cmd.paramIndex(entry.name) : -1;
        if (i < 0)
            return refuse(GEN_LINE_ERR_UNKNOWN_PARAM, "command " + quoted(cmd.name) + " has no parameter " +
                                                          quoted(entry.name ? entry.name : "(null)"));
        if (!entry.value)
            return refuse(GEN_LINE_ERR_ARGUMENT,
                          "command " + quoted(cmd.name) + ": no destination for " + quoted(entry.name));
        indexes.push_back(i);
    }
    // Runs parallel to entries. A null marks an entry for which there is no text to deliver,
    // either because it is not a text or because its destination stays untouched.
    std::vector<char*> copies(static_cast<size_t>(n), nullptr);
    for (int e = 0; e < n; ++e) {
        const ParamDef& p = cmd.params[static_cast<size_t>(indexes[e])];
        const Value& v = frame->values[static_cast<size_t>(indexes[e])];
        // An unset text with an empty default gets no copy. A text the sender explicitly gave as
        // empty does get one, so a handler can tell the two apart if it set its pointer to null
        // beforehand.
        if (p.kind != ParamKind::Text || (!v.set && p.defaultText.empty()))
            continue;
        copies[static_cast<size_t>(e)] = gen__str_dup_fn(textOf(p, v).c_str());
        if (!copies[static_cast<size_t>(e)]) {
            // The caller has not received any of these pointers yet, so the copies made so far
            // must be released here.
            for (char* c : copies)
                gen__mem_free(c);
            return refuse(GEN_LINE_ERR_NO_MEMORY, "command " + quoted(cmd.name) + ": out of memory");
        }
    }
    // Nothing in this last pass can be refused. From here on the copies belong to the caller.
    for (int e = 0; e < n; ++e) {
        const ParamDef& p = cmd.params[static_cast<size_t>(indexes[e])];
        const Value& v = frame->values[static_cast<size_t>(indexes[e])];
        if (p.kind == ParamKind::Text) {
            if (copies[static_cast<size_t>(e)])
                *static_cast<char**>(entries[e].value) = copies[static_cast<size_t>(e)];
        } else {
            *static_cast<int32_t*>(entries[e].value) = numberOf(p, v);
        }
    }
    return 0;
}

extern "C" int gen__line_set_response(const char* text)
{
    Interpreter& in = interp();
    // Outside any command a new text is appended and the last one is not overwritten, so a char*
    // handed out earlier keeps its contents.
    if (in.running.empty())
        in.pushResponse(text ? text : "");
    else
        in.running.back()->response = text ? text : "";
    return 0;
}

extern "C" int gen__line_act(const char* line, int id, int /*a3*/, int /*a4*/, int /*a5*/, int /*flag*/,
                             char** response, int /*a8*/)
{
    int status = 0;
    if (!line) {
        interp().pushResponse("");
        status = refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_act: no command line");
    } else {
        status = runText(line, id);
    }
    // Read after the run, so it is the response of this line and not of a command nested in it.
    // Refused lines have stored an empty text by now, which keeps the result from being null.
    if (response)
        *response = interp().lastResponse();
    return status;
}

extern "C" int gen__line_get_response(char** response)
{
    if (!response)
        return refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_get_response: no destination");
    *response = interp().lastResponse();
    return 0;
}

extern "C" int gen__line_name2cnum(const char* name, int /*reserved*/, int* cnum)
{
    if (!name || !cnum)
        return refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_name2cnum: no name or destination");
    auto it = interp().byName.find(name);
    if (it == interp().byName.end())
        return refuse(GEN_LINE_ERR_UNKNOWN_COMMAND, "unknown command " + quoted(name));
    *cnum = it->second;
    return 0;
}

extern "C" int gen__line_set_vals(int cnum, const LineVal* entries, int n, int /*reserved*/)
{
    Interpreter& in = interp();
    const CommandDef* cmd = in.byNumber(cnum);
    if (!cmd)
        return refuse(GEN_LINE_ERR_UNKNOWN_COMMAND, "gen__line_set_vals: no command number " + std::to_string(cnum));
    // Cleared before the remaining checks, so that any refusal below leaves nothing pending and
    // the next run uses the defaults. An unknown number is the one refusal that leaves pending
    // values alone.
    in.pending.erase(cnum);
    if (n < 0 || (n > 0 && !entries))
        return refuse(GEN_LINE_ERR_ARGUMENT, "gen__line_set_vals: no value entries");
    Values values = defaults(*cmd);
    for (int e = 0; e < n; ++e) {
        const LineVal& entry = entries[e];
        const int i = entry.name ? cmd->paramIndex(entry.name) : -1;
        if (i < 0)
            return refuse(GEN_LINE_ERR_UNKNOWN_PARAM, "command " + quoted(cmd->name) + " has no parameter " +
                                                          quoted(entry.name ? entry.name : "(null)"));
        Value& v = values[static_cast<size_t>(i)];
        // acceptEntry marks an accepted value as set, so the same flag shows that an earlier entry
        // of this call already named the parameter.
        if (v.set)
            return refuse(GEN_LINE_ERR_REPEATED_PARAM,
                          "command " + quoted(cmd->name) + ": parameter " + quoted(entry.name) + " is given twice");
        if (int status = acceptEntry(*cmd, cmd->params[static_cast<size_t>(i)], entry, v))
            return status;
    }
    // Stored once all entries have passed; until then the values exist only in the local list.
    in.pending[cnum] = std::move(values);
    return 0;
}

extern "C" int gen__line_exec_comm(int cnum, int /*a2*/, int /*a3*/, int /*a4*/)
{
    Interpreter& in = interp();
    const CommandDef* cmd = in.byNumber(cnum);
    if (!cmd) {
        in.pushResponse("");
        return refuse(GEN_LINE_ERR_UNKNOWN_COMMAND, "gen__line_exec_comm: no command number " + std::to_string(cnum));
    }
    Values values = defaults(*cmd);
    auto it = in.pending.find(cnum);
    if (it != in.pending.end()) {
        // Taken out of pending before the handler runs. Values the handler sets for the same
        // number are therefore kept for the next run and do not disturb this one.
        values = std::move(it->second);
        in.pending.erase(it);
    }
    return runFrame(*cmd, std::move(values), in.contextOf(-1));
}

// ---- Host interface ------------------------------------------------------------------------

namespace linehost {

Param Param::text(std::string name, int maxLength, std::string allowedChars, std::string defaultValue)
{
    Param p;
    p.name = std::move(name);
    p.kind = ParamKind::Text;
    p.maxLength = maxLength;
    p.allowedChars = std::move(allowedChars);
    p.defaultValue = std::move(defaultValue);
    return p;
}

Param Param::option(std::string name, std::vector<std::string> options, int defaultOption)
{
    Param p;
    p.name = std::move(name);
    p.kind = ParamKind::Option;
    p.options = std::move(options);
    // Not checked here; an index outside the options is refused by checkParams when the command is
    // added.
    p.defaultOption = defaultOption;
    return p;
}

Param Param::integer(std::string name, int defaultValue)
{
    Param p;
    p.name = std::move(name);
    p.kind = ParamKind::Integer;
    // Travels as decimal text like a default written by hand, and addCommand parses it back into a
    // number.
    p.defaultValue = std::to_string(defaultValue);
    return p;
}

int addCommand(const std::string& name, const std::vector<Param>& params, Handler handler)
{
    if (!isValidName(name))
        return refuse(GEN_LINE_ERR_BAD_TABLE, "a command has no valid name: " + quoted(name));
    if (!handler)
        return refuse(GEN_LINE_ERR_BAD_TABLE, "command " + quoted(name) + " has no handler");
    auto def = std::make_unique<CommandDef>();
    // Set before the parameters are read, because parseInteger names the command in its log
    // message.
    def->name = name;
    for (const Param& p : params) {
        ParamDef d;
        d.name = p.name;
        d.kind = p.kind;
        switch (p.kind) {
        case ParamKind::Text:
            d.defaultText = p.defaultValue;
            d.anyChar = p.allowedChars.empty();
            d.allowedChars = p.allowedChars;
            d.maxLength = p.maxLength;
            break;
        case ParamKind::Option:
            d.options = p.options;
            d.defaultNumber = p.defaultOption;
            break;
        case ParamKind::Integer:
            // An empty default stands for 0 and has to be replaced first, since parseInteger
            // refuses empty text.
            if (int status = parseInteger(*def, d, p.defaultValue.empty() ? "0" : p.defaultValue, d.defaultNumber))
                return status;
            break;
        }
        def->params.push_back(std::move(d));
    }
    if (int status = checkParams(name, def->params))
        return status;
    def->cppHandler = std::move(handler);
    std::vector<std::unique_ptr<CommandDef>> defs;
    defs.push_back(std::move(def));
    // The source is still null, so adding a host command again under the same name is refused,
    // even with the same callback.
    return registerAll(std::move(defs));
}

int runLine(const std::string& line, int id, std::string* response)
{
    const int status = runText(line, id);
    // Copies the text, so the caller's string is unaffected by later commands, unlike the pointer
    // from gen__line_act.
    if (response)
        *response = interp().lastResponse();
    return status;
}

int runCommand(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params, int id,
               std::string* response)
{
    return runLine(genline::buildCommandLine(name, params), id, response);
}

std::string lastResponse() { return interp().lastResponse(); }

void setCurrentEntity(int id) { interp().currentEntity = id; }
int currentEntity() { return interp().currentEntity; }

bool hasCommand(const std::string& name) { return interp().find(name) != nullptr; }

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const auto& def : interp().commands)
        names.push_back(def->name);
    return names;
}

bool reset()
{
    Interpreter& in = interp();
    // Running frames point to their command definitions, so clearing the registry under them would
    // leave those pointers dangling.
    if (!in.running.empty())
        return false;
    in.commands.clear();
    in.byName.clear();
    in.pending.clear();
    // Ends the life of every response pointer handed out so far. One empty text is put back at
    // once because lastResponse() reads the last element without checking.
    in.responses.clear();
    in.responses.push_back(std::make_unique<std::string>());
    // nextCtx is not restarted, so a ctx remembered from before the reset does not match the first
    // commands run after it.
    in.currentEntity = -1;
    return true;
}

} // namespace linehost
