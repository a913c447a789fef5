// The database's operations on classification sets: the current set, the set names, constraint
// name expansion, delete and rename with their host notifications, and the technology types and
// rules of a set with the classifications editor's state queries.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "gen_line.h"
#include "gen_line_host.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_rules.h"
#include "zelk_technology.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::Database;

namespace {

// The built-in set's own files lie directly in the sets folder, not in a folder of this name, so
// its files are looked for at sets + "/RuleSet.xml".
const QString kMy = ZELK::Storage::MyClassifications;

// The files of a folder (the built-in set's), without its set folders.
void copyFiles(const QString& from, const QString& to)
{
    // mkpath also succeeds for a folder that already exists. An ASSERT in this helper leaves only
    // the helper, so the caller runs on unless it checks for the failure itself.
    ASSERT_TRUE(QDir().mkpath(to));
    // Without QDir::Dirs in the filter the set folders stay behind. Hidden files come along.
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        // QFile::copy refuses an existing target, so the target folder must not yet hold a file of
        // the same name.
        const QString target = to + "/" + file.fileName();
        ASSERT_TRUE(QFile::copy(file.filePath(), target)) << target.toStdString();
    }
}

// Every file and folder below the root (links not followed), as relative paths in order.
QStringList treeOf(const QString& root)
{
    // Only names are gathered, not contents: comparing two results shows what was created, removed
    // or moved, while a file overwritten in place has to be checked by reading it.
    QStringList entries;
    // The System flag brings in links whose target is gone, and Hidden brings in names with a
    // leading dot such as ".zelk-save-1". Without them a leftover of that kind would escape the
    // comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, so two walks over the same tree are comparable only after
    // sorting.
    entries.sort();
    return entries;
}

// What the host's "update_package_type" handler received.
struct HostCall {
    // The three texts are kept as the handler got them, so a name with blanks that arrived cut or
    // split would show up in the comparison.
    std::string supplier;
    std::string mode;
    std::string newName;
    // Tells a "new_name" that was left out from one sent empty, which newName alone can't: both
    // would be "". Delete notices expect false here, rename notices true.
    bool newNameGiven = false;
    // Needed by EXPECT_EQ on whole vectors of calls, which checks the number and order of notices
    // together with their contents.
    bool operator==(const HostCall& other) const
    {
        return supplier == other.supplier && mode == other.mode && newName == other.newName &&
               newNameGiven == other.newNameGiven;
    }
};

// GoogleTest finds this through the namespace of HostCall and prints readable calls on a mismatch.
// The new name appears only when it was given.
std::ostream& operator<<(std::ostream& out, const HostCall& call)
{
    return out << "{supplier=" << call.supplier << " mode=" << call.mode
               << (call.newNameGiven ? " new_name=" + call.newName : std::string()) << "}";
}

// A set folder of its own: the demo set's files with its types in another order, plus one more
// (the demo constraint values name the three demo types).
const char* const kBetaTechnology = R"(<?xml version="1.0" encoding="UTF-8"?>
<Supplier>
  <ADM_DB Version="1.0" />
  <Pyxo Version="1.0" />
  <TechnologyType name="Standard">
    <LayerCount arg="1|8" method="Attribute" units="" oper="[]" opts="0|128" />
  </TechnologyType>
  <TechnologyType name="HDI">
    <LayerCount arg="8|MAXINT" method="Attribute" units="" oper="[]" opts="0|128" />
  </TechnologyType>
  <TechnologyType name="Beta Only" />
  <TechnologyType name="Default" />
</Supplier>
)";

// Fixture with a private sets folder per test: the built-in set's files at the top, three set
// folders (Beta, Set B, Zeta), a plain file, and a link to a folder outside. SetUp loads only the
// database itself, so those three exist on disk but not in memory until a test selects or reloads
// them. The host is replaced by a command that records its calls in hostCalls.
class SetOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops commands registered earlier, since "update_package_type" is added again below and
        // that must answer 0.
        ASSERT_TRUE(linehost::reset());
        // A fatal failure inside a helper ends only that helper. The wrapper makes it end SetUp as
        // well, so no test runs on a half-loaded job.
        ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob());
        sets = root.file("sets");
        copyFiles(testsupport::demoDir() + "/sets", sets);
        for (const QString& name : {QStringLiteral("Beta"), QStringLiteral("Set B"), QStringLiteral("Zeta")}) {
            // The copy has to come before the write below: were TechnologySet.xml already there,
            // QFile::copy would refuse a file of that name from the demo set.
            copyFiles(testsupport::demoDir() + "/sets", sets + "/" + name);
            root.write("sets/" + name + "/TechnologySet.xml", kBetaTechnology);
        }
        root.write("sets/notes.txt", "a file, not a set");
        // Stands beside the sets folder but under the same root, so treeOf(root.path()) also
        // covers damage done outside the sets folder.
        root.write("outside/keep.txt", "must survive");
        // A link is a directory entry of the sets folder like any set, so it is listed by name,
        // yet its files lie outside.
        ASSERT_TRUE(QFile::link(root.file("outside"), sets + "/Linked"));
        // Has to precede the Database and its load(), which read from this installation and sets
        // folder.
        testsupport::useDemoInstallation(sets);
        // The handler captures the fixture by pointer, so the registration must not outlive it;
        // TearDown resets the host for that reason.
        ASSERT_EQ(linehost::addCommand("update_package_type",
                                       {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                        linehost::Param::text("new_name")},
                                       [this](linehost::Call& call) {
                                           // isSet is recorded beside the text so that a missing
                                           // "new_name" stays distinguishable from an empty one.
                                           hostCalls.push_back({call.text("supplier"), call.text("mode"),
                                                                call.text("new_name"), call.isSet("new_name")});
                                           return 0;
                                       }),
                  0);
        database = std::make_unique<Database>();
        // Built on the database by reference, hence created after it and released before it.
        contexts = std::make_unique<testsupport::FakeModelContext>(*database);
        ASSERT_EQ(database->load(), 0);
        // Messages of the load are dropped, so a test that looks for a log line finds only what
        // its own calls produced.
        log.clear();
    }

    // GoogleTest runs this even when a test stopped at a failed ASSERT, so each global setting
    // made by SetUp or a test is undone here.
    void TearDown() override
    {
        // The contexts refer to the database and must go first.
        contexts.reset();
        database.reset();
        linehost::reset();
        // A failure that was armed but not reached, for instance after an early ASSERT, would
        // otherwise strike a file operation of the next test.
        baselow::resetFailures();
        testsupport::leaveDemoInstallation();
    }

    // Looks for part of a failed internal check, whose logged text is the condition itself. The
    // whole log since the last clear() is searched, so a message from an earlier step of the same
    // test satisfies it too.
    bool internalLogged(const std::string& part) const { return log.contains("INTERNAL", part); }

    // The log so far, for failure messages.
    std::string logText() const
    {
        // Builds one "category: text" line per entry, so a failed expectation shows what the
        // database reported.
        std::string text;
        for (const LogCapture::Line& line : log.lines())
            text += line.category + ": " + line.text + "\n";
        return text;
    }

    // Fetches the rule object itself, so a test can set results and flags directly. It needs a
    // current set, as it goes through getCurrentSupplier(), and gives null when the type or the
    // rule is absent.
    ZELK::CTechnologyRule* rule(const QString& typeName, const QString& ruleName) const
    {
        ZELK::CTechnologyType* type = database->getCurrentSupplier()->getType(typeName);
        return type ? type->getRule(ruleName) : nullptr;
    }

    // Declared first and therefore destroyed last: the temporary folder is still there while the
    // other members go.
    TempDir root;
    QString sets;
    LogCapture log;
    std::vector<HostCall> hostCalls;
    std::unique_ptr<Database> database;
    std::unique_ptr<testsupport::FakeModelContext> contexts;
};

