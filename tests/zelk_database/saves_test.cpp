// What a save of a classification set writes: only what changed. People keep rule sets in
// version control and review them as text, so a set saved unchanged changes no file, one edit
// changes that edit's lines and nothing else, and a file the set did not hold appears only when
// it holds an edit (with its ".adm" copy, which the storage policy writes beside a written file).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>

#include <memory>
#include <string>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "LeadRulesSet.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "zelk_2dtable.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_rulestore.h"

namespace {

const QString kMine = ZELK::Storage::MyClassifications;
const QString kProto = QStringLiteral("Quick Turn Proto");

// Every file below the root with its bytes.
QMap<QString, QByteArray> filesBelow(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), testsupport::readFile(path));
    }
    return files;
}

class Saves : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob());
        ASSERT_NO_FATAL_FAILURE(testsupport::copyDemoSets(sets()));
        testsupport::useDemoInstallation(sets());
        database = std::make_unique<ZELK::Database>();
        contexts = std::make_unique<testsupport::FakeModelContext>(*database);
        ASSERT_EQ(database->load(), 0) << log.allLines();
        ASSERT_EQ(database->reloadSupplier(kProto), 0) << log.allLines();
        before = filesBelow(sets());
    }
    void TearDown() override
    {
        contexts.reset();
        database.reset();
        testsupport::leaveDemoInstallation();
    }

    QString sets() const { return root.file("sets"); }
    ZELK::SupplierDef* set(const QString& name) const { return database->getSupplier(name); }
    // The files the save changed or added, by name, each with its changed lines.
    QMap<QString, QStringList> saved(const QString& name)
    {
        EXPECT_EQ(database->saveSupplier(name, 0, QString(), QString()), 0) << log.allLines();
        const QMap<QString, QByteArray> after = filesBelow(sets());
        QMap<QString, QStringList> changes;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                changes.insert(it.key(), {QStringLiteral("(new)")});
            else if (before.value(it.key()) != it.value())
                changes.insert(it.key(), testsupport::changedLines(before.value(it.key()), it.value()));
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()))
                changes.insert(it.key(), {QStringLiteral("(gone)")});
        return changes;
    }
    static std::string describe(const QMap<QString, QStringList>& changes)
    {
        QStringList lines;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            lines << it.key() + ": " + it.value().mid(0, 4).join(QStringLiteral(" | ")) +
                         (it.value().size() > 4 ? QStringLiteral(" ... (%1 lines)").arg(it.value().size()) : QString());
        return lines.join('\n').toStdString();
    }
    // The oldest rule of the constraint (the store keeps the newest first).
    ZELK::ConstraintRef* firstRule(const QString& setName, const QString& constraint)
    {
        const QList<ZELK::ConstraintRef*> rules = set(setName)->getRuleSet()->data()->getOwnRules(constraint);
        return rules.isEmpty() ? nullptr : rules.last();
    }

    testsupport::TempDir root;
    testsupport::LogCapture log;
    std::unique_ptr<ZELK::Database> database;
    std::unique_ptr<testsupport::FakeModelContext> contexts;
    QMap<QString, QByteArray> before;
};

TEST_F(Saves, ASetSavedUnchangedChangesNoFile)
{
    for (const QString& name : {kMine, kProto}) {
        SCOPED_TRACE(name.toStdString());
        const QMap<QString, QStringList> changes = saved(name);
        EXPECT_TRUE(changes.isEmpty()) << describe(changes);
        // Nor does a second save.
        EXPECT_TRUE(saved(name).isEmpty());
    }
}

