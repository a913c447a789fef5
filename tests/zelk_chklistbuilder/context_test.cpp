// The run's context: the queued commands (pre-commands once, the attribute-assignment command
// last with its groups and quoted set name), the action lookup, the job folders; and the category
// range record (names, thresholds, order with "*" last, equality, its line).
#include <QDir>
#include <QFile>

#include "BuilderFixtures.h"

namespace {

using namespace builderfixtures;
using ZELK::CategoryRange;
using ZELK::DeferredCommand;

class ContextTest : public BuilderTest {};

// Known groups come out in a fixed order, not in the order found: Holes, Fiducial becomes
// Fiducial|Holes, and Component, Testpoint becomes Testpoint|Component. Repeats collapse, and
// unknown names such as Other, or holes in lower case, are dropped. The set name is quoted when it
// holds a blank or characters like the comma and equals sign that would break up the parameters.
TEST_F(ContextTest, TheAttributeAssignmentCommandNamesTheKnownGroupsFoundThenTheAlwaysRunOnes)
{
    struct Row {
        QStringList found;
        QString supplier;
        QString parameters;
    } rows[] = {
        {{}, "My Classifications", R"(groups=Ignore|Mandatory1,supplier="My Classifications")"},
        {{"Holes", "Fiducial", "Other"}, "Fab", "groups=Fiducial|Holes|Ignore|Mandatory1,supplier=Fab"},
        {{"Component", "Component", "Testpoint"},
         "a,groups=x",
         R"(groups=Testpoint|Component|Ignore|Mandatory1,supplier="a,groups=x")"},
        {{"holes"}, "Fab", "groups=Ignore|Mandatory1,supplier=Fab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameters.toStdString());
        // A new builder for each row, since groups and queued commands of the previous row would
        // otherwise carry over.
        ZELK::DynamicChecklistBuilder run;
        facade.supplier = row.supplier;
        run.collectDprsGroups(row.found);
        run.queueDprsRun();
        EXPECT_EQ(run.deferredCommands(), (QList<DeferredCommand>{{"zelk_dprs_run", row.parameters}}));
    }
}

TEST_F(ContextTest, PreCommandsAreQueuedOnceAndTheAttributeAssignmentCommandLast)
{
    loadActions({{"ulmar_assembly_fiducial", ""}, {"ulmar_assembly_testpoint", ""}, {"ulmar_analysis_signal", ""}});
    ZELK::DfmAction* fiducial = builder.getDfmAction("ulmar_assembly_fiducial");
    ASSERT_NE(fiducial, nullptr);
    // The action's own list is the reference for the queue. It must not be empty, or the
    // comparisons below would prove nothing.
    const auto own = fiducial->getPreCommands(step);
    ASSERT_FALSE(own.isEmpty());
    builder.mergePreCommands(fiducial);
    builder.mergePreCommands(builder.getDfmAction("ulmar_assembly_testpoint"));
    builder.mergePreCommands(builder.getDfmAction("ulmar_analysis_signal"));
    builder.mergePreCommands(nullptr);
    builder.queueDprsRun();
    const QList<DeferredCommand> queued = builder.deferredCommands();
    // The one extra entry is the attribute-assignment command. The testpoint and signal actions
    // therefore add nothing beyond the fiducial's commands, and the null action is ignored.
    ASSERT_EQ(queued.size(), own.size() + 1);
    EXPECT_EQ(queued.mid(0, own.size()), own);
    EXPECT_EQ(queued.last().first, "zelk_dprs_run");

    EXPECT_EQ(builder.getDfmAction("no_such_action"), nullptr);
    // Without an action set the lookup must answer null even for a name that was found before.
    facade.actions = nullptr;
    EXPECT_EQ(builder.getDfmAction("ulmar_assembly_fiducial"), nullptr);
}

TEST_F(ContextTest, StartsEmptyAndKeepsWhatTheRunSets)
{
    // A separate builder, because the fixture's own already has its job and step, as the last two
    // checks show.
    ZELK::DynamicChecklistBuilder run;
    EXPECT_EQ(run.getUnits(), 0);
    EXPECT_EQ(run.getJobId(), -1);
    EXPECT_EQ(run.getStepId(), -1);
    EXPECT_EQ(run.getConstraintRefSet(), nullptr);
    EXPECT_TRUE(run.deferredCommands().isEmpty());
    run.setChecklistName("zelk_123");
    EXPECT_EQ(run.getChecklistName(), "zelk_123");
    EXPECT_EQ(builder.getJobId(), job);
    EXPECT_EQ(builder.getStepName(), "pcb");
}

TEST_F(ContextTest, JobFoldersAreMadeInsideTheJobOrRefused)
{
    const QString jobFolder = root.file("tjob");
    EXPECT_EQ(ZELK::makeJobFolder(job, "/misc/zelklog/"), jobFolder + "/misc/zelklog/");
    EXPECT_TRUE(QDir(jobFolder + "/misc/zelklog").exists());
    // An existing folder is fine.
    EXPECT_EQ(ZELK::makeJobFolder(job, "/misc/zelklog/"), jobFolder + "/misc/zelklog/");

    log.clear();
    // A path longer than 512 bytes is refused rather than cut to another folder.
    const QString longPath = "/misc/" + QString(520, 'a');
    // The refusal is an empty string, which callers can tell from a folder path.
    EXPECT_EQ(ZELK::makeJobFolder(job, longPath), QString());
    // This is the folder that a cut at 512 bytes would have made: the job folder, the 6 characters
    // of "/misc/", and as many letters as fill up the rest.
    EXPECT_FALSE(QDir(jobFolder + "/misc/" + QString(512 - jobFolder.size() - 6, 'a')).exists());
    EXPECT_TRUE(log.contains("NONE", "Can't create folder = ")) << log.allLines();

    // A file where the folder should be.
    root.write("tjob/misc/taken", "x");
    log.clear();
    EXPECT_EQ(ZELK::makeJobFolder(job, "/misc/taken/"), QString());
    EXPECT_TRUE(log.contains("NONE", "Can't create folder = ")) << log.allLines();

    // No job folder: not a job, or no jobs root.
    EXPECT_EQ(ZELK::makeJobFolder(step, "/misc/"), QString());
    // Comes last because the calls above need the jobs root to find the job's folder.
    jobio::setJobsRoot(QString());
    EXPECT_EQ(ZELK::makeJobFolder(job, "/misc/"), QString());
}

// ---- Category range record

class VirtualGroup : public ZELK::VirtualCategoryGroup {
public:
    // Puts virtual_cat into the group c2c, so a range of that category must carry the group's name
    // in place of its own.
    VirtualGroup() : VirtualCategoryGroup("c2c", {"virtual_cat"}, {"v"}) {}
    bool isApplicable(const QString&, int, ZELK::ConstraintRefSet*) override { return true; }
};

class RangeTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        loadCategories(category("cat_inc", "a", "c", "", "Increasing") +
                       category("cat_dec", "a", "c", "", "Decreasing") + category("cat_red", "a", "c", "", "all_red") +
                       category("cat_blue", "a", "c", "", "all_blue") + category("virtual_cat", "a", "c", ""));
        // The group is handed over by address, so it is a static member that outlives the fixture
        // of each test.
        categories.getData().addVirtualGroup(&group);
    }
    // An unknown name gives a null pointer, as value(0) does on an empty list.
    ZELK::CategoryDef* cat(const char* name) { return categories.getData().getCategories(name, true).value(0); }
    static QString line(const CategoryRange& range)
    {
        ZELK::ErfText stream;
        range.write(stream);
        return QString::fromUtf8(stream.bytes());
    }
    static VirtualGroup group;
};
VirtualGroup RangeTest::group;