// ---- Current set -----------------------------------------------------------------------------

TEST_F(SetOperations, SelectingASetRefreshesItsClassificationOptions)
{
    // This is the database's own factor set, the one the built-in set works with. "Beta" gets a
    // factor set of its own further down.
    ZELK::FactorDef* classification = database->getFactorDefSet()->getFactor("PMC");
    ASSERT_NE(classification, nullptr);
    // Plants a wrong option first, so the comparison below can succeed only if selecting the set
    // really replaces the list.
    classification->setOptionsFromList({"stale"}, 0);

    ASSERT_TRUE(database->setCurrentSupplier(kMy));
    EXPECT_EQ(database->getCurrentSupplierName(), kMy);
    // Both ways must lead to the same object, not merely to sets of equal name.
    EXPECT_EQ(database->getCurrentSupplier(), database->getSupplier(kMy));
    EXPECT_EQ(classification->getOptionsInUnits(5, 6), database->getTechnologyTypeNames(kMy));
    // An empty name stands for the database's own factor set here, not for an error.
    EXPECT_EQ(database->getSupplierFactorDefSet(QString()), database->getFactorDefSet());
    EXPECT_EQ(database->getConstraintRefSet(), database->getSupplier(kMy)->getRuleSet());

    // A set only on disk is read first; its own types become its "PMC" options.
    ASSERT_TRUE(database->setCurrentSupplier("Beta")) << logText();
    EXPECT_EQ(database->getCurrentSupplierName(), "Beta");
    EXPECT_TRUE(database->hasSupplier("Beta"));
    ZELK::FactorDef* betaClassification = database->getSupplierFactorDefSet("Beta")->getFactor("PMC");
    ASSERT_NE(betaClassification, nullptr);
    // The order is that of kBetaTechnology, not the demo set's HDI, Standard, Default, and "Beta
    // Only" exists nowhere else. The options therefore come from Beta's own file.
    EXPECT_EQ(betaClassification->getOptionsInUnits(5, 6), QStringList({"Standard", "HDI", "Beta Only", "Default"}));
}

TEST_F(SetOperations, SelectionThatCannotBeMadeKeepsTheCurrentSet)
{
    // A set is selected first, so that the refusals below have something to keep.
    ASSERT_TRUE(database->setCurrentSupplier(kMy));
    EXPECT_FALSE(database->setCurrentSupplier(QString()));
    EXPECT_TRUE(internalLogged("(!SupplierName.isEmpty())"));
    // There is no folder of this name, so the read fails. The failed attempt must leave no entry
    // among the loaded sets either.
    EXPECT_FALSE(database->setCurrentSupplier("Nowhere"));
    EXPECT_EQ(database->getCurrentSupplierName(), kMy);
    EXPECT_FALSE(database->hasSupplier("Nowhere"));

    // Unlike setCurrentSupplier, this lookup doesn't read from disk: a set that isn't loaded gives
    // null and an internal message.
    EXPECT_EQ(database->getSupplierFactorDefSet("Nowhere"), nullptr);
    EXPECT_TRUE(internalLogged("(mAllSuppliers.contains(name))"));
}

TEST_F(SetOperations, SetNamesAreTheLoadedSetsThenTheSetFolders)
{
    // A folder named like a loaded set is not listed twice; files and "." / ".." are no sets.
    QDir().mkpath(sets + "/" + kMy);
    QDir().mkpath(sets + "/Alpha");
    // Only kMy is loaded, so it leads, and the folders follow in name order. "Linked" is listed
    // because names come from directory entries; using it as a set is refused elsewhere.
    const QStringList expected = {kMy, "Alpha", "Beta", "Linked", "Set B", "Zeta"};
    EXPECT_EQ(database->getSupplierNames(), expected);
    EXPECT_EQ(database->getAllSupplierNames(), expected);

    // Loaded sets come first, in name order, whatever their folder's place.
    ASSERT_TRUE(database->setCurrentSupplier("Zeta")) << logText();
    // Being loaded moves "Zeta" from the last place to the second, right behind kMy, and it isn't
    // repeated among the folders.
    EXPECT_EQ(database->getSupplierNames(), QStringList({kMy, "Zeta", "Alpha", "Beta", "Linked", "Set B"}));
}

// ---- Constraint names ------------------------------------------------------------------------

TEST_F(SetOperations, ConstraintNamesExpandThroughGroupsAndParents)
{
    // The children of "ar_min" in the order the expansion gives them. They are reached through
    // that parent and belong to no group themselves.
    const QStringList leaves = {"ar_min_pth", "ar_min_via", "ar_min_blind_via", "ar_min_buried_via", "ar_min_pressfit"};
    struct Case {
        const char* label;
        QStringList names;
        QStringList expanded;
    };
    // "Etch" shows both levels: its member ar_min is a parent, so the five children come first,
    // then ar_min itself and the twelve other members, 18 names in all. Asked for directly, ar_min
    // gives only the children. In the last row ar_min_via keeps its place as the second child of
    // ar_min instead of being added again at the end.
    const std::vector<Case> cases = {
        {"top-level group: members' members, then the member",
         {"Etch"},
         leaves + QStringList{"ar_min", "ar_npth_pad_min", "spacing_line_line_min", "spacing_line_pad_min",
                              "spacing_pad_pad_min", "spacing_smd_smd_min", "spacing_copper_edge_min", "width_line_min",
                              "width_neckdown_min", "sliver_copper_min", "sliver_gap_min", "spacing_smd_line_min",
                              "stub_length_max"}},
        {"parent: its children", {"ar_min"}, leaves},
        {"group of plain members",
         {"Solder"},
         {"solder_toe_fillet_min", "solder_heel_fillet_min", "solder_side_fillet_min", ".red_solder_missing_rule"}},
        {"plain constraint", {"width_line_min"}, {"width_line_min"}},
        {"unknown name", {"no_such_constraint"}, {"no_such_constraint"}},
        {"ungrouped names last, each once",
         {"ar_min_pth", "width_line_min", "ar_min_pth"},
         {"width_line_min", "ar_min_pth"}},
        {"ungrouped name already expanded", {"ar_min_via", "ar_min"}, leaves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A single name goes through both forms, which must agree. Lists of several names exist
        // only in the second form.
        if (c.names.size() == 1) {
            EXPECT_EQ(database->expandConstraintName(c.names.first()), c.expanded);
        }
        EXPECT_EQ(database->expandConstraintNames(c.names), c.expanded);
    }
    EXPECT_TRUE(database->isParentConstraint("ar_min"));
    EXPECT_FALSE(database->isParentConstraint("ar_min_pth"));
    // Ungrouped means not a member of any group, even if a parent has it as a child.
    // width_line_min is a member of "Etch" and so is grouped.
    EXPECT_TRUE(database->isUngroupedConstraint("ar_min_pth"));
    EXPECT_FALSE(database->isUngroupedConstraint("width_line_min"));
}

// ---- Delete and rename -----------------------------------------------------------------------

struct DeleteCase {
    // One row per kind of name. An empty calls list means that the host must not hear of the
    // request.
    const char* label;
    QString name;
    int status;
    std::vector<HostCall> calls;
};

// GoogleTest prints parameters through this. Without it a struct it doesn't know is shown as raw
// bytes.
void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.label; }

