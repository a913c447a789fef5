// Constraint definitions: reading, the Group/Parent/Leaf tree, the texts of the language
// folder, and what the definitions take from their categories and actions.
#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include "DefinitionFixtures.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "zelk_constraintdef.h"

using fixtures::category;
using fixtures::constraint;
using fixtures::group;
using fixtures::readSet;
using fixtures::TestAction;
using testsupport::FakeModelContext;
using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::CategoryDefSet;
using ZELK::ConstraintDefSet;
using ZELK::IConstraintDef;

namespace {

// Keeps the order of the list, so one EXPECT_EQ checks both which definitions are present and how
// they are ordered, and a failure prints the two name lists.
QStringList namesOf(const QList<IConstraintDef*>& definitions)
{
    QStringList names;
    for (IConstraintDef* d : definitions)
        names << d->data()->name();
    return names;
}

// Dereferences the lookup without a check, so the name must be in the set. Tests compare the
// result with another id rather than a literal, because the numbering carries on from one set to
// the next.
quint32 idOf(ConstraintDefSet& set, const QString& name) { return set.get(name)->data()->getId(); }

// A tree with every placement the tree rules tell apart.
const QByteArray kTree =
    group("Annular Ring", constraint("ar_min", "Annular Ring", "Parent") + constraint("ar_min_pth", "ar_min", "Leaf") +
                              constraint("ar_min_via", "ar_min", "Leaf") +
                              constraint("ar_pressfit", "Annular Ring", "Group")) +
    group("Misc", constraint("early_leaf", "late_parent", "Leaf") + constraint("late_parent", "Misc", "Parent") +
                      constraint("late_leaf", "late_parent", "Leaf") + constraint("small_leaf", "ar_min", "leaf") +
                      constraint("small_parent", "Misc", "parent") + constraint("own", "own", "Group") +
                      constraint("ar_min_pth", "Misc", "Group", {{"mDisplayName", "second"}}) +
                      constraint("after_duplicate", "Misc", "Group"));

// Reads kTree into a new set for each test. The tree mixes Leaves before and after their Parent,
// types in lower case, a definition that is its own group and a repeated name, so the tests can
// compare the different views the set gives: by name, by id, by group name and by the children of
// a Parent.
class ConstraintTree : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, which is why the tests can
    // dereference lookups of names from kTree directly.
    void SetUp() override { ASSERT_EQ(readSet(set, kTree), 0); }
    ConstraintDefSet set;
};

