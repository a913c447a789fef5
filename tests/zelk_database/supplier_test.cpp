// The classification set object: its modified state across its parts, the package-type lookups
// of its component-type table, the type list's connection to the rule set, and who destroys
// the technology types.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "LeadRulesSet.h"
#include "ReplacingFacade.h"
#include "RuleFiles.h"
#include "TestSupport.h"
#include "Units.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using UlmarGenerics::LeadRulesSet;
namespace Units = UlmarGenerics::Units;
using ZELK::CSupplierTechnologyTypes;
using ZELK::CTechnologyType;
using ZELK::SupplierDef;

// A rule set whose slot for the classification factor records what reaches it.
class RecordingRuleSet : public ZELK::ConstraintRefSet {
    Q_OBJECT
public:
    RecordingRuleSet(ZELK::FactorDefSet* factors, ZELK::ConstraintDefSet* constraints, ZELK::CategoryDefSet* categories)
        : ZELK::ConstraintRefSet(factors, constraints, categories)
    {
    }
    // The calls stay in order, so a test can compare the whole list at once and notice a missing,
    // an extra or a misplaced call.
    QStringList received; // "factor=option,option" per call

public slots:
    // One call becomes one entry: factor PMC with the options Fine and Coarse is kept as
    // "PMC=Fine,Coarse", so the order of the options is compared as well.
    void onFactorChanged(QString& factorName, QStringList& optList)
    {
        received.append(factorName + "=" + optList.join(","));
    }
};

namespace {

const QString kSetName = QStringLiteral("Supplier A");

// The loader hands back a raw pointer; the unique_ptr holds it until the caller releases it into
// the set under test. The pointer starts as null, so a load that stores nothing gives an empty
// result instead of an undefined address.
std::unique_ptr<LeadRulesSet> loadRules(const QString& path)
{
    LeadRulesSet* loaded = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not compile
    // in a function that returns one. The temporary byte array behind constData() lives until the
    // end of the full expression, thus through the call.
    EXPECT_EQ(gen__rules_load(path.toLocal8Bit().constData(), &loaded), 0) << path.toStdString();
    return std::unique_ptr<LeadRulesSet>(loaded);
}

QString demoCompTypesPath() { return testsupport::demoDir() + "/install/all/adm/Comptype.xml"; }

class Supplier : public ::testing::Test {
protected:
    // The order matters: the job is reset and loaded before the factor definitions are built, and
    // the rule kinds are registered before a test makes types with newType(). A failed ASSERT here
    // makes gtest skip the test body, while TearDown() still runs.
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        // The factor definitions know the job's design-read factors.
        QString error;
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error))
            << error.toStdString();
        factors = std::make_unique<ZELK::FactorDefSet>();
        ASSERT_EQ(ZELK::TechnologyRuleRegistry::instance()->registerKind("SupLayers", "1|40", "[]", Units::NoUnits), 0);
        ASSERT_EQ(ZELK::TechnologyRuleRegistry::instance()->registerKind("SupFinish", "ENIG|HASL", "contained",
                                                                         Units::NoUnits),
                  0);
    }

    // gtest calls this after the locals of the test body are gone but before the fixture's members
    // are destroyed, so the factor definitions still exist while the job is reset.
    void TearDown() override { kbn::reset(); }

    // The rule set is given plain pointers to the fixture's definitions and is passed straight or
    // through a local pointer to a SupplierDef. It needs SetUp() to have made the factors,
    // otherwise it gets a null factor set.
    RecordingRuleSet* newRuleSet() { return new RecordingRuleSet(factors.get(), &constraints, &categories); }

    // A type with the given rules, each with its kind's defaults.
    static CTechnologyType* newType(const QString& name, const QStringList& rules)
    {
        // The caller receives a raw pointer and passes it to addType(), which takes the type over
        // when it accepts it. An empty rule list is allowed and gives a type without rules.
        auto* type = new CTechnologyType(name);
        for (const QString& rule : rules)
            EXPECT_EQ(type->setRule(rule, Units::Imperial, QString(), QString(), QString()), 0) << rule.toStdString();
        return type;
    }

    // As fixture members these outlive the locals of a test body, so a SupplierDef made there is
    // gone before the definitions its rule set was given.
    ZELK::ConstraintDefSet constraints;
    ZELK::CategoryDefSet categories;
    // Made after the job, destroyed after the sets of each test.
    std::unique_ptr<ZELK::FactorDefSet> factors;
    LogCapture log;
};

