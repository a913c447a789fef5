// The facade: its creation and load, the load roads, step numbers resolved through the host,
// the value options of a new factor, its name tables, the model context it is,
// and the demo job classified and valued through it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <memory>

#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "Units.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"
#include "zelk_modelcontext.h"
#include "zelk_proxy.h"
#include "zelk_rules.h"
#include "zelk_stages.h"
#include "zelk_technology.h"

// Failing rows show the texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::SingleToneManager;

namespace {

namespace Units = UlmarGenerics::Units;

const QString kMySet = ZELK::Storage::MyClassifications;

// A facade of its own for one test, made the instance while it lives (the factors that ask for
// the facade reach this one).
class OwnFacade : public testsupport::ReplacingFacade {
public:
};

// How the host's step resolver answers.
enum class Resolver { StepOfEntity, NoStep, Fails };
Resolver resolverMode = Resolver::StepOfEntity;
constexpr int kHostStatus = 5;

// A step answers itself, a layer its step.
int resolveStep(int id, int* stpid)
{
    switch (resolverMode) {
    case Resolver::StepOfEntity:
        *stpid = kbn::entityKind(id) == KBN_KIND_LAYER ? kbn::entityParent(id) : id;
        return 0;
    case Resolver::NoStep:
        return 0;
    case Resolver::Fails:
        return kHostStatus;
    }
    return 0;
}

// The demo installation and job, with a copy of the demo sets folder.
class Facade : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbn::reset();
        baselow::resetFailures();
        QString error;
        ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &mJob, &error))
            << error.toStdString();
        mStep = kbn::stepId(mJob, QStringLiteral("pcb"));
        ASSERT_GT(mStep, 0);
        useSets({});
        baselow::setInstallation((testsupport::demoDir() + "/install").toStdString());
        resolverMode = Resolver::StepOfEntity;
        zelk__proxy_set_cb(&resolveStep);
    }
    void TearDown() override
    {
        zelk__proxy_set_cb(nullptr);
        baselow::setInstallation(std::string());
        baselow::setSetsFolder(std::string());
        kbn::reset();
    }

    void useSets(const QStringList& skip)
    {
        ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", mRoot.file("sets"), skip));
        baselow::setSetsFolder(mRoot.file("sets").toStdString());
    }

    int layer(const char* name) const { return kbn::layerId(mStep, QString::fromLatin1(name)); }

    TempDir mRoot;
    LogCapture mLog;
    int mJob = -1;
    int mStep = -1;
};

TEST_F(Facade, CreatedAndLoadedOnceAndItsCollaboratorsReachIt)
{
    SingleToneManager* facade = SingleToneManager::GetInstance();
    ASSERT_TRUE(facade->isOk());
    mLog.clear();
    EXPECT_EQ(SingleToneManager::GetInstance(), facade);
    EXPECT_TRUE(mLog.lines().empty()) << "the second call read again";

    // The facade is the model context while it lives.
    EXPECT_EQ(&ZELK::modelContext(), facade);
    // Without a current set the rule tables take the built-in set's factor options.
    QStringList options;
    EXPECT_TRUE(ZELK::modelContext().getRuleTableFactorOptions("PMC", options));
    EXPECT_EQ(options, facade->getTechnologyTypeNames(kMySet));
    EXPECT_FALSE(ZELK::modelContext().getRuleTableFactorOptions("NoSuchFactor", options));
    // The stages file's header names the current set: without one nothing is saved.
    const QString stagesFile = mRoot.file("sets/RuleStagesSet.xml");
    ASSERT_NE(facade->getAnalysisStages(), nullptr);
    QFile::remove(stagesFile);
    EXPECT_NE(facade->saveAnalysisStages(nullptr), 0);
    EXPECT_FALSE(QFile::exists(stagesFile));
    ASSERT_TRUE(facade->setCurrentSupplier(kMySet));
    EXPECT_EQ(ZELK::modelContext().getCurrentSupplierName(), kMySet);
    ASSERT_EQ(facade->saveAnalysisStages(nullptr), 0) << mLog.allLines();
    const QByteArray stages = testsupport::readFile(stagesFile);
    EXPECT_TRUE(stages.contains("<Property name=\"mName\" value=\"My Classifications\" />")) << stages.constData();
    EXPECT_TRUE(stages.contains("<Property name=\"mUnitsType\" value=\"Imperial\" />")) << stages.constData();
    EXPECT_TRUE(ZELK::modelContext().getRuleTableFactorOptions("PMC", options));
    EXPECT_EQ(options, facade->getTechnologyTypeNames(kMySet));
    EXPECT_NE(ZELK::modelContext().getSupplierFactor("LayerSide", QString()), nullptr);
    EXPECT_EQ(ZELK::modelContext().getSupplierFactor("LayerSide", "No such set"), nullptr);

    // A context someone else installed stays when the facade goes.
    ZELK::ModelContext own;
    ZELK::setModelContext(&own);
    SingleToneManager::destroyInstance();
    EXPECT_EQ(&ZELK::modelContext(), &own);
    ZELK::setModelContext(nullptr);
    // The facade's own is taken back: the default knows no sets.
    ASSERT_NE(SingleToneManager::GetInstance(), nullptr);
    SingleToneManager::destroyInstance();
    EXPECT_EQ(ZELK::modelContext().getActionSet(), nullptr);
    EXPECT_TRUE(ZELK::modelContext().getCurrentSupplierName().isEmpty());
}

