/*
 * Loads, saves, looks up and validates the rule tables of supplier sets and of the system folder,
 * along with the analysis-stages file. A file name is turned into a path in a set's folder or the
 * system folder, loaded, given the system table's definitions when it belongs to a set, and then
 * passed to a validator chosen by file name. The package-type and soldering tables are held one by
 * one, while the other tables go through an IRuleTableSet. The system tables must be read before a
 * set's tables are loaded, because loading and saving a set's file both consult them. Failures
 * inside the lookups are raised and handled by the surrounding guarded calls, which supply a
 * fallback result.
 */
#include "zelk_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "StringHelpers.h"
#include "Units.h"
#include "XML_Interface.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_2dtable.h"
#include "zelk_databasefiles.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_hostservices.h"
#include "zelk_modelcontext.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

namespace ZELK {

// The database reads and writes through the storage functions.
using namespace Storage;

// ---- Rule-table files and the stages file -------------------------------------------------

namespace {

const QString kStagesFile = QStringLiteral("RuleStagesSet.xml");

// Table names by type; the prefixes ruleTableTypeFromName recognises, in its order.
const QStringList& ruleTableNames()
{
    // The position in this list is the type number: "Component" is 0, "Holes" is 4 and
    // "lead_rules" is 7. Inserting or reordering entries renumbers the ones after, so the order
    // has to stay in step with the type constants.
    static const QStringList names = {
        QStringLiteral("Component"), QStringLiteral("Fiducial"),   QStringLiteral("Restrictions"),
        QStringLiteral("Testpoint"), QStringLiteral("Holes"),      QStringLiteral("Ignore"),
        QStringLiteral("Comptype"),  QStringLiteral("lead_rules"),
    };
    return names;
}

// The range is half-open: DprsComponents is accepted, DprsTableCount is not. Methods that go
// straight to the table set use this test to turn away types it does not hold.
bool isTableSetType(int type) { return type >= DprsComponents && type < DprsTableCount; }

} // namespace

// Matches by prefix and without regard to case, so a file name with its extension works as well as
// a bare table name: "HOLES.xml" fails on indexes 0 to 3, matches "Holes" and gives 4. An empty
// name gives 0, the same number as the first table, while a name that is not empty and matches
// nothing trips the assertion.
int Database::ruleTableTypeFromName(const QString& name)
{
    if (name.isEmpty())
        return 0;
    const QStringList& names = ruleTableNames();
    bool found = false;
    int type = 0;
    for (int i = 0; i < names.size() && !found; ++i) {
        if (name.startsWith(names.at(i), Qt::CaseInsensitive)) {
            found = true;
            type = i;
        }
    }
    ZELK_ASSERT((found == true));
    return type;
}

// A type outside the table-set range yields the first name instead of failing, so a caller cannot
// tell such a type from type 0 by the result.
QString Database::ruleTableTypeName(int type)
{
    return isTableSetType(type) ? ruleTableNames().at(type) : ruleTableNames().at(0);
}

// An unknown set gives null here; requireSet is the variant for callers that cannot go on without
// one.
SetRuleTables* Database::findSetRuleTables(const QString& setName) { return mAllSuppliers.value(setName, nullptr); }

QString Database::currentSetName() { return currentSupplier ? currentSupplier->getName() : QString(); }

int Database::analysisStagesObject(AnalysisStages*& out, bool recreate)
{
    return SupplierDef::getAnalysisStagesObject(*this, out, recreate);
}

// Asserts instead of returning null, so callers run it inside guarded, where a missing set ends
// the work and the fallback is returned.
SetRuleTables* Database::requireSet(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_ASSERT((supplier != NULL));
    return supplier;
}

IRuleTableSet* Database::requireTableSet(const QString& setName)
{
    IRuleTableSet* tableSet = requireSet(setName)->getTableSet();
    ZELK_ASSERT((tableSet != NULL));
    return tableSet;
}

// With a set name the set's folder is searched. Without one, fallBack decides: true goes straight
// to the system folder, false tries the current set first. An existing file wins; otherwise
// fallBack yields the system path without testing that it exists, and no fallBack yields an empty
// string. Callers therefore still have to check for the file.
QString Database::resolveRuleFilePath(const QString& setName, const QString& fileName, int mode, bool fallBack)
{
    return guarded(QString(), [&] {
        // An empty folder stands for the system folder, never for the file-system root.
        const auto formOf = [mode, &fileName](const QString& folder) {
            QString path = folder + "/" + fileName;
            QString stored = path;
            bool plainAllowed = false;
            // The policy may rewrite the name to its stored form. Mode 0 takes that form whenever
            // the policy switched; another mode takes it only when the plain form is not allowed.
            const bool switched = applyEncPolicy(stored, plainAllowed, DefaultPolicy);
            if (switched && (mode == 0 || !plainAllowed))
                path = stored;
            return path;
        };
        const QString systemFolder = getSystemFolder();
        QString base;
        if (!setName.isEmpty()) {
            base = getSupplierFolder(setName, QString());
        } else {
            const QString current = fallBack ? QString() : currentSetName();
            base = current.isEmpty() ? systemFolder : getSupplierFolder(current, QString());
        }
        // A set without a folder of its own is treated like the system set.
        if (base.isEmpty())
            base = systemFolder;
        const QString path = formOf(base);
        if (QFile::exists(path))
            return path;
        return fallBack ? formOf(systemFolder) : QString();
    });
}

// The caller owns the returned table. Null comes back when no file is found, as well as when
// loading fails.
UlmarGenerics::LeadRulesSet* Database::loadSetRuleFile(const QString& setName, const QString& fileName, bool fallBack)
{
    const QString path = resolveRuleFilePath(setName, fileName, 0, fallBack);
    if (path.isEmpty() || !QFile::exists(path))
        return nullptr;
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        if (refusesLinkedFile(path, false))
            raiseStatus(StatusFileProblem, __FILE__, __LINE__);
        UlmarGenerics::LeadRulesSet* loaded = nullptr;
        ZELK_RAISE_ON_FAILURE(gen__rules_load(path.toLocal8Bit().constData(), &loaded));
        // Holds the table while the definitions are updated, so that a failure there frees it;
        // release then hands it to the caller.
        std::unique_ptr<UlmarGenerics::LeadRulesSet> table(loaded);
        // Only a set's table takes definitions from the system table of the same type. With an
        // empty set name the system tables themselves are being read, and there is nothing yet to
        // take them from.
        if (!setName.isEmpty())
            ZELK_RAISE_ON_FAILURE(
                gen__rules_update_definitions(table.get(), getSystemRuleTable(ruleTableTypeFromName(fileName))));
        return table.release();
    });
}