// A test name from a case's label: its letters and digits, words joined by "_".
std::string caseName(const char* label)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* p = label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added. Each
// row gets a fresh SetUp, and a deleted folder doesn't affect the next row.
class DeleteSet : public SetOperations, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSet, StatusFolderAndHostNotice)
{
    const DeleteCase& c = GetParam();
    SCOPED_TRACE(c.label);
    // With an empty name the path would be the sets folder itself, which exists, so that case is
    // left out.
    const bool folderBefore = !c.name.isEmpty() && QFileInfo::exists(sets + "/" + c.name);
    EXPECT_EQ(database->deleteSupplier(c.name), c.status);
    EXPECT_EQ(hostCalls, c.calls);
    if (folderBefore && c.name != kMy) {
        // The folder goes exactly when the status is 0. "Nowhere" had no folder before and doesn't
        // get here.
        EXPECT_EQ(QFileInfo::exists(sets + "/" + c.name), c.status != 0);
    }
    EXPECT_TRUE(QFileInfo::exists(sets + "/RuleSet.xml")) << "the built-in set's files stay";
    // None of the remaining names is loaded, so the lookup in memory misses and logs. That message
    // doesn't decide the result: "Beta" still answers 0, while "Nowhere" answers 876001 for want
    // of a folder.
    if (!c.name.isEmpty() && c.name != kMy) {
        EXPECT_TRUE(internalLogged("(iter != mAllSuppliers.end())")) << "a set only on disk is logged";
    }
}

// An empty name and the built-in set share one status, an unknown set has another. The successful
// rows expect exactly one notice, without a new name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteSet,
    ::testing::Values(DeleteCase{"empty name", "", 876006, {}}, DeleteCase{"built-in set", kMy, 876006, {}},
                      DeleteCase{"set only on disk", "Beta", 0, {{"Beta", "delete", "", false}}},
                      DeleteCase{"name with blanks arrives whole", "Set B", 0, {{"Set B", "delete", "", false}}},
                      DeleteCase{"unknown set", "Nowhere", 876001, {}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return caseName(info.param.label); });

// Renames need both names, since a refusal can come from either of them. The expected host notice
// is derived from the names and not stored in the row.
struct RenameCase {
    const char* label;
    QString oldName;
    QString newName;
    int status;
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.label; }

// A fresh fixture per row lets several rows rename the same "Beta".
class RenameSet : public SetOperations, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameSet, StatusFoldersAndHostNotice)
{
    const RenameCase& c = GetParam();
    SCOPED_TRACE(c.label);
    // Taken over the whole root, so a refused rename that left a temporary folder anywhere below
    // it would be noticed.
    const QStringList before = treeOf(root.path());
    EXPECT_EQ(database->renameSupplier(c.oldName, c.newName), c.status);
    if (c.status != 0) {
        EXPECT_EQ(treeOf(root.path()), before) << "a refused rename changes nothing";
        EXPECT_TRUE(hostCalls.empty());
        // The checks that follow hold only for a rename that happened.
        return;
    }
    EXPECT_FALSE(QFileInfo::exists(sets + "/" + c.oldName));
    // Looks for a file inside the new folder, so an empty folder under the new name wouldn't pass.
    EXPECT_TRUE(QFileInfo::exists(sets + "/" + c.newName + "/RuleSet.xml"));
    EXPECT_EQ(hostCalls, std::vector<HostCall>({{c.oldName.toStdString(), "rename", c.newName.toStdString(), true}}));
}

// A new name is refused as taken when it equals a loaded set, another folder or even the set's own
// name without regard to case: "zeta" meets "Zeta", "BETA" meets "Beta". The built-in set can't be
// renamed even though "Other" is free. An unknown old name is found out only by the missing
// folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameSet,
    ::testing::Values(RenameCase{"empty new name", "Beta", "", 876005},
                      RenameCase{"built-in set", kMy, "Other", 876005},
                      RenameCase{"new name outside ASCII", "Beta", QString::fromUtf8("B\xc3\xa9ta"), 876202},
                      RenameCase{"name of a loaded set in other case", "Beta", "my classifications", 876004},
                      RenameCase{"own name in other case", "Beta", "BETA", 876004},
                      RenameCase{"folder of another set in other case", "Beta", "zeta", 876004},
                      RenameCase{"unknown set", "Nowhere", "Gamma", 876001},
                      RenameCase{"set only on disk", "Beta", "Gamma", 0},
                      RenameCase{"names with blanks arrive whole", "Set B", "Set C", 0}),
    [](const ::testing::TestParamInfo<RenameCase>& info) { return caseName(info.param.label); });

TEST_F(SetOperations, NamesThatAreNoSetFolderAreRefusedAndTouchNothing)
{
    // A conversion that stops at the NUL would see the name "Be". The name has to be judged whole,
    // before it becomes a path.
    const QString withNul = QStringLiteral("Be") + QChar(0) + QStringLiteral("ta");
    struct Case {
        const char* label;
        QString name;
        // Each road has its own expected status because the answers differ in one place, renaming
        // to "Linked".
        int deleteStatus;
        int renameToStatus;   // renaming "Beta" to the name
        int renameFromStatus; // renaming the name to "Gamma"
        int exportStatus;
    };
    // Seven of the names can't be a set folder at all and get the same answer on each road.
    // "Linked" is a well-formed name, so renaming "Beta" to it fails with 876004 because the entry
    // already exists, while using it as the source is refused as for an unknown set.
    const std::vector<Case> cases = {
        {"parent folder", "..", 876001, 876001, 876001, 876001},
        {"path up and out", "../outside", 876001, 876001, 876001, 876001},
        {"path through a set", "Beta/../../outside", 876001, 876001, 876001, 876001},
        {"sub-path", "Beta/sub", 876001, 876001, 876001, 876001},
        {"NUL inside", withNul, 876001, 876001, 876001, 876001},
        {"command separators", "x,mode=delete", 876001, 876001, 876001, 876001},
        {"hidden folder name", ".hidden", 876001, 876001, 876001, 876001},
        {"link out of the sets folder", "Linked", 876001, 876004, 876001, 876001},
    };
    // What looks like an interrupted save outside the sets folder: reading a set folder puts
    // such a thing back, which no road may do there.
    root.write("outside/.zelk-save-1/RuleSet.xml", "a file of that save");
    // Recorded after the planted save folder, so its disappearance or a file put back from it
    // would count as a difference.
    const QStringList before = treeOf(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(database->deleteSupplier(c.name), c.deleteStatus);
        // "Beta" has to survive each row, since the next one starts from it again.
        EXPECT_EQ(database->renameSupplier("Beta", c.name), c.renameToStatus);
        EXPECT_EQ(database->renameSupplier(c.name, "Gamma"), c.renameFromStatus);
        // The archive would land below the root, so one written in spite of the refusal also shows
        // up in the final comparison.
        EXPECT_EQ(database->exportSupplier(c.name, root.file("export.zip"), true), c.exportStatus);
        EXPECT_FALSE(database->createSupplierFrom(c.name, "Copy"));
    }
    EXPECT_EQ(treeOf(root.path()), before);
    EXPECT_TRUE(hostCalls.empty());
    // Refused names neither add nor remove a listed set, and "Linked" stays listed although it
    // can't be used.
    EXPECT_EQ(database->getSupplierNames(), QStringList({kMy, "Beta", "Linked", "Set B", "Zeta"}));
}