// Increasing ranges run from 10 * (1 - 0.2) = 8 over 10 to 10 * (1 + 0.5) = 15, decreasing ones
// from 10 * (1 + 0.2) = 12 down to 10 * (1 - 0.5) = 5. The all_red and all_blue types ignore the
// numbers and take the fixed values -1, -2, -3 in opposite orders.
TEST_F(RangeTest, ThresholdsFollowTheRangeType)
{
    struct Row {
        const char* category;
        double first, second, third; // after setThresholds(10, 0.2, 0.5)
        double onFirst;
    } rows[] = {
        {"cat_inc", 8, 10, 15, -1},
        {"cat_dec", 12, 10, 5, -1},
        {"cat_red", -1, -2, -3, -1},
        {"cat_blue", -3, -2, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.category);
        CategoryRange range(cat(row.category));
        ASSERT_TRUE(range.isValid());
        EXPECT_EQ(range.first(), -3);
        range.setThresholds(10, 0.2, 0.5);
        EXPECT_DOUBLE_EQ(range.first(), row.first);
        EXPECT_DOUBLE_EQ(range.second(), row.second);
        EXPECT_DOUBLE_EQ(range.third(), row.third);
        range.setOn();
        EXPECT_EQ(range.first(), row.onFirst);
        // With onFirst = -1 this is -4 + 1 = -3, so setOn gives the same ends as all_red, whatever
        // the range type.
        EXPECT_EQ(range.third(), -4 - row.onFirst);
    }
}

