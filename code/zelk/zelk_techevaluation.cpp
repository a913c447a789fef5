/*
 * Picks the classification for a step by testing the current set's types in order, and can write
 * each decision to a log in the job's user folder. A type accepts when all its enabled rules do.
 * One ZELKLogger and one EvaluationCache are made per run and passed down from the set through the
 * types to the rules. The editor's test runs take the same rule evaluation with a silent logger
 * and store the outcome in the rules.
 */
#include "zelk_techevaluation.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Units.h"
#include "gen_base_low.h"
#include "iol_job_paths.h"
#include "kbn_job_model.h"
#include "zelk_errors.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_technology.h"

namespace ZELK {

// ================================================================================================
// Creation log
// ================================================================================================

namespace {

const char* const CreationLogName = "/zelk_creation.log";
// The user folder is made for the user alone to write in.
constexpr int CreationFolderMode = 0755;
constexpr int CreationLogMode = 0644;

// The range is tested before the table is indexed, so any integer may be passed; 0 and negative
// ids are refused.
bool isEntityOfKind(int id, int kind)
{
    return id > 0 && id < num_kbn_table && kbn_table && kbn_table[id].kind == kind;
}

} // namespace

// Goes from the step to its parent job and on to the job's user folder, which is created if
// missing. Returns an open descriptor that the caller must close, or a negative value when there
// is no log.
int openCreationLog(int stepId)
{
    ZELK_CHECK_AS(isEntityOfKind(stepId, KBN_KIND_STEP), "kbn_table[stpId].type == KBN_KIND_STEP", -1);
    int jobId = -1;
    if (!readNamedInt(stepId, "parent", jobId))
        return -1;
    ZELK_CHECK_AS(isEntityOfKind(jobId, KBN_KIND_JOB), "kbn_table[jobId].type == KBN_KIND_JOB", -1);
    char folder[IOL_PATH_SIZE] = {};
    if (iol__cartano_user_path(jobId, folder) != 0)
        return -1;
    if (gen__unix_access(folder, 0) != 0) {
        int result = -1;
        const int status = gen__fs_create_dir(folder, CreationFolderMode, &result, 0);
        // Either sign of failure is reported, but only a nonzero status gives up here. After a
        // negative result alone, the open below is still tried and decides.
        if (status != 0 || result < 0) {
            gen__log_write("ERROR", "No ZELK log: directory %s does not exist and cannot be created\n", folder);
            if (status != 0)
                return -1;
        }
    }
    const QByteArray path = QByteArray(folder) + CreationLogName;
    // Emptied on opening, so every choice starts a new log; a link planted in the job's folder is
    // refused rather than followed.
    const int fd = gen__unix_open_mode(path.constData(),
                                       GEN_UNIX_O_WRONLY | GEN_UNIX_O_CREAT | GEN_UNIX_O_TRUNC | GEN_UNIX_O_NOFOLLOW,
                                       CreationLogMode);
    if (fd < 0)
        gen__log_write("ERROR", "No ZELK log: cannot open file %s\n", path.constData());
    return fd;
}

// Works out the same path as openCreationLog but creates nothing and reports nothing; an empty
// result means that no path could be formed.
QByteArray creationLogPath(int stepId)
{
    int jobId = -1;
    char folder[IOL_PATH_SIZE] = {};
    if (!isEntityOfKind(stepId, KBN_KIND_STEP) || !readNamedInt(stepId, "parent", jobId) ||
        iol__cartano_user_path(jobId, folder) != 0)
        return QByteArray();
    return QByteArray(folder) + CreationLogName;
}

// A negative step id asks for a silent logger. It leaves mFd negative, as do disabled logging and
// a failed open, and every log method then returns without writing.
ZELKLogger::ZELKLogger(int stepId)
{
    if (stepId >= 0 && zelk__proxy_log_enabled()) {
        mFd = openCreationLog(stepId);
        if (mFd >= 0)
            mPath = creationLogPath(stepId);
    }
}

ZELKLogger::~ZELKLogger()
{
    // Closing can be the first call to report a failed write, so its result is checked. mFd is
    // cleared beforehand because reportFailure would otherwise close the descriptor a second time.
    if (mFd >= 0 && gen__unix_close(mFd) != 0) {
        mFd = -1;
        reportFailure();
    }
}

void ZELKLogger::reportFailure()
{
    // errno is saved first, since the close that follows may overwrite it. Setting mFd to -1 then
    // silences the later lines, so one failure gives one message.
    const int error = errno;
    if (mFd >= 0)
        gen__unix_close(mFd);
    mFd = -1;
    gen__log_write("ERROR", "Can't write file %s: %s; the rest of the log is left out",
                   mPath.isEmpty() ? "zelk_creation.log" : mPath.constData(), std::strerror(error));
}

void ZELKLogger::logLine(const QString& text)
{
    if (mFd < 0)
        return;
    const QByteArray line = text.toLocal8Bit() + '\n';
    // A short write counts as a failure too, as it would leave a line cut off in the log.
    if (gen__unix_write(mFd, line.constData(), static_cast<int>(line.size())) != static_cast<int>(line.size()))
        reportFailure();
}

void ZELKLogger::logLine(const QString& prefix, const QString& text)
{
    // Tested here as well, to spare a silent logger from joining the strings.
    if (mFd >= 0)
        logLine(prefix + text);
}

void ZELKLogger::logValue(const QString& prefix, double value, int fromUnits, int toUnits)
{
    if (mFd < 0)
        return;
    namespace Units = UlmarGenerics::Units;
    // Converts only between two different real units. If either side is NoUnits the number is kept
    // as it is, and a real target unit is still printed after it. Six significant digits are
    // shown, so 0.1234567 appears as 0.123457.
    if (fromUnits != toUnits && fromUnits != Units::NoUnits && toUnits != Units::NoUnits)
        value = Units::units2Units(value, fromUnits, toUnits);
    QString line = prefix + QString::number(value, 'g', 6);
    if (toUnits != Units::NoUnits)
        line += QLatin1Char(' ') + Units::enum2Name(toUnits);
    logLine(line);
}

void ZELKLogger::logFlag(const QString& prefix, bool flag)
{
    if (mFd >= 0)
        logLine(prefix + (flag ? QStringLiteral("True") : QStringLiteral("False")));
}

// ================================================================================================
// Choosing the classification
// ================================================================================================

QString CSupplierTechnologyTypes::chooseClassification(int stepId)
{
    ZELKLogger logger(stepId);
    const QString setName = modelContext().getCurrentSupplierName();
    logger.logLine(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.dd.MM.hh.mm.ss.")));
    logger.logLine(QStringLiteral("Choose classification from the set "), setName);
    EvaluationCache cache;
    // The list order is the priority of the classifications: the types after the first that
    // accepts are not tested.
    for (CTechnologyType* type : std::as_const(mTypes)) {
        if (type->evaluate(stepId, logger, cache)) {
            logger.logLine(QStringLiteral("Chosen classification: "), type->getName());
            return type->getName();
        }
    }
    logger.logLine(QStringLiteral("No classification chosen"));
    return QString();
}

// Unlike chooseClassification, it does not stop at the first match, so the names come in priority
// order. The logger is silent, so the log of the last choice is not emptied by this query.
QStringList CSupplierTechnologyTypes::getAcceptedTypeNames(int stepId)
{
    ZELKLogger logger(-1);
    EvaluationCache cache;
    QStringList names;
    for (CTechnologyType* type : std::as_const(mTypes))
        if (type->evaluate(stepId, logger, cache))
            names.append(type->getName());
    return names;
}

void CSupplierTechnologyTypes::evaluateAllRules(int stepId, bool clear)
{
    EvaluationCache cache;
    for (CTechnologyType* type : std::as_const(mTypes))
        type->evaluateAllRules(stepId, cache, clear);
}

// An unknown type or rule name is ignored, and so is a disabled rule; no result changes then.
void CSupplierTechnologyTypes::evaluateRule(int stepId, const QString& typeName, const QString& ruleName, bool clear)
{
    EvaluationCache cache;
    if (CTechnologyType* type = getType(typeName))
        type->evaluateRuleByName(stepId, ruleName, cache, clear);
}

bool CSupplierTechnologyTypes::hasTestResults() const
{
    return std::any_of(mTypes.cbegin(), mTypes.cend(),
                       [](const CTechnologyType* type) { return type->hasTestResults(); });
}

// Stops at the first enabled rule that fails. With rules that pass, are disabled, fail and pass,
// the third rejects the type and the fourth is not run. A type without enabled rules accepts every
// step.
bool CTechnologyType::evaluate(int stepId, ZELKLogger& logger, EvaluationCache& cache)
{
    logger.logLine(QStringLiteral("  Check classification "), mName);
    for (CTechnologyRule* rule : std::as_const(mRules)) {
        if (!rule->isEnabled())
            continue;
        logger.logLine(QStringLiteral("    Evaluate rule "), rule->getName());
        if (!rule->evaluate(stepId, logger, cache)) {
            logger.logLine(QStringLiteral("  Reject classification "), mName);
            return false;
        }
    }
    logger.logLine(QStringLiteral("  Accept classification "), mName);
    return true;
}

namespace {

// A test result is -1 for none, 0 for rejected and 1 for accepted. Clearing resets it to -1
// without evaluating the rule.
void setTestResultOf(CTechnologyRule* rule, int stepId, EvaluationCache& cache, bool clear)
{
    if (clear) {
        rule->setTestResult(-1);
        return;
    }
    // The editor's test run leaves no creation log.
    ZELKLogger logger(-1);
    rule->setTestResult(rule->evaluate(stepId, logger, cache) ? 1 : 0);
}

} // namespace

// Does not stop at a failure as evaluate does: every enabled rule is run, so the editor can show a
// result for each.
void CTechnologyType::evaluateAllRules(int stepId, EvaluationCache& cache, bool clear)
{
    for (CTechnologyRule* rule : std::as_const(mRules))
        if (rule->isEnabled())
            setTestResultOf(rule, stepId, cache, clear);
}

void CTechnologyType::evaluateRuleByName(int stepId, const QString& ruleName, EvaluationCache& cache, bool clear)
{
    CTechnologyRule* rule = getRule(ruleName);
    if (rule && rule->isEnabled())
        setTestResultOf(rule, stepId, cache, clear);
}

// True as soon as one rule holds a result, whether it accepted or rejected.
bool CTechnologyType::hasTestResults() const
{
    return std::any_of(mRules.cbegin(), mRules.cend(),
                       [](const CTechnologyRule* rule) { return rule->getTestResult() != -1; });
}

} // namespace ZELK