// Follows the twelve constraints of kTree in reading order. Ids count up by one per element, while
// groups come from the group text and children from the Parent already present when a Leaf is
// read, so the last two can differ for the same name.
TEST_F(ConstraintTree, FileOrderDecidesIdsGroupsAndChildren)
{
    // Serves as the base for the other ids: ar_min is the first element, so an element's offset is
    // the number of constraints read before it.
    const quint32 first = idOf(set, "ar_min");
    const std::vector<std::pair<const char*, quint32>> ids = {
        {"ar_min_pth", first + 1},       {"ar_min_via", first + 2},   {"ar_pressfit", first + 3},
        {"early_leaf", first + 4},       {"late_parent", first + 5},  {"late_leaf", first + 6},
        {"small_leaf", first + 7},       {"small_parent", first + 8}, {"own", first + 9},
        {"after_duplicate", first + 11}, // the dropped duplicate took first + 10
    };
    // Checks both directions: the name leads to the expected id, and the id leads back to the very
    // same object, not to a copy.
    for (const auto& row : ids) {
        EXPECT_EQ(idOf(set, row.first), row.second) << row.first;
        EXPECT_EQ(set.getById(row.second), set.get(row.first)) << row.first;
    }
    // The second ar_min_pth used up a number but was not entered under it, so code walking over
    // ids has to expect gaps.
    EXPECT_EQ(set.getById(first + 10), nullptr);
    EXPECT_EQ(set.get("ar_min_pth")->data()->group(), "ar_min") << "the first of a name wins";
    // Twelve elements were read and one was dropped as a duplicate, which leaves eleven.
    EXPECT_EQ(set.getDisplayNames().size(), 11);

    // A group text becomes a group name when it matches no definition read so far. ar_min was
    // already a Parent when its Leaves arrived, so it is missing here; early_leaf named
    // late_parent before that was defined, so late_parent is listed. The definition "own", which
    // names itself, adds no group name either.
    EXPECT_EQ(set.data().getGroupNames(), QStringList({"Annular Ring", "late_parent", "Misc"}));
    // Holds just the direct members: the Leaves of ar_min belong to ar_min and do not show up
    // again one level higher.
    EXPECT_EQ(set.getGroupMembers("Annular Ring"), QStringList({"ar_min", "ar_pressfit"}));
    // Membership follows the group text and not the type, so small_leaf counts here although its
    // lower case "leaf" keeps it out of getChildren().
    EXPECT_EQ(set.getGroupMembers("ar_min"), QStringList({"ar_min_pth", "ar_min_via", "small_leaf"}));
    // early_leaf is included because it names late_parent as its group, even though it was read
    // first. The children checked further down lack it.
    EXPECT_EQ(set.getGroupConstraints("late_parent"), QStringList({"early_leaf", "late_leaf"}));
    // A definition naming itself as group is returned once, as its own single member.
    EXPECT_EQ(set.getGroupMembers("own"), QStringList({"own"}));

    // Only an exact "Leaf" after its Parent joins the Parent's children.
    EXPECT_EQ(namesOf(set.get("ar_min")->getChildren()), QStringList({"ar_min_pth", "ar_min_via"}));
    // When early_leaf was read there was no late_parent to join, and the later arrival of the
    // Parent does not pick it up afterwards.
    EXPECT_EQ(namesOf(set.get("late_parent")->getChildren()), QStringList({"late_leaf"}));
    EXPECT_TRUE(set.get("ar_pressfit")->getChildren().isEmpty());
    // Any case of "parent" builds a Parent.
    EXPECT_NE(dynamic_cast<ZELK::ConstraintDefParent*>(set.get("small_parent")), nullptr);
    EXPECT_EQ(set.get("small_parent")->data()->getConstraintType(), ZELK::ConstraintType::Parent);
    // The type is parsed without regard to case, although the tree placement compares it exactly.
    // A definition can therefore report the type Leaf and still be nobody's child.
    EXPECT_EQ(set.get("small_leaf")->data()->getConstraintType(), ZELK::ConstraintType::Leaf);
}

// Compares getKind with the three yes/no queries for the same names. In these rows kind 2 goes
// with isParent and kind 0 with isUngrouped, while kind 1 marks a definition placed under a group
// name.
TEST_F(ConstraintTree, KindParentAndUngrouped)
{
    // The kinds are 2 for a definition that heads others, 1 for a member of a group name, and 0
    // for one placed under a definition or under itself. late_leaf gets 1 although late_parent is
    // its Parent, because early_leaf had already made late_parent a group name.
    struct Row {
        const char* name;
        int kind;
        bool isGroup;
        bool isParent;
        bool isUngrouped;
    };
    const std::vector<Row> rows = {
        {"ar_min", 2, false, true, false},
        {"ar_min_pth", 0, false, false, true},
        {"ar_pressfit", 1, false, false, false},
        {"early_leaf", 1, false, false, false}, // its Parent came later: its group is a group name
        {"late_parent", 2, true, true, false},
        {"late_leaf", 1, false, false, false},
        {"small_leaf", 0, false, false, true},
        {"small_parent", 1, false, false, false}, // the tree compares "Parent" with case
        {"own", 0, false, false, true},
    };
    // The capture is created anew for each row, so an internal error is reported against the name
    // that caused it.
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_EQ(set.data().getKind(row.name), row.kind) << row.name;
        EXPECT_EQ(set.isGroup(row.name), row.isGroup) << row.name;
        EXPECT_EQ(set.isParent(row.name), row.isParent) << row.name;
        EXPECT_EQ(set.isUngrouped(row.name), row.isUngrouped) << row.name;
        EXPECT_TRUE(log.texts("INTERNAL").empty()) << row.name;
    }

    // Group names head members without being definitions.
    EXPECT_TRUE(set.isParent("Annular Ring"));
    // A group name can head members and still answer false here, since it has no definition of its
    // own that could be ungrouped.
    EXPECT_FALSE(set.isUngrouped("Annular Ring"));

    // "Misc" is a real group name, yet getKind treats it like an unknown one because it looks for
    // a definition. Callers that may hold a group name should expect -1 together with a logged
    // check, not a silent answer.
    for (const char* name : {"Misc", "no such constraint"}) {
        LogCapture log;
        EXPECT_EQ(set.data().getKind(name), -1) << name;
        EXPECT_TRUE(log.contains("INTERNAL", "(cDef != NULL) at code/zelk/zelk_constraintdef")) << name;
        EXPECT_FALSE(log.texts("ERROR").empty()) << "shown in the error box: " << name;
    }
    // Unlike getKind, these queries answer an unknown name with a plain false.
    EXPECT_FALSE(set.isParent("no such constraint"));
    EXPECT_FALSE(set.isUngrouped("no such constraint"));
}