TEST_F(Facade, LoadRoadsAndIsOkFollowsTheDatabase)
{
    QDir(mRoot.file("sets")).removeRecursively();
    useSets({"RuleSet.xml"});
    OwnFacade facade;
    EXPECT_FALSE(facade.isOk()); // the start-up load failed
    EXPECT_NE(facade.load(QString(), QString()), 0);
    EXPECT_FALSE(facade.isOk());

    // Road 1: the whole load again, once the file is back; a later successful load is seen.
    ASSERT_TRUE(QFile::copy(testsupport::demoDir() + "/sets/RuleSet.xml", mRoot.file("sets/RuleSet.xml")));
    QString message;
    bool loaded = false;
    EXPECT_EQ(facade.loadDatabase(QString(), QString(), message, &loaded), 0);
    EXPECT_TRUE(facade.isOk());
    // Loaded already: nothing is read (the file being gone makes no difference).
    ASSERT_TRUE(QFile::remove(mRoot.file("sets/RuleSet.xml")));
    EXPECT_EQ(facade.load(QString(), QString()), 0);
    EXPECT_TRUE(facade.isOk());
    ASSERT_TRUE(QFile::copy(testsupport::demoDir() + "/sets/RuleSet.xml", mRoot.file("sets/RuleSet.xml")));

    // Road 2: a set read again from its folder.
    loaded = false;
    EXPECT_EQ(facade.loadDatabase("No such set", QString(), message, &loaded), 876052);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(facade.supplierExists("No such set"));
    ASSERT_TRUE(testsupport::copyTree(testsupport::demoDir() + "/sets", mRoot.file("sets/Second")));
    EXPECT_EQ(facade.loadDatabase("Second", QString(), message, &loaded), 0) << mLog.allLines();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(facade.supplierExists("Second"));
    EXPECT_EQ(facade.getTechnologyTypeNames("Second"), facade.getTechnologyTypeNames(kMySet));

    // Road 3: a set imported under a new name; a name in use is refused.
    loaded = false;
    EXPECT_EQ(facade.loadDatabase("Imported", mRoot.file("sets/Second"), message, &loaded), 0) << message.toStdString();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(facade.supplierExists("Imported"));
    EXPECT_EQ(facade.loadDatabase("second", mRoot.file("sets/Second"), message, &loaded), 876004);
}