TEST_F(Saves, OneEditChangesItsLineAndNothingElse)
{
    const struct {
        const char* what;
        QString setName;
        std::function<void(ZELK::SupplierDef*)> edit;
        QString file;
        QString line;
    } rows[] = {
        {"a length value", kMine,
         [this](ZELK::SupplierDef* s) {
             ZELK::ConstraintRef* rule = firstRule(s->getName(), "spacing_line_line_min");
             ASSERT_NE(rule, nullptr);
             s->getRuleSet()->setRuleValue(rule, "7", true);
         },
         "RuleSet.xml", "mValue=\"7\""},
        {"an on/off value", kMine,
         [this](ZELK::SupplierDef* s) {
             ZELK::ConstraintRef* rule = firstRule(s->getName(), ".red_drill_extra_hole");
             ASSERT_NE(rule, nullptr);
             s->getRuleSet()->setRuleValue(rule, "Off", true);
         },
         "RuleSet.xml", "<Rule mValue=\"On\" mUnits=\"\"> => <Rule mValue=\"Off\" mUnits=\"\">"},
        {"a factor's description", kProto,
         [](ZELK::SupplierDef* s) {
             QString message;
             ASSERT_TRUE(
                 s->getFactorDefSet()->getFactor("MinCopperWeight")->setDescription("Thinnest copper", message));
         },
         "Quick Turn Proto/FactorDefSet.xml", "value=\"Thinnest copper\""},
        {"a two-dimensional table's cell", kMine,
         [](ZELK::SupplierDef* s) {
             ZELK::TwoDTableDataSet* tables = ZELK::twoDTablesOf(s->getRuleSet());
             ASSERT_NE(tables, nullptr);
             ASSERT_FALSE(tables->tables().isEmpty());
             ZELK::TwoDTableData* table = tables->tables().first();
             ASSERT_TRUE(table->setItem(ZELK::_2dEntity("BGA", "BGA"), QVariant(QStringLiteral("13"))));
             tables->setModified(QString(), true);
         },
         "TwoDTablesRuleSet.xml", "value=\"13\""},
        {"a variable value", kMine,
         [](ZELK::SupplierDef* s) {
             ZELK::ErfVarRefItem* item = nullptr;
             for (ZELK::ErfVarRefItem* each : s->getVariables()->items())
                 if (each->name == "v_sliver_min")
                     item = each;
             ASSERT_NE(item, nullptr);
             item->value = QStringLiteral("6");
             item->modified = true;
         },
         "variableRef.xml", "value=\"6\""},
        // A set's file holds the values that differ from their defaults: an edit of one leaves
        // the others' lines.
        {"a variable value of another set", kProto,
         [](ZELK::SupplierDef* s) {
             for (ZELK::ErfVarRefItem* each : s->getVariables()->items())
                 if (each->name == "v_aspect_ratio_max") {
                     each->value = QStringLiteral("7");
                     each->modified = true;
                 }
         },
         "Quick Turn Proto/variableRef.xml", "value=\"7\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.edit(set(row.setName)));
        const QMap<QString, QStringList> changes = saved(row.setName);
        // The file of the edit, one line of it, and its ".adm" copy the policy writes beside it.
        const QString copy = QString(row.file).replace(QLatin1String(".xml"), QLatin1String(".adm"));
        EXPECT_EQ(QStringList(changes.keys()), (QStringList{copy, row.file})) << describe(changes);
        const QStringList lines = changes.value(row.file);
        EXPECT_EQ(lines.size(), 1) << describe(changes);
        EXPECT_TRUE(!lines.isEmpty() && lines.first().contains(row.line)) << describe(changes);
        before = filesBelow(sets());
    }
}

TEST_F(Saves, ARuleTableIsWrittenIntoTheSetOnlyWithAnEdit)
{
    // The set reads its package types, soldering and attribute tables from the installation.
    for (const char* file : {"Comptype.xml", "lead_rules.xml", "DPRS4Components.xml"})
        ASSERT_FALSE(QFile::exists(sets() + "/" + file)) << file;
    UlmarGenerics::LeadRulesSet* components = database->getRuleTable(kMine, 0);
    ASSERT_NE(components, nullptr);
    // Replaced by a table of the same rules (an edit undone), it stays where it is read from.
    // (An attribute-assignment table is copied in: the one handed over stays the caller's.)
    UlmarGenerics::LeadRulesSet same(*components);
    database->replaceRuleTable(kMine, &same, 0);
    EXPECT_TRUE(saved(kMine).isEmpty());
    components = database->getRuleTable(kMine, 0);
    ASSERT_NE(components, nullptr);
    auto edited = std::make_unique<UlmarGenerics::LeadRulesSet>(*components);
    const QString condition = edited->orderedConditionNames().first();
    ASSERT_FALSE(edited->getAllNames().isEmpty());
    edited->addSingleRule(condition, QStringLiteral("Shield"), 1)->setValue(QStringLiteral("Yes"));
    database->replaceRuleTable(kMine, edited.get(), 0);
    const QMap<QString, QStringList> changes = saved(kMine);
    EXPECT_EQ(QStringList(changes.keys()), (QStringList{"DPRS4Components.adm", "DPRS4Components.xml"}))
        << describe(changes);
    // The comment the installation's table opens with comes along.
    EXPECT_TRUE(testsupport::readFile(sets() + "/DPRS4Components.xml").contains("<!-- Components:"));
}

} // namespace
