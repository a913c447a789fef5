/*
 * Reads, caches, queries and writes the rule tables of a rule set, one XML file per table type.
 * IRuleTableSet checks its pointer and forwards to RuleTableSet, which picks the RuleTable of a
 * type; that table holds its rules in mRuleSet, null until a first read or a replacement. Queries
 * and rule name lookups read a table on demand, while getConditions, getConditionTerms and
 * getStandardRules need one that is loaded already. A loaded table is kept whatever folder a later
 * call names, so changing folders takes a forced load. Only tables whose modified flag is set are
 * written by save.
 */
#include "zelk_rules.h"

#include <QDir>
#include <QFileInfo>

#include "RuleFiles.h"
#include "gen_base_low.h"
#include "zelk_errors.h"
#include "zelk_modelcontext.h"
#include "zelk_setfiles.h"
#include "zelk_storage.h"

namespace ZELK {

namespace {

// Returned when Storage refuses a rule file's path as a linked file, on reading as on writing.
constexpr int StatusFileProblem = 876003;

// An entry's position is its table type: 0 is DPRS4Components.xml, 5 is DPRS4Ignore.xml.
// Reordering the names would make a type read and save another table's file.
const char* const kDprsRuleFiles[DprsTableCount] = {
    "DPRS4Components.xml", "DPRS4Fiducials.xml", "DPRS4Restrictions.xml",
    "DPRS4Testpoints.xml", "DPRS4Holes.xml",     "DPRS4Ignore.xml",
};

const QString kStandardTable = QStringLiteral("STANDARD");

// Logs the failed condition, records the status and raises it.
[[noreturn]] void raiseInternal(const char* condition, int status, const char* file, int line)
{
    logFailedCheck(condition, file, line);
    recordStatus(status, file, line);
    throw InternalException(status);
}
#define ZELK_RULES_RAISE(condition, status) raiseInternal(condition, status, __FILE__, __LINE__)

// A catalog text of this source file, translated.
QString catalogText(int id, const char* english)
{
    // Id 203 with its English text gives the key "@$@#zelk_rules@$@#GENERAL@$@#203@$@#Read rules
    // from %s"; filling in the %s is left to the caller.
    const QByteArray key = "@$@#zelk_rules@$@#GENERAL@$@#" + QByteArray::number(id) + "@$@#" + english;
    return QString::fromUtf8(gen__nls_nlst(key.constData()));
}

// Where an empty folder points: the installation's own tables.
QString folderOrSystem(const QString& folder) { return folder.isEmpty() ? Storage::getSystemFolder() : folder; }

QString storedFormFor(const QString& path)
{
    // applyEncPolicy may rewrite the path in place, so it works on a copy. Whether plain files are
    // kept matters only to save, which asks the policy itself.
    QString chosen = path;
    bool plainKept = false;
    Storage::applyEncPolicy(chosen, plainKept, Storage::DefaultPolicy);
    return chosen;
}

} // namespace

QString dprsRuleFileName(int tableType)
{
    // The range test guards the array index: -1 or DprsTableCount gives an empty name.
    return tableType >= 0 && tableType < DprsTableCount ? QString::fromLatin1(kDprsRuleFiles[tableType]) : QString();
}

// ---- LeadRulesSetZELK ---------------------------------------------------------------------

LeadRulesSetZELK::LeadRulesSetZELK(const UlmarGenerics::LeadRulesSet& rules)
    : UlmarGenerics::LeadRulesSet(rules), mTermFactorMap{{QStringLiteral("Package Type"), QStringLiteral("pkg_type")}}
{
}

LeadRulesSetZELK::~LeadRulesSetZELK() = default;

// Scans the whole map because term names match in any letter case, which a lookup by key would not
// do: "package type" finds pkg_type too. An empty answer means the term is not mapped and keeps
// the options of its own definition.
QString LeadRulesSetZELK::mappedFactor(const QString& termName) const
{
    for (auto it = mTermFactorMap.constBegin(); it != mTermFactorMap.constEnd(); ++it)
        if (it.key().compare(termName, Qt::CaseInsensitive) == 0)
            return it.value();
    return QString();
}

// Takes the options from the model context instead of the rule file. A factor it cannot answer for
// is only logged here; recording or raising the status is left to the callers.
int LeadRulesSetZELK::mappedTermOptions(const QString& factorName, QStringList& options) const
{
    if (!modelContext().getRuleTableFactorOptions(factorName, options)) {
        logFailedCheck("L_PTR(factorDef)", __FILE__, __LINE__);
        return StatusRuleTableUnread;
    }
    return 0;
}

// The returned list has no room for a status, so a mapped factor without options ends in an
// InternalException, which the caller has to expect.
QStringList LeadRulesSetZELK::getTermOptionsByName(const QString& termName) const
{
    const QString factor = mappedFactor(termName);
    if (factor.isEmpty())
        return UlmarGenerics::LeadRulesSet::getTermOptionsByName(termName);
    QStringList options;
    if (const int status = mappedTermOptions(factor, options)) {
        recordStatus(status, __FILE__, __LINE__);
        throw InternalException(status);
    }
    return options;
}

// Overwrites the options that the file gave each mapped term with those of the model; unmapped
// terms are left alone. It stops at the first failure, and terms updated before it keep their new
// options.
int LeadRulesSetZELK::refreshMappedTermOptions()
{
    for (const UlmarGenerics::TermDefinition& def : getTermDefinitions()) {
        const QString factor = mappedFactor(def.name);
        if (factor.isEmpty())
            continue;
        QStringList options;
        ZELK_STATUS(mappedTermOptions(factor, options));
        ZELK_STATUS(updateTermDef(def.name, options));
    }
    return 0;
}

// ---- RuleTable ----------------------------------------------------------------------------

RuleTable::RuleTable(const QString& fileName) : mFileName(fileName) {}

RuleTable::~RuleTable() = default;

QString RuleTable::readPath(const QString& folder) const
{
    // The policy is applied to each candidate separately, since the stored name may differ from
    // the plain one. A set without its own file falls back to the system folder; that last path is
    // returned without a check that it exists.
    QString path = storedFormFor(folderOrSystem(folder) + "/" + mFileName);
    if (!folder.isEmpty() && !QFileInfo::exists(path))
        path = storedFormFor(Storage::getSystemFolder() + "/" + mFileName);
    return path;
}

int RuleTable::read(const QString& folder, bool force)
{
    return guardedStatus([&] {
        if (force) {
            // A table that was never read stays unread until it is first needed.
            if (!mRuleSet)
                return 0;
            // Dropped before the file is tried, unsaved replacements included. If the read then
            // fails, the table is unread and the next call that needs it tries again.
            mRuleSet.reset();
        }
        if (mRuleSet)
            return 0;
        const QString path = readPath(folder);
        const QString line = catalogText(203, "Read rules from %s").replace(QLatin1String("%s"), path);
        // The text goes in as an argument, not as the format, so a percent sign in a path is
        // printed as it is.
        gen__log_write("WARNING", "%s", line.toLocal8Bit().constData());
        // A missing file is only logged here; the status the caller gets comes from the load
        // attempted below.
        if (!QFileInfo::exists(path))
            logFailedCheck("fi.exists() == true", __FILE__, __LINE__);

        // Mapped terms get the model's options only for a set's folder; with an empty folder the
        // installation's table keeps the options from its file.
        return readRules(path, !folder.isEmpty(), mRuleSet);
    });
}

int RuleTable::readRules(const QString& path, bool mapTerms, std::unique_ptr<LeadRulesSetZELK>& out)
{
    if (Storage::refusesLinkedFile(path, false))
        return ZELK_RECORD(StatusFileProblem);
    UlmarGenerics::LeadRulesSet* loaded = nullptr;
    const int status = gen__rules_load(path.toLocal8Bit().constData(), &loaded);
    // Takes ownership before the status is looked at, so that whatever a failing load handed out
    // is freed as well. The table keeps a copy of it, and the loaded object goes at return.
    const std::unique_ptr<UlmarGenerics::LeadRulesSet> owned(loaded);
    ZELK_STATUS(status);
    // Assigned before the term options are refreshed: a failing refresh returns its status with
    // out already filled, which is why save resets its comparison copy on any non-zero status.
    out = std::make_unique<LeadRulesSetZELK>(*owned);
    if (mapTerms)
        ZELK_STATUS(out->refreshMappedTermOptions());
    return 0;
}

// Needs a loaded rule set, which save checks first. With plain files kept it writes two files, the
// plain one and its stored variant, otherwise only the path the policy chose. Both paths are
// tested before the first write, so a refused variant does not leave a new plain file beside an
// old one.
int RuleTable::writeRuleFile(const QString& path, bool plainKept) const
{
    if (Storage::refusesLinkedFile(path, true) ||
        (plainKept && Storage::refusesLinkedFile(Storage::storedVariantPath(path), true)))
        return ZELK_RECORD(StatusFileProblem);
    // The writer works on a copy, so nothing it does to the rules reaches the cached set.
    UlmarGenerics::LeadRulesSet copy(*mRuleSet);
    // A set being saved gets its files in the save's hidden folder.
    const auto target = [](const QString& file) { return SetFilesUpdate::stagedPath(file).toLocal8Bit(); };
    if (plainKept) {
        ZELK_STATUS(gen__rules_save(&copy, target(path).constData(), false));
        ZELK_STATUS(gen__rules_save(&copy, target(Storage::storedVariantPath(path)).constData(), true));
        return 0;
    }
    ZELK_STATUS(gen__rules_save(&copy, target(path).constData(), true));
    return 0;
}

int RuleTable::save(const QString& folder, bool wholeSet)
{
    return guardedStatus([&] {
        if (!mRuleSet || !mModified)
            return 0;
        const QString path = folderOrSystem(folder) + "/" + mFileName;
        // Replaced with the same text (an edit undone), the file stays as it is; a table the set
        // reads from the installation is not copied into its folder unchanged.
        std::unique_ptr<LeadRulesSetZELK> installed;
        // Differs from the set's own stored path only when readPath fell back to the system
        // folder, that is, when the set has no file of its own yet. Only then is the installed
        // table loaded for comparison, with its terms mapped as read does for a set's folder. A
        // whole-set save skips this, so such a table is written into the folder even when it
        // equals the installed one.
        const QString from = readPath(folder);
        if (!mSaveFailed && !wholeSet && !folder.isEmpty() && from != storedFormFor(path) && QFileInfo::exists(from))
            if (readRules(from, true, installed) != 0)
                installed.reset(); // unreadable there: the set's own file is written
        if (!mSaveFailed && Storage::ruleFileUnchanged(mRuleSet.get(), path, installed.get())) {
            mModified = false;
            return 0;
        }
        // The policy answers whether plain files are kept; when not, it names the ".adm" file.
        QString chosen = path;
        bool plainKept = false;
        Storage::applyEncPolicy(chosen, plainKept, Storage::DefaultPolicy);
        // Set before writing and cleared only after success. A write that fails midway leaves both
        // this and mModified set, so the next save skips the comparisons and writes the file
        // again.
        mSaveFailed = true;
        ZELK_STATUS(writeRuleFile(plainKept ? path : chosen, plainKept));
        mSaveFailed = false;
        mModified = false;
        return 0;
    });
}

int RuleTable::query(const QString& folder, const TextPairList& pairs, TextPairList& results, const QString& tableName)
{
    results.clear();
    return guardedStatus([&] {
        // The status of this read is not used; if it left no rule set, the check below turns that
        // into StatusRuleTableUnread, with results already emptied.
        if (!mRuleSet)
            read(folder, false);
        ZELK_CHECK_AS(isPresent(mRuleSet.get()), "((ullong)(mRuleSet) > 1000)", StatusRuleTableUnread);
        UlmarGenerics::Query query;
        for (const auto& pair : pairs)
            query.addParameter(pair.first, pair.second, false);
        for (const UlmarGenerics::LeadRule* rule : mRuleSet->getRuleByQuery(tableName, query))
            results.append({rule->getName(), rule->getValueAsString(true)});
        return 0;
    });
}

// Throws instead of returning null, so it is called inside guarded. With a set's folder the mapped
// options are refreshed on each call, not just after a read, so that they follow the model.
LeadRulesSetZELK* RuleTable::requireRuleSet(const QString& folder)
{
    if (!mRuleSet)
        read(folder, false);
    if (!isPresent(mRuleSet.get()))
        ZELK_RULES_RAISE("L_PTR(mRuleSet)", StatusRuleTableUnread);
    if (!folder.isEmpty())
        if (const int status = mRuleSet->refreshMappedTermOptions())
            ZELK_RULES_RAISE("status == 0", status);
    return mRuleSet.get();
}

// Null on failure. The table owns the rule set: a forced read or a replacement destroys it, and a
// pointer kept from before must not be used afterwards.
LeadRulesSetZELK* RuleTable::getRuleSet(const QString& folder)
{
    return guarded<LeadRulesSetZELK*>(nullptr, [&] { return requireRuleSet(folder); });
}

QStringList RuleTable::getRuleNames(const QString& folder)
{
    return guarded(QStringList(), [&] { return requireRuleSet(folder)->getRuleNames(); });
}

// Stores a copy, so the caller keeps its own rules. Marking the table modified is what lets the
// next save consider it.
void RuleTable::replaceRuleSet(const UlmarGenerics::LeadRulesSet& rules)
{
    mRuleSet = std::make_unique<LeadRulesSetZELK>(rules);
    mModified = true;
}

// Does not trigger a read: an unread table answers with an empty list.
QStringList RuleTable::getConditions() const
{
    QStringList names;
    if (mRuleSet)
        mRuleSet->getConditions(names);
    return names;
}

// ---- RuleTableSet -------------------------------------------------------------------------

RuleTableSet::RuleTableSet()
{
    for (int type = 0; type < DprsTableCount; ++type)
        mRuleTableSet.insert(type, new RuleTable(dprsRuleFileName(type)));
}

// The map holds plain pointers made in the constructor, and this is where they are deleted.
RuleTableSet::~RuleTableSet() { qDeleteAll(mRuleTableSet); }

// Stops at the first table that fails; the types after it are not read by this call.
int RuleTableSet::load(const QString& folder, bool force)
{
    return guardedStatus([&] {
        for (int type = 0; type < DprsTableCount; ++type)
            if (RuleTable* t = table(type))
                ZELK_STATUS(t->read(folder, force));
        return 0;
    });
}

// Unlike load, goes on after a failure so that the other tables are still written. If types 1 and
// 4 fail, the status of type 1 is recorded and returned.
int RuleTableSet::save(const QString& folder, bool wholeSet)
{
    int first = 0;
    for (int type = 0; type < DprsTableCount; ++type) {
        RuleTable* t = table(type);
        const int status = t ? t->save(folder, wholeSet) : 0;
        if (status != 0 && first == 0)
            first = recordStatus(status, __FILE__, __LINE__);
    }
    return first;
}

int RuleTableSet::query(const QString& folder, int type, const TextPairList& pairs, TextPairList& results,
                        const QString& tableName)
{
    results.clear();
    RuleTable* table = this->table(type);
    ZELK_CHECK_PTR_OR(table, StatusNoRuleTable);
    return table->query(folder, pairs, results, tableName);
}

QStringList RuleTableSet::getRuleNames(const QString& folder, int type)
{
    return guarded(QStringList(), [&] {
        RuleTable* table = this->table(type);
        if (!isPresent(table))
            ZELK_RULES_RAISE("L_PTR(table)", StatusNoRuleTable);
        return table->getRuleNames(folder);
    });
}

LeadRulesSetZELK* RuleTableSet::getRuleSet(const QString& folder, int type)
{
    return guarded<LeadRulesSetZELK*>(nullptr, [&] {
        if (!mRuleTableSet.contains(type))
            ZELK_RULES_RAISE("mRuleTableSet.contains(type)", StatusNoRuleTable);
        return table(type)->getRuleSet(folder);
    });
}

// Null both for an unknown type and for a table that was not read yet; it never reads one.
LeadRulesSetZELK* RuleTableSet::getLoadedRuleSet(int type) const
{
    RuleTable* t = table(type);
    return t ? t->getLoadedRuleSet() : nullptr;
}

QList<UlmarGenerics::Condition*> RuleTableSet::getConditionList(const QString& folder, int type)
{
    return guarded(QList<UlmarGenerics::Condition*>(), [&] {
        RuleTable* table = this->table(type);
        if (!isPresent(table))
            ZELK_RULES_RAISE("L_PTR(table)", StatusNoRuleTable);
        LeadRulesSetZELK* rules = table->getRuleSet(folder);
        return rules ? rules->getConditionList() : QList<UlmarGenerics::Condition*>();
    });
}

void RuleTableSet::replaceTable(const UlmarGenerics::LeadRulesSet& rules, int type)
{
    // A type without a table is ignored silently, while a registered type with no table behind it
    // fails the assertion below.
    if (!mRuleTableSet.contains(type))
        return;
    RuleTable* rTable = table(type);
    if (!isPresent(rTable))
        failAssertion("L_PTR(rTable)", __FILE__, __LINE__);
    rTable->replaceRuleSet(rules);
}

bool RuleTableSet::isModified(int type) const
{
    const RuleTable* t = table(type);
    if (!t || !t->getLoadedRuleSet())
        return false;
    // Two sources count: edits made inside the rule set and the flag set by a replacement.
    // clearModified has to reset both, or the table would still read as modified.
    return t->getLoadedRuleSet()->isChanged() || t->isModified();
}

void RuleTableSet::clearModified(int type)
{
    RuleTable* t = table(type);
    if (!t)
        return;
    if (LeadRulesSetZELK* rules = t->getLoadedRuleSet())
        rules->reset_changed();
    t->setModified(false);
}

// ---- IRuleTableSet ------------------------------------------------------------------------

IRuleTableSet::IRuleTableSet() : mRuleTableSet(new RuleTableSet) {}

IRuleTableSet::~IRuleTableSet() { delete mRuleTableSet; }

void IRuleTableSet::requireTableSet() const
{
    if (!isPresent(mRuleTableSet))
        failAssertion("L_PTR(mRuleTableSet)", __FILE__, __LINE__);
}

// The table must have been loaded before; a missing one fails an assertion under the caller's
// condition text instead of being read.
const LeadRulesSetZELK& IRuleTableSet::requireLoaded(int type, const char* condition) const
{
    requireTableSet();
    const LeadRulesSetZELK* rules = mRuleTableSet->getLoadedRuleSet(type);
    if (!isPresent(rules))
        failAssertion(condition, __FILE__, __LINE__);
    return *rules;
}

int IRuleTableSet::load(const QString& folder, bool force)
{
    requireTableSet();
    return mRuleTableSet->load(folder, force);
}

int IRuleTableSet::save(const QString& folder, bool wholeSet)
{
    requireTableSet();
    return mRuleTableSet->save(folder, wholeSet);
}

int IRuleTableSet::query(const QString& folder, int type, const TextPairList& pairs, TextPairList& results,
                         const QString& tableName)
{
    requireTableSet();
    return mRuleTableSet->query(folder, type, pairs, results, tableName);
}

QStringList IRuleTableSet::getRuleNames(const QString& folder, int type)
{
    requireTableSet();
    return mRuleTableSet->getRuleNames(folder, type);
}

LeadRulesSetZELK* IRuleTableSet::getRuleSet(const QString& folder, int type)
{
    requireTableSet();
    return mRuleTableSet->getRuleSet(folder, type);
}

QList<UlmarGenerics::Condition*> IRuleTableSet::getConditionList(const QString& folder, int type)
{
    requireTableSet();
    return mRuleTableSet->getConditionList(folder, type);
}

void IRuleTableSet::replaceTable(const UlmarGenerics::LeadRulesSet* rules, int type)
{
    requireTableSet();
    if (!isPresent(rules))
        failAssertion("L_PTR(rules)", __FILE__, __LINE__);
    mRuleTableSet->replaceTable(*rules, type);
}

bool IRuleTableSet::isModified() const
{
    // Without a table set this answers false instead of failing an assertion as the forwarding
    // methods do.
    if (!isPresent(mRuleTableSet))
        return false;
    for (int type = 0; type < DprsTableCount; ++type)
        if (mRuleTableSet->isModified(type))
            return true;
    return false;
}

// Lists only the tables whose own flag is set, leaving out those merely edited inside their rule
// set. The list can go to markReplaced to set the same flags again, for instance after
// clearModified.
QList<int> IRuleTableSet::replacedTables() const
{
    QList<int> types;
    for (int type = 0; isPresent(mRuleTableSet) && type < DprsTableCount; ++type)
        if (const RuleTable* t = mRuleTableSet->table(type); t && t->isModified())
            types << type;
    return types;
}

void IRuleTableSet::markReplaced(const QList<int>& types)
{
    for (int type : types)
        if (RuleTable* t = isPresent(mRuleTableSet) ? mRuleTableSet->table(type) : nullptr)
            t->setModified(true);
}

void IRuleTableSet::clearModified()
{
    if (!isPresent(mRuleTableSet))
        return;
    for (int type = 0; type < DprsTableCount; ++type)
        mRuleTableSet->clearModified(type);
}

// Works on loaded tables only; without one it returns StatusNoRuleTable and leaves conditions as
// they were.
int IRuleTableSet::getConditions(int type, QStringList& conditions) const
{
    const LeadRulesSetZELK* table = isPresent(mRuleTableSet) ? mRuleTableSet->getLoadedRuleSet(type) : nullptr;
    ZELK_CHECK_PTR_OR(table, StatusNoRuleTable);
    table->getConditions(conditions);
    return 0;
}

QList<UlmarGenerics::Term*> IRuleTableSet::getConditionTerms(int type, const QString& conditionName) const
{
    const UlmarGenerics::Condition* condition = requireLoaded(type, "L_PTR(table)").getConditionByName(conditionName);
    QList<UlmarGenerics::Term*> terms;
    // An unknown condition name gives an empty list, whereas an unread table fails the assertion
    // in requireLoaded.
    if (!condition)
        return terms;
    for (const QString& name : condition->getTermNames())
        terms << condition->getTerm(name);
    return terms;
}

// Rules come from the STANDARD table alone; a rule set without that table gives an empty list.
QList<UlmarGenerics::LeadRule*> IRuleTableSet::getStandardRules(int type, const QString& conditionName) const
{
    const UlmarGenerics::LeadRuleTable* table = requireLoaded(type, "L_PTR(tableSet)").getLeadRuleTable(kStandardTable);
    return table ? table->getRulesOfCondition(conditionName) : QList<UlmarGenerics::LeadRule*>();
}

} // namespace ZELK
