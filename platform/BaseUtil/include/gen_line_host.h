// The host's side of the line-mode interpreter: its own commands as C++ callbacks with typed
// parameters, running lines as the host does, and a reset for tests. Modules use gen_line.h only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace linehost {

enum class ParamKind { Text, Option, Integer };

struct Param {
    std::string name;
    ParamKind kind = ParamKind::Text;
    std::string defaultValue;         // Text: default text; Integer: decimal text ("" = 0)
    std::vector<std::string> options; // Option only; the default is options[defaultOption]
    int defaultOption = 0;
    std::string allowedChars; // Text only; empty: any character
    int maxLength = 0;        // Text only, in bytes; 0: no limit

    static Param text(std::string name, int maxLength = 0, std::string allowedChars = {},
                      std::string defaultValue = {});
    static Param option(std::string name, std::vector<std::string> options, int defaultOption = 0);
    static Param integer(std::string name, int defaultValue = 0);
};

// What a host command's callback sees while it runs.
class Call {
public:
    virtual ~Call() = default;
    virtual int ctx() const = 0;
    virtual int stpid() const = 0;
    virtual const std::string& command() const = 0;
    // Whether the sender gave the parameter (otherwise its default applies).
    virtual bool isSet(const std::string& param) const = 0;
    // Values (the default when not given). Asking for a parameter the command does not have,
    // or with the accessor of another kind, throws std::invalid_argument; the command then
    // fails with GEN_LINE_ERR_FAILED.
    virtual std::string text(const std::string& param) const = 0;
    virtual int option(const std::string& param) const = 0;
    virtual std::string optionName(const std::string& param) const = 0;
    virtual int integer(const std::string& param) const = 0;
    virtual void setResponse(const std::string& text) = 0;
};

// Answers the command's status (0 = success).
using Handler = std::function<int(Call& call)>;

// Registers a host command; statuses as gen__line_add_comms (a taken name is refused).
int addCommand(const std::string& name, const std::vector<Param>& params, Handler handler);

// Runs a line as gen__line_act does, in the context of entity id; response (nullable) gets a copy.
int runLine(const std::string& line, int id = -1, std::string* response = nullptr);
// Builds the line with genline::buildCommandLine, then runs it.
int runCommand(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params, int id = -1,
               std::string* response = nullptr);

std::string lastResponse();

// The host's current step: the context of a command sent with id -1 outside any running command
// (inside one, such a command runs in the sender's context). -1: none.
void setCurrentEntity(int id);
int currentEntity();
bool hasCommand(const std::string& name);
std::vector<std::string> commandNames(); // in registration order

// A parsed command line. Answers 0 or the GEN_LINE_ERR_* status, with a reason in error.
struct ParsedLine {
    std::string name;
    std::vector<std::pair<std::string, std::string>> params;
};
int parseCommandLine(const std::string& line, ParsedLine& parsed, std::string* error = nullptr);

// Forgets every command, value and response and the current entity (tests, host restart).
// Refused (false) while a command runs.
bool reset();

} // namespace linehost
