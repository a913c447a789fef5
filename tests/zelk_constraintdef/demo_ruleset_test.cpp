// The demo "My Classifications" rule set read with the demo definitions and factors: it reads
// without a complaint, gives every demo constraint a value and survives a save unchanged.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "RuleFixtures.h"
#include "TestSupport.h"

using testsupport::demoDir;
using testsupport::LogCapture;
using testsupport::readFile;

namespace {

int readFileInto(ZELK::TaggedBaseEntity& entity, const QString& path)
{
    UlmarGenerics::XmlHelper xml;
    if (const int status = xml.openExitingFile(path))
        return status;
    if (const int status = xml.startTraversion(entity.getTag()))
        return status;
    if (const int status = entity.readFromXML(xml))
        return status;
    return xml.endTraversionAndCloseDoc();
}

// The first group of every match of the pattern in the file, in file order.
QStringList capturedIn(const QString& path, const QString& pattern)
{
    QStringList found;
    const QString content = QString::fromUtf8(readFile(path));
    for (auto it = QRegularExpression(pattern).globalMatch(content); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

class DemoRuleSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", nullptr, &error)) << error.toStdString();
        const QString adm = demoDir() + "/install/all/adm/";
        ASSERT_EQ(readFileInto(constraints, adm + "ConstraintDefSet.xml"), 0);
        ASSERT_EQ(readFileInto(categories, adm + "CategoriesDefSet.xml"), 0);
        constraints.data().updateAffectingFactors(&categories);
        factors = std::make_unique<ZELK::FactorDefSet>();
        ASSERT_EQ(readFileInto(*factors, demoDir() + "/sets/FactorDefSet.xml"), 0);
        // The classification factor takes the set's technology types as its options.
        ASSERT_EQ(factors->addPmcFactor(), 0);
        const QStringList technologies =
            capturedIn(demoDir() + "/sets/TechnologySet.xml", "<TechnologyType name=\"([^\"]+)\"");
        ASSERT_FALSE(technologies.isEmpty());
        factors->getFactor("PMC")->setOptionsFromList(technologies, 5);
        // The package-type factors take the package types of the component-type table, as the
        // database gives them when it reads the set.
        const QStringList packageTypes =
            capturedIn(demoDir() + "/install/all/adm/Comptype.xml", "\"Alias\" value=\"([^\"]+)\"");
        ASSERT_FALSE(packageTypes.isEmpty());
        factors->refreshPackageTypeFactors(packageTypes, true);
        rules = std::make_unique<ZELK::ConstraintRefSet>(factors.get(), &constraints, &categories);
    }
    void TearDown() override
    {
        rules.reset();
        factors.reset();
        kbn::reset();
    }

    std::unique_ptr<ZELK::FactorDefSet> factors;
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
    std::unique_ptr<ZELK::ConstraintRefSet> rules;
};

TEST_F(DemoRuleSet, ReadsWithoutAComplaintAndValuesEveryConstraint)
{
    LogCapture log;
    ASSERT_EQ(readFileInto(*rules, demoDir() + "/sets/RuleSet.xml"), 0);
    for (const auto& line : log.lines())
        EXPECT_TRUE(line.category != "NONE" && line.category != "INTERNAL" && line.category != "ERROR" &&
                    line.category != "WARNING")
            << line.category << ": " << line.text;

    ZELK::ConstraintRefSetData& store = *rules->data();
    const QStringList names = constraints.data().getDefinitionMap().keys();
    ASSERT_GE(names.size(), 40);
    for (const QString& name : names) {
        ZELK::IConstraintDef* parent = store.getParentConstraintDef(name);
        const bool valued = store.getRuleCount(name) > 0 || (parent && store.getRuleCount(parent->data()->name()) > 0);
        EXPECT_TRUE(valued) << name.toStdString() << " has no value";
        // The factor list holds every detalization factor the constraint's categories name
        // (the reader would have appended a missing one).
        for (const QString& factor : store.getAffectingFactors(name, 0)) {
            if (factor != "pkg_type1" && factor != "pkg_type2") {
                EXPECT_TRUE(store.getFactorNames(name).contains(factor))
                    << name.toStdString() << " lacks " << factor.toStdString();
            }
        }
    }
}

TEST_F(DemoRuleSet, LeavesOverrideTheirParentAndInheritTheRest)
{
    ASSERT_EQ(readFileInto(*rules, demoDir() + "/sets/RuleSet.xml"), 0);
    ZELK::ConstraintRefSetData& store = *rules->data();
    ASSERT_EQ(store.getFactorNames("ar_min_via"), QStringList({"LayerSide", "PMC"}));
    QList<ZELK::FactorValue*> values = {new ZELK::FactorValue("LayerSide", QStringLiteral("inner"), 5),
                                        new ZELK::FactorValue("PMC", QStringLiteral("Standard"), 5)};
    const KeyType own = rules->makeRuleKey("ar_min_via", values, 2);
    const KeyType inherited = rules->makeRuleKey("ar_min_blind_via", values, 2);
    qDeleteAll(values);
    EXPECT_EQ(store.getValue(own), "0.0035") << "the via's own 3.5 mil";
    EXPECT_EQ(store.getValue(inherited), "0.004") << "the Parent's 4 mil";

    // Saving drops nothing: no Leaf rule repeats its Parent.
    int before = store.getTotalRuleCount();
    UlmarGenerics::XmlHelper xml;
    ASSERT_EQ(xml.createNewDoc(rules->getTag()), 0);
    ASSERT_EQ(rules->writeToXML(xml), 0);
    EXPECT_EQ(store.getTotalRuleCount(), before);
}

} // namespace
