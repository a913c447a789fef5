/*
 * Turns a failed command line into a sentence that says which parameter was wrong. explainFailure
 * first sorts out failures that its status alone explains, then parses the line again and hands it
 * to an Explainer, which picks the checks for that command. A check answers an empty string when
 * it finds nothing wrong; the first sentence found is the answer, and without one the meaning of
 * the status is used. The checks look at the shared facade and the file system as they are now, so
 * the call belongs right after the failure, before another command changes them.
 */
#include "zelk_host_explain.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>

#include "gen_base_low.h"
#include "gen_line_host.h"
#include "kbn_job_model_setup.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_host_commands.h"
#include "zelk_host_inspect.h"
#include "zelk_manager.h"
#include "zelk_stages.h"

namespace zelkhost {

namespace {

using ZELK::Database;
using ZELK::SingleToneManager;

constexpr int HostNoJob = 7105;
constexpr int HostNoDatabase = 7101;
constexpr int HostNoLayer = 7104;
// Both ends belong to the range of statuses the command interpreter itself gives.
constexpr int FirstInterpreterStatus = 831001;
constexpr int LastInterpreterStatus = 831999;

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Made for one failed command and asked once. It keeps its own copies of the name and the
// parameters, so it does not depend on the parsed line afterwards.
class Explainer {
public:
    Explainer(const linehost::ParsedLine& parsed, int status, int step)
        : mCommand(parsed.name), mStatus(status), mStep(step)
    {
        for (const auto& [key, value] : parsed.params)
            mParams[key] = QString::fromStdString(value);
    }

    // Chooses the checks by command name. An empty result means that no check found a cause, and
    // the caller then falls back on the status.
    QString explain()
    {
        // The set is called "supplier" in some commands and "set" in others; "supplier" wins when
        // both are given.
        const QString set = param("supplier", param("set", QString()));
        if (mCommand == "copy_set")
            return copySet();
        if (mCommand == "rename_set")
            return renameSet();
        if (mCommand == "delete_set")
            return deleteSet();
        if (mCommand == "save_set")
            return saveSet();
        if (mCommand == "import_set")
            return importSet();
        if (mCommand == "export_set")
            return exportSet();
        // Only run_constraints falls back on the built-in set here. A zelk_run without a set keeps
        // the empty name, which unknownSet then reports as no set named.
        if (mCommand == "run_constraints" || mCommand == "zelk_run")
            return runConstraints(set.isEmpty() && mCommand == "run_constraints" ? ZELK::Storage::MyClassifications
                                                                                 : set);
        if (mCommand == "show_constraints")
            return showConstraints(set);
        if (mCommand == "show_dprs_run" || mCommand == "zelk_dprs_run" || mCommand == "dprs_test") {
            // The same distinction as above: show_dprs_run has a default set, while the other two
            // must name theirs.
            const QString run = set.isEmpty() && mCommand == "show_dprs_run" ? ZELK::Storage::MyClassifications : set;
            return firstOf({unknownSet(run), unreadSet(run)});
        }
        return QString();
    }

private:
    // The fallback stands in for a parameter that is absent from the line. One that is present but
    // empty gives its empty text, not the fallback.
    QString param(const char* name, const QString& fallback = QString()) const
    {
        const auto it = mParams.find(name);
        return it == mParams.end() ? fallback : it->second;
    }