TEST_F(Supplier, ModifiedStateAcrossItsParts)
{
    TempDir root;
    // A single stage is enough: its name, First, is what the fresh read at the end of the test
    // must find.
    root.write("install/all/adm/RuleStagesSet.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<RulesStageSet>
  <ADM_DB Version="1.0"/><Pyxo Version="1.0"/>
  <RulesStage mStageName="First" mStageOrder="0"/>
</RulesStageSet>
)");
    // The empty file makes the sets folder exist before it is announced and before the technology
    // file is written into it.
    root.write("sets/.keep", QByteArray());
    baselow::setInstallation(root.file("install").toStdString());
    baselow::setSetsFolder(root.file("sets").toStdString());

    auto* types = new CSupplierTechnologyTypes();
    types->addType(newType("Standard", {"SupLayers", "SupFinish"}));
    auto* variables = new ZELK::ErfVarRef();
    // The variable definitions come from the demo installation, while variableRef.xml was never
    // written to the temporary folder and must still read with 0. The count has to be above zero
    // because the "variables" row below changes the first item.
    ASSERT_EQ(variables->readDefinitions(testsupport::demoDir() + "/install/all/adm/VariablesDefSet.xml"), 0);
    ASSERT_EQ(variables->readFromFile(root.file("sets/variableRef.xml"), "VariableRef"), 0);
    ASSERT_GT(variables->count(), 0);

    SupplierDef set(newRuleSet(), types, variables, kSetName);
    EXPECT_EQ(set.getErfVarRef(), variables);
    set.setCompTypes(loadRules(demoCompTypesPath()).release());
    set.setSolderingTypes(loadRules(testsupport::demoDir() + "/install/all/adm/lead_rules.xml").release());
    ZELK::Database reader;
    // Writing the technology file is what clears the types' own marks.
    const auto writeTypes = [&] {
        // This ASSERT leaves just the lambda, not the test, so after a failed write the lines
        // following the call still run.
        ASSERT_EQ(reader.writeEntityFile(types, root.file("sets/TechnologySet.xml"), 0, true, false), 0);
    };
    // Both steps are needed for a clean start: the write clears the marks of the technology types,
    // resetModified() those of the set's other parts. Without this baseline the first row could
    // pass on a mark left over from the setup.
    writeTypes();
    set.resetModified();
    ASSERT_FALSE(set.isModified());

    ZELK::AnalysisStages* stages = nullptr;
    // With true the stages are read afresh from the installation set above. The object is fetched
    // before the rows, because one of them marks it as modified and the loop clears it through
    // this pointer.
    ASSERT_EQ(SupplierDef::getAnalysisStagesObject(reader, stages, true), 0);
    ASSERT_NE(stages, nullptr);

    // One row changes one part, so a part that isModified() forgets shows up under its own name.
    // The last row removes SupFinish and not SupLayers, which the check of the enabled flag after
    // the loop still needs.
    const struct Row {
        const char* part;
        std::function<void()> change;
        bool clearedByReset; // the stages are the process's, the types' marks the file's
    } rows[] = {
        {"constraint values", [&] { set.getRuleSet()->data()->setModified(QString(), true); }, true},
        {"analysis stages", [&] { stages->setModified(true); }, false},
        {"factor definitions", [&] { set.getFactorDefSet()->setChanged(true); }, true},
        {"type list", [&] { set.getTechnologyTypes()->setChanged(true); }, true},
        {"component types", [&] { set.getCompTypes()->deleteCondition("MELF"); }, true},
        {"soldering types",
         [&] { set.getSolderingTypes()->deleteCondition(set.getSolderingTypes()->conditionNames().first()); }, true},
        {"attribute tables", [&] { set.getTableSet()->replaceTable(set.getCompTypes(), 0); }, true},
        {"technology rule", [&] { set.getAllRules().last()->setChanged(true); }, true},
        {"variables", [&] { variables->items().first()->modified = true; }, true},
        {"technology type", [&] { set.getType("Standard")->removeRule("SupFinish"); }, false},
    };
    for (const Row& row : rows) {
        row.change();
        EXPECT_TRUE(set.isModified()) << row.part;
        set.resetModified();
        // For "type list" the flag is true and the set must be unmodified after the reset. For
        // "technology type" it is false, so the set must still report a change, since the file has
        // not been written yet.
        EXPECT_EQ(set.isModified(), !row.clearedByReset) << row.part;
        // These steps clear what resetModified() leaves behind, the stages' mark and the types'
        // marks, so that the next row starts clean and its result comes from its own change.
        stages->setModified(false);
        writeTypes();
        set.resetModified();
        EXPECT_FALSE(set.isModified()) << row.part;
    }

    // The enabled flag is no change of the rule.
    set.setRuleEnabled("SupLayers", false);
    EXPECT_FALSE(set.isRuleEnabled("SupLayers"));
    EXPECT_FALSE(set.isModified());

    // The stages object stays the process's until it is read afresh.
    ZELK::AnalysisStages* again = nullptr;
    ASSERT_EQ(SupplierDef::getAnalysisStagesObject(reader, again, false), 0);
    EXPECT_EQ(again, stages);
    ASSERT_EQ(SupplierDef::getAnalysisStagesObject(reader, again, true), 0);
    EXPECT_NE(again, stages);
    EXPECT_EQ(again->getStageNames(), QStringList{"First"});

    baselow::setSetsFolder(std::string());
    baselow::setInstallation(std::string());
}