// remove() takes the name out of the name lookup and nothing else. The id lookup, the group
// members and the Parent's children still lead to the definition, so it has to stay alive after
// its removal.
TEST_F(ConstraintTree, RemoveLeavesTheDefinitionReachable)
{
    // The id must be fetched before the removal, since idOf goes through the name.
    const quint32 id = idOf(set, "ar_min_via");
    EXPECT_TRUE(set.remove("ar_min_via"));
    // The second call finds no such name any more and reports that nothing was removed.
    EXPECT_FALSE(set.remove("ar_min_via"));
    EXPECT_FALSE(set.contains("ar_min_via"));
    // Has to be an ASSERT because the next line dereferences the result.
    ASSERT_NE(set.getById(id), nullptr);
    EXPECT_EQ(set.getById(id)->data()->name(), "ar_min_via");
    EXPECT_TRUE(set.getGroupMembers("ar_min").contains("ar_min_via"));
    EXPECT_EQ(namesOf(set.get("ar_min")->getChildren()), QStringList({"ar_min_pth", "ar_min_via"}));
}

// Puts one broken constraint in front of a good one in a second group. The absence of "later"
// shows that the reader gives up at the failure instead of skipping the bad element and going on.
TEST(ConstraintRead, FailuresEndTheRead)
{
    // The status is what the read returns. "internal" is the text of the failed check, or null for
    // a bad number, which is reported through the status and the error log; for such a row nothing
    // is asserted about internal errors.
    struct Row {
        const char* what;
        QByteArray body;
        int status;
        const char* internal;
    };
    const std::vector<Row> rows = {
        {"no type", group("G", constraint("a", "G", "")), 876001,
         "(d.getConstraintType() != ConstraintType::ConstraintTypeEnum::Unknown)"},
        {"unknown type", group("G", constraint("a", "G", "Branch")), 876001,
         "(d.getConstraintType() != ConstraintType::ConstraintTypeEnum::Unknown)"},
        {"no number", group("G", constraint("a", "G", "Group", {{"mMin", "low"}})), UlmarGenerics::XML_ERR_VALUE,
         nullptr},
    };
    for (const Row& row : rows) {
        LogCapture log;
        ConstraintDefSet set;
        // Group H is valid by itself, so a status other than 0 can come only from the row's own
        // body.
        EXPECT_EQ(readSet(set, row.body + group("H", constraint("later", "H", "Group"))), row.status) << row.what;
        EXPECT_FALSE(set.contains("later")) << row.what << ": the read stops";
        if (row.internal) {
            EXPECT_TRUE(log.contains("INTERNAL", row.internal)) << row.what;
        }
        EXPECT_TRUE(log.contains("ERROR", "fixture.xml")) << row.what << ": the place is logged";
    }
}

