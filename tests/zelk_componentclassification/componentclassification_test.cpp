// The package-type table manager over the installation's package types: its columns, cell
// texts with the host's descriptions, the package-type/base-type check, new entries named after
// the base type, and the commit that leaves the changed state to the model.
#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <memory>

#include "InternalException.h"
#include "RuleFiles.h"
#include "RuleTableSupport.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "kbn_job_model.h"
#include "zelk_componentclassification.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using UlmarGenerics::LeadRulesSet;
using ZELK::CmpClassManager;

const QString kStandard = QStringLiteral("STANDARD");

class PackageTypes : public testsupport::ManagerTest<CmpClassManager> {
protected:
    void SetUp() override
    {
        mRules = testsupport::readRuleFile(testsupport::demoDir() + QStringLiteral("/install/all/adm/Comptype.xml"));
        ASSERT_TRUE(mRules);
        useManager(std::make_unique<CmpClassManager>(mRules.get()));
    }
    QString text(int row, const QString& column)
    {
        return mManager->getCellText(cell(row, column), kStandard, mManager->getConditionRows());
    }
};

TEST_F(PackageTypes, SeventeenColumnsThreeOfThemRules)
{
    EXPECT_EQ(mManager->getColumnNames(),
              QStringList({"Package Type", "Title", "SYMMETRICAL", "JEDEC", "Length", "Width", "Thickness", "LeadForm",
                           "LeadPosition", "Pitch", "#Leads", "Leaded Sides", "EDA Name", "MRK Name", "SubType",
                           "Mount Type", "Polarity"}));
    EXPECT_EQ(mManager->ruleColumnCount(), 3);
    EXPECT_EQ(mManager->getConditionColumnCount(), 14);
    EXPECT_TRUE(mManager->hasPermittedOptions());
    // Without option rules every row is permitted and every option offered.
    bool narrowed = true;
    EXPECT_TRUE(mManager->isRowPermitted(proxyCell(0, "JEDEC")));
    EXPECT_EQ(mManager->getTermOptions(proxyCell(0, "JEDEC"), narrowed), mRules->getTermOptionsByName("JEDEC"));
    EXPECT_FALSE(narrowed);
}

TEST_F(PackageTypes, CellTexts)
{
    const int chip = rowOf("CHIP");
    ASSERT_GE(chip, 0);
    char* description = kbn__eda_mrk_pkg_type_description(1);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(text(chip, "Title"), QString::fromLocal8Bit(description));
    gen__mem_free(description);
    EXPECT_EQ(text(chip, "Package Type"), "CHIP");
    EXPECT_EQ(text(chip, "SYMMETRICAL"), "YES");
    EXPECT_EQ(text(chip, "JEDEC"), "CHIP");

    // Showing a row without a SYMMETRICAL rule shows it empty and changes nothing.
    const ZELK::LeadRuleConditionPtr entry = mManager->getLeadRuleConditions(kStandard).at(chip);
    entry->deleteRule(QStringLiteral("SYMMETRICAL"));
    mManager->resetChanged();
    EXPECT_EQ(text(chip, "SYMMETRICAL"), "");
    EXPECT_EQ(text(chip, "Package Type"), "CHIP");
    EXPECT_TRUE(entry->getRule("SYMMETRICAL").isNull());
    EXPECT_FALSE(mManager->isChanged());

    // A name the parts library does not list has no title; an entry without a key no JEDEC.
    mManager->getConditionRows().at(chip)->setName("MY_CHIP");
    mManager->getConditionRows().at(chip)->removeTerm("BaseType");
    EXPECT_EQ(text(chip, "Title"), "");
    EXPECT_EQ(text(chip, "JEDEC"), "");

    // Condition terms are formatted with their units.
    mManager->setConditionTerm(kStandard, cell(chip, "Length"), "< 40", 2);
    EXPECT_EQ(text(chip, "Length"), "< 40 mil");
    mManager->setConditionTermText(cell(chip, "LeadForm"), "G|J");
    EXPECT_EQ(text(chip, "LeadForm"), "G;J");

    EXPECT_THROW(mManager->getCellText(cell(0, "Title"), kStandard, {}), InternalException);
}