// Loads with the fallback on, so a set lacking the file gets the system folder's copy. A table
// that fails validation is logged and still returned; only a table that could not be loaded stops
// the work.
UlmarGenerics::LeadRulesSet* Database::readSetRuleFile(const QString& setName, const QString& fileName,
                                                       FactorDefSet* factorSet)
{
    UlmarGenerics::LeadRulesSet* table = loadSetRuleFile(setName, fileName, true);
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&] {
        ZELK_ASSERT((table != NULL));
        if (!LeadRuleSetGeneral::create(fileName, table)->validate())
            gen__log_write("ERROR", "Table validator has failed in validating %s", fileName.toLocal8Bit().constData());
        // The factor set's package types follow the names in the table just read, which is why
        // this comes after the load.
        if (factorSet)
            factorSet->refreshPackageTypeFactors(getPackageTypeNamesOf(table), true);
        return table;
    });
}

int Database::readSystemRuleTables(const QString& /*systemFolder*/)
{
    // Read once for the life of the database.
    if (mTableSet)
        return 0;
    // The empty set name together with the fallback inside readSetRuleFile leads to the system
    // folder, even while another set is current.
    mCompTypes.reset(readSetRuleFile(QString(), kCompTypesFile, nullptr));
    mSolderingTypes.reset(readSetRuleFile(QString(), kLeadRulesFile, nullptr));
    // mTableSet also serves as the mark that the system tables have been read, tested at the top,
    // so it is created after the two single tables.
    mTableSet = std::make_unique<IRuleTableSet>();
    mTableSet->load(QString(), false);
    // One of the two tables is enough for success; the error is recorded only when both are null.
    return mCompTypes || mSolderingTypes ? 0 : ZELK_RECORD(StatusSystemRuleTables);
}

