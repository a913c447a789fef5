// Choosing the classification of the demo job, the editor's test results and the creation log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include "SyscallFaults.h"
#include "TestSupport.h"
#include "Units.h"
#include "gen_base_low_setup.h"
#include "iol_job_paths_setup.h"
#include "technology_fixture.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_techevaluation.h"
#include "zelk_technology.h"

using namespace ZELK;
namespace Units = UlmarGenerics::Units;

namespace {

// Each test starts from the same state: the demo step, a fresh jobs folder, a factor set with
// three factors and the type set read from the demo sets. The creation log lies below the jobs
// folder, so no test sees the log of another.
class Evaluation : public testing::Test {
protected:
    void SetUp() override
    {
        // A value inherited from the shell would switch the log on and break the test that expects
        // no user folder.
        qunsetenv("PYXO_ADM_LOG");
        step = techtest::loadDemoStep();
        ASSERT_GT(step, 0);
        jobio::setJobsRoot(jobs.path());
        // The pointer is kept so that tests can read and reset how often the layer count was
        // really evaluated.
        layerCount = access.add(new techtest::CountingLayerCount());
        access.add(new DistStepPropertyFactorDef("MinArVia"));
        access.add(new MinCopperWeightFactorDef());
        access.types = &types;
        ASSERT_EQ(techtest::readTechnologySet(types, testsupport::demoDir() + "/sets"), 0);
    }
    void TearDown() override
    {
        // Environment, armed failures and jobs root outlive the fixture object, so they are put
        // back here, before the members and the temporary folder are destroyed.
        qunsetenv("PYXO_ADM_LOG");
        baselow::resetFailures();
        jobio::setJobsRoot(QString());
    }
    QString userFolder() const { return jobs.path() + "/demo_6l/user"; }
    QString logPath() const { return userFolder() + "/zelk_creation.log"; }
    // The closing newline is cut off before the split, otherwise the list would end with an empty
    // entry and the line counts in the tests would be one too high.
    QStringList logLines() const
    {
        QString text = QString::fromLocal8Bit(testsupport::readFile(logPath()));
        EXPECT_TRUE(text.endsWith('\n'));
        text.chop(1);
        return text.split('\n');
    }
    // The rule results of a type in rule order.
    QList<int> resultsOf(const QString& typeName) const
    {
        // The values seen in these tests are 1 for passed, 0 for failed and -1 for no result. The
        // name must belong to a type of the set, as the pointer is used unchecked.
        QList<int> results;
        for (const CTechnologyRule* rule : types.getType(typeName)->getRules())
            results.append(rule->getTestResult());
        return results;
    }

    testsupport::TempDir jobs;
    techtest::FakeSetAccess access;
    techtest::CountingLayerCount* layerCount = nullptr;
    CSupplierTechnologyTypes types;
    int step = -1;
};

// Four digits and five pairs, each group closed by a dot, the last one too. Only the shape is
// tested, not whether the numbers make a real time.
const QRegularExpression TimeStamp(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{2}\\.$"));

} // namespace

TEST_F(Evaluation, DemoJobIsStandardWithEachFactorEvaluatedOncePerChoice)
{
    // Six copper layers, vias with a 6 mil ring, 0.5 oz/ft^2 inner copper: not HDI.
    EXPECT_EQ(types.chooseClassification(step), "Standard");
    // HDI rejects the six layers and Standard accepts them, both from one evaluation.
    EXPECT_EQ(layerCount->calls, 1); // tested by HDI and by Standard
    EXPECT_EQ(types.getAcceptedTypeNames(step), QStringList({"Standard", "Default"}));
    // The value is not carried over from one run to the next: listing the accepted types evaluates
    // the factor once more.
    EXPECT_EQ(layerCount->calls, 2);
    // Without PYXO_ADM_LOG nothing is written, not even the folder.
    EXPECT_FALSE(QFileInfo::exists(userFolder()));

    // Every type after the first accepting one is left untested.
    ASSERT_TRUE(types.moveType("Default", "HDI"));
    // The counter is set back so that zero calls below proves that factors are evaluated on
    // demand: Default, now ahead of HDI, is accepted without the layer count.
    layerCount->calls = 0;
    EXPECT_EQ(types.chooseClassification(step), "Default");
    EXPECT_EQ(layerCount->calls, 0);
}

TEST_F(Evaluation, CreationLogTracesTheChoice)
{
    qputenv("PYXO_ADM_LOG", "1");
    ASSERT_EQ(types.chooseClassification(step), "Standard");
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(TimeStamp.match(lines.first()).hasMatch()) << lines.first().toStdString();
    // HDI has two rules, but its trace ends at the first that fails, so MinArVia is not listed
    // there. The "Execute evaluation method" line stands under both types, although the count test
    // above shows a single call for the two, so it can't be used to count evaluations.
    const QStringList expected{
        "Choose classification from the set My Classifications",
        "  Check classification HDI",
        "    Evaluate rule LayerCount",
        "      Execute evaluation method for factor LayerCount",
        "      Result of evaluation method: 6",
        "    Rule did not pass.",
        "  Reject classification HDI",
        "  Check classification Standard",
        "    Evaluate rule LayerCount",
        "      Execute evaluation method for factor LayerCount",
        "      Result of evaluation method: 6",
        "    Rule passed.",
        "    Evaluate rule MinArVia",
        "      Execute evaluation method for factor MinArVia",
        "      Result of evaluation method: 6 mil",
        "    Rule passed.",
        "    Evaluate rule MinCopperWeight",
        "      Execute evaluation method for factor MinCopperWeight",
        "      Result of evaluation method: 0.5 oz/ft^2",
        "    Rule passed.",
        "  Accept classification Standard",
        "Chosen classification: Standard",
    };
    // The time stamp changes from run to run and was matched by its shape, so the exact comparison
    // begins at the second line.
    EXPECT_EQ(lines.mid(1), expected);

    // The folder was made for its owner to write in, the log to be read by all.
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(userFolder()).constData(), &folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &file), 0);
    // The mask can only be read by setting one, so it is put back at once; it holds for the whole
    // process, and files made in between would get unmasked modes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The expected modes follow the mask of whoever runs the test: 022 leaves 0755 and 0644, 077
    // leaves 0700 and 0600. The 0777 drops the file type bits from st_mode.
    EXPECT_EQ(folder.st_mode & 0777, 0755 & ~mask);
    EXPECT_EQ(file.st_mode & 0777, 0644 & ~mask);

    // The editor's operations leave the log as the choice wrote it.
    const QByteArray written = testsupport::readFile(logPath());
    // PYXO_ADM_LOG is still set here, so an unchanged log shows that these calls don't write to it
    // even when logging is on.
    EXPECT_EQ(types.getAcceptedTypeNames(step).size(), 2);
    types.evaluateAllRules(step, false);
    EXPECT_EQ(testsupport::readFile(logPath()), written);
}