// Unknown properties and unknown elements at either level must not fail the read: mUnknown, Note
// and Other are all present, and the status is still 0.
TEST(ConstraintRead, PropertiesAndUntypedElements)
{
    ConstraintDefSet set;
    ASSERT_EQ(readSet(set, group("G", constraint("sm_web_min", "G", "group",
                                                 {{"mDisplayName", "Min Solder Mask Web"},
                                                  {"mValueType", "MIL"},
                                                  {"mDefaultValue", "4"},
                                                  {"mActionID", "ulmar_analysis_sm"},
                                                  {"mOptions", "3|4||5"},
                                                  {"mPlusToleranceInPercentage", "1.2"},
                                                  {"mMinusToleranceInPercentage", "0.9"},
                                                  {"mMin", "0"},
                                                  {"mMax", "20"},
                                                  {"mUnknown", "x"}}) +
                                          "<Constraint><Other/></Constraint><Note/>") +
                               "<Other/>"),
              0);
    IConstraintDef::Data& d = *set.get("sm_web_min")->data();
    // The text "MIL" is not kept as written but mapped to a value type, here the one for doubles
    // with units.
    EXPECT_EQ(d.getValueType(), ZELK::ValueType::DoubleUnits);
    EXPECT_EQ(d.getConstraintType(), ZELK::ConstraintType::Group);
    EXPECT_EQ(d.defaultValue(), "4");
    // The split at "|" keeps empty parts, so "3|4||5" gives four options and the third is an empty
    // text. Dropping it would shift the index of "5".
    EXPECT_EQ(d.getOptions(), QStringList({"3", "4", "", "5"}));
    EXPECT_EQ(d.getPlusTolerance(), 1.2);
    EXPECT_EQ(d.getMinusTolerance(), 0.9);
    EXPECT_EQ(d.getMax(), 20.0);
    // Naming an action is not enough to be available. The flag stays false after a read until
    // updateAvailability has looked at the categories and actions.
    EXPECT_FALSE(d.isAvailable());
    // An element without a property node passes unchecked, under an empty name.
    ASSERT_TRUE(set.contains(""));
    // Differs from an element that has properties but an empty type, which ends the read with
    // 876001. Code that walks over a set can therefore meet a definition of type Unknown.
    EXPECT_EQ(set.get("")->data()->getConstraintType(), ZELK::ConstraintType::Unknown);
    EXPECT_EQ(set.get("")->data()->getValueType(), -1);
    // Splitting an empty text gives a list with one empty entry, so testing the options for
    // isEmpty() does not tell that none were given.
    EXPECT_EQ(set.get("")->data()->getOptions(), QStringList({""}));
}

// Ids come from a counter shared by the sets, so they do not restart with a new one.
TEST(ConstraintRead, IdsGoOnAcrossReads)
{
    ConstraintDefSet first;
    ConstraintDefSet second;
    ASSERT_EQ(readSet(first, group("G", constraint("a", "G", "Group") + constraint("b", "G", "Group"))), 0);
    ASSERT_EQ(readSet(second, group("G", constraint("a", "G", "Group"))), 0);
    // Compares with "b", the later of the two in the first set. With a restarted counter the
    // second "a" would get the number of the first "a", which is lower than that of "b", and the
    // check would fail.
    EXPECT_GT(idOf(second, "a"), idOf(first, "b"));
}

// Display names and descriptions from "<language folder>/all/adm/{display_names,descriptions}".
class LanguageTexts : public ::testing::Test {
protected:
    // Lays out a small language folder and reads definitions that differ in which files exist for
    // them: both texts, none, an empty one, and names that would lead into or out of a subfolder.
    void SetUp() override
    {
        // The installation is a setting outside the fixture and decides where the texts are looked
        // up, so it must be set before a text is asked for.
        baselow::setInstallation(install.path().toStdString());
        const QString adm = "all/lang/english/all/adm/";
        install.write(adm + "display_names/present.str", "Min Annular Ring PTH");
        install.write(adm + "descriptions/present.str", "Smallest copper ring\naround a plated hole");
        install.write(adm + "display_names/empty.str", "");
        // This file and outside.str really exist where the names "sub/nested" and "../../outside"
        // point: display_names/../../outside.str is all/lang/english/all/outside.str. Getting the
        // stored text for them thus shows that the name was refused, not that the file was
        // missing.
        install.write(adm + "display_names/sub/nested.str", "nested text");
        install.write("all/lang/english/all/outside.str", "outside text");
        ASSERT_EQ(
            readSet(set, group("G", definition("present") + definition("absent") + definition("empty") +
                                        definition("sub/nested") + definition("../../outside") + definition("a..b"))),
            0);
    }
    // Undoes the setting, so that later tests do not look for texts in a temporary folder that has
    // gone.
    void TearDown() override { baselow::setInstallation(""); }

    // The stored texts contain the name and a prefix of their own, so the result shows at once
    // whether it came from the definition or from a file.
    static QByteArray definition(const QString& name)
    {
        return constraint(name, "G", "Group", {{"mDisplayName", "stored " + name}, {"mDescription", "about " + name}});
    }

    TempDir install;
    ConstraintDefSet set;
};