// ---- The set-name rule

TEST_F(SetOperations, OneSetNameRuleOnEveryRoad)
{
    struct Case {
        const char* label;
        QString name;
        bool valid;
        // Empty for a valid name, so isSafeSetName and setNameProblem can be checked against each
        // other row by row.
        QString problem; // what a refusal says of the name
    };
    const QString outside = QStringLiteral("holds a character outside printable ASCII");
    // The rows sit on the borders of the rule: 64 characters pass and 65 fail, and a blank or dot
    // is refused only in first place. In the escapes a letter beyond f must follow, as the m in
    // "\x7fma" does, since a hex escape takes in each hex digit after it.
    std::vector<Case> cases = {
        {"punctuation the host's commands quote", "Set (2) & co.#1 'x' [y] ~", true, ""},
        {"64 characters", QString(64, QLatin1Char('a')), true, ""},
        {"inner and trailing dots and blanks", "a.b c. ", true, ""},
        {"empty", "", false, "is empty"},
        {"65 characters", QString(65, QLatin1Char('a')), false, "is longer than 64 characters"},
        {"leading blank", " Gamma", false, "starts with a blank"},
        {"leading dot", ".Gamma", false, "starts with a dot"},
        {"letter outside ASCII", QString::fromUtf8("G\xc3\xa4mma"), false, outside},
        {"control character", "Gam\tma", false, outside},
        {"delete character", "Gam\x7fma", false, outside},
    };
    // Each forbidden character is tried inside an otherwise good name, such as "Gam<ma", whose
    // problem reads: holds "<". The string literals live for the whole program, so keeping the
    // pointers as labels is fine.
    for (const char* c : {"<", ">", "|", "?", "*", ":", "\"", "\\", "/", ",", "="})
        cases.push_back({c, QStringLiteral("Gam%1ma").arg(QLatin1String(c)), false,
                         QStringLiteral("holds \"%1\"").arg(QLatin1String(c))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ZELK::Storage::isSafeSetName(c.name), c.valid);
        EXPECT_EQ(ZELK::Storage::setNameProblem(c.name), c.problem);
        // An empty name isn't a refusal on each road: saveSupplier takes an empty third argument
        // as "no other name" and answers 0 in other tests.
        if (c.name.isEmpty())
            continue;
        if (c.valid) {
            // This really creates a set folder, which stays for the following rows. That is why
            // the tree is recorded anew for each refused name.
            EXPECT_TRUE(database->createSupplierFrom(kMy, c.name)) << logText();
            continue;
        }
        const QStringList before = treeOf(root.path());
        // Two sources are tried: kMy is in memory, "Beta" only on disk. The target name must be
        // refused for both.
        EXPECT_FALSE(database->createSupplierFrom(kMy, c.name));
        EXPECT_FALSE(database->createSupplierFrom("Beta", c.name));
        EXPECT_NE(database->saveSupplier(kMy, 0, c.name, QString()), 0);
        QString message;
        bool loaded = false;
        // The source is a good set folder, so only the target name can be the cause of the
        // refusal.
        EXPECT_NE(database->importSupplier(sets + "/Beta", c.name, message, loaded), 0);
        EXPECT_NE(database->renameSupplier("Beta", c.name), 0);
        EXPECT_NE(database->deleteSupplier(c.name), 0);
        EXPECT_NE(database->reloadSupplier(c.name), 0);
        EXPECT_FALSE(database->hasSupplier(c.name));
        // One comparison covers all the calls above: none of them may have left a folder, a
        // temporary file or a renamed set behind.
        EXPECT_EQ(treeOf(root.path()), before);
    }
    // Holds for the accepted names too: creating a set sends the host no notice, unlike deleting
    // and renaming.
    EXPECT_TRUE(hostCalls.empty());
}

TEST_F(SetOperations, SetFoldersWhoseNamesBreakTheRuleAreSkippedWithOneWarning)
{
    // One name for each way to break the rule that a folder on disk can show: forbidden
    // characters, a letter outside ASCII, too long, leading blank.
    const QStringList bad = {"Bad,Name", "Bad=Name", QString::fromUtf8("B\xc3\xa9ta"), QString(65, QLatin1Char('x')),
                             " Blank"};
    // The folders get a complete set of files, so the name is the only reason left to skip them.
    for (const QString& name : bad)
        copyFiles(testsupport::demoDir() + "/sets", sets + "/" + name);
    log.clear();
    const QStringList expected = {kMy, "Beta", "Linked", "Set B", "Zeta"};
    EXPECT_EQ(database->getSupplierNames(), expected);
    // Asked twice on purpose: the list must be the same, and the second scan must not add a second
    // warning.
    EXPECT_EQ(database->getSupplierNames(), expected);
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        const std::string path = (sets + "/" + name).toStdString();
        int warnings = 0;
        // Each log line that names this folder adds one, since the comparison yields a bool. A
        // plain "contains" couldn't tell one warning from two.
        for (const std::string& text : log.texts("WARNING"))
            warnings += text.find(path + " skipped") != std::string::npos;
        EXPECT_EQ(warnings, 1) << logText();
        // Naming such a folder directly must not get round the skipping: it can be neither read,
        // copied, selected nor deleted.
        EXPECT_EQ(database->reloadSupplier(name), 876052);
        EXPECT_FALSE(database->createSupplierFrom(name, "Copy"));
        EXPECT_FALSE(database->setCurrentSupplier(name));
        EXPECT_FALSE(database->hasSupplier(name));
        EXPECT_NE(database->deleteSupplier(name), 0);
        // The refused delete leaves the files in place; skipping a folder doesn't mean clearing it
        // away.
        EXPECT_TRUE(QFileInfo::exists(sets + "/" + name + "/RuleSet.xml"));
    }
    EXPECT_TRUE(hostCalls.empty());
}

// ---- Links inside the sets folder