TEST_F(PackageTypes, PackageTypeAndBaseTypeCheck)
{
    const struct {
        QStringList names;
        bool answer;
    } rows[] = {
        {{"CHIP", "CHIP"}, true}, {{"MELF", "CHIP"}, true}, {{"SOD", "SOT"}, true}, {{"CHIP", "SOT"}, false},
        {{"SOD", "CHIP"}, false}, {{"NEW", "QF"}, true},    {{"CHIP"}, true},       {{}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mManager->hasConditionNamed(kStandard, row.names), row.answer) << row.names.join(",").toStdString();
    EXPECT_TRUE(mManager->hasConditionNamed("NO TABLE", {"CHIP", "SOT"}));
}

TEST_F(PackageTypes, NewEntriesAreNamedAfterTheBaseType)
{
    const int melf = rowOf("MELF");
    ASSERT_GE(melf, 0);
    EXPECT_EQ(mManager->proposeEntryNames(proxyCell(melf, "JEDEC")), QStringList({"CHIP", "CHIP0"}));
    ASSERT_TRUE(mManager->createEntry(proxyCell(melf, "JEDEC")));
    ASSERT_TRUE(mManager->copyEntry(proxyCell(melf, "JEDEC")));
    EXPECT_EQ(mManager->getConditionRows().at(melf + 1)->getName(), "CHIP1");
    EXPECT_EQ(mManager->getConditionRows().at(melf + 2)->getName(), "CHIP0");
    for (int row : {melf + 1, melf + 2}) {
        const UlmarGenerics::Term* key = mManager->getConditionRows().at(row)->getTerm("BaseType");
        ASSERT_NE(key, nullptr) << row;
        EXPECT_EQ(key->getStrValue(), "CHIP") << row;
    }
    // The key rule of the new entries is in the rule set.
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(&mManager->ruleSet(), kStandard, "CHIP0", "BaseType"), "CHIP");
    // Each shows a package type of its own, its name, never the one of the row it follows; the
    // created one has nothing else, the copied one keeps the row's symmetry.
    EXPECT_EQ(text(melf, "Package Type"), "MELF");
    EXPECT_EQ(text(melf + 2, "Package Type"), "CHIP0");
    EXPECT_EQ(text(melf + 2, "SYMMETRICAL"), "");
    EXPECT_EQ(text(melf + 1, "Package Type"), "CHIP1");
    EXPECT_EQ(text(melf + 1, "SYMMETRICAL"), text(melf, "SYMMETRICAL"));
    // A name taken as another row's package type is not proposed again.
    mManager->setRuleValue(cell(melf, "Package Type"), "CHIP2", kStandard);
    EXPECT_EQ(mManager->proposeEntryNames(proxyCell(melf, "JEDEC")).at(1), "CHIP3");
    EXPECT_EQ(mManager->makeUniqueName({"CHIP0", "CHIP1", "chip2"}, "CHIP"), "CHIP2");

    // A row without a "BaseType" rule proposes nothing, and no entry is made after it.
    mManager->getLeadRuleConditions(kStandard).at(melf)->deleteRule(QStringLiteral("BaseType"));
    const int rows = static_cast<int>(mManager->getConditionRows().size());
    EXPECT_TRUE(mManager->proposeEntryNames(proxyCell(melf, "JEDEC")).isEmpty());
    EXPECT_THROW(mManager->createEntry(proxyCell(melf, "JEDEC")), InternalException);
    EXPECT_EQ(mManager->getConditionRows().size(), rows);
}

TEST_F(PackageTypes, CommitLeavesTheChangedStateAndTheRebuildReadsBackEqual)
{
    const int sot = rowOf("SOT");
    mManager->setRuleName(kStandard, cell(sot, "Package Type"), "Alias");
    mManager->setRuleValue(cell(sot, "SYMMETRICAL"), "YES", kStandard);
    mManager->commitTableRules(kStandard);
    EXPECT_TRUE(mManager->isChanged());
    ASSERT_EQ(mManager->buildRuleSet(6, "Set A"), 0);
    mManager->resetChanged();
    EXPECT_FALSE(mManager->isChanged());
    ASSERT_TRUE(mFacade.replaced);
    EXPECT_EQ(mFacade.replacedType, 6);
    EXPECT_EQ(LeadRulesSet::getRuleValueForCondition(mFacade.replaced.get(), kStandard, "SOT", "SYMMETRICAL"), "YES");
    EXPECT_EQ(mFacade.replaced->conditionNames().size(), mRules->conditionNames().size());
    EXPECT_EQ(LeadRulesSet::getTermValueFromCondition(mFacade.replaced.get(), "SOT", "BaseType"), "SOT");
}

TEST(PackageTypeDescription, RoomBoundsTheTextAtACharacter)
{
    // The system encoding of the tests is UTF-8; "\xc3\xa9" is one character.
    const struct {
        QByteArray room;
        int size;
        QString text;
    } rows[] = {
        {QByteArray("plain\0rest", 10), 10, "plain"},
        {QByteArray("caf\xc3\xa9"), 5, "caf\u00e9"},
        {QByteArray("caf\xc3\xa9"), 4, "caf"}, // the room ends inside the last character
        {QByteArray("abcdef"), 3, "abc"},      // no terminator inside the room
        {QByteArray(), 0, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ZELK::textOfRoom(row.room.constData(), row.size), row.text)
            << row.room.toStdString() << " " << row.size;
    EXPECT_EQ(ZELK::packageTypeDescription("NO SUCH TYPE"), "");
}

TEST_F(PackageTypes, TheDemoJobsFamiliesFillEveryColumn)
{
    for (const char* family : {"SOIC", "QFP", "BGA", "CHIP", "THT_CONNECTOR", "FIDUCIAL", "SOT", "SOD"}) {
        const int row = rowOf(QString::fromLatin1(family));
        ASSERT_GE(row, 0) << family;
        for (const QString& column : mManager->getColumnNames())
            EXPECT_FALSE(text(row, column).isEmpty()) << family << " " << column.toStdString();
    }
}

} // namespace
