/*
 * Turns a choice of constraints from a supplier's set into a checklist on a job step and has it
 * run. zelk__proxy_run_constraints sends "zelk_run"; zelkRunHandler reads its values, and
 * runSelected checks them, makes the set current for the length of the run, builds the checklist
 * and answers its name. That name is the link back: the export finds the checklist under the step
 * by it and passes it to the host's callback. Values travel both ways through the shared table
 * line_vals, so its entries must be filled in just before the call that uses them.
 */
#include "zelk_run.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

#include "Units.h"
#include "gen_base_low.h"
#include "gen_line.h"
#include "kbn_job_features.h"
#include "kbn_job_model.h"
#include "zelk_chklistbuilder.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_hostservices.h"
#include "zelk_manager.h"
#include "zelk_stages.h"

namespace ZELK {

namespace {

constexpr int KindJob = 0;
constexpr int KindStep = 1;
constexpr int ModeRun = 1;
constexpr int MetricUnits = 1;
// The answer of a run whose stages hold no constraint.
const char NothingToRun[] = "_";

// The values of one "zelk_run", read from the interpreter; the texts are released at the end.
struct RunValues {
    // The order is that of names in zelkRunHandler: 0 supplier, 1 stages, 2 constraints, 3 job, 4
    // step. A slot the interpreter does not fill stays null.
    char* texts[5] = {};
    int32_t mode = 0;
    RunValues() = default;
    // A copy would hold the same pointers and free them a second time.
    RunValues(const RunValues&) = delete;
    RunValues& operator=(const RunValues&) = delete;
    // Runs on every way out of the handler, so texts already read are also freed when a later
    // check fails.
    ~RunValues()
    {
        for (char* text : texts)
            if (text)
                gen__mem_free(text);
    }
    // A null text reads as an empty string, so a value that was not given and an empty one are
    // treated alike.
    QString text(int i) const { return QString::fromLocal8Bit(texts[i] ? texts[i] : ""); }
    QString supplier() const { return text(0); }
    QString stages() const { return text(1); }
    QString constraints() const { return text(2); }
    QString job() const { return text(3); }
    QString step() const { return text(4); }
};

// Makes the previous set current again when the run leaves, however it leaves.
class CurrentSetRestorer {
public:
    CurrentSetRestorer(SingleToneManager& stm, const QString& previous) : mStm(stm), mPrevious(previous) {}
    ~CurrentSetRestorer()
    {
        // With no set current before the run there is nothing to go back to, and the set of the
        // run stays current.
        if (!mPrevious.isEmpty())
            mStm.setCurrentSupplier(mPrevious);
    }
    CurrentSetRestorer(const CurrentSetRestorer&) = delete;
    CurrentSetRestorer& operator=(const CurrentSetRestorer&) = delete;

private:
    SingleToneManager& mStm;
    QString mPrevious;
};

// The stage selection S: false (the run answers "_") when stages were named, none of them is the
// all-stages one and none holds a constraint.
int selectStages(SingleToneManager& stm, const QString& stages, QStringList& selected, bool& nothing)
{
    // Tells apart two cases that both leave selected empty: false means no limit by stage, true
    // means that the stages named hold no constraint.
    nothing = false;
    if (stages.isEmpty())
        return 0;
    AnalysisStages* aStages = stm.getAnalysisStages();
    ZELK_CHECK(aStages != 0);
    const QStringList parts = stages.split(QLatin1Char('|'));
    // One all-stages name among the parts lifts the limit, whatever else is named: selected stays
    // empty, as with no stages at all.
    if (parts.contains(aStages->getAllStagesName()))
        return 0;
    ZELK_STATUS(guardedStatus([&] {
        // Each part must be a known stage; "A|B" adds the constraints of A, then those of B.
        for (const QString& part : parts) {
            ZELK_ASSERT(aStages->getStage(part) != NULL);
            selected += aStages->getStageConstraints(part);
        }
        return 0;
    }));
    nothing = !parts.isEmpty() && selected.isEmpty();
    return 0;
}

// The queued commands work on the step the run built, whatever step the run itself was sent in.
int runDeferred(const QList<DeferredCommand>& commands, int stpid)
{
    // The commands go out in queue order, and the first that fails ends the loop.
    for (const DeferredCommand& command : commands) {
        // A command "c" with the parameters "p=1" is sent as "c,p=1"; one without parameters is
        // sent as "c", with no comma.
        const QString line =
            command.second.isEmpty() ? command.first : command.first + QLatin1Char(',') + command.second;
        char* answer = nullptr;
        ZELK_STATUS(gen__line_act(line.toUtf8().constData(), stpid, -1, 1, 1, 1, &answer, -1));
    }
    return 0;
}

// Looks up and checks what the values name, then makes the set current and builds the checklist,
// then answers its name and goes on to the queued commands and the host run. A failed check on the
// job, the step, the set or the constraint names returns before the current set is touched.
int runSelected(const RunValues& values)
{
    bool exists = false;
    int jobid = -1;
    ZELK_STATUS(kbn__data_exists(KindJob, values.texts[3] ? values.texts[3] : "", -1, 0, &exists, &jobid));
    ZELK_CHECK(exists != false && jobid != -1);
    int stpid = -1;
    // The step is looked up under the job just found, so a step of the same name in another job
    // does not count.
    ZELK_STATUS(kbn__data_exists(KindStep, values.texts[4] ? values.texts[4] : "", jobid, 0, &exists, &stpid));
    ZELK_CHECK(exists != false && stpid != -1);
    int units = 0;
    ZELK_STATUS(kbn__data_get_default_units(jobid, &units));
    SingleToneManager& stm = *SingleToneManager::GetInstance();
    ZELK_STATUS(stm.ensureDatabaseLoaded(QString(), QString()));
    const QString supplierName = values.supplier();
    // Checked apart from the unknown name, so that an empty one answers StatusInternal and a
    // misspelt one ZELK_ERR_UNKNOWN_SET.
    ZELK_CHECK_AS(!supplierName.isEmpty(), "!((supplier_name) ? (supplier_name)[0]=='\\0' : true)", StatusInternal);
    ZELK_CHECK_AS(stm.getSupplierNames().contains(supplierName), "stm.getSupplierNames().contains(supplierName)",
                  ZELK_ERR_UNKNOWN_SET);
    // A name that is no constraint (nor a group of them) would select nothing: refused, so that
    // a misspelt name does not pass for a run of the others.
    if (!values.constraints().isEmpty()) {
        ConstraintDefSet* definitions = stm.getConstraintDefSet();
        ZELK_CHECK_PTR(definitions);
        const QStringList requested = values.constraints().split(QLatin1Char('|'));
        // Empty parts pass: "A||B" is split into "A", "" and "B" and is accepted when A and B are
        // known.
        const bool allKnown = std::all_of(requested.begin(), requested.end(), [definitions](const QString& name) {
            return name.isEmpty() || definitions->data().contains(name) ||
                   definitions->data().getGroupNames().contains(name);
        });
        ZELK_CHECK_AS(allKnown, "every constraint named is defined", StatusInternal);
    }
    // Takes the old name before the next line replaces it. The build, the queued commands and the
    // host run all end before its destructor switches back.
    const CurrentSetRestorer restorer(stm, stm.getCurrentSupplierName());
    stm.setCurrentSupplier(supplierName);
    ConstraintRefSet* constraintRefSet = stm.getConstraintRefSet();
    ZELK_CHECK_PTR(constraintRefSet);

    DynamicChecklistBuilder builder;
    builder.setUnits(units == MetricUnits ? 1 : 0);
    builder.setNames(values.job(), values.step());
    builder.setIds(jobid, stpid);
    builder.setConstraintRefSet(constraintRefSet);

    QStringList stageConstraints;
    bool nothing = false;
    ZELK_STATUS(selectStages(stm, values.stages(), stageConstraints, nothing));
    if (nothing) {
        ZELK_STATUS(gen__line_set_response(NothingToRun));
        return 0;
    }
    QStringList runList = stageConstraints;
    // Names narrow the stage choice instead of adding to it. With A and B from the stages and B
    // and C from the names, the list is B; with no limit by stage it is B and C, in the order of
    // the expanded names.
    if (!values.constraints().isEmpty()) {
        const QStringList expanded = stm.expandConstraintNames(values.constraints().split(QLatin1Char('|')));
        runList.clear();
        for (const QString& name : expanded)
            if (stageConstraints.isEmpty() || stageConstraints.contains(name))
                runList.append(name);
    }
    // A checklist that lacks actions is still named, answered and followed by its queued
    // commands; the run then answers the build's failure and is not run in the host.
    const int built = builder.build(runList);
    // Without a name there is nothing to answer, so the failure ends the run here; with one it is
    // held in built until the queued commands are through.
    if (built != 0 && builder.getChecklistName().isEmpty())
        ZELK_STATUS(built);
    const QByteArray name = builder.getChecklistName().toLocal8Bit();
    ZELK_STATUS(gen__line_set_response(name.constData()));
    ZELK_STATUS(runDeferred(builder.deferredCommands(), stpid));
    ZELK_STATUS(built);
    // In other modes the sender gets the checklist name from the answer and the host run is left
    // to it.
    if (values.mode == ModeRun)
        ZELK_STATUS(runChecklistOnStep(values.job(), values.step(), builder.getChecklistName()));
    return 0;
}

} // namespace

// Has the interpreter write the values straight into a local RunValues, through pointers placed in
// line_vals. The step id passed in is not used: the run finds its step by name.
int zelkRunHandler(int ctx, int /*stpid*/)
{
    RunValues values;
    // Entry i fills texts[i], so a change of order here has to be made in the accessors of
    // RunValues too.
    const char* const names[] = {"supplier", "stages", "constraints", "job", "step"};
    for (int i = 0; i < 5; ++i)
        line_vals.entries[i] = {names[i], &values.texts[i], nullptr};
    line_vals.entries[5] = {"mode", &values.mode, nullptr};
    line_vals.count = 6;
    ZELK_STATUS(gen__line_get_vals(ctx, line_vals.entries, line_vals.count, -1));
    return runSelected(values);
}

int runChecklistOnStep(const QString& job, const QString& step, const QString& checklistName)
{
    CommandRunner runner(UlmarGenerics::Units::NoUnits);
    ZELK_STATUS(runner.exec(
        QStringLiteral("editor_group"),
        {QStringLiteral("job=") + job, QStringLiteral("is_step=yes"), QStringLiteral("name=") + step}, true));
    bool isNumber = false;
    // toInt reads "+3" as 3, hence the separate test for the sign. An answer of "3" counts as an
    // open editor; an empty one, a word, "-1" or "+3" gets the step opened.
    const int group = runner.response().trimmed().toInt(&isNumber);
    if (!isNumber || group < 0 || runner.response().trimmed().startsWith(QLatin1Char('+')))
        ZELK_STATUS(runner.exec(QStringLiteral("open_step"),
                                {QStringLiteral("job=") + job, QStringLiteral("name=") + step,
                                 QStringLiteral("iconic=yes"), QStringLiteral("hidden=yes")},
                                true));
    ZELK_STATUS(runner.exec(QStringLiteral("adm_open"), {QStringLiteral("adm=") + checklistName}, true));
    ZELK_STATUS(runner.exec(
        QStringLiteral("adm_run"),
        {QStringLiteral("adm=") + checklistName, QStringLiteral("nact=a"), QStringLiteral("area=profile")}, true));
    return 0;
}

} // namespace ZELK

