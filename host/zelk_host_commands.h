// The stand-in host's own line-mode commands: those the module sends to the host (answered as a
// host would, and recorded), and a few inspection commands that call the module's query exports.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gen_line_host.h"
#include "zelk_module_host.h"

namespace zelkhost {

// Statuses of the host's own commands.
enum HostStatus {
    HostErrNoJob = 7001,     // no job of that name, or no job is open
    HostErrNoStep = 7002,    // no step of that name in the job
    HostErrNoLayer = 7003,   // no layer of that name in the step
    HostErrNoFeature = 7004, // no feature of that index on the layer
    HostErrNoAttr = 7005,    // the attribute library knows no attribute of that name
};
// The inspection and set commands' own statuses (7101 and up) are in zelk_host_inspect.h.

// What a status the host knows means, in words (the module's, the host's own, the interpreter's
// and the file library's that commands answer); empty for one it does not know.
std::string statusMeaning(int status);

struct CommandHelp {
    std::string name;
    std::string params; // as "key=..,key=.." with the options in brackets
    std::string text;
};

class HostCommands {
public:
    explicit HostCommands(const ModuleHost& module);

    // Registers every host command with the interpreter; answers the first failing status.
    int registerAll();

    // The job and step that commands run in when they name none.
    void setCurrent(int jobId, int stepId);
    int currentJob() const { return mJob; }
    int currentStep() const { return mStep; }
    // "inch" or "mm" for get_units; empty: the job's own units.
    void setUnits(const std::string& units) { mUnits = units; }
    // What get_units answers in the step's context: "inch" or "mm".
    std::string unitsOf(int stpid) const;
    // Host commands print a line per call to standard output.
    void setTrace(bool on) { mTrace = on; }

    // Every host command the module sent, as "name key=value,...", in order.
    const std::vector<std::string>& calls() const { return mCalls; }
    void clearCalls() { mCalls.clear(); }

    static const std::vector<CommandHelp>& moduleCommandHelp();
    static const std::vector<CommandHelp>& hostCommandHelp();
    // The host commands the module sends; they succeed and are recorded.
    static std::vector<std::string> answeredCommandNames();

private:
    struct Entry {
        std::string name;
        std::vector<linehost::Param> params;
        std::function<int(linehost::Call&)> handler;
    };
    static std::vector<Entry> answeredCommands(HostCommands* self);
    void record(const std::string& call);

    const ModuleHost& mModule;
    int mJob = -1;
    int mStep = -1;
    std::string mUnits;
    bool mTrace = false;
    std::vector<std::string> mCalls;
    // Editor group of each step open in an editor, by "job/step".
    std::map<std::string, int> mEditorGroups;
};

} // namespace zelkhost
