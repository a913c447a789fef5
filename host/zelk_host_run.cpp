/*
 * Runs a constraint set on the current step and turns the resulting checklist into text. The
 * command goes through one of two routes, the module's export or the module's own command, and
 * then finds the checklist by comparing the step's checklist ids from before and after the run.
 * The export route also reads the checklist calls recorded statically in ModuleHost, so these are
 * cleared before each such run. Printing and action lookup derive an action's entity with the same
 * helper, so an entity name taken from the printout can be passed back to the lookup.
 */
#include "zelk_host_run.h"

#include <QString>

#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace zelkhost {

namespace {

using linehost::Call;
using linehost::Param;

// The layer or step an action runs on: its rule file is named "<entity>_<analysis>.erf".
QString entityOfAction(const kbn::ChecklistActionInfo& action)
{
    // With uid "spacing" the suffix is "_spacing.erf", so the file "top_spacing.erf" gives the
    // entity "top". A file that does not end this way is returned whole.
    const QString suffix = QLatin1Char('_') + action.section(QStringLiteral(".uid")).value(0) + QStringLiteral(".erf");
    return action.file.endsWith(suffix) ? action.file.left(action.file.size() - suffix.size()) : action.file;
}

} // namespace

std::string describeChecklist(int checklistId)
{
    kbn::ChecklistInfo info;
    if (!kbn::checklistInfo(checklistId, &info))
        return "no checklist " + std::to_string(checklistId);
    QString out = QStringLiteral("checklist %1: set %2, classification %3, %4 actions%5")
                      .arg(info.name, info.setName, info.classification)
                      .arg(info.actions.size())
                      .arg(info.temporary ? QStringLiteral(", temporary") : QString());
    // A heading is printed only when the entity differs from the previous action's, so actions of
    // one entity share a heading only while they are adjacent in the list.
    QString lastEntity;
    for (const kbn::ChecklistActionInfo& action : info.actions) {
        const QString entity = entityOfAction(action);
        if (entity != lastEntity)
            out += QStringLiteral("\n  %1 (%2)").arg(entity, kbn::layerId(info.step, entity) >= 0 ? "layer" : "step");
        lastEntity = entity;
        out +=
            QStringLiteral("\n    %1 (model %2)").arg(action.name, action.section(QStringLiteral(".model")).value(0));
        for (const QString& line : action.section(QStringLiteral(".ranges")))
            out += QStringLiteral("\n      ") + line.simplified();
    }
    return out.toStdString();
}

int findChecklistAction(int step, const std::string& entity, const std::string& analysis, int* checklist)
{
    // The last id is taken as the newest checklist, which relies on the order checklistIds gives.
    const QList<int> ids = kbn::checklistIds(step);
    kbn::ChecklistInfo info;
    if (ids.isEmpty() || !kbn::checklistInfo(ids.last(), &info))
        return -1;
    // Written before the search, so the caller has the id even when no action matches; it stays
    // untouched when the step has no checklist.
    if (checklist)
        *checklist = info.id;
    for (int i = 0; i < info.actions.size(); ++i) {
        const kbn::ChecklistActionInfo& action = info.actions.at(i);
        // Action numbers count from 1: a match at index 0 answers 1.
        if (action.uid.toStdString() == analysis && entityOfAction(action).toStdString() == entity)
            return i + 1;
    }
    return -1;
}

int registerRunCommand(const HostCommands& host, const ModuleHost& module)
{
    // The command keeps these addresses, so host and module must outlive its registration.
    const HostCommands* self = &host;
    const ModuleHost* m = &module;
    return linehost::addCommand(
        "run_constraints",
        {Param::text("set"), Param::text("stages"), Param::text("constraints"),
         Param::option("mode", {"create", "run"})},
        [self, m](Call& call) {
            const int step = self->currentStep();
            if (step < 0)
                return int(HostErrNoStep);
            const std::string set = call.text("set").empty() ? "My Classifications" : call.text("set");
            std::string name;
            int status = 0;
            // Taken before either route runs, as it is the only way to recognise a new checklist
            // when no name comes back.
            const QList<int> before = kbn::checklistIds(step);
            // The export call takes neither stages nor a mode, so it serves only empty stages with
            // "create", option 0.
            if (call.text("stages").empty() && call.option("mode") == 0) {
                // As the host does: the export, which hands the checklist to the host's callback.
                ModuleHost::clearChecklistCalls();
                status = m->exports().zelk__proxy_run_constraints(step, set.c_str(), call.text("constraints").c_str());
                if (!ModuleHost::checklistCalls().empty())
                    name = ModuleHost::checklistCalls().back().name;
            } else {
                // Stages and mode "run" are the module's command's own.
                const std::vector<std::pair<std::string, std::string>> params = {
                    {"supplier", set},
                    {"stages", call.text("stages")},
                    {"constraints", call.text("constraints")},
                    {"job", kbn::entityName(kbn::entityParent(step)).toStdString()},
                    {"step", kbn::entityName(step).toStdString()},
                    {"mode", call.optionName("mode")}};
                status = linehost::runCommand("zelk_run", params, step, &name);
            }
            if (name == "_") {
                call.setResponse("the stages hold no constraint: nothing built");
                return status;
            }
            // The checklist this run made (the export names it only when the whole run succeeded).
            int chk = -1;
            // A checklist that existed before still counts if it bears the reported name. There is
            // no early exit, so the last match wins: with 5 before and 5, 8 after, an unnamed run
            // picks 8.
            for (int id : kbn::checklistIds(step))
                if (!before.contains(id) || kbn::entityName(id).toStdString() == name)
                    chk = id;
            if (chk < 0) {
                call.setResponse("no checklist");
                return status;
            }
            std::string text = describeChecklist(chk);
            if (status != 0)
                text += "\nthe run failed after the checklist was made: status " + std::to_string(status);
            call.setResponse(text);
            // A run that fails after making its checklist still shows it, and still fails.
            return status;
        });
}

const std::vector<CommandHelp>& runCommandHelp()
{
    static const std::vector<CommandHelp> help = {
        {"run_constraints", "set=,stages=,constraints=,mode=[create|run]",
         "run the constraints of a set (default \"My Classifications\") on the current step as the host does and "
         "print the checklist: its actions per layer and step with their threshold lines; stages and constraints "
         "are names joined by |, empty: all. Fails when no checklist was made; a failure after that (of the "
         "queued commands) is printed"},
    };
    return help;
}

} // namespace zelkhost