TEST_F(Supplier, BaseTypesAndSymmetryFromTheDemoComponentTypes)
{
    // The lower-case "yes" of one alias counts as symmetrical too.
    QFile file(demoCompTypesPath());
    ASSERT_TRUE(file.open(QFile::ReadOnly));
    QByteArray text = file.readAll();
    const QByteArray upper = R"(name="SYMMETRICAL" value="YES" condition="MELF")";
    // Guards the replacement below: if the demo file spelled this entry differently, replace()
    // would change nothing and the lower-case value would go untested without notice.
    ASSERT_TRUE(text.contains(upper));
    text.replace(upper, R"(name="SYMMETRICAL" value="yes" condition="MELF")");
    TempDir root;

    SupplierDef set(newRuleSet(), nullptr, nullptr, kSetName);
    set.setCompTypes(loadRules(root.write("Comptype.xml", text)).release());

    // MELF shows both lookups at once: its base type is CHIP, and it is symmetrical through the
    // lower-case value put in above. SOD has a base type but is not symmetrical; an unknown and an
    // empty alias give an empty list and false.
    const struct Row {
        const char* alias;
        QStringList baseTypes;
        bool symmetrical;
    } rows[] = {
        {"CHIP", {"CHIP"}, true}, {"MELF", {"CHIP"}, true}, {"SOD", {"SOT"}, false},
        {"QFP", {"QF"}, true},    {"NOSUCH", {}, false},    {"", {}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(set.getBaseTypes(row.alias), row.baseTypes) << row.alias;
        EXPECT_EQ(set.isSymmetrical(row.alias), row.symmetrical) << row.alias;
    }
    // The rule store asks the set it was handed to.
    EXPECT_EQ(set.getRuleSet()->data()->getSupplier(), static_cast<ZELK::ISupplierDef*>(&set));

    SupplierDef withoutTable(newRuleSet(), nullptr, nullptr, kSetName);
    EXPECT_TRUE(withoutTable.getBaseTypes("CHIP").isEmpty());
    EXPECT_FALSE(withoutTable.isSymmetrical("CHIP"));
}

TEST_F(Supplier, TypeListReachesTheRuleSetWhetherGivenOrCreated)
{
    RecordingRuleSet* givenRules = newRuleSet();
    SupplierDef given(givenRules, new CSupplierTechnologyTypes(), nullptr, kSetName);
    EXPECT_TRUE(given.addType(new CTechnologyType("Fine")));
    EXPECT_TRUE(given.renameType("Fine", "Finer"));
    // A change sends the complete list of names, not the difference: after the rename the slot
    // gets just Finer, with no word of the old name.
    EXPECT_EQ(givenRules->received, (QStringList{"PMC=Fine", "PMC=Finer"}));

    // A set without a list gets one on its first type; that one is connected just the same.
    RecordingRuleSet* createdRules = newRuleSet();
    SupplierDef created(createdRules, nullptr, nullptr, kSetName);
    EXPECT_TRUE(created.getTypeNames().isEmpty());
    EXPECT_FALSE(created.removeType("Fine"));
    auto* first = new CTechnologyType("Fine");
    EXPECT_TRUE(created.addType(first));
    // A refused type is not taken over, so the unique_ptr must keep it and free it; with a bare
    // new it would leak.
    auto duplicate = std::make_unique<CTechnologyType>("FINE");
    EXPECT_FALSE(created.addType(duplicate.get())) << "names compare without case; the caller keeps it";
    EXPECT_TRUE(created.addType(new CTechnologyType("Coarse")));
    EXPECT_TRUE(created.moveType("Coarse", "Fine"));
    EXPECT_EQ(created.getTypeNames(), (QStringList{"Coarse", "Fine"}));
    // Three adds and a move were accepted or refused above, plus the first type, yet three entries
    // arrive: the refused FINE sends nothing. The move sends the list in its new order.
    EXPECT_EQ(createdRules->received, (QStringList{"PMC=Fine", "PMC=Fine,Coarse", "PMC=Coarse,Fine"}));
}

// The module's own rule set has the slot the type list is connected to: no "No such slot".
TEST_F(Supplier, TheRuleSetItselfTakesTheTypeListSignal)
{
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything
    // and needs a static list. Being static, it survives a repeated run of the test and is cleared
    // first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.append(text); });
    {
        // The inner block destroys the set while the handler is still installed, so messages from
        // connecting, from adding the type and from the destruction are collected.
        SupplierDef set(new ZELK::ConstraintRefSet(factors.get(), &constraints, &categories),
                        new CSupplierTechnologyTypes(), nullptr, kSetName);
        EXPECT_TRUE(set.addType(new CTechnologyType("Fine")));
    }
    qInstallMessageHandler(previous);
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains("No such slot")) << w.toStdString();
}