TEST_F(Evaluation, EachChoiceStartsANewLog)
{
    qputenv("PYXO_ADM_LOG", "1");
    QDir().mkpath(userFolder());
    {
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is far longer than the three new lines, so a log overwritten without
        // being truncated would show its remains. The block closes the file before the choice
        // opens it.
        old.write(QByteArray(4096, 'x') + "\nold choice\n");
    }
    CSupplierTechnologyTypes empty;
    // Null and empty strings compare equal in Qt, so either one passes as "nothing chosen".
    EXPECT_EQ(empty.chooseClassification(step), QString());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(TimeStamp.match(lines.at(0)).hasMatch());
    EXPECT_EQ(lines.at(1), "Choose classification from the set My Classifications");
    EXPECT_EQ(lines.at(2), "No classification chosen");
}

TEST_F(Evaluation, ALinkInPlaceOfTheLogIsNotFollowed)
{
    qputenv("PYXO_ADM_LOG", "1");
    QDir().mkpath(userFolder());
    testsupport::TempDir other;
    const QString target = other.write("precious.txt", "keep me\n");
    // The target exists and can be written, so only a refusal to open through the link keeps its
    // text unchanged.
    ASSERT_TRUE(QFile::link(target, logPath()));
    testsupport::LogCapture log;
    EXPECT_EQ(types.chooseClassification(step), "Standard");
    EXPECT_EQ(testsupport::readFile(target), "keep me\n");
    EXPECT_TRUE(log.contains("ERROR", "No ZELK log: cannot open file " + logPath().toStdString()));
}

TEST_F(Evaluation, ALogThatCannotBeWrittenIsSaidOnceAndTheChoiceStands)
{
    qputenv("PYXO_ADM_LOG", "1");
    QDir().mkpath(userFolder());
    for (syscallfaults::Call call : {syscallfaults::Call::Write, syscallfaults::Call::Close}) {
        SCOPED_TRACE(syscallfaults::callName(call));
        // A new capture for each round keeps the count of one error separate for the failing write
        // and the failing close.
        testsupport::LogCapture log;
        {
            // The fault is armed for this block only, so it is gone before the captured messages
            // are examined.
            const syscallfaults::Armed full(call, userFolder(), 1,
                                            call == syscallfaults::Call::Write ? syscallfaults::Action::ShortWrite
                                                                               : syscallfaults::Action::Fail);
            EXPECT_EQ(types.chooseClassification(step), "Standard");
        }
        const auto errors = log.texts("ERROR");
        ASSERT_EQ(errors.size(), 1u) << log.allLines();
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the reason after the colon open.
        EXPECT_EQ(errors.front().rfind("Can't write file " + logPath().toStdString() + ": ", 0), 0u) << errors.front();
    }
}

TEST_F(Evaluation, AFolderThatCannotBeMadeLeavesTheChoiceWithoutLog)
{
    qputenv("PYXO_ADM_LOG", "1");
    baselow::failNthCall("mkdir", 1);
    testsupport::LogCapture log;
    EXPECT_EQ(types.chooseClassification(step), "Standard");
    EXPECT_TRUE(log.contains("ERROR", "No ZELK log: directory " + userFolder().toStdString() +
                                          " does not exist and cannot be created"));
    EXPECT_FALSE(QFileInfo::exists(logPath()));

    // A step id that is no step: no log either, and the choice still runs.
    testsupport::LogCapture again;
    // PYXO_ADM_LOG is still set, so logging being switched off can't explain the closed logger.
    ZELKLogger logger(0);
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(openCreationLog(999999), -1);
    EXPECT_TRUE(again.contains("INTERNAL", "KBN_KIND_STEP"));
}