// Writes one table of a set in the forms the policy asks for. A null table is not an error: there
// is nothing to save and the result is 0. A path that comes back empty is one.
int Database::saveSetRuleFile(const QString& setName, UlmarGenerics::LeadRulesSet* table, const QString& fileName,
                              const QString& base, bool wholeSet)
{
    if (!table)
        return 0;
    const QString path = getSupplierFilePath(fileName, setName, base);
    ZELK_CHECK(path.isEmpty() == false);
    // A save writes only what changed: a file that holds the table's text stays as it is, and
    // a table the set reads from the installation is not copied into it unchanged.
    UlmarGenerics::LeadRulesSet* installed = wholeSet ? nullptr : getSystemRuleTable(ruleTableTypeFromName(fileName));
    if (Storage::ruleFileUnchanged(table, path, installed))
        return 0;
    QString stored = path;
    bool plainAllowed = false;
    const bool switched = applyEncPolicy(stored, plainAllowed, DefaultPolicy);
    // Both possible targets are checked before anything is written, so a refusal leaves neither
    // form half updated. The checks use the final paths, while the writes below go to the staged
    // ones.
    if (refusesLinkedFile(path, true) || refusesLinkedFile(storedVariantPath(path), true))
        return ZELK_RECORD(StatusFileProblem);
    // A set being saved gets its files in the save's hidden folder.
    const auto target = [](const QString& file) { return SetFilesUpdate::stagedPath(file).toLocal8Bit(); };
    // When the policy switched the name and forbids the plain form, only the stored form is
    // written. In the other cases both are written, plain first, and a failure of the first save
    // skips the second.
    if (!plainAllowed && switched) {
        ZELK_STATUS(gen__rules_save(table, target(stored).constData(), true));
        return 0;
    }
    ZELK_STATUS(gen__rules_save(table, target(path).constData(), false));
    ZELK_STATUS(gen__rules_save(table, target(storedVariantPath(path)).constData(), true));
    return 0;
}

int Database::saveCompTypes(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", StatusInternal);
    return saveSetRuleFile(setName, supplier->getCompTypes(), kCompTypesFile);
}

int Database::saveLeadRules(const QString& setName)
{
    SetRuleTables* supplier = findSetRuleTables(setName);
    ZELK_CHECK_AS(supplier != nullptr, "supplier != 0", StatusInternal);
    return saveSetRuleFile(setName, supplier->getSolderingTypes(), kLeadRulesFile);
}

// Takes the names from the table's "Alias" values, or from the parts library when the table is
// null. The "*" entry is dropped in both cases, so "A", "*", "B" comes back as "A", "B".
QStringList Database::getPackageTypeNamesOf(const UlmarGenerics::LeadRulesSet* table)
{
    QStringList names;
    guardedRun([&] {
        if (table) {
            names = gen__rules_get_value_list(table, "", "Alias");
        } else {
            char** texts = nullptr;
            int count = 0;
            ZELK_RAISE_ON_FAILURE(kbn__eda_get_mrk_pkg_types(&texts, &count));
            // The texts are copied into QStrings before the library's array is freed; a null entry
            // becomes an empty name.
            for (int i = 0; i < count; ++i)
                names.append(QString::fromLocal8Bit(texts[i] ? texts[i] : ""));
            gen__str_list_text_free(texts, count);
        }
    });
    names.removeAll(QStringLiteral("*"));
    return names;
}

QStringList Database::getPackageTypeNames(const QString& setName)
{
    SetRuleTables* supplier = guarded(static_cast<SetRuleTables*>(nullptr), [&] { return requireSet(setName); });
    // An unknown set gives an empty list. A known set without a package-type table passes null on
    // and so gets the parts library's names instead.
    if (!supplier)
        return QStringList();
    return getPackageTypeNamesOf(supplier->getCompTypes());
}