TEST_F(RangeTest, NamesCarryAreaAndClassesAndTheLineItsThresholds)
{
    // An empty area becomes "*". Classes follow a semicolon and are joined by underscores, three
    // at most, so w is dropped. With anyClass each class turns into a star, and their number
    // stays: x and y give *_*.
    struct Row {
        const char* category;
        QString area;
        QStringList classes;
        bool anyClass;
        QString name;
    } rows[] = {
        {"cat_inc", "", {}, false, "*:cat_inc"},
        {"cat_inc", "A", {"x", "y"}, false, "A:cat_inc;x_y"},
        {"cat_inc", "A", {"x", "y"}, true, "A:cat_inc;*_*"},
        {"cat_inc", "*", {"x", "y", "z", "w"}, false, "*:cat_inc;x_y_z"},
        {"virtual_cat", "", {"x"}, false, "*:c2c;x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        CategoryRange range(cat(row.category));
        range.setNames(row.area, row.classes, row.anyClass);
        EXPECT_EQ(range.getName(), row.name);
    }
    CategoryRange range(cat("cat_inc"));
    range.setNames("", {}, false);
    // A range without thresholds writes its starting values. Below, 0.005 with 0.1 and 0.2 gives
    // 0.005 * 0.9 = 0.0045 and 0.005 * 1.2 = 0.006.
    EXPECT_EQ(line(range), "*:cat_inc \t\t= -3.000000, -2.000000, -1.000000 \n");
    range.setThresholds(0.005, 0.1, 0.2);
    EXPECT_EQ(line(range), "*:cat_inc \t\t= 0.004500, 0.005000, 0.006000 \n");

    // Without a category the record stands for nothing.
    CategoryRange none;
    EXPECT_FALSE(none.isValid());
    // Neither call may have an effect or fail on the missing category; the name and the written
    // line stay empty.
    none.setNames("A", {"x"}, false);
    none.setOn();
    EXPECT_EQ(none.getName(), QString());
    EXPECT_EQ(line(none), QString());
}

TEST_F(RangeTest, OrderPutsStarsLastAndEqualityIgnoresThresholds)
{
    const auto made = [&](const char* category, const QString& area, const QStringList& classes) {
        CategoryRange range(cat(category));
        range.setNames(area, classes, false);
        return range;
    };
    // The category decides first, which puts cat_dec ahead in spite of its star area, then the
    // area, then the classes. A plain character comparison would put "*" before "A".
    QList<CategoryRange> ranges{made("cat_inc", "*", {"*"}), made("cat_inc", "B", {"x"}), made("cat_inc", "*", {"x"}),
                                made("cat_dec", "*", {}),    made("cat_inc", "A", {"*"}), made("cat_inc", "A", {"x"})};
    std::sort(ranges.begin(), ranges.end());
    QStringList names;
    for (const CategoryRange& r : ranges)
        names << r.getName();
    EXPECT_EQ(names,
              (QStringList{"*:cat_dec", "A:cat_inc;x", "A:cat_inc;*", "B:cat_inc;x", "*:cat_inc;x", "*:cat_inc;*"}));
    EXPECT_TRUE(ranges[5].isAllAny());
    EXPECT_FALSE(ranges[4].isAllAny());

    CategoryRange a = made("cat_inc", "A", {"x"});
    CategoryRange b = made("cat_inc", "A", {"x"});
    // Different thresholds must leave the two equal, and neither may be less than the other, or
    // sorting and equality would disagree.
    b.setThresholds(3, 0.1, 0.1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a == made("cat_inc", "A", {"y"}));
    EXPECT_GT(ZELK::compareWildcardNames("*", "a"), 0);
    EXPECT_LT(ZELK::compareWildcardNames("a", "*"), 0);
    EXPECT_EQ(ZELK::compareWildcardNames("*", "*"), 0);
}

} // namespace

namespace {

// The colour tests need the leading dot and look at the start of the name, so ".red_x" is red and
// "red_x" is not. On and off must be the whole text: "on " with its trailing blank is neither.
TEST(TextPredicates, CompareWithoutRegardToCase)
{
    struct Row {
        const char* text;
        bool red, green, on, off;
    } rows[] = {
        {".red_x", true, false, false, false},   {".RED", true, false, false, false},
        {".Green_y", false, true, false, false}, {"red_x", false, false, false, false},
        {"On", false, false, true, false},       {"ON", false, false, true, false},
        {"on ", false, false, false, false},     {"oFF", false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ZELK::isRedConstraint(row.text), row.red);
        EXPECT_EQ(ZELK::isGreenConstraint(row.text), row.green);
        EXPECT_EQ(ZELK::isOnValue(row.text), row.on);
        EXPECT_EQ(ZELK::isOffValue(row.text), row.off);
    }
}

} // namespace