TEST_F(Evaluation, EditorTestResults)
{
    // With false as last argument the rules are evaluated. Unlike a choice, this doesn't stop at
    // the first failure: HDI gets a result for MinArVia too, and Standard is tested after it.
    types.evaluateAllRules(step, false);
    // Rules in name order: LayerCount, MinArVia (, MinCopperWeight).
    EXPECT_EQ(resultsOf("HDI"), QList<int>({0, 0}));
    EXPECT_EQ(resultsOf("Standard"), QList<int>({1, 1, 1}));
    EXPECT_TRUE(types.hasTestResults());
    EXPECT_EQ(layerCount->calls, 1);

    types.getType("Standard")->getRule("MinArVia")->setEnabled(false);
    // With true the results are cleared to -1 instead, for enabled rules only.
    types.evaluateAllRules(step, true);
    EXPECT_EQ(resultsOf("HDI"), QList<int>({-1, -1}));
    EXPECT_EQ(resultsOf("Standard"), QList<int>({-1, 1, -1})); // the disabled rule keeps its result

    // Type and rule names are found regardless of case.
    types.evaluateRule(step, "standard", "LAYERCOUNT", false);
    EXPECT_EQ(resultsOf("Standard"), QList<int>({1, 1, -1}));
    // On an enabled rule this would put the 1 back to -1.
    types.evaluateRule(step, "standard", "MinArVia", true); // disabled: untouched
    EXPECT_EQ(resultsOf("Standard"), QList<int>({1, 1, -1}));
    // Unknown type or rule names are passed over without changing any result.
    types.evaluateRule(step, "Unknown", "LayerCount", false);
    types.evaluateRule(step, "HDI", "Unknown", false);
    EXPECT_EQ(resultsOf("HDI"), QList<int>({-1, -1}));

    // With its enabled rules off a type accepts every job.
    for (CTechnologyRule* rule : types.getType("HDI")->getRules())
        rule->setEnabled(false);
    // HDI stands ahead of Standard, so it wins once it has no enabled rule left to reject the six
    // layers.
    EXPECT_EQ(types.chooseClassification(step), "HDI");
}

TEST_F(Evaluation, RulesInOtherUnitsAndFactorsThatCannotBeEvaluated)
{
    CSupplierTechnologyTypes own;
    auto* metric = new CTechnologyType("Metric");
    ASSERT_TRUE(own.addType(metric));
    // 6 mil is 152.4 micron; the kind of MinArVia counts in mil.
    ASSERT_EQ(metric->setRule("MinArVia", Units::Metric, "150|155", "", "[]"), 0);
    // The rule was given the metric system and settles on micron for this kind. The limits 150 to
    // 155 hold 152.4 but not 6, so the rule passes only if the value is converted before it is
    // compared.
    ASSERT_EQ(metric->getRule("MinArVia")->getUnits(), int(Units::Micron));
    qputenv("PYXO_ADM_LOG", "1");
    EXPECT_EQ(own.chooseClassification(step), "Metric");
    EXPECT_TRUE(logLines().contains("      Result of evaluation method: 152.4 micron"));
    EXPECT_EQ(metric->getRule("MinArVia")->getLastValueText(Units::Micron), "152.4");
    qunsetenv("PYXO_ADM_LOG");

    // A layer factor cannot classify a step; a factor the set lacks neither.
    access.add(new LayerSideFactorDef());
    // The registry is shared by the whole process, so the kind may already have been registered
    // elsewhere.
    if (!TechnologyRuleRegistry::instance()->hasKind("LayerSide")) {
        ASSERT_EQ(TechnologyRuleRegistry::instance()->registerFactorKind("LayerSide"), 0);
    }
    ASSERT_EQ(TechnologyRuleRegistry::instance()->registerKind("EvalMissingFactor", "0|10", "[]", Units::NoUnits), 0);
    CSupplierTechnologyTypes failing;
    auto* layer = new CTechnologyType("Layer");
    auto* missing = new CTechnologyType("Missing");
    ASSERT_TRUE(failing.addType(layer));
    ASSERT_TRUE(failing.addType(missing));
    ASSERT_EQ(layer->setRule("LayerSide", Units::Imperial, "inner|outer", "", "contained"), 0);
    ASSERT_EQ(missing->setRule("EvalMissingFactor", Units::Imperial, "0|10", "", "[]"), 0);
    testsupport::LogCapture log;
    // A factor without a value counts against its type: neither type is accepted, and the choice
    // ends empty instead of falling back on one of them.
    EXPECT_EQ(failing.chooseClassification(step), QString());
    EXPECT_TRUE(log.contains("INTERNAL", "eType == EntityType::ET::EntityJob || eType == EntityType::ET::EntityStep"));
}