TEST_F(SetOperations, ALinkedFileOfASetIsNeverRead)
{
    const QString outside = root.file("outside");
    // Each file is tried alone, so a single linked file is shown to be enough to refuse the whole
    // set.
    for (const char* file : {"TechnologySet.xml", "FactorDefSet.xml", "RuleSet.xml", "TwoDTablesRuleSet.xml",
                             "variableRef.xml", "Comptype.xml", "DPRS4Components.xml"}) {
        SCOPED_TRACE(file);
        const QString inSet = sets + "/Beta/" + file;
        const QString target = outside + "/" + file;
        // QFile::rename and QFile::copy both refuse an existing target, so the place is cleared
        // first.
        QFile::remove(target);
        // A file the set has is moved out, and one it lacks is copied from the demo installation.
        // Either way the link leads to a file with real content, so only the link itself can cause
        // the refusal.
        if (QFileInfo::exists(inSet))
            ASSERT_TRUE(QFile::rename(inSet, target));
        else
            ASSERT_TRUE(QFile::copy(testsupport::demoDir() + "/install/all/adm/" + file, target));
        // The first argument is the file pointed to, the second the link that is created.
        ASSERT_TRUE(QFile::link(target, inSet));
        log.clear();
        EXPECT_NE(database->reloadSupplier("Beta"), 0);
        EXPECT_FALSE(database->hasSupplier("Beta"));
        EXPECT_TRUE(log.contains("WARNING", "Can't read file " + inSet.toStdString() + ": symbolic links"))
            << logText();
        // Back as a plain file, the set reads again.
        ASSERT_TRUE(QFile::remove(inSet));
        // Removing the link left its target alone, so the same content can be copied back. That
        // the set now loads shows that the content wasn't the obstacle.
        ASSERT_TRUE(QFile::copy(target, inSet));
        EXPECT_EQ(database->reloadSupplier("Beta"), 0) << logText();
        // Taken out of memory again, so that hasSupplier() in the next row tells about that row's
        // reload and not this one.
        database->unloadSupplier("Beta");
    }
}

TEST_F(SetOperations, ASaveNeverWritesThroughALink)
{
    const QString outside = root.file("outside");
    // A stored twin that is not read (the plain file is) may be a link when the set is read; a
    // file that is read becomes one only afterwards, which the save sees as another program's
    // change. Either way nothing is written, through the link or beside it.
    const struct {
        const char* file;
        // Decides when the link is planted, before or after the reload, and with it which of the
        // two log messages is expected.
        bool linkedBeforeRead;
    } rows[] = {
        {"RuleSet.adm", true},        {"FactorDefSet.adm", true},
        {"RuleSet.xml", false},       {"TwoDTablesRuleSet.xml", false},
        {"TechnologySet.xml", false}, {"variableRef.xml", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QString inSet = sets + "/Beta/" + row.file;
        const QString target = outside + "/" + row.file;
        // The old file and target are removed first because QFile::link fails on an existing name.
        // The marker text lets the test notice a write through the link. An ASSERT in here leaves
        // only the lambda.
        const auto plantLink = [&] {
            QFile::remove(inSet);
            QFile::remove(target);
            root.write("outside/" + QString::fromLatin1(row.file), "keep me\n");
            ASSERT_TRUE(QFile::link(target, inSet));
        };
        ASSERT_EQ(database->saveSupplier(kMy, 0, QString(), QString()), 0); // stored twins exist
        if (row.linkedBeforeRead)
            plantLink();
        // Must succeed in both kinds of row: a linked .adm file isn't read, and the .xml files are
        // still plain at this point.
        ASSERT_EQ(database->reloadSupplier("Beta"), 0) << logText();
        if (!row.linkedBeforeRead)
            plantLink();
        const auto before = treeOf(sets + "/Beta");
        log.clear();
        EXPECT_NE(database->saveSupplier("Beta", 0, QString(), QString()), 0);
        // Content, link and directory listing are checked separately: the target could be
        // overwritten, the link replaced by a plain file, or a temporary file left beside it.
        EXPECT_EQ(testsupport::readFile(target), "keep me\n");
        EXPECT_TRUE(QFileInfo(inSet).isSymLink());
        EXPECT_EQ(treeOf(sets + "/Beta"), before);
        if (row.linkedBeforeRead) {
            // A link that was there at the read is refused as a link. One planted afterwards is
            // refused earlier, because the file no longer matches what was read.
            EXPECT_TRUE(log.contains("WARNING", "Can't write file " + inSet.toStdString() + ": symbolic links"))
                << logText();
        } else {
            EXPECT_TRUE(log.contains("ERROR", std::string(row.file) + " in " + (sets + "/Beta").toStdString() +
                                                  " was changed by another program"))
                << logText();
        }
        // With the link gone the file is missing altogether. The set must still reload, and the
        // save that follows must go through, so the next row starts from a working "Beta".
        ASSERT_TRUE(QFile::remove(inSet));
        ASSERT_EQ(database->reloadSupplier("Beta"), 0) << logText();
        EXPECT_EQ(database->saveSupplier("Beta", 0, QString(), QString()), 0) << logText();
        EXPECT_FALSE(QFileInfo(inSet).isSymLink());
    }

    // A set folder swapped for a link after the set was read: nothing is written through it.
    ASSERT_TRUE(QDir().rename(sets + "/Beta", root.file("moved")));
    // The link leads to the very same files, so nothing in their contents has changed since the
    // read. Only a check of the folder itself can stop this save.
    ASSERT_TRUE(QFile::link(root.file("moved"), sets + "/Beta"));
    const auto moved = treeOf(root.file("moved"));
    log.clear();
    EXPECT_NE(database->saveSupplier("Beta", 0, QString(), QString()), 0);
    EXPECT_EQ(treeOf(root.file("moved")), moved);
    EXPECT_TRUE(log.contains("WARNING", "Can't write file " + (sets + "/Beta/RuleSet.xml").toStdString())) << logText();
}

TEST_F(SetOperations, FailuresOfTheFileSystemAndTheHostAreAnswered)
{
    // Makes the first rename fail. The move of the folder comes before the notice, so the host
    // must hear nothing and the old folder must be whole.
    baselow::failNthCall("rename", 1);
    EXPECT_EQ(database->renameSupplier("Beta", "Gamma"), GEN_FS_ERR_MOVE);
    EXPECT_TRUE(QFileInfo::exists(sets + "/Beta/RuleSet.xml"));
    EXPECT_FALSE(QFileInfo::exists(sets + "/Gamma"));
    EXPECT_TRUE(hostCalls.empty());

    // A folder that is out of the set's name but not all removed: the set is deleted, and the
    // rest goes at the next load.
    baselow::resetFailures();
    // The failing delete strikes after the folder has left its name, so the request counts as done
    // and the host is told once.
    baselow::failNthCall("delete", 1);
    EXPECT_EQ(database->deleteSupplier("Beta"), 0);
    EXPECT_FALSE(QFileInfo::exists(sets + "/Beta"));
    EXPECT_FALSE(database->getSupplierNames().contains("Beta"));
    EXPECT_EQ(hostCalls.size(), 1u);
    EXPECT_TRUE(log.contains("WARNING", "the rest is removed at the next load")) << logText();
    baselow::resetFailures();
    // A second, temporary Database does the load that clears the leftovers, without disturbing the
    // one under test.
    EXPECT_EQ(Database().load(), 0);
    // Leftovers carry ".zelk-" in their names. The Hidden flag is needed because a name with a
    // leading dot isn't listed otherwise.
    EXPECT_EQ(QDir(sets).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".zelk-"),
              QStringList());
    hostCalls.clear();

    baselow::resetFailures();
    baselow::failNthCall("command", 1);
    // The folder is removed before the host is told, and a failing host doesn't bring it back: the
    // status is an error, yet the set is gone.
    EXPECT_EQ(database->deleteSupplier("Zeta"), GEN_LINE_ERR_FAILED);
    EXPECT_FALSE(QFileInfo::exists(sets + "/Zeta"));
}