    // The facade, when the command got as far as loading it.
    SingleToneManager* facade() const
    {
        // Only asks whether the database is loaded and does not load it, so explaining a failure
        // does not start a second load. With a null result the checks on sets, stages and
        // constraints stay silent instead of calling everything unknown.
        SingleToneManager* stm = SingleToneManager::GetInstance();
        return stm->isOk() ? stm : nullptr;
    }
    QStringList setNames() const
    {
        SingleToneManager* stm = facade();
        return stm ? stm->getSupplierNames() : QStringList();
    }
    // The set of that name in any letter case, empty for none.
    QString setInAnyCase(const QString& name) const
    {
        for (const QString& known : setNames())
            if (known.compare(name, Qt::CaseInsensitive) == 0)
                return known;
        return QString();
    }
    QString knownSetsList() const
    {
        QStringList names;
        for (const QString& known : setNames())
            names << quoted(known);
        // Starts with a space because it is appended straight after a quoted name; with no names
        // known it adds nothing.
        return names.isEmpty() ? QString() : QStringLiteral(" (the sets are %1)").arg(names.join(QStringLiteral(", ")));
    }
    // Empty when the set exists (in this letter case).
    QString unknownSet(const QString& name) const
    {
        // The exact match comes first, so the looser comparison below is reached only for a name
        // that is really absent. With a set "Fine" stored, "fine" gets the sentence about letter
        // case, while "coarse" gets the list of known sets.
        if (!facade() || setNames().contains(name))
            return QString();
        if (name.isEmpty())
            return QStringLiteral("no classification set was named");
        const QString other = setInAnyCase(name);
        if (!other.isEmpty())
            return QStringLiteral("there is no classification set %1: letter case counts in set names, and the set "
                                  "is called %2")
                .arg(quoted(name), quoted(other));
        return QStringLiteral("there is no classification set %1%2").arg(quoted(name), knownSetsList());
    }
    // Empty unless the set is there but not held after the command: reading it failed (its ERROR
    // lines say where). Asked only once nothing else explains a failure.
    QString unreadSet(const QString& name) const
    {
        SingleToneManager* stm = facade();
        if (!stm || name.isEmpty() || !setNames().contains(name) || stm->supplierExists(name))
            return QString();
        return QStringLiteral("the classification set %1 could not be read").arg(quoted(name));
    }
    // Empty when the name keeps the set-name rule.
    static QString badName(const char* what, const QString& name)
    {
        const QString problem = ZELK::Storage::setNameProblem(name);
        if (problem.isEmpty())
            return QString();
        // The values go in through one arg call, which fills all places in a single pass. In a
        // chain of calls, a "%2" typed inside a name would be taken for a place to fill. The
        // problem text has to read on from "it".
        return QStringLiteral("%1 %2 is not a set name: it %3 (%4)")
            .arg(QLatin1String(what), quoted(name), problem, ZELK::Storage::setNameRule());
    }
    // Empty unless a set of that name exists in some letter case (other than the one named).
    QString setExists(const QString& name, const QString& except = QString()) const
    {
        // The exception serves renaming: changing "Fine" to "fine" finds "Fine", the very set
        // being renamed, and that is no clash. A copy passes no exception, so a match in another
        // letter case counts as one.
        const QString other = setInAnyCase(name);
        if (other.isEmpty() || other == except)
            return QString();
        return QStringLiteral("a classification set %1 exists already (set names are compared without regard to "
                              "letter case)")
            .arg(quoted(other));
    }
    // The order of the list is the order of importance. All sentences are worked out before this
    // is called, so a check cannot rely on an earlier one having passed: it must cope with an
    // empty name, an unknown set or an unloaded database by itself.
    static QString firstOf(std::initializer_list<QString> sentences)
    {
        for (const QString& s : sentences)
            if (!s.isEmpty())
                return s;
        return QString();
    }