// ================================================================================================
// Exports of the road
// ================================================================================================

namespace {

constexpr int KindChecklist = 8;

} // namespace

namespace ZELK {
namespace {

// Sends set_package_type with the set and, when not empty, the attribute.
int sendSetPackageType(const char* supplier, const char* attr_name)
{
    // Entry 1 is filled in either way; for a null or empty attribute the count of 1 leaves it out
    // of the command.
    const bool withAttribute = attr_name && attr_name[0];
    line_vals.entries[0] = {"supplier", const_cast<char*>(supplier), nullptr};
    line_vals.entries[1] = {"attr_name", const_cast<char*>(attr_name), nullptr};
    ZELK_STATUS(sendNumberedCommand("set_package_type", withAttribute ? 2 : 1, nullptr));
    return 0;
}

} // namespace
} // namespace ZELK

extern "C" {

// Goes from the id to the step and job names that the command expects, lets "zelk_run" build the
// checklist and finds it again by the answered name. The result is that of the host's callback,
// which gets the checklist to run.
int zelk__proxy_run_constraints(int id, const char* supplier, const char* constraints)
{
    int stpid = -1;
    ZELK_STATUS(zelk__proxy_get_stpid(id, &stpid));
    int jobId = -1;
    ZELK_STATUS(zelk__proxy_get_parent_id(stpid, &jobId));
    char jobName[KBN_NAME_SIZE] = {};
    char stepName[KBN_NAME_SIZE] = {};
    ZELK_STATUS(kbn__data_id2name(jobId, jobName));
    ZELK_STATUS(kbn__data_id2name(stpid, stepName));
    ZELK::line_vals.entries[0] = {"supplier", const_cast<char*>(supplier ? supplier : ""), nullptr};
    ZELK::line_vals.entries[1] = {"job", jobName, nullptr};
    ZELK::line_vals.entries[2] = {"step", stepName, nullptr};
    ZELK::line_vals.entries[3] = {"constraints", const_cast<char*>(constraints ? constraints : ""), nullptr};
    // No stages are sent, so the handler sets no limit by stage. The mode carries no value either,
    // since the checklist is handed to the callback below.
    ZELK::line_vals.entries[4] = {"mode", nullptr, nullptr};
    QString response;
    ZELK_STATUS(ZELK::sendNumberedCommand("zelk_run", 5, &response));
    const QByteArray chk_name = response.toLocal8Bit();
    ZELK_CHECK_AS(!chk_name.isEmpty(), "!((chk_name) ? (chk_name)[0]=='\\0' : true)", ZELK_ERR_INTERNAL);
    bool exists = false;
    int chkid = -1;
    ZELK_STATUS(kbn__data_exists(KindChecklist, chk_name.constData(), stpid, 0, &exists, &chkid));
    ZELK_CHECK(exists && chkid != -1);
    int act_info = 0;
    ZELK_STATUS(kbn__act_get_info(chkid, &act_info, 0));
    // Rejects a callback that is null, and with it small numbers that are no usable address.
    ZELK_CHECK_AS(reinterpret_cast<unsigned long long>(ZELK::run_zelk_chklist_cb) > 1000,
                  "((ullong)(run_zelk_chklist_cb) > 1000)", ZELK_ERR_INTERNAL);
    return ZELK::run_zelk_chklist_cb(stpid, chkid, act_info, chk_name.constData());
}

int zelk__proxy_dprs_run_test(const char* supplier, const char* groups)
{
    ZELK::CommandRunner runner(UlmarGenerics::Units::NoUnits);
    const QStringList params{
        QStringLiteral("groups=") + QString::fromUtf8(groups ? groups : ""),
        QStringLiteral("supplier=") + QString::fromUtf8(supplier ? supplier : ""),
        QStringLiteral("overwrite=yes"),
        QStringLiteral("highlight=yes"),
    };
    ZELK_STATUS(runner.exec(QStringLiteral("zelk_dprs_run"), params, true));
    return 0;
}

int zelk__proxy_set_package_type(const char* supplier)
{
    const QString property =
        ZELK::SingleToneManager::GetInstance()->getComponentTypeProperty(QString::fromUtf8(supplier ? supplier : ""));
    // The command goes out for a set without a component type property. Otherwise the refusal is
    // written to the log and the caller still gets 0.
    if (property.isEmpty()) {
        ZELK_STATUS(ZELK::sendSetPackageType(supplier ? supplier : "", ".package_type"));
        return 0;
    }
    gen__log_write("ERROR", "Property %s is used as component type. No package type assignment supported.\n",
                   property.toLocal8Bit().constData());
    return 0;
}

} // extern "C"