TEST_F(SetOperations, LoadedSetsAreRenamedAndDroppedInMemoryToo)
{
    ASSERT_TRUE(database->setCurrentSupplier("Beta")) << logText();
    // Kept to show that a rename changes the loaded object in place, so pointers held elsewhere
    // stay valid.
    ZELK::SupplierDef* beta = database->getCurrentSupplier();
    EXPECT_EQ(database->renameSupplier("Beta", "Gamma"), 0);
    EXPECT_EQ(database->getCurrentSupplier(), beta) << "the current set stays the same object";
    EXPECT_EQ(database->getCurrentSupplierName(), "Gamma");
    EXPECT_FALSE(database->hasSupplier("Beta"));
    EXPECT_EQ(database->getSupplier("Gamma"), beta);

    // A rename refused by the file system leaves the set's name as it was.
    baselow::failNthCall("rename", 1);
    // The name in memory may change only once the folder has moved; otherwise memory and disk
    // would disagree after this failure.
    EXPECT_NE(database->renameSupplier("Gamma", "Delta"), 0);
    EXPECT_EQ(database->getCurrentSupplierName(), "Gamma");
    baselow::resetFailures();

    // Cleared so that the check for the missing lookup message below sees only the delete.
    log.clear();
    EXPECT_EQ(database->deleteSupplier("Gamma"), 0);
    // Deleting the current set leaves no current set, and no other one is chosen. The pointer kept
    // in beta must not be used from here on.
    EXPECT_EQ(database->getCurrentSupplier(), nullptr);
    EXPECT_FALSE(database->hasSupplier("Gamma"));
    EXPECT_FALSE(QFileInfo::exists(sets + "/Gamma"));
    // The counterpart to DeleteSet: this set is loaded, so the lookup succeeds and nothing is
    // logged.
    EXPECT_FALSE(internalLogged("(iter != mAllSuppliers.end())"));
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // for further macro arguments.
    EXPECT_EQ(hostCalls.back(), (HostCall{"Gamma", "delete", "", false}));

    database->unloadSupplier("Nowhere"); // nothing to drop
    EXPECT_TRUE(database->hasSupplier(kMy));
}

// ---- Technology of a set ---------------------------------------------------------------------