// getDisplayName() and getDescription() prefer the file, while displayName() returns what the XML
// gave. The two folders are looked up separately: "empty" has a display name file but no
// description file, so just its description falls back.
TEST_F(LanguageTexts, FilesReplaceStoredTexts)
{
    struct Row {
        const char* name;
        QString displayName;
        QString description;
    };
    const std::vector<Row> rows = {
        {"present", "Min Annular Ring PTH", "Smallest copper ring\naround a plated hole"},
        {"absent", "stored absent", "about absent"},
        {"empty", "", "about empty"}, // an empty file is a text
    };
    for (const Row& row : rows) {
        IConstraintDef::Data& d = *set.get(row.name)->data();
        EXPECT_EQ(d.getDisplayName(), row.displayName) << row.name;
        EXPECT_EQ(d.getDescription(), row.description) << row.name;
        // Reading a file must not overwrite the stored text, or there would be nothing to fall
        // back to once the file is gone.
        EXPECT_EQ(d.displayName(), QString("stored ") + row.name) << row.name;
    }

    // Nothing is cached: a file written later is read at the next call.
    install.write("all/lang/english/all/adm/display_names/absent.str", "Late");
    EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "Late");
}

// A tree of thousands of constraints asks for every text at once: the folders are listed once
// for it, which changes nothing but when a new file is seen.
TEST_F(LanguageTexts, ABatchFindsTheFilesOfItsListing)
{
    const QString folder = "all/lang/english/all/adm/display_names/";
    {
        // The batch lasts as long as this object, which is why the inner block exists: closing it
        // ends the batch before the checks that follow.
        const ZELK::LanguageTextBatch batch;
        EXPECT_EQ(set.get("present")->data()->getDisplayName(), "Min Annular Ring PTH");
        EXPECT_EQ(set.get("present")->data()->getDescription(), "Smallest copper ring\naround a plated hole");
        EXPECT_EQ(set.get("empty")->data()->getDisplayName(), "");
        // Asking before the file is written is what makes the later check meaningful: the listing
        // without absent.str has been used by then.
        EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "stored absent");
        // A listed file is read as it is now; one written after the listing is seen afterwards.
        install.write(folder + "present.str", "Changed");
        install.write(folder + "absent.str", "Late");
        // The listing records which files exist, not what they contain, so changed contents show
        // up within the same batch.
        EXPECT_EQ(set.get("present")->data()->getDisplayName(), "Changed");
        EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "stored absent");
        // A batch inside a batch shares the existing listing. Were it to list the folder again,
        // absent.str would be found and the next check would fail.
        const ZELK::LanguageTextBatch nested;
        EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "stored absent") << "the listing of the outer batch";
    }
    // With both batches ended, the lookup goes back to the disk and finds the new file.
    EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "Late");
    // A later batch lists the folder afresh.
    QFile::remove(install.file(folder + "present.str"));
    const ZELK::LanguageTextBatch later;
    // If the first listing had survived, present.str would still count as existing. The fresh one
    // lacks it, so the stored text is used.
    EXPECT_EQ(set.get("present")->data()->getDisplayName(), "stored present");
    EXPECT_EQ(set.get("absent")->data()->getDisplayName(), "Late");
}

// A name is refused when it has a folder separator or two dots in a row, even in "a..b", which
// would stay inside the folder. The definition then falls back to its stored texts.
TEST_F(LanguageTexts, NamesThatLeaveTheFolderReadNoFile)
{
    LogCapture log;
    for (const char* name : {"sub/nested", "../../outside", "a..b"}) {
        IConstraintDef::Data& d = *set.get(name)->data();
        // The second round repeats each lookup to show that a refusal is not warned about again.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(d.getDisplayName(), QString("stored ") + name) << name;
            EXPECT_EQ(d.getDescription(), QString("about ") + name) << name;
        }
    }
    const std::vector<std::string> warnings = log.texts("WARNING");
    // Three names times two folders make 6, although the loops ask 12 times.
    EXPECT_EQ(warnings.size(), 6u) << "once per name and folder";
    EXPECT_TRUE(log.contains("WARNING", "\"../../outside\" cannot name a file of display_names"));
}