TEST_F(Supplier, SharedTypeListOutlivesTheSetAndItsReloads)
{
    // The list lives on the stack, so a set that deleted it would free memory that was never
    // allocated with new. SharedTypeList tells the set to leave it alone.
    CSupplierTechnologyTypes databaseTypes;
    databaseTypes.addType(newType("Standard", {"SupLayers"}));
    for (int load = 0; load < 2; ++load) {
        auto set = std::make_unique<SupplierDef>(newRuleSet(), &databaseTypes, nullptr,
                                                 ZELK::Storage::MyClassifications, SupplierDef::SharedTypeList);
        EXPECT_EQ(set->getTypeNames(), QStringList{"Standard"}) << "load " << load;
        EXPECT_EQ(set->getRuleNames("Standard"), QStringList{"SupLayers"}) << "load " << load;
    }
    ASSERT_EQ(databaseTypes.getTypeNames(), QStringList{"Standard"});
    ASSERT_NE(databaseTypes.getType("Standard")->getRule("SupLayers"), nullptr);

    // After the set is gone the shared list no longer reaches its rule set.
    EXPECT_TRUE(databaseTypes.addType(new CTechnologyType("Later")));

    // A list of its own goes with the set, also one the set made itself.
    QPointer<CSupplierTechnologyTypes> own = new CSupplierTechnologyTypes();
    auto owner = std::make_unique<SupplierDef>(newRuleSet(), own.data(), nullptr, kSetName);
    auto maker = std::make_unique<SupplierDef>(newRuleSet(), nullptr, nullptr, kSetName);
    maker->addType(new CTechnologyType("Made"));
    // Taken after addType(), since a set built without a list has none before its first type. A
    // QPointer turns null when its object is destroyed, which is how the checks below see the
    // deletion.
    QPointer<CSupplierTechnologyTypes> made = maker->getTechnologyTypes();
    owner.reset();
    maker.reset();
    EXPECT_TRUE(own.isNull());
    EXPECT_TRUE(made.isNull());
}