TEST_F(Facade, StepNumbersAreResolvedThroughTheHost)
{
    OwnFacade facade;
    ASSERT_TRUE(facade.isOk());
    ASSERT_TRUE(facade.setCurrentSupplier(kMySet));
    const QStringList accepted = facade.getMatchingClassifications(mStep);
    ASSERT_FALSE(accepted.isEmpty());
    const QString firstType = facade.getTechnologyTypeNames(kMySet).first();

    struct Row {
        const char* what;
        Resolver mode;
        bool registered;
        int status;      // of testClassifications and testTechnologyRule
        bool classified; // a list of accepted types, and test results kept
    } rows[] = {
        {"the host names the step", Resolver::StepOfEntity, true, 0, true},
        {"the host knows no step", Resolver::NoStep, true, 0, false},
        {"the host fails", Resolver::Fails, true, kHostStatus, false},
        {"no resolver registered", Resolver::StepOfEntity, false, 876001, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        resolverMode = row.mode;
        zelk__proxy_set_cb(row.registered ? &resolveStep : nullptr);
        EXPECT_EQ(facade.resetClassifications(), 0);
        EXPECT_EQ(facade.getTechnologyTypeState(firstType), -1);
        // A layer's number resolves to its step.
        EXPECT_EQ(facade.getMatchingClassifications(layer("top")), row.classified ? accepted : QStringList());
        EXPECT_EQ(facade.testClassifications(layer("top")), row.status);
        EXPECT_EQ(facade.getTechnologyTypeState(firstType) != -1, row.classified);
        EXPECT_EQ(facade.resetClassifications(), 0);
        EXPECT_EQ(facade.testTechnologyRule(mStep, firstType, "LayerCount"), row.status);
        EXPECT_EQ(facade.getTechnologyRuleState(firstType, "LayerCount") != -1, row.classified);
        EXPECT_EQ(facade.resetTechnologyRule(firstType, "LayerCount"), 0);
        EXPECT_EQ(facade.getTechnologyRuleState(firstType, "LayerCount"), -1);
    }
}

TEST_F(Facade, FactorValueOptionsOfEachKind)
{
    OwnFacade facade;
    struct Row {
        const char* name;
        int kind;
        QStringList options;
    } rows[] = {
        {".otherside_keepout", 0, {"full_area", "pins_only", "pads_only"}},
        {".comp_ignore", 0, {"True", "False"}},
        {"Soldermask type", 1, {"soldermask", "coverlay", "covercoat"}},
        {"NoSuchCalculation", 1, {}},
        {"SurfaceFinish", 2, {"HASL", "ENIG", "OSP", "ImAg"}},
        {"SurfaceFinish", 3, {}},
        {".otherside_keepout", -1, {}},
    };
    for (const Row& row : rows) {
        // The units play no part.
        for (int units : {Units::NoUnits, Units::Mil}) {
            EXPECT_EQ(facade.getFactorValueOptions(row.name, units, row.kind), row.options)
                << row.name << " kind " << row.kind << " units " << units;
        }
    }
    // A source that fails is shown and answers what it gave.
    mLog.clear();
    EXPECT_TRUE(facade.getFactorValueOptions("NoSuchSummary", Units::NoUnits, 2).isEmpty());
    EXPECT_FALSE(mLog.texts("ERROR").empty());
}

TEST_F(Facade, NameTablesAndTextHelpers)
{
    OwnFacade facade;
    struct Row {
        int index;
        const char* direction;
        const char* method;
    } rows[] = {
        {0, "Up", "Attribute"},
        {1, "Down", "Calculate"},
        {2, "Closest", "Summary"},
        {3, "N/A", "Area Analysis"},
        {4, "N/A", "Subclass"},
        {5, "N/A", "Scan"},
        {6, "N/A", ""},
        {-1, "N/A", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(facade.getDirectionName(row.index), row.direction) << row.index;
        EXPECT_EQ(facade.getEvalTypeName(row.index), row.method) << row.index;
    }

    QStringList texts = {"", "layer side", "Already", "über", "9 pins"};
    EXPECT_EQ(facade.capitalizeAll(texts), 5);
    EXPECT_EQ(texts, QStringList({"", "Layer side", "Already", "Über", "9 pins"}));

    QStringList entityNames;
    EXPECT_EQ(facade.getEntityTypeNames(entityNames), 0);
    EXPECT_EQ(entityNames, ZELK::entityTypeNames()->values());
    EXPECT_TRUE(SingleToneManager::startsWithPp("pp_comp_outline"));
    EXPECT_FALSE(SingleToneManager::startsWithPp("PP_comp_outline"));
    EXPECT_EQ(facade.saveSupplier(QString()), 0); // writes nothing
}

// The demo job through the facade: the step is classified, the classification is the factor
// byte of the rule key, and each signal layer's value is its own rule's or, where the Leaf has
// none for the classification, its Parent's.
TEST_F(Facade, DemoJobIsClassifiedAndValuedWithTheParentFallBack)
{
    OwnFacade facade;
    ASSERT_TRUE(facade.isOk());
    ASSERT_TRUE(facade.setCurrentSupplier(kMySet));
    const QString classification = facade.getClassificationName(mStep);
    EXPECT_EQ(facade.getMatchingClassifications(mStep).value(0), classification);

    ZELK::FactorDefSet* factors = facade.getSupplierFactorDefSet(QString());
    ASSERT_NE(factors, nullptr);
    ZELK::FactorDef* pmc = factors->getFactor("PMC");
    ASSERT_NE(pmc, nullptr);
    const int classificationByte = pmc->valueKeyIndex(QVariant(classification), Units::NoUnits);
    EXPECT_EQ(classificationByte, facade.getTechnologyTypeNames(QString()).indexOf(classification) + 1);

    ZELK::ConstraintRefSet* rules = facade.getConstraintRefSet();
    ASSERT_NE(rules, nullptr);
    ASSERT_TRUE(facade.isParentConstraint("ar_min"));
    // Values in mil of the Leafs "ar_min_pth" and "ar_min_blind_via" by layer side. A value the
    // Leaf has no rule for is its Parent's ("ar_min"): "ar_min_blind_via" has none for either
    // classification. The demo step is "Standard" by its design (6 layers, minimum annular
    // ring of the vias 6 mil).
    struct Expected {
        double pthOuter, pthInner, blindOuter, blindInner;
    } const standard{6, 5, 5, 4};
    const Expected* expected = &standard;
    ASSERT_EQ(classification, "Standard") << mLog.allLines();

    struct Row {
        const char* layer;
        const char* side;
    } rows[] = {{"top", "outer"}, {"l2", "inner"}, {"l3", "inner"},
                {"l4", "inner"},  {"l5", "inner"}, {"bottom", "outer"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layer);
        const int layerId = layer(row.layer);
        ASSERT_GT(layerId, 0);
        for (const char* constraint : {"ar_min_pth", "ar_min_blind_via"}) {
            SCOPED_TRACE(constraint);
            const QStringList names = rules->data()->getFactorNames(constraint);
            ASSERT_EQ(names, QStringList({"LayerSide", "PMC"}));
            std::vector<std::unique_ptr<ZELK::FactorValue>> owned;
            QList<ZELK::FactorValue*> values;
            for (const QString& name : names) {
                QVariant scratch;
                const QVariant value = factors->getFactor(name)->evaluate(scratch, layerId, rules->getUnits());
                owned.push_back(std::make_unique<ZELK::FactorValue>(name, value, rules->getUnits()));
                values.append(owned.back().get());
            }
            EXPECT_EQ(values[0]->getValue().toString().toLower(), row.side);
            EXPECT_EQ(values[1]->getValue().toString(), classification);
            const KeyType key = rules->makeRuleKey(constraint, values, rules->getUnits());
            EXPECT_EQ(key.mFactorBytes[1], classificationByte) << key.toString().toStdString();
            const QString stored = rules->data()->getValue(key);
            bool number = false;
            const double mil = Units::GenUlmarConvertUnits(stored.toDouble(&number), Units::Inch, Units::Mil);
            ASSERT_TRUE(number) << stored.toStdString();
            const bool outer = QByteArray(row.side) == "outer";
            const double want = QByteArray(constraint) == "ar_min_pth"
                                    ? (outer ? expected->pthOuter : expected->pthInner)
                                    : (outer ? expected->blindOuter : expected->blindInner);
            EXPECT_NEAR(mil, want, 1e-6);
        }
    }
    // The thresholds come with the value.
    EXPECT_DOUBLE_EQ(facade.getRedFactor("ar_min_pth", QString()), 0.2);
    EXPECT_DOUBLE_EQ(facade.getGreenFactor("ar_min_pth", QString()), 0.2);
}

} // namespace