// Two definitions are compared by the texts a user would see, so differing stored texts do not
// count when both names lead to the same files.
TEST_F(LanguageTexts, EqualityComparesLocalizedTexts)
{
    ConstraintDefSet other;
    ASSERT_EQ(readSet(other, group("G", constraint("present", "elsewhere", "Group",
                                                   {{"mDisplayName", "another stored text"},
                                                    {"mDescription", "another description"},
                                                    {"mOptions", "1|2"}}))),
              0);
    IConstraintDef* mine = set.get("present");
    IConstraintDef* theirs = other.get("present");
    EXPECT_TRUE(mine->isEqual(theirs)) << "same file texts; group and options are not compared";
    // Changes a single value through the data of the other definition, so this must come after the
    // check for equality. The tolerance alone is enough to make the two differ.
    theirs->data()->setPlusTolerance(1.1);
    EXPECT_FALSE(mine->isEqual(theirs));
    EXPECT_FALSE(mine->isEqual(set.get("absent")));
    // A null argument is an ordinary "not equal", so callers can pass on the result of a failed
    // lookup.
    EXPECT_FALSE(mine->isEqual(nullptr));
}

// What the definitions take from their categories and actions.
class LinkedDefinitions : public ::testing::Test {
protected:
    // Links three sets by name: a category names the constraint it serves and the action that runs
    // it. The action "gone" is not registered on purpose, and G3 has no category, so both kinds of
    // broken link are covered.
    void SetUp() override
    {
        // The flag separates the two run kinds. In the entity type test a category of per_layer
        // gives 8 and one of per_step gives 2.
        actions.append(new TestAction("per_layer", false));
        actions.append(new TestAction("per_step", true));
        ASSERT_EQ(
            readSet(constraints, group("G", constraint("P", "G", "Parent") + constraint("L1", "P", "Leaf") +
                                                constraint("L2", "P", "Leaf") + constraint("Q", "G", "Parent") +
                                                constraint("Q1", "Q", "Leaf") + constraint("Q2", "Q", "Leaf") +
                                                constraint("G1", "G", "Group") + constraint("G2", "G", "Group") +
                                                constraint("G3", "G", "Group") + constraint(".red_G4", "G", "Group") +
                                                constraint(".Green_G5", "G", "Group") + constraint("G6", "G", "Group") +
                                                constraint("G7", "G", "Group") + constraint("R", "G", "Parent") +
                                                constraint("R1", "R", "Leaf") + constraint("S", "G", "Parent") +
                                                constraint("S1", "S", "Leaf") + constraint("S2", "S", "Leaf"))),
            0);
        ASSERT_EQ(
            readSet(
                categories,
                category("l1", "L1", "per_layer",
                         {{"mFirstClassifier", "LayerSide"},
                          {"mSecondClassifier", "PMC"},
                          {"mRangeType", "Decreasing"},
                          {"mDPRSGroups", "Component|Holes"}}) +
                    category("l1b", "L1", "per_layer", {{"mRangeType", "Decreasing"}, {"mDPRSGroups", "None"}}) +
                    category("l2", "L2", "gone",
                             {{"mFirstClassifier", "DrillLayerType"},
                              {"mRangeType", "Decreasing"},
                              {"mDPRSGroups", "Holes|Fiducial"}}) +
                    category("p", "P", "per_layer", {{"mFirstClassifier", "PMC"}}) + category("q1", "Q1", "per_layer") +
                    category("q2", "Q2", "per_step", {{"mRangeType", "all_red"}}) +
                    category("g1", "G1", "per_step",
                             {{"mFirstClassifier", "*"}, {"mSecondClassifier", "none"}, {"mThirdClassifier", "PMC"}}) +
                    category("g2", "G2", "gone") + category("g4", ".red_G4", "per_layer", {{"mRangeType", "all_red"}}) +
                    category("g5", ".Green_G5", "per_layer", {{"mRangeType", "ALL_BLUE"}}) +
                    category("g6", "G6", "per_layer", {{"mRangeType", "all_blue"}}) +
                    category("g7a", "G7", "per_layer") + category("g7b", "G7", "per_step") +
                    category("r1", "R1", "gone") + category("s1", "S1", "per_layer", {{"mRangeType", "Decreasing"}}) +
                    category("s2", "S2", "per_layer", {{"mRangeType", "Decreasing"}})),
            0);
        // Functions that do not take a set as argument, such as the static getFilteredNames, find
        // it through the facade.
        facade.actions = &actions;
        facade.categories = &categories;
        facade.constraints = &constraints;
    }

    ZELK::DfmActionSet actions;
    CategoryDefSet categories;
    ConstraintDefSet constraints;
    // Declared last and so destroyed first, before the sets its pointers refer to.
    FakeModelContext facade;
};