TEST_F(Supplier, RuleOperationsAcrossTypes)
{
    SupplierDef set(newRuleSet(), new CSupplierTechnologyTypes(), nullptr, kSetName);
    EXPECT_EQ(set.addRuleToAllTypes("SupLayers", 0), 0) << "no types: nothing to do";
    EXPECT_TRUE(set.getAllRules().isEmpty());

    set.addType(newType("A", {"SupFinish"}));
    set.addType(newType("B", {}));
    EXPECT_EQ(set.addRuleToAllTypes("SupLayers", 0), 0);
    EXPECT_EQ(set.getRuleNames("A").size(), 2);
    EXPECT_EQ(set.getRuleNames("B"), QStringList{"SupLayers"});
    // Type A now has SupFinish and SupLayers, type B has SupLayers: three rules, as a rule shared
    // by name counts once per type.
    EXPECT_EQ(set.getAllRules().size(), 3);

    // Enabled flags: every type that has the rule; answered by the first in list order.
    set.setRuleEnabled("SupLayers", false);
    EXPECT_FALSE(set.getType("A")->getRule("SupLayers")->isEnabled());
    EXPECT_FALSE(set.getType("B")->getRule("SupLayers")->isEnabled());
    set.getType("B")->getRule("SupLayers")->setEnabled(true);
    // B's rule was just enabled again and A's is still disabled; A comes first in the list, so the
    // answer is false.
    EXPECT_FALSE(set.isRuleEnabled("SupLayers"));
    EXPECT_TRUE(set.isRuleEnabled("SupFinish"));
    EXPECT_FALSE(set.isRuleEnabled("NoSuchRule"));
    EXPECT_TRUE(set.getRuleLastValueText("NoSuchRule", 0).isEmpty());

    // A missing type is shown in the error box; nothing changes and 0 is answered.
    log.clear();
    EXPECT_EQ(set.addRuleToType("NoSuchType", "SupLayers", 0), 0);
    // The text is compared as a prefix up to "at ", which leaves the position that follows it
    // open.
    EXPECT_TRUE(log.startsLine("INTERNAL", "(mTechTypes != NULL && mTechTypes->contains(techTypeName)) at "))
        << log.allLines();
    EXPECT_EQ(set.removeRuleFromType("NoSuchType", "SupLayers"), 0);
    // The return value 0 is the same as for a successful change, so the unchanged count of three
    // is what proves that nothing was added or removed.
    EXPECT_EQ(set.getAllRules().size(), 3);

    EXPECT_EQ(set.removeRuleFromType("A", "SupFinish"), 0);
    EXPECT_EQ(set.getRuleNames("A"), QStringList{"SupLayers"});
    EXPECT_EQ(set.removeRuleFromAllTypes("SupLayers"), 0);
    EXPECT_TRUE(set.getAllRules().isEmpty());

    // Without a list the forwarding operations answer neutral values.
    SupplierDef bare(nullptr, nullptr, nullptr, kSetName);
    EXPECT_EQ(bare.getType("A"), nullptr);
    EXPECT_FALSE(bare.renameType("A", "B"));
    EXPECT_TRUE(bare.chooseClassification(1).isEmpty());
    EXPECT_FALSE(bare.hasTestResults());
    EXPECT_FALSE(bare.isModified());
    EXPECT_EQ(bare.getFactorDefSet(), nullptr);
    // In contrast to the calls above, an attempt to set factors on a set built without a rule set
    // is reported by a non-zero code.
    EXPECT_EQ(bare.setConstraintFactors("ar_min_pth", {"PMC"}), 876001);
}