// The package-type and soldering tables come from the set object itself; other types are fetched
// by the table set from the set's folder. The caller must not delete the two held tables, since
// replaceRuleTable manages their lifetime.
UlmarGenerics::LeadRulesSet* Database::getRuleTable(const QString& setName, int type)
{
    return guarded(static_cast<UlmarGenerics::LeadRulesSet*>(nullptr), [&]() -> UlmarGenerics::LeadRulesSet* {
        SetRuleTables* supplier = requireSet(setName);
        if (type == CompTypesTable)
            return supplier->getCompTypes();
        if (type == LeadRulesTable)
            return supplier->getSolderingTypes();
        IRuleTableSet* tableSet = supplier->getTableSet();
        ZELK_ASSERT((tableSet != NULL));
        return tableSet->reloadTable(getSupplierFolder(setName, QString()), type);
    });
}

// The two single tables stay owned by the database. Before readSystemRuleTables has run, the
// result is null for any type. The empty folder passed to the table set is the same one its load
// was given.
UlmarGenerics::LeadRulesSet* Database::getSystemRuleTable(int type)
{
    if (type == CompTypesTable)
        return mCompTypes.get();
    if (type == LeadRulesTable)
        return mSolderingTypes.get();
    return mTableSet ? mTableSet->reloadTable(QString(), type) : nullptr;
}

// Takes over the table passed in. After a package-type replacement the caller's pointer may
// already be dead, because only the content was copied. After a soldering replacement it is the
// old table that dies, so pointers fetched earlier with getRuleTable must not be used again.
void Database::replaceRuleTable(const QString& setName, UlmarGenerics::LeadRulesSet* table, int type)
{
    guarded(0, [&] {
        SetRuleTables* supplier = requireSet(setName);
        // Storing the table held already must not destroy it.
        if ((type == CompTypesTable && table == supplier->getCompTypes()) ||
            (type == LeadRulesTable && table == supplier->getSolderingTypes()))
            return 0;
        if (type == CompTypesTable) {
            // The host holds the set's package-type table (its export hands the object out), so
            // the held object takes the new content and stays where it is.
            std::unique_ptr<UlmarGenerics::LeadRulesSet> replacement(table);
            if (UlmarGenerics::LeadRulesSet* held = supplier->getCompTypes())
                *held = *replacement;
            else
                supplier->setCompTypes(replacement.release());
        } else if (type == LeadRulesTable) {
            // Keeps the old table alive until the new one is in place, then destroys it on leaving
            // the block.
            std::unique_ptr<UlmarGenerics::LeadRulesSet> previous(supplier->getSolderingTypes());
            supplier->setSolderingTypes(table);
        } else {
            IRuleTableSet* tableSet = supplier->getTableSet();
            ZELK_ASSERT((tableSet != NULL));
            tableSet->replaceTable(table, type);
        }
        return 0;
    });
}

int Database::readRuleTable(const QString& setName, int type, const TextPairList& pairs, TextPairList& results,
                            const QString& tableName)
{
    return guarded(0, [&] {
        // Rejects types outside the table-set range before the set is even looked up.
        ZELK_ASSERT_AS(isTableSetType(type), "(type != type)", StatusInternal);
        IRuleTableSet* tableSet = requireTableSet(setName);
        return tableSet->query(getSupplierFolder(setName, QString()), type, pairs, results, tableName);
    });
}

QList<UlmarGenerics::Condition*> Database::getRuleTableEntries(const QString& setName, int type)
{
    return guarded(QList<UlmarGenerics::Condition*>(), [&] {
        ZELK_ASSERT_AS(isTableSetType(type), "(type != type)", StatusInternal);
        IRuleTableSet* tableSet = requireTableSet(setName);
        return tableSet->getConditionList(getSupplierFolder(setName, QString()), type);
    });
}

int Database::getRuleTableConditionNames(const QString& setName, int type, QStringList& names)
{
    return guarded(0, [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        // The condition names are taken from loaded tables, so the load has to succeed first; its
        // failure status is returned in place of the names.
        ZELK_STATUS(tableSet->load(getSupplierFolder(setName, QString()), false));
        return tableSet->getConditions(type, names);
    });
}