TEST_F(LinkedDefinitions, AffectingFactorsAndAvailability)
{
    // Reading does not link the sets. These two calls fill in the factors and the availability
    // that the rows below check.
    constraints.data().updateAffectingFactors(&categories);
    constraints.data().updateAvailability(&categories, &actions);
    // A definition with children ignores its own category: p gives P the classifier PMC, yet its
    // factors stay empty. For availability one usable child is enough, so P is available through
    // L1 although the action of L2 is missing.
    struct Row {
        const char* name;
        QStringList factors;
        bool available;
    };
    const std::vector<Row> rows = {
        {"P", {}, true}, // members: no own factors; an available child
        {"L1", {"LayerSide", "PMC"}, true},
        {"L2", {"DrillLayerType"}, false}, // its action is missing
        {"G1", {"PMC"}, true},             // "*" and "none" are no factors
        {"G2", {}, false},
        {"G3", {}, false}, // no category
        {"R", {}, false},  // its only child is unavailable
    };
    for (const Row& row : rows) {
        IConstraintDef::Data& d = *constraints.get(row.name)->data();
        EXPECT_EQ(d.affectingFactors(), row.factors) << row.name;
        EXPECT_EQ(d.isAvailable(), row.available) << row.name;
    }
    // A missing category set is treated as a programming error here, whereas getEntityType answers
    // it with -1.
    EXPECT_THROW(constraints.data().updateAffectingFactors(nullptr), InternalException);
}

TEST_F(LinkedDefinitions, AssignmentGroupsOfTheTree)
{
    // Collects the groups of the Leaves' categories without repeats. l1 gives Component and Holes,
    // "None" of l1b becomes an empty entry, and l2 adds just Fiducial, since Holes is already
    // there.
    EXPECT_EQ(constraints.getDPRSGroups("P"), QStringList({"Component", "Holes", "", "Fiducial"}));
    EXPECT_EQ(constraints.getDPRSGroups("L1"), QStringList({"Component", "Holes", ""}));
    EXPECT_EQ(constraints.getDPRSGroups("G3"), QStringList());
    LogCapture log;
    EXPECT_EQ(constraints.getDPRSGroups("G"), QStringList()) << "a group is no definition";
    EXPECT_TRUE(log.texts("INTERNAL").empty());
}

// Nothing in the reader prevents a Parent from naming itself, or two Parents from naming each
// other, so the walk down the tree has to end by itself on such loops.
TEST(TreeCategories, ParentsUnderEachOtherEnd)
{
    ConstraintDefSet constraints;
    ASSERT_EQ(readSet(constraints, group("G", constraint("self", "self", "Parent") + constraint("A", "B", "Parent") +
                                                  constraint("B", "A", "Parent") + constraint("AL", "A", "Leaf"))),
              0);
    CategoryDefSet categories;
    ASSERT_EQ(readSet(categories, category("al", "AL", "x", {{"mDPRSGroups", "Holes"}})), 0);
    // getDPRSGroups takes just a name, so the categories must be reachable through the facade.
    FakeModelContext facade;
    facade.categories = &categories;
    for (const char* name : {"self", "A", "B"}) {
        QList<ZELK::CategoryDef*> found;
        constraints.data().collectCategories(name, found); // returns instead of recursing for ever
        // The expected list is empty even for A, although its Leaf AL has a category.
        EXPECT_TRUE(found.isEmpty()) << name;
        EXPECT_TRUE(constraints.getDPRSGroups(name).isEmpty()) << name;
    }
}