// A facade that answers one factor set for one set name, installed for its lifetime.
class FactorSetFacade : public testsupport::ReplacingFacade {
public:
    FactorSetFacade(const QString& setName, ZELK::FactorDefSet* factors)
        : ReplacingFacade(WithoutDatabase{}), mSetName(setName), mFactors(factors)
    {
    }
    // Any other name gets null, which the renamed set at the end of the test below relies on. The
    // factor set is borrowed and must outlive the facade.
    ZELK::FactorDefSet* getSupplierFactorDefSet(const QString& setName) override
    {
        return setName == mSetName ? mFactors : nullptr;
    }

private:
    QString mSetName;
    ZELK::FactorDefSet* mFactors;
};

TEST_F(Supplier, AttributeNamesOfTheTechnologyFactorsByEvaluationMethod)
{
    // Factors of the set as the facade knows them: two read from host attributes (method 0),
    // one summary value (method 2); "SupFinish" has no factor there.
    ZELK::FactorDefSet facadeFactors;
    const struct Factor {
        const char* name;
        int evalMethod;
    } defined[] = {{"SupLayers", 0}, {"SupDrill", 0}, {"SupSummary", 2}};
    for (const Factor& factor : defined) {
        // SupLayers was already registered in SetUp() with other limits; registering it again must
        // answer 0 too.
        ASSERT_EQ(ZELK::TechnologyRuleRegistry::instance()->registerKind(factor.name, "0|10", "[]", Units::NoUnits), 0);
        ASSERT_TRUE(facadeFactors.append(new ZELK::FactorDef(ZELK::FactorDef::UserDefined, factor.evalMethod,
                                                             factor.name, ZELK::ValueType::Double, true, Units::NoUnits,
                                                             ZELK::EntityType::EntityStep)));
    }
    // Declared after the factors and before the set, so destruction runs in the reverse order:
    // first the set, then the facade, then the factors it points to.
    FactorSetFacade facade(kSetName, &facadeFactors);

    SupplierDef set(newRuleSet(), new CSupplierTechnologyTypes(), nullptr, kSetName);
    set.addType(newType("A", {"SupLayers", "SupFinish", "SupSummary"}));
    set.addType(newType("B", {"SupLayers", "SupDrill"}));
    QStringList attributes = set.getAttributeFactorAttributes();
    // Sorted because this check is about how often a name occurs, not about its place: SupLayers
    // comes from A and from B, SupDrill from B.
    attributes.sort();
    EXPECT_EQ(attributes, (QStringList{"SupDrill", "SupLayers", "SupLayers"})) << "once per rule";
    EXPECT_EQ(set.getSummaryFactorAttributes(), QStringList{"SupSummary"});
    // The names later callers list come once each, in the order of the rules.
    EXPECT_EQ(set.getAttributeFactorNames(), (QStringList{"SupLayers", "SupDrill"}));
    EXPECT_EQ(set.getSummaryFactorNames(), QStringList{"SupSummary"});

    // The name is the key for asking the facade, and it is looked up at the time of the call:
    // after the rename the same rules yield no attributes.
    set.setName("Renamed");
    EXPECT_TRUE(set.getAttributeFactorAttributes().isEmpty()) << "the facade knows no set of that name";
}

} // namespace

#include "supplier_test.moc"