    QString copySet() const
    {
        const QString from = param("from");
        const QString to = param("to");
        // An empty source is allowed, as copy_set then starts from the installation's definitions.
        // It must skip unknownSet, which would complain that no set was named.
        return firstOf({from.isEmpty() ? QString() : unknownSet(from), badName("the new name", to), setExists(to)});
    }
    QString renameSet() const
    {
        const QString name = param("name");
        const QString newName = param("new_name");
        if (name == ZELK::Storage::MyClassifications)
            return QStringLiteral("\"My Classifications\" cannot be renamed");
        // Has to be tested here, because setExists is told to ignore the set's own name and would
        // find nothing wrong with an unchanged one. Two empty names are left to unknownSet.
        if (!name.isEmpty() && newName == name)
            return QStringLiteral("the set is called %1 already").arg(quoted(name));
        return firstOf({unknownSet(name), badName("the new name", newName), setExists(newName, name)});
    }
    QString deleteSet() const
    {
        const QString name = param("name");
        // Comes before the lookup, since the built-in set is refused whether or not it is listed.
        if (name == ZELK::Storage::MyClassifications)
            return QStringLiteral("\"My Classifications\" cannot be deleted");
        return unknownSet(name);
    }
    // The set a save or an export means: the one named, else the host's default.
    QString namedOrDefaultSet(const QString& named) const
    {
        // Uses the same defaultSetName as the commands themselves, so the sentence is about the
        // set the command really took: the named one, else the current one, else the built-in one.
        SingleToneManager* stm = facade();
        return stm ? defaultSetName(*stm, named) : named;
    }
    QString saveSet() const
    {
        const QString name = namedOrDefaultSet(param("name"));
        // Without a loaded database and without a name there is no set to speak of, so the status
        // has to do.
        if (name.isEmpty())
            return QString();
        const QString unknown = unknownSet(name);
        if (!unknown.isEmpty())
            return unknown;
        SingleToneManager* stm = facade();
        // Asked after unknownSet, because a set that does not exist is not held in memory either
        // and would get the wrong sentence.
        if (stm && !stm->supplierExists(name))
            return QStringLiteral("the set %1 is not loaded: it holds nothing unsaved").arg(quoted(name));
        return QString();
    }
    QString importSet() const
    {
        const QString name = param("name");
        const QString zip = param("zip");
        // Filled on every path, so a failed import gets a sentence in any case. As it stands last
        // in the list below, a bad or taken name is reported before the source.
        QString source;
        if (zip.isEmpty())
            source = QStringLiteral("no zip file was named");
        else if (!QFileInfo::exists(zip))
            source = QStringLiteral("there is no file or folder %1 to import from").arg(quoted(zip));
        else
            // A zip archive or a set's folder: what was wrong with it, its ERROR lines tell.
            source = QStringLiteral("the set could not be imported from %1").arg(quoted(zip));
        return firstOf({badName("the name", name), setExists(name), source});
    }
    QString exportSet() const
    {
        const QString name = namedOrDefaultSet(param("name"));
        const QString zip = param("zip");
        QString target;
        const QFileInfo info(zip);
        // The tests go from the path outwards and each relies on those before it: an empty path
        // has no folder to look at, and an existing folder is not a file to overwrite. If none
        // applies, target stays empty and the status is left to explain the failure.
        if (zip.isEmpty())
            target = QStringLiteral("no zip file was named");
        else if (info.isDir())
            target = QStringLiteral("%1 is a folder: name the zip file to write in it").arg(quoted(zip));
        else if (!info.absoluteDir().exists())
            target = QStringLiteral("the folder %1 does not exist")
                         .arg(quoted(QDir::toNativeSeparators(info.absolutePath())));
        else if (mStatus == GEN_FS_OVERWRITE_DECLINED || (info.exists() && param("overwrite", "no") != "yes"))
            target = QStringLiteral("a file %1 exists already: overwrite=yes replaces it").arg(quoted(zip));
        // The set comes before the target: with both wrong, the person hears about the set first.
        return firstOf({unknownSet(name), target});
    }
    // A stage name of a "|"-joined list that names no stage, empty when all do.
    QString unknownStages(const QString& stages) const
    {
        SingleToneManager* stm = facade();
        ZELK::AnalysisStages* all = stm ? stm->getAnalysisStages() : nullptr;
        if (!all || stages.isEmpty())
            return QString();
        QStringList missing;
        // The name that stands for all stages is accepted although it is no stage itself.
        // Splitting keeps empty parts, so "a||b" looks up an empty name as well.
        for (const QString& part : stages.split(QLatin1Char('|')))
            if (part != all->getAllStagesName() && !all->getStage(part))
                missing << quoted(part);
        if (missing.isEmpty())
            return QString();
        QStringList known;
        for (const QString& stage : all->getStageNames())
            known << quoted(stage);
        return QStringLiteral("there is no analysis stage %1 (the stages are %2)")
            .arg(missing.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
    }
    QString unknownConstraints(const QString& constraints) const
    {
        SingleToneManager* stm = facade();
        ZELK::ConstraintDefSet* definitions = stm ? stm->getConstraintDefSet() : nullptr;
        if (!definitions || constraints.isEmpty())
            return QString();
        QStringList missing;
        // A part may name a single constraint or a group of constraints; it is missing only if it
        // is neither.
        for (const QString& part : constraints.split(QLatin1Char('|')))
            if (!definitions->data().contains(part) && !definitions->data().getGroupNames().contains(part))
                missing << quoted(part);
        if (missing.isEmpty())
            return QString();
        return QStringLiteral("there is no constraint %1 (constraints are named by their internal names, such as "
                              "\"ar_min_pth\")")
            .arg(missing.join(QStringLiteral(", ")));
    }
    QString runConstraints(const QString& set) const
    {
        QString place;
        // Only zelk_run is checked for a job and step given as parameters. The step is looked up
        // only once the job is known, because stepId needs a valid job id.
        if (mCommand == "zelk_run") {
            const int job = kbn::jobId(param("job"));
            if (job < 0)
                place = QStringLiteral("there is no job %1").arg(quoted(param("job")));
            else if (kbn::stepId(job, param("step")) < 0)
                place = QStringLiteral("the job %1 has no step %2").arg(quoted(param("job")), quoted(param("step")));
        }
        // Goes from the place of the run to its set, then to the stages and constraints picked.
        // The unread set is last, as it is the guess left when the parameters are all in order.
        return firstOf({place, unknownSet(set), unknownStages(param("stages")),
                        unknownConstraints(param("constraints")), unreadSet(set)});
    }
    QString showConstraints(const QString& set) const
    {
        // Here the status already tells the cause, so nothing is looked up again; the step's name
        // comes from the step the command ran in, not from a parameter.
        if (mStatus == HostNoLayer)
            return QStringLiteral("the step %1 has no layer %2")
                .arg(quoted(kbn::entityName(mStep)), quoted(param("layer")));
        const QString shown = namedOrDefaultSet(set);
        return firstOf({unknownSet(shown), unreadSet(shown)});
    }

    std::string mCommand;
    // Read by just two checks: the declined overwrite of an export and the missing layer of
    // show_constraints.
    int mStatus;
    int mStep;
    std::map<std::string, QString> mParams;
};

// The commands that reach the rules database: only they are explained from it.
bool readsTheDatabase(const std::string& command)
{
    // Goes together with the branches of Explainer::explain: a command missing here never gets
    // there, and one listed here without a branch gets an empty sentence. Either way the person
    // sees the meaning of the status.
    static const char* const names[] = {"copy_set",         "rename_set",    "delete_set",      "save_set",
                                        "import_set",       "export_set",    "run_constraints", "zelk_run",
                                        "show_constraints", "show_dprs_run", "zelk_dprs_run",   "dprs_test"};
    for (const char* name : names)
        if (command == name)
            return true;
    return false;
}

} // namespace

std::string explainFailure(const std::string& line, int status, int step)
{
    linehost::ParsedLine parsed;
    // Stays empty when the explainer is not asked, which leads to the same fallback as an
    // explainer that found nothing.
    QString sentence;
    // A line the interpreter refused, or a command that never reached the database, is told by
    // its status alone (and the interpreter's own log line).
    const bool beforeTheDatabase = status == HostNoJob || status == HostNoDatabase ||
                                   (status >= FirstInterpreterStatus && status <= LastInterpreterStatus);
    // The order matters: parsed.name can be used only after the line has parsed with status 0. For
    // example, status 831005 lies in the interpreter's range and skips all this, while 7104 from
    // show_constraints goes on and yields the sentence about the missing layer.
    if (!beforeTheDatabase && linehost::parseCommandLine(line, parsed) == 0 && readsTheDatabase(parsed.name))
        sentence = Explainer(parsed, status, step).explain();
    if (!sentence.isEmpty())
        return sentence.toStdString();
    return statusMeaning(status);
}

} // namespace zelkhost