// The entity type comes from the run kind of the actions behind the categories, and the answer is
// -1 as soon as they disagree. For Q the Leaves give 8 and 2, so there is no common type, while S1
// and S2 both give 8 and S takes that over.
TEST_F(LinkedDefinitions, EntityTypeOfTreeMembers)
{
    struct Row {
        const char* name;
        int entity;
    };
    const std::vector<Row> rows = {
        {"S", 8},                                                           // no category of its own: its Leaves decide
        {"P", -1},                                                          // a Leaf whose action is missing differs
        {"L1", 8}, {"Q", -1}, {"Q2", 2}, {"G1", 2}, {"G3", -1}, {"G7", -1}, // categories of both run kinds: shown, -1
        {"", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(constraints.getEntityType(row.name, &categories), row.entity) << row.name;
    // Without a category set there is nothing to decide from, which is answered with -1 and not
    // with an exception.
    EXPECT_EQ(constraints.getEntityType("L1", nullptr), -1);
}

// The range must fit the name: a red or green name needs all_red or all_blue, and other names need
// a numeric range. Results are 0 for Increasing, which is also the default, 1 for Decreasing, 2
// for all_red, 3 for all_blue and -1 for no common or fitting range.
TEST_F(LinkedDefinitions, CategoryRangeAgainstBooleanNames)
{
    struct Row {
        const char* name;
        int range;
        const char* internal; // the failed check, if any
    };
    // Range texts are read without regard to case, as ALL_BLUE of .Green_G5 shows. A Parent with
    // differing ranges gets -1 quietly, but a definition whose own range contradicts its name
    // fails a check: Q2 has all_red under a plain name, so it logs an error while its Parent Q
    // does not.
    const std::vector<Row> rows = {
        {"L1", 1, nullptr},
        {"S", 1, nullptr},  // the Leaves agree
        {"P", -1, nullptr}, // its own category (Increasing) and its Leaves' differ
        {"Q", -1, nullptr}, // the Leaves differ: no check fails
        {"G1", 0, nullptr},
        {".red_G4", 2, nullptr},
        {".Green_G5", 3, nullptr},
        {"G6", -1, "(boolConstraint == true)"},
        {"Q2", -1, "(boolConstraint == true)"},
        {"G3", -1, "(rangeType != CategoryDefData::Undefined)"},
        {"", -1, nullptr},
    };
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_EQ(constraints.checkCategoryRange(row.name, &categories), row.range) << row.name;
        if (row.internal) {
            EXPECT_TRUE(log.contains("INTERNAL", row.internal)) << row.name;
        } else {
            EXPECT_TRUE(log.texts("INTERNAL").empty()) << row.name;
        }
    }

    // Covers the opposite mismatch, a red name with a numeric range. It needs its own category set
    // because .red_G4 has a fitting category in the fixture.
    CategoryDefSet numericRed;
    ASSERT_EQ(readSet(numericRed, category("g4", ".red_G4", "per_layer", {{"mRangeType", "Increasing"}})), 0);
    LogCapture log;
    EXPECT_EQ(constraints.checkCategoryRange(".red_G4", &numericRed), -1);
    EXPECT_TRUE(log.contains("INTERNAL", "(boolConstraint == false)"));
}

// The list holds constraint names, and getFilteredNames turns them into stored display names in
// the same order. "missing" is skipped, while the repeated L1 stays, so four names give three
// texts.
TEST_F(LinkedDefinitions, FilteredNamesOfRebuiltConstraints)
{
    ZELK::optionChangedConstraints() = QStringList({"L1", "missing", "G1", "L1"});
    // The texts are empty because the fixture gives its definitions no display name; an empty text
    // does not remove the entry.
    EXPECT_EQ(ConstraintDefSet::getFilteredNames(), QStringList({"", "", ""}));
    // displayName() hands out a reference to the stored text, so this assignment changes the
    // definition itself.
    constraints.get("L1")->data()->displayName() = "Leaf one";
    constraints.get("G1")->data()->displayName() = "Group one";
    EXPECT_EQ(ConstraintDefSet::getFilteredNames(), QStringList({"Leaf one", "Group one", "Leaf one"}));
    // With no constraint set to look names up in, the result is empty even though the list of
    // names is still filled.
    facade.constraints = nullptr;
    EXPECT_TRUE(ConstraintDefSet::getFilteredNames().isEmpty());
    // The list lives outside the fixture, so clearing it also keeps these names from reaching
    // later tests.
    ConstraintDefSet::clearFilteredNames();
    EXPECT_TRUE(ZELK::optionChangedConstraints().isEmpty());
}

// The prefix must stand at the very start and include the dot. "red_x" lacks the dot, "x.red" has
// it too late, and ".gree" is one letter short of ".green".
TEST(ThresholdNames, RedAndGreenIgnoreCase)
{
    struct Row {
        const char* name;
        bool red;
        bool green;
    };
    for (const Row& row : std::vector<Row>{{".red_sm_pad_covered", true, false},
                                           {".RED", true, false},
                                           {".Green_via_tented", false, true},
                                           {"red_x", false, false},
                                           {"x.red", false, false},
                                           {".gree", false, false}}) {
        EXPECT_EQ(ZELK::isRedConstraintName(row.name), row.red) << row.name;
        EXPECT_EQ(ZELK::isGreenConstraintName(row.name), row.green) << row.name;
    }
}

} // namespace