QList<UlmarGenerics::Term*> Database::getConditionTerms(const QString& setName, int type, const QString& conditionName)
{
    return guarded(QList<UlmarGenerics::Term*>(), [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        // The table is read when it has not been yet, so that its terms can be had.
        tableSet->getRuleSet(getSupplierFolder(setName, QString()), type);
        return tableSet->getConditionTerms(type, conditionName);
    });
}

QList<UlmarGenerics::LeadRule*> Database::getStandardRules(const QString& setName, int type,
                                                           const QString& conditionName)
{
    return guarded(QList<UlmarGenerics::LeadRule*>(), [&] {
        IRuleTableSet* tableSet = requireTableSet(setName);
        // Called for its effect, as in getConditionTerms: the table must have been read before its
        // rules are looked up by condition name.
        tableSet->getRuleSet(getSupplierFolder(setName, QString()), type);
        return tableSet->getStandardRules(type, conditionName);
    });
}

// Prefers the stages file in the folder of the sets and turns to the system folder when neither
// lookup finds one there.
int Database::readStages(AnalysisStages* stages)
{
    return guardedStatus([&] {
        ZELK_CHECK_AS(stages != nullptr, "stages != 0", StatusInternal);
        QString setsFolder;
        ZELK_STATUS(getRulesFolder(setsFolder));
        QString resolved;
        // Two lookups under different policies, so that a file present in only the encrypted form
        // is found too. Only the yes or no matters; the path is built afresh below.
        const bool inSetsFolder =
            resolveStoredFile(kStagesFile, QString(), setsFolder, resolved, EncryptedAndDecrypted) ||
            resolveStoredFile(kStagesFile, QString(), setsFolder, resolved, EncryptedOnly);
        // The ".xml" name: the policy itself turns to the ".adm" form when only that exists.
        const QString path = (inSetsFolder ? setsFolder : getSystemFolder()) + "/" + kStagesFile;
        ZELK_STATUS(readEntityFromPath(stages, path, stages->getTag(), EncryptedAndDecrypted));
        // Content that has just been read matches the file, so it must not count as an unsaved
        // change.
        stages->setModified(false);
        return 0;
    });
}

int Database::saveStages(AnalysisStages* /*stages*/)
{
    AnalysisStages* aStages = getStages();
    ZELK_CHECK_AS(aStages != nullptr, "aStages != 0", StatusInternal);
    QString setName;
    QString unitsText;
    // Without a current set that has a rule set, the header gets an empty set name and empty units
    // text, and the save still goes ahead.
    if (!currentStagesHeader(setName, unitsText))
        setName.clear();
    aStages->setFileHeader(setName, unitsText);
    QString setsFolder;
    ZELK_STATUS(getRulesFolder(setsFolder));
    // The exclusive lock is a local object and so lasts until the save below has returned. Its
    // status must be checked first, since constructing it does not by itself mean that the lock
    // was obtained.
    const SetsFolderLock lock(setsFolder, SetsFolderLock::Exclusive);
    ZELK_STATUS(lock.status());
    return saveEntityFile(aStages, kStagesFile, QString(), QString(), 0, EncryptedAndDecrypted);
}

// Fills both outputs or neither: on false the caller's strings are left as they were.
bool Database::currentStagesHeader(QString& setName, QString& unitsText)
{
    SupplierDef* current = getCurrentSupplier();
    ConstraintRefSet* rules = current ? current->getRuleSet() : nullptr;
    if (!rules)
        return false;
    setName = current->getName();
    unitsText = rules->data()->getUnitsText();
    return true;
}

// Passes false for recreate, so it asks for the stages object as it stands; resetStages passes
// true. Failure gives null.
AnalysisStages* Database::getStages()
{
    return guarded(static_cast<AnalysisStages*>(nullptr), [&] {
        AnalysisStages* stages = nullptr;
        ZELK_RAISE_ON_FAILURE(analysisStagesObject(stages, false));
        return stages;
    });
}

int Database::resetStages()
{
    AnalysisStages* stages = nullptr;
    // The recreated object starts out unmodified, so the reset alone does not look like an edit.
    // The result is 0 whether or not an object was obtained.
    if (analysisStagesObject(stages, true) == 0 && stages)
        stages->setModified(false);
    return 0;
}

} // namespace ZELK