TEST_F(SetOperations, TechnologyStateQueries)
{
    EXPECT_EQ(database->getTechnologyTypeState("HDI"), -1) << "no current set";
    EXPECT_EQ(database->getTechnologyRuleState("HDI", "LayerCount"), -1) << "no current set";
    ASSERT_TRUE(database->setCurrentSupplier(kMy));
    EXPECT_EQ(database->getTechnologyTypeState("Nope"), -1);
    EXPECT_EQ(database->getTechnologyRuleState("Nope", "LayerCount"), -1);

    // HDI's rules in their order: LayerCount, then MinArVia. MinCopperWeight is Standard's only.
    struct Case {
        const char* label;
        // Results are -1 for untested, 0 for failed and 1 for passed; the state queries answer in
        // the same terms.
        int layerResult;
        bool layerEnabled;
        int viaResult;
        bool viaEnabled;
        int typeState;
        // The expected state of MinCopperWeight, a rule HDI doesn't have.
        int lackingRuleState;
    };
    // Disabled rules are passed over, and the first enabled rule that hasn't passed decides the
    // type: 0 then -1 gives 0, but -1 then 0 gives -1. With the failed rule disabled, the passed
    // one gives 1. With all rules disabled the state is -1. A rule the type lacks gives -1 while
    // no result is set and 1 in the other rows.
    const std::vector<Case> cases = {
        {"nothing tested", -1, true, -1, true, -1, -1},      {"all passed", 1, true, 1, true, 1, 1},
        {"failed before untested", 0, true, -1, true, 0, 1}, {"untested before failed", -1, true, 0, true, -1, 1},
        {"failed rule disabled", 0, false, 1, true, 1, 1},   {"every rule disabled", 1, false, 1, false, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZELK::CTechnologyRule* layers = rule("HDI", "LayerCount");
        ZELK::CTechnologyRule* via = rule("HDI", "MinArVia");
        ASSERT_TRUE(layers && via);
        // Both rules get result and flag in each row, so nothing carries over from the row before.
        layers->setTestResult(c.layerResult);
        layers->setEnabled(c.layerEnabled);
        via->setTestResult(c.viaResult);
        via->setEnabled(c.viaEnabled);
        EXPECT_EQ(database->getTechnologyTypeState("HDI"), c.typeState);
        // A single rule's own result is given back even when the rule is disabled, as the row
        // "failed rule disabled" shows with 0. The lower-case type name also has to match.
        EXPECT_EQ(database->getTechnologyRuleState("hdi", "LayerCount"), c.layerResult);
        EXPECT_EQ(database->getTechnologyRuleState("HDI", "MinCopperWeight"), c.lackingRuleState);
    }
    // Resetting the evaluation marks every enabled rule untested again.
    rule("HDI", "LayerCount")->setEnabled(true);
    // The last row left both rules disabled, and the reset reaches only enabled ones.
    rule("HDI", "MinArVia")->setEnabled(true);
    EXPECT_EQ(database->evaluateTechnologyTypes(-1, true), 0);
    EXPECT_EQ(database->getTechnologyRuleState("HDI", "LayerCount"), -1);
    // With the results gone, the state of the rule HDI lacks falls back to -1 as well, as in the
    // first row.
    EXPECT_EQ(database->getTechnologyRuleState("HDI", "MinCopperWeight"), -1);
}

TEST_F(SetOperations, TechnologyTypesOfASet)
{
    const QStringList demoTypes = {"HDI", "Standard", "Default"};
    EXPECT_EQ(database->getTechnologyTypeNames(kMy), demoTypes);
    // An empty set name stands for the current set, and none has been selected in this test.
    EXPECT_EQ(database->getTechnologyTypeNames(QString()), QStringList()) << "no current set";
    EXPECT_EQ(database->getTechnologyTypeNames("Nowhere"), QStringList());
    EXPECT_FALSE(database->addTechnologyType("Flex", "Nowhere"));

    // Works on a set that is loaded but not current. The new type goes to the end, behind
    // "Default".
    EXPECT_TRUE(database->addTechnologyType("Flex", kMy));
    EXPECT_FALSE(database->addTechnologyType("flex", kMy)) << "names compare without case";
    EXPECT_EQ(database->getTechnologyTypeNames(kMy), demoTypes + QStringList{"Flex"});
    EXPECT_FALSE(database->renameTechnologyType("Flex", "Flex", kMy));
    EXPECT_FALSE(database->renameTechnologyType("Nope", "Other", kMy));
    EXPECT_TRUE(database->renameTechnologyType("Flex", "Rigid-Flex", kMy));
    // The second name is the type to land in front of: the moved type ends up just before "HDI".
    EXPECT_TRUE(database->moveTechnologyType("Rigid-Flex", "HDI", kMy));
    EXPECT_EQ(database->getTechnologyTypeNames(kMy), QStringList({"Rigid-Flex", "HDI", "Standard", "Default"}));
    EXPECT_TRUE(database->removeTechnologyType("Rigid-Flex", kMy));
    EXPECT_FALSE(database->removeTechnologyType("Rigid-Flex", kMy));
    EXPECT_EQ(database->getTechnologyTypeNames(kMy), demoTypes);

    EXPECT_EQ(database->getTechnologyRuleNames("HDI", kMy), QStringList({"LayerCount", "MinArVia"}));
    EXPECT_EQ(database->getTechnologyRuleNames("HDI", QString()), QStringList());
    EXPECT_EQ(database->getTechnologyRuleNames("Nope", kMy), QStringList());

    // The type names are back to the demo's, but adding and removing left the change mark. It is
    // not worked out by comparing with the stored state.
    EXPECT_TRUE(database->isTechnologyChanged(kMy));
    database->setTechnologyChanged(kMy, false);
    EXPECT_FALSE(database->isTechnologyChanged(kMy));
    database->setTechnologyChanged(kMy, true);
    EXPECT_TRUE(database->isTechnologyChanged(kMy)) << "every rule now carries the changed flag";
    EXPECT_TRUE(database->isSupplierModified(kMy));
    EXPECT_FALSE(database->isSupplierModified("Nowhere"));
}

// Without a current set, calls that return a status give 876001, queries give false, empty or -1,
// and the two evaluate calls give 0 because there is nothing to do. No call may fall over the
// missing set.
TEST_F(SetOperations, TechnologyRulesWithoutACurrentSet)
{
    QStringList values;
    int op = 0;
    int units = 0;
    EXPECT_EQ(database->removeTechnologyRule("LayerCount"), 876001);
    EXPECT_EQ(database->addTechnologyRule("HDI", "LayerCount", 0), 876001);
    EXPECT_TRUE(internalLogged("(currentSupplier != 0)"));
    EXPECT_EQ(database->setTechnologyRuleValueList("HDI", "LayerCount", 0, {"1", "2"}, 9), 876001);
    EXPECT_EQ(database->getTechnologyRuleValueList("HDI", "LayerCount", 0, &values, &op, &units), 876001);
    EXPECT_EQ(database->getRuleKindAllowedValues("LayerCount", 0, &values, &units), 876001);
    EXPECT_EQ(database->setTechnologyRuleMethods("HDI", "LayerCount", "Attribute"), 876001);
    EXPECT_FALSE(database->hasTechnologyRule("HDI", "LayerCount"));
    EXPECT_FALSE(database->isTechnologyRuleEnabled("LayerCount"));
    EXPECT_FALSE(database->isTechnologyRuleChanged("HDI", "LayerCount"));
    EXPECT_EQ(database->getTechnologyRuleLastValue("LayerCount", 0), QString());
    EXPECT_EQ(database->getTechnologyRuleMethodNames("HDI", "LayerCount"), QStringList());
    EXPECT_EQ(database->getTechnologyRuleUnits(0, "HDI", "LayerCount"), -1);
    EXPECT_EQ(database->getClassificationName(-1), QString());
    EXPECT_EQ(database->getMatchingClassifications(-1), QStringList());
    EXPECT_EQ(database->evaluateTechnologyRule(-1, "HDI", "LayerCount", false), 0);
    EXPECT_EQ(database->evaluateTechnologyTypes(-1, false), 0);
    EXPECT_EQ(database->getConstraintRefSet(), nullptr);
    EXPECT_EQ(database->getTwoDTableDataSet(), nullptr);
}

TEST_F(SetOperations, TechnologyRulesOfTheCurrentSet)
{
    ASSERT_TRUE(database->setCurrentSupplier(kMy));
    EXPECT_TRUE(database->hasTechnologyRule("hdi", "layercount")) << "names compare without case";
    // "Default" starts without rules, which makes it the type to add one to.
    EXPECT_FALSE(database->hasTechnologyRule("Default", "LayerCount"));

    EXPECT_EQ(database->addTechnologyRule("Default", "LayerCount", 0), 0);
    EXPECT_TRUE(database->hasTechnologyRule("Default", "LayerCount"));
    EXPECT_EQ(database->addTechnologyRule("Nope", "LayerCount", 0), 0) << "shown in the error box only";
    // An unknown type isn't visible in the returned 0, so the internal message is the only way to
    // notice it.
    EXPECT_TRUE(internalLogged("mTechTypes != NULL && mTechTypes->contains(techTypeName)"));
    // Takes no type name: the rule goes from all types at once, which the loop checks.
    EXPECT_EQ(database->removeTechnologyRule("LayerCount"), 0);
    for (const QString& type : QStringList{"HDI", "Standard", "Default"}) {
        EXPECT_FALSE(database->hasTechnologyRule(type, "LayerCount")) << type.toStdString();
        // The flag is asked of types that no longer have the rule, so its absence has to answer
        // true.
        EXPECT_TRUE(database->isTechnologyRuleChanged(type, "LayerCount")) << "a removed rule counts as changed";
    }
    EXPECT_EQ(database->addTechnologyRuleToAllTypes("LayerCount", 0), 0);
    // The rule is back in "Default", alone, through a call that again reaches all types.
    EXPECT_EQ(database->getTechnologyRuleNames("Default", kMy), QStringList({"LayerCount"}));

    // The value list sets the condition, or removes the rule when no condition is left.
    struct Case {
        const char* label;
        QStringList values;
        int op;
        bool kept;
    };
    // The operator is looked at as well as the values: "2" and "6" with NotApplicable still
    // removes the rule. An empty list and the single value "n/a" do the same under a proper
    // operator.
    const std::vector<Case> cases = {
        {"a range", {"2", "6"}, ZELK::ConditionType::RangeInclusive, true},
        {"operator N/A", {"2", "6"}, ZELK::ConditionType::NotApplicable, false},
        {"no values", {}, ZELK::ConditionType::RangeInclusive, false},
        {"the single value n/a", {"n/a"}, ZELK::ConditionType::RangeInclusive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows that remove the rule would leave the next one without it, so it is added first each
        // time. Adding answers 0 even when the rule is already there, as in the first row.
        ASSERT_EQ(database->addTechnologyRule("Standard", "LayerCount", 0), 0);
        EXPECT_EQ(database->setTechnologyRuleValueList("Standard", "LayerCount", 0, c.values, c.op), 0);
        EXPECT_EQ(database->hasTechnologyRule("Standard", "LayerCount"), c.kept);
        if (!c.kept)
            continue;
        QStringList values;
        // Starts from a value that differs from the expected operator, so the check proves that
        // the call filled it in.
        int op = -1;
        int units = -1;
        EXPECT_EQ(database->getTechnologyRuleValueList("Standard", "LayerCount", 0, &values, &op, &units), 0);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(op, c.op);
    }
    // Setting values doesn't create what is missing. The internal message tells which part wasn't
    // found, the rule here or the type below, as the status is the same for both.
    EXPECT_EQ(database->setTechnologyRuleValueList("Standard", "Nope", 0, {"1"}, 0), 876001);
    EXPECT_TRUE(internalLogged("(rule != 0)"));
    EXPECT_EQ(database->setTechnologyRuleValueList("Nope", "LayerCount", 0, {"1"}, 0), 876001);
    EXPECT_TRUE(internalLogged("(technology != 0)"));

    // Enabled flags: set in every type that has the rule, read from the first one.
    database->setTechnologyRuleEnabled("MinArVia", false);
    EXPECT_FALSE(database->isTechnologyRuleEnabled("MinArVia"));
    // Read from the rule object, because isTechnologyRuleEnabled looks only at the first type that
    // has the rule and wouldn't show a "Standard" left out.
    EXPECT_FALSE(rule("Standard", "MinArVia")->isEnabled());
    database->setTechnologyRuleEnabled("MinArVia", true);
    EXPECT_TRUE(database->isTechnologyRuleEnabled("MinArVia"));
    EXPECT_FALSE(database->isTechnologyRuleEnabled("NoSuchRule"));

    database->setTechnologyRuleChanged("HDI", "MinArVia", false);
    EXPECT_FALSE(database->isTechnologyRuleChanged("HDI", "MinArVia"));
    database->setTechnologyRuleChanged("HDI", "MinArVia", true);
    EXPECT_TRUE(database->isTechnologyRuleChanged("HDI", "MinArVia"));

    EXPECT_EQ(database->getTechnologyRuleMethodNames("HDI", "MinArVia"), QStringList({"Attribute"}));
    // An unknown method is refused, and the later check of the names shows that the method list is
    // still the old one.
    EXPECT_EQ(database->setTechnologyRuleMethods("HDI", "MinArVia", "NoSuchMethod"), 876001);
    EXPECT_EQ(database->setTechnologyRuleMethods("HDI", "MinArVia", "Attribute"), 0);
    EXPECT_EQ(database->getTechnologyRuleMethodNames("HDI", "MinArVia"), QStringList({"Attribute"}));
}

TEST_F(SetOperations, RuleKindsAndUnits)
{
    ASSERT_TRUE(database->setCurrentSupplier(kMy));
    const int index = database->getRuleKindIndex("MinArVia");
    // Indexes of kinds start at FirstKindType, so a found kind can't be confused with the -1 of an
    // unknown one.
    EXPECT_GE(index, int(ZELK::TechnologyRuleRegistry::FirstKindType));
    EXPECT_EQ(database->getRuleKindIndex("MINARVIA"), index);
    EXPECT_EQ(database->getRuleKindIndex("NoSuchKind"), -1);
    EXPECT_EQ(database->getRuleKindOperatorNames("NoSuchKind"), QStringList());
    EXPECT_FALSE(database->getRuleKindOperatorNames("MinArVia").isEmpty());
    // An unknown kind gives 0 here, not -1 as getRuleKindIndex does.
    EXPECT_EQ(database->getRuleKindValueType("NoSuchKind"), 0);
    EXPECT_EQ(database->getRuleKindValueType("MinArVia"), rule("HDI", "MinArVia")->getValueType());

    QStringList values;
    int units = 0;
    EXPECT_EQ(database->getRuleKindAllowedValues("NoSuchKind", 0, &values, &units), 876001);
    EXPECT_EQ(database->getRuleKindAllowedValues("LayerCount", 0, &values, &units), 0);
    EXPECT_EQ(values, QStringList({"0", "128"}));

    // A type without the rule answers the kind's units as a rule of the kind would.
    for (int system : {0, 1}) {
        SCOPED_TRACE(system);
        EXPECT_EQ(database->getTechnologyRuleUnits(system, "Default", "MinArVia"),
                  database->getTechnologyRuleUnits(system, "HDI", "MinArVia"));
        // The units of LayerCount don't depend on the system: 5 for both 0 and 1.
        EXPECT_EQ(database->getTechnologyRuleUnits(system, "Default", "LayerCount"), 5);
    }
    // For MinArVia the two systems do differ, so the equality checked in the loop isn't merely one
    // constant compared with itself.
    EXPECT_NE(database->getTechnologyRuleUnits(0, "HDI", "MinArVia"),
              database->getTechnologyRuleUnits(1, "HDI", "MinArVia"));
    // An unknown type gives -1, while an unknown kind in a known type gives 5 together with an
    // internal message.
    EXPECT_EQ(database->getTechnologyRuleUnits(0, "Nope", "MinArVia"), -1);
    EXPECT_EQ(database->getTechnologyRuleUnits(0, "Default", "NoSuchKind"), 5);
    EXPECT_TRUE(internalLogged("((ullong)(rule) > 1000)"));
}

// ---- Rule tables and folders -----------------------------------------------------------------

TEST_F(SetOperations, RuleTablesOfASet)
{
    ZELK::SupplierDef* my = database->getSupplier(kMy);
    EXPECT_EQ(database->getComponentTypes(kMy), my->getCompTypes()) << "held since the load";
    EXPECT_EQ(database->getLeadRules(QString()), nullptr) << "no current set";
    EXPECT_TRUE(internalLogged("(supplier != NULL)"));

    // The sets folder holds no lead table: only the fall-back form reads the system one.
    EXPECT_EQ(database->getLeadRules(kMy), nullptr);
    // Reads the system's table and leaves it with the set, which is why the plain form finds the
    // same object from now on.
    UlmarGenerics::LeadRulesSet* lead = database->getLeadRulesWithFallback(kMy);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(database->getLeadRules(kMy), lead) << "kept by the set";
    EXPECT_EQ(my->getSolderingTypes(), lead);

    // The last argument picks the place to look. For 1 the path is in the installation's all/adm
    // folder, for 2 there is none.
    EXPECT_EQ(database->getLeadRulesFilePath(kMy, 2), QString());
    const QString path = database->getLeadRulesFilePath(kMy, 1);
    EXPECT_TRUE(path.endsWith("/all/adm/lead_rules.xml")) << path.toStdString();

    EXPECT_EQ(database->applyRuleTable(Database::CompTypesTable, kMy, nullptr), 876001);
    EXPECT_TRUE(internalLogged("(rs != 0)"));
    EXPECT_EQ(database->applyRuleTable(Database::LeadRulesTable, "Nowhere", lead), 876001);
    EXPECT_TRUE(internalLogged("(supplier != 0)"));
    // A table type that isn't known is reported only in the log; the status stays 0, so a caller
    // can't tell it from success.
    EXPECT_EQ(database->applyRuleTable(3, kMy, lead), 0);
    EXPECT_TRUE(internalLogged("(tableType != tableType)"));
    const UlmarGenerics::LeadRulesSet* systemLead = database->getSystemRuleTable(Database::LeadRulesTable);
    ASSERT_NE(systemLead, nullptr);
    // The table comes from the system store and is passed in as const, unlike lead, which already
    // belonged to the set.
    EXPECT_EQ(database->applyRuleTable(Database::LeadRulesTable, kMy, systemLead), 0);

    QString folder;
    // Both calls return the folder through the argument and a status as result. Both must name the
    // folder given to useDemoInstallation in SetUp.
    EXPECT_EQ(database->getRulesFolder(folder), 0);
    EXPECT_EQ(folder, sets);
    EXPECT_EQ(database->getSupplierDir(folder), 0);
    EXPECT_EQ(folder, sets);
}

} // namespace