// ---- Validators of freshly read rule tables -----------------------------------------------

LeadRuleSetGeneral::~LeadRuleSetGeneral() = default;

// Accepts any table; a subclass overrides it where there is something to check.
bool LeadRuleSetGeneral::validate() { return true; }

// Chooses by the exact file name, case included, unlike ruleTableTypeFromName, which goes by a
// case-insensitive prefix. Any other name gets the general validator.
std::unique_ptr<LeadRuleSetGeneral> LeadRuleSetGeneral::create(const QString& fileName,
                                                               UlmarGenerics::LeadRulesSet* table)
{
    if (fileName == ZELK::kCompTypesFile)
        return std::make_unique<LeadRuleSetPackage>(fileName, table);
    if (fileName == ZELK::kLeadRulesFile)
        return std::make_unique<LeadRuleSetSoldering>(fileName, table);
    return std::make_unique<LeadRuleSetGeneral>(fileName, table);
}

bool LeadRuleSetPackage::validate() { return true; }

namespace {

bool countsMatches(int (*search)(const char*, int*), const QByteArray& option)
{
    int count = 0;
    // Both conditions are needed: a search can succeed and still report zero matches, which means
    // the option is unknown.
    return search(option.constData(), &count) == 0 && count > 0;
}

// Whether the parts library knows the option of the soldering term of that index.
bool solderingOptionKnown(int termIndex, const QString& option)
{
    const QByteArray text = option.toLocal8Bit();
    // The index is the position in the terms list of LeadRuleSetSoldering::validate: 0 LeadType, 1
    // ExtLeadForm, 2 SubType, 3 LeadFormation, and PackageType through the default. The two must
    // be reordered together, or options are checked against the wrong names.
    switch (termIndex) {
    case 0:
        return kbn__eda_get_pkg_lead_form_valid(text.constData()) == 0;
    case 1:
        return countsMatches(kbn__eda_search_extform_names, text);
    case 2:
        return countsMatches(kbn__eda_search_subtype2character, text);
    case 3:
        return countsMatches(kbn__eda_search_position_names, text);
    default:
        return countsMatches(kbn__eda_search_package_type, text);
    }
}

} // namespace

// Checks that the five soldering terms are present and that the parts library knows their options.
// It does not stop at the first problem, so one run logs them all; a null table is invalid
// straight away.
bool LeadRuleSetSoldering::validate()
{
    if (!mTable)
        return false;
    static const QStringList terms = {QStringLiteral("LeadType"), QStringLiteral("ExtLeadForm"),
                                      QStringLiteral("SubType"), QStringLiteral("LeadFormation"),
                                      QStringLiteral("PackageType")};
    QStringList termNames;
    for (const UlmarGenerics::TermDefinition& definition : mTable->getTermDefinitions())
        termNames.append(definition.name);
    // Terms that appear only in conditions are added to the defined ones, so a term counts as
    // present when either place mentions it.
    for (const UlmarGenerics::Condition* condition : mTable->getConditionList()) {
        for (const QString& name : condition->getTermNames()) {
            if (!termNames.contains(name))
                termNames.append(name);
        }
    }
    bool valid = true;
    for (int i = 0; i < terms.size(); ++i) {
        const QByteArray term = terms.at(i).toLocal8Bit();
        if (!termNames.contains(terms.at(i))) {
            gen__log_write("NONE", "Term Name %s not found in Lead Table ", term.constData());
            valid = false;
            // A missing term has no options to check, so the loop moves on to the next one.
            continue;
        }
        bool termValid = true;
        for (const QString& option : mTable->getTermOptionsByName(terms.at(i))) {
            if (!solderingOptionKnown(i, option)) {
                gen__log_write("NONE", "%s option name %s not found ", term.constData(),
                               option.toLocal8Bit().constData());
                termValid = false;
            }
        }
        // One closing line per failing term, after the lines for its options: two unknown SubType
        // options give three log lines, and the table is invalid.
        if (!termValid) {
            gen__log_write("NONE", "Term Name %s option name mismatch ", term.constData());
            valid = false;
        }
    }
    return valid;
}
