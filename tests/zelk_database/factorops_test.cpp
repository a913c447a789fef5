// The rules database's operations on the factors, constraint factor lists, thresholds and
// variable values of a classification set, on a copy of the demo installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

#include "DemoDatabase.h"
#include "FakeModelContext.h"
#include "InternalException.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_factordef.h"
#include "zelk_rules.h"

using testsupport::LogCapture;
using testsupport::TempDir;
using ZELK::Database;

namespace {

// Checks how the rules database answers and changes factors, constraint factor lists, thresholds
// and variable values of a classification set. The fixture loads a whole demo installation for
// each test, and the tests then work through the Database calls and look at the returned value,
// the stored state and the log. Most calls name the set they mean, mainly this built-in one;
// others work on the current set, which the load leaves unchosen, so tests select it where needed.
// Missing factors or sets give neutral answers, some of them with a logged condition.
const QString My = ZELK::Storage::MyClassifications;

// The steps of SetUp depend on each other: the job and the copied sets folder come first, then the
// installation is pointed at the copy, and only then is the database created and loaded. Tests
// start with a loaded database, an empty log and no current set.
class FactorOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(testsupport::loadDemoJob());
        ASSERT_NO_FATAL_FAILURE(testsupport::copyDemoSets(root.file("sets")));
        testsupport::useDemoInstallation(root.file("sets"));
        database = std::make_unique<Database>();
        // A raised error would otherwise end the test without the log, which tells what the load
        // objected to.
        try {
            ASSERT_EQ(database->load(), 0) << log.allLines();
        } catch (const InternalException& e) {
            FAIL() << "load raised " << e.what() << "\n" << log.allLines();
        }
        // Drops the lines of the load, so a test that looks for a message finds only what its own
        // calls logged.
        log.clear();
    }
    void TearDown() override
    {
        // The database goes first, while the installation it was loaded from is still in place.
        database.reset();
        testsupport::leaveDemoInstallation();
    }

    ZELK::ConstraintRefSet* rules() const { return database->getSupplier(My)->getRuleSet(); }

    // The value text stored for the constraint under the factor values (the key's own entry).
    QString ruleValue(const QString& constraint, const QList<QPair<QString, QString>>& factorValues) const
    {
        // The values are allocated here and stay owned by this function. The handler below does
        // not return, so the release at the end is reached after an InternalException as well.
        QList<ZELK::FactorValue*> values;
        for (const auto& pair : factorValues)
            values.append(new ZELK::FactorValue(pair.first, pair.second, 5));
        QString text;
        try {
            // The key is built from the constraint and the given factor values, so the lookup
            // answers for exactly this combination.
            const KeyType key = rules()->makeRuleKey(constraint, values, 5);
            text = rules()->data()->getValue(key);
        } catch (const InternalException& e) {
            // A raised error becomes the answer text, for example "raised 876001". The caller's
            // comparison then fails and shows the number, and the test can go on.
            text = QStringLiteral("raised %1").arg(e.getErrorNumber());
        }
        qDeleteAll(values);
        return text;
    }

    // Judges by the log: a shown error leaves a line of the ERROR category that contains the given
    // part.
    bool errorBoxShown(const std::string& part) const { return log.contains("ERROR", part); }

    TempDir root;
    LogCapture log;
    // Held by pointer so that SetUp can create it after the installation is chosen and TearDown
    // can destroy it before that is left.
    std::unique_ptr<Database> database;
};

// ---- Option changes

TEST_F(FactorOperations, RenamedOptionKeepsItsConstraintValues)
{
    const QString factor = "Soldermask type";
    // The starting point for the rename: the value 0.005 must be found under the old option here
    // and under the new one afterwards.
    ASSERT_EQ(ruleValue("sm_web_min", {{factor, "covercoat"}, {"PMC", "HDI"}}), "0.005");
    ASSERT_FALSE(database->isFactorOptionsChanged(factor, My));

    QString message;
    // The list keeps its length and only the third entry differs, covercoat becoming coating. The
    // change is thus taken as a rename, and the stored rules move along with it.
    ASSERT_TRUE(database->changeFactorOptions("soldermask|coverlay|coating", factor, message, 5, My))
        << message.toStdString() << "\n"
        << log.allLines();
    EXPECT_EQ(database->getFactorOptionsInUnits(factor, 5, My), QStringList({"soldermask", "coverlay", "coating"}));
    EXPECT_TRUE(database->isFactorOptionsChanged(factor, My));
    // The rules of the old option are found under the new one; the others are untouched.
    EXPECT_EQ(ruleValue("sm_web_min", {{factor, "coating"}, {"PMC", "HDI"}}), "0.005");
    // A second rule of the renamed option and one of an option that kept its name, to show that
    // all classifications move and neighbouring options are not mixed up.
    EXPECT_EQ(ruleValue("sm_web_min", {{factor, "coating"}, {"PMC", "Default"}}), "0.008");
    EXPECT_EQ(ruleValue("sm_web_min", {{factor, "coverlay"}, {"PMC", "Default"}}), "0.012");
    EXPECT_TRUE(database->getSupplier(My)->isModified());
}

TEST_F(FactorOperations, UnchangedOrOutOfRangeOptionsChangeNothing)
{
    ZELK::ConstraintRefSetData& store = *rules()->data();
    // Taken before the refused changes, so the comparison further down can show that no rule was
    // added or lost.
    const int ruleCount = store.getTotalRuleCount();
    QString message;
    // The list equals the stored one. False here means that nothing was changed, not that the
    // input was bad.
    EXPECT_FALSE(database->changeFactorOptions("soldermask|coverlay|covercoat", "Soldermask type", message, 5, My));
    EXPECT_FALSE(database->isFactorOptionsChanged("Soldermask type", My));

    // The board thickness ranges from 0 to 500 mil.
    const QStringList thickness = database->getFactorOptionsInUnits(".board_thickness", 5, My);
    // 31 and 62 lie within the range but 600 exceeds 500. One bad option refuses the whole list,
    // so the good ones are not stored either, and the message says why.
    EXPECT_FALSE(database->changeFactorOptions("31|62|600", ".board_thickness", message, 5, My));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(database->getFactorOptionsInUnits(".board_thickness", 5, My), thickness);
    EXPECT_FALSE(database->isFactorOptionsChanged(".board_thickness", My));
    EXPECT_EQ(store.getTotalRuleCount(), ruleCount);

    // No such factor: the assertion is shown.
    EXPECT_FALSE(database->changeFactorOptions("a|b", "no such factor", message, 5, My));
    EXPECT_TRUE(log.contains("INTERNAL", "(factor != NULL) at "));
}

TEST_F(FactorOperations, AreaFactorKeepsItsAnyAreaOptionLast)
{
    QString message;
    // Its own list without the "any area" option is no change.
    EXPECT_FALSE(database->changeFactorOptions("Reflow|Wave|Pressfit", "AssemblyProcessMapAreas", message, 5, My));
    // An empty message tells "no change" apart from a refusal, since both answer false.
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_FALSE(database->isFactorOptionsChanged("AssemblyProcessMapAreas", My));
    ASSERT_TRUE(database->changeFactorOptions("Reflow|Wave|Selective", "AssemblyProcessMapAreas", message, 5, My))
        << message.toStdString() << "\n"
        << log.allLines();
    // Three options were given and four are stored: "*" is put back at the end.
    EXPECT_EQ(database->getFactorOptionsInUnits("AssemblyProcessMapAreas", 5, My),
              QStringList({"Reflow", "Wave", "Selective", "*"}));
}

// ---- Display names

TEST_F(FactorOperations, DisplayNamesStayUniqueWithinTheSet)
{
    // The answer alone is ambiguous: false stands for an unchanged name as well as for a refused
    // one. The last field tells which of the two a row expects.
    struct Row {
        const char* what;
        const char* factor;
        const char* displayName;
        bool answer;
        const char* shownAfterwards;
        bool refusedAsTaken;
    };
    // The rows run in order on one database and build on each other. "Copper Weight" is free for
    // .board_thickness only because the row before renamed .copper_weight to "Base Copper". Blanks
    // at the ends are ignored, so " Board Thickness " is no change, while other capitals in a
    // factor's own name are stored. Against other factors, case is ignored too, so "  mount TYPE "
    // clashes with "Mount Type".
    const Row rows[] = {
        {"own name unchanged: nothing changes", ".board_thickness", "Board Thickness", false, "Board Thickness", false},
        {"own name with blanks around it", ".board_thickness", " Board Thickness ", false, "Board Thickness", false},
        {"own name in other capitals: taken", ".board_thickness", "board THICKNESS", true, "board THICKNESS", false},
        {"the capitals corrected again", ".board_thickness", "Board Thickness", true, "Board Thickness", false},
        {"another factor's name", ".board_thickness", "Mount Type", false, "Board Thickness", true},
        {"another factor's name, other case and blanks", ".board_thickness", "  mount TYPE ", false, "Board Thickness",
         true},
        {"a new name", ".copper_weight", "Base Copper", true, "Base Copper", false},
        {"the name just given away is free again", ".board_thickness", "Copper Weight", true, "Copper Weight", false},
        {"empty: the internal name shows", ".comp_mount_type", "", true, ".comp_mount_type", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        QString message;
        EXPECT_EQ(database->setFactorDisplayName(row.factor, row.displayName, My, message), row.answer)
            << message.toStdString();
        EXPECT_EQ(database->getFactorDisplayName(row.factor, My), row.shownAfterwards);
        // A refusal leaves two traces: an INTERNAL line with status 876102 and an ERROR line for
        // the user. The two checks make sure that the other rows leave neither.
        EXPECT_EQ(log.contains("INTERNAL", "status 876102"), row.refusedAsTaken) << log.allLines();
        EXPECT_EQ(errorBoxShown("already exists"), row.refusedAsTaken);
    }
    EXPECT_TRUE(database->isFactorDisplayNameChanged(".copper_weight", My));
    EXPECT_FALSE(database->isFactorDisplayNameChanged("Soldermask type", My));

    QString message;
    // An unknown factor and an unknown set both answer false. The name shown afterwards is still
    // the one from the table.
    EXPECT_FALSE(database->setFactorDisplayName("no such factor", "Anything", My, message));
    EXPECT_FALSE(database->setFactorDisplayName(".board_thickness", "Anything", "no such set", message));
    EXPECT_EQ(database->getFactorDisplayName(".board_thickness", My), "Copper Weight");
}

// The names are unique in the set that is changed, whichever set is current.
TEST_F(FactorOperations, DisplayNamesAreCheckedInTheSetThatIsChanged)
{
    testsupport::FakeModelContext context(*database);
    ASSERT_TRUE(database->createSupplierFrom(My, "Copy")) << log.allLines();
    // The copy needs a factor set of its own; with a shared one a rename in either set would show
    // in both and the checks below would mean nothing.
    ASSERT_NE(database->getSupplier("Copy")->getFactorDefSet(), database->getSupplier(My)->getFactorDefSet());
    QString message;
    // Renaming in the copy makes the two sets differ in both directions: "Mount Type" is now used
    // only in the built-in set and "Fitting" only in the copy.
    ASSERT_TRUE(database->setFactorDisplayName(".comp_mount_type", "Fitting", "Copy", message));
    ASSERT_TRUE(database->setCurrentSupplier("Copy"));

    // "Mount Type" is free in the current set but taken in the set that is changed.
    log.clear();
    EXPECT_FALSE(database->setFactorDisplayName(".board_thickness", "Mount Type", My, message));
    EXPECT_TRUE(errorBoxShown("already exists"));
    EXPECT_EQ(database->getFactorDisplayName(".board_thickness", My), "Board Thickness");
    // "Fitting" is taken in the current set only.
    EXPECT_TRUE(database->setFactorDisplayName(".board_thickness", "Fitting", My, message));
    EXPECT_EQ(database->getFactorDisplayName(".board_thickness", My), "Fitting");
    // The copy is the current set, yet it keeps its name, because the rename went to the set that
    // was named in the call.
    EXPECT_EQ(database->getFactorDisplayName(".board_thickness", "Copy"), "Board Thickness");
}

TEST_F(FactorOperations, DescriptionAndRoundingChangesAreFlagged)
{
    QString message;
    EXPECT_FALSE(database->isFactorDescriptionChanged(".board_thickness", My));
    EXPECT_TRUE(database->setFactorDescription(".board_thickness", "Over plating", My, message));
    EXPECT_TRUE(database->isFactorDescriptionChanged(".board_thickness", My));
    // The text contains a letter outside ASCII. It is refused with a message for the user, unlike
    // a mere lack of change.
    EXPECT_FALSE(database->setFactorDescription(".board_thickness", "Over pl\u00e4ting", My, message));
    EXPECT_FALSE(message.isEmpty()) << "only ASCII texts";

    // Storing a round direction needs a current set even though the call names one; without it the
    // answer is false and a condition is logged, as a row of the missing-value table shows.
    ASSERT_TRUE(database->setCurrentSupplier(My));
    EXPECT_FALSE(database->isFactorRoundingChanged(".board_thickness", My));
    // The demo's direction for this factor is 0, so 2 is a real change and sets the flag.
    EXPECT_TRUE(database->setFactorRoundDirection(".board_thickness", 2, My));
    EXPECT_EQ(database->getFactorRoundDirection(".board_thickness", My), 2);
    EXPECT_TRUE(database->isFactorRoundingChanged(".board_thickness", My));
    EXPECT_FALSE(database->setFactorRoundDirection("no such factor", 2, My));
}

// ---- Variable values

TEST_F(FactorOperations, ComponentTypePropertyComesFromTheSetsVariables)
{
    ZELK::ErfVarRef* variables = database->getSupplier(My)->getVariables();
    ASSERT_NE(variables, nullptr);
    // The demo set does not give the variable.
    EXPECT_EQ(database->getComponentTypeProperty(My), "");

    QByteArray text = testsupport::readFile(root.file("sets/variableRef.xml"));
    const QByteArray property = "    <Property name=\"ulmar_common:u_component_type_property\" value=";
    // The two new entries share one name and are put just before the closing tag, "first" ahead of
    // "comp_class". That order is what the check for the later value relies on.
    text.replace("  </Properties>", property + "\"first\" />\n" + property + "\"comp_class\" />\n  </Properties>");
    root.write("sets/variableRef.xml", text);
    QString path;
    // The path is handed back through the second argument.
    variables->buildFilePath(My, path);
    // Reads the edited file into the variables object the set already holds, so the new value is
    // visible without reloading the set.
    ASSERT_EQ(variables->readFromFile(path, "VariableRef"), 0);

    // A later value of a name replaces an earlier one.
    EXPECT_EQ(database->getComponentTypeProperty(My), "comp_class");
    // An empty set name stands for the current set, and none has been chosen here.
    EXPECT_EQ(database->getComponentTypeProperty(QString()), "") << "no current set";
    // The variable that was already in the file is still found after the second read.
    EXPECT_EQ(database->getErfVariableValues("ulmar_analysis_signal", My).value("v_sliver_min"), "3");
    EXPECT_TRUE(errorBoxShown("Internal error"));
}

// ---- Factor values in the order of a constraint's factors

TEST_F(FactorOperations, FactorValuesAreSortedByTheConstraintsFactorList)
{
    const QString constraint = "spacing_line_line_min";
    // Four factors, so that a plain rotation and a full reversal are different inputs for the
    // sort.
    const QStringList order = {"LayerSide", "MinCopperWeight", "Soldermask type", "PMC"};
    // The setter takes the set name first and the constraint second, while the getter on the next
    // line takes the constraint first. Both are texts, so the compiler does not notice an
    // exchange.
    ASSERT_EQ(database->setConstraintFactors(My, constraint, order), 0);
    ASSERT_EQ(database->getConstraintFactorNames(constraint, My), order);
    // The sort takes no set name. It looks up the constraint's factor list in the current set,
    // which therefore has to be chosen first.
    ASSERT_TRUE(database->setCurrentSupplier(My));

    const auto names = [](const QList<ZELK::FactorValue*>& values) {
        QStringList list;
        for (const ZELK::FactorValue* value : values)
            list << value->getName();
        return list;
    };
    struct Row {
        const char* what;
        QStringList given;
        QStringList expected;
    };
    // The first row is a rotation by one place, in which no value stands where it belongs. The
    // last row gives two values for a constraint with four factors; lists of different length are
    // left as they came.
    const Row rows[] = {
        {"second, third, fourth, first", {"MinCopperWeight", "Soldermask type", "PMC", "LayerSide"}, order},
        {"reversed", {"PMC", "Soldermask type", "MinCopperWeight", "LayerSide"}, order},
        {"already in order", order, order},
        {"counts differ: untouched", {"PMC", "LayerSide"}, {"PMC", "LayerSide"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QList<ZELK::FactorValue*> values;
        for (const QString& name : row.given)
            values.append(new ZELK::FactorValue(name, QString("v-" + name), 5));
        // Copies the pointers and not the values, so after the sort the objects can be recognised
        // by address.
        QList<ZELK::FactorValue*> before = values;
        database->sortFactorValuesByConstraint(constraint, values);
        EXPECT_EQ(names(values), row.expected);
        // The same objects, only moved.
        for (ZELK::FactorValue* value : values)
            EXPECT_TRUE(before.contains(value));
        // The sort only moves pointers, and the test still owns the objects.
        qDeleteAll(values);
    }

    // A value of a factor the constraint lacks is shown as an internal error.
    QList<ZELK::FactorValue*> values = {new ZELK::FactorValue("PMC", "x", 5), new ZELK::FactorValue("nope", "x", 5),
                                        new ZELK::FactorValue("LayerSide", "x", 5),
                                        new ZELK::FactorValue("MinCopperWeight", "x", 5)};
    // Four values again, so the counts agree and the sort gets as far as looking up "nope". That
    // name has no index in the factor list, which is the logged condition.
    database->sortFactorValuesByConstraint(constraint, values);
    EXPECT_TRUE(log.contains("INTERNAL", "(ind >= 0) at "));
    // No pointer was lost on the way, so the release below reaches all four objects.
    EXPECT_EQ(values.size(), 4);
    qDeleteAll(values);
}

// ---- Thresholds

TEST_F(FactorOperations, ThresholdsAreReadAndStoredThroughTheDatabase)
{
    EXPECT_DOUBLE_EQ(database->getRedFactor("ar_min", My), 0.1);
    EXPECT_DOUBLE_EQ(database->getGreenFactor("ar_min", My), 0.25);
    // Reading thresholds must not mark the set as changed; only the stored value below does.
    EXPECT_FALSE(database->getSupplier(My)->isModified());

    // The setters answer 1 when a value was changed and 0 when nothing was stored, which covers
    // both an equal value and an unknown constraint.
    EXPECT_EQ(database->setRedFactor(0.3, "ar_min", My), 1);
    EXPECT_DOUBLE_EQ(database->getRedFactor("ar_min", My), 0.3);
    // Changing the red threshold leaves the green one at 0.25.
    EXPECT_DOUBLE_EQ(database->getGreenFactor("ar_min", My), 0.25);
    EXPECT_TRUE(database->getSupplier(My)->isModified());
    EXPECT_EQ(database->setRedFactor(0.3, "ar_min", My), 0) << "the stored value again is no change";
    // The change still counts although 1.7 is not what gets stored: the value is cut to 1.0.
    EXPECT_EQ(database->setGreenFactor(1.7, "ar_min", My), 1);
    EXPECT_DOUBLE_EQ(database->getGreenFactor("ar_min", My), 1.0) << "clamped";

    // No current set and an unknown set: the assertion is shown and the neutral value answered.
    EXPECT_DOUBLE_EQ(database->getRedFactor("ar_min", QString()), 0.0);
    EXPECT_EQ(database->setGreenFactor(0.5, "ar_min", "no such set"), 0);
    EXPECT_TRUE(log.contains("INTERNAL", "(supplier != NULL) at "));
    EXPECT_EQ(database->setRedFactor(0.5, "no such constraint", My), 0);
}

// ---- Factor queries and their answers when something is missing

TEST_F(FactorOperations, FactorQueriesByNameAndKind)
{
    Database& db = *database;
    // Turns numbers and flags into text, so one table can hold questions with different answer
    // types; true reads "1" and false "0".
    const auto text = [](int n) { return QString::number(n); };
    struct Row {
        const char* what;
        // Stored as a function so that the question is asked in the loop, after the rows before it
        // have run and inside its own trace.
        std::function<QString()> ask;
        QString expected;
    };
    // The order of the rows matters. The question that expects no current set stands before the
    // one that selects the built-in set, and the constraint filter questions after that depend on
    // the selection.
    const std::vector<Row> rows = {
        {"entity type of a layer factor", [&] { return text(db.getFactorEntityType(".copper_weight", My)); }, "8"},
        {"entity type of a job factor", [&] { return text(db.getFactorEntityType(".board_thickness", My)); }, "1"},
        {"kind of the classification factor", [&] { return text(db.getFactorKindCode("PMC", My)); }, "2"},
        {"kind of a factor read from the design", [&] { return text(db.getFactorKindCode(".board_thickness", My)); },
         "3"},
        {"value type", [&] { return text(db.getFactorValueType(".board_thickness", My)); }, "1"},
        {"evaluation method of an attribute factor",
         [&] { return text(db.getFactorEvalMethod(".board_thickness", My)); }, "0"},
        {"evaluation method of a calculated factor",
         [&] { return text(db.getFactorEvalMethod("Soldermask type", My)); }, "1"},
        {"round direction Up", [&] { return text(db.getFactorRoundDirection(".board_thickness", My)); }, "0"},
        {"units (mil)", [&] { return text(db.getFactorUnits(".board_thickness", My)); }, "2"},
        {"name by kind: the classification factor", [&] { return db.getFactorNameById(2, My); }, "PMC"},
        {"name by kind in the current set, none current", [&] { return db.getFactorNameById(2, QString()); }, ""},
        {"name by a kind no factor has", [&] { return db.getFactorNameById(99, My); }, ""},
        {"units by kind of the classification factor", [&] { return text(db.getFactorUnitsById(2, My)); }, "5"},
        {"options without the excluded, with case",
         [&] {
             // The exclusion compares with case: "coverlay" is removed, but "Soldermask" does not
             // match the option soldermask, so two options remain.
             return db.getFactorOptionsWithout("Soldermask type", {"coverlay", "Soldermask"}, 5, My).join('|');
         },
         "soldermask|covercoat"},
        {"valid value in range", [&] { return text(db.isValidFactorValue(".board_thickness", "62", 2, My)); }, "1"},
        {"value out of range", [&] { return text(db.isValidFactorValue(".board_thickness", "600", 2, My)); }, "0"},
        {"supported entity types of an area factor",
         [&] { return db.getFactorSupportedEntityTypes("AssemblyProcessMapAreas", My).join('|'); }, "Area"},
        {"area factors among names",
         [&] {
             // Keeps the area factor alone. Ordinary factors are filtered out, and the unknown
             // name is skipped without an error.
             return db.getAreaFactorNames({".board_thickness", "AssemblyProcessMapAreas", "nope", "LayerSide"}, My)
                 .join('|');
         },
         "AssemblyProcessMapAreas"},
        {"constraint display names quoted and joined",
         [&] {
             // The filter text takes no set name and reads the display names from the current set,
             // so one is chosen here. Later rows rely on it.
             db.setCurrentSupplier(My);
             return db.getIcDefFilter({"sm_web_min", "ar_min"});
         },
         "\"Min Solder Mask Web\"|\"" + db.getIcDefText("ar_min", My) + "\""},
        {"one constraint: no trailing bar", [&] { return db.getIcDefFilter({"sm_web_min"}); },
         "\"Min Solder Mask Web\""},
        {"no constraints", [&] { return db.getIcDefFilter({}); }, ""},
        {"layer factors by mask",
         [&] {
             // Two flags in one answer: the expected "10" means that the layer factor is in the
             // list and the job factor is not.
             const QStringList layer = db.getSupplierFactorNames(My, 8);
             return text(layer.contains(".copper_weight")) + text(layer.contains(".board_thickness"));
         },
         "10"},
        {"every factor with the mask -1",
         [&] {
             // The size check keeps two empty lists from counting as equal.
             const QStringList all = db.getSupplier(My)->getFactorDefSet()->factorNames(-1);
             return text(db.getSupplierFactorNames(My, -1) == all && all.size() > 20);
         },
         "1"},
        {"constraints using a factor",
         [&] { return text(db.getConstraintsUsingFactor("Soldermask type", My).contains("sm_web_min")); }, "1"},
        {"detalization factor of the built-in set", [&] { return text(db.isDetalizationFactor("pin_type", 0)); }, "1"},
        {"attribute factor is no detalization factor",
         [&] { return text(db.isDetalizationFactor(".board_thickness", 0)); }, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.ask(), row.expected) << log.allLines();
    }

    // Starts at a value the call does not answer with, so the comparison shows that the output was
    // really written.
    int valueType = -7;
    QString displayName;
    QString description;
    EXPECT_EQ(db.getFactorInfo(".board_thickness", valueType, displayName, description, My), 0);
    EXPECT_EQ(valueType, 1);
    EXPECT_EQ(displayName, "Board Thickness");
    EXPECT_EQ(description, "Finished board thickness over copper and plating");
    double min = -1;
    double max = -1;
    int units = -1;
    EXPECT_EQ(db.getFactorRange(".board_thickness", &min, &max, &units, My), 0);
    EXPECT_DOUBLE_EQ(min, 0);
    EXPECT_DOUBLE_EQ(max, 500);
    EXPECT_EQ(units, 2);
}

TEST_F(FactorOperations, FactorQueriesAnswerNeutralValuesWhenSomethingIsMissing)
{
    Database& db = *database;
    const auto text = [](int n) { return QString::number(n); };
    struct Row {
        const char* what;
        std::function<QString()> ask;
        QString expected;
        // Some queries answer a missing factor quietly, others log the failed condition as well. A
        // null here demands that no INTERNAL line appears at all.
        const char* internal; // the logged condition, null: nothing logged
    };
    // Neutral answers depend on the query: -1 for most codes, 0 for kinds and flags, 5 for units
    // and an empty text for names and lists. No row selects a current set, because the round
    // direction row needs none to be chosen. In the setConstraintFactors() row the set name comes
    // first, so "no such set" is the name reported as not in memory.
    const std::vector<Row> rows = {
        {"entity type", [&] { return text(db.getFactorEntityType("nope", My)); }, "-1", nullptr},
        {"entity type in an unknown set", [&] { return text(db.getFactorEntityType("PMC", "no such set")); }, "-1",
         nullptr},
        {"kind", [&] { return text(db.getFactorKindCode("nope", My)); }, "0", nullptr},
        {"round direction", [&] { return text(db.getFactorRoundDirection("nope", My)); }, "-1", nullptr},
        {"evaluation method", [&] { return text(db.getFactorEvalMethod("nope", My)); }, "-1", nullptr},
        {"value type", [&] { return text(db.getFactorValueType("nope", My)); }, "-1", nullptr},
        {"options", [&] { return db.getFactorOptionsInUnits("nope", 5, My).join('|'); }, "", nullptr},
        {"valid value", [&] { return text(db.isValidFactorValue("nope", "1", 5, My)); }, "0", nullptr},
        {"supported entity types", [&] { return db.getFactorSupportedEntityTypes("nope", My).join('|'); }, "", nullptr},
        {"units", [&] { return text(db.getFactorUnits("nope", My)); }, "5", "(factor != NULL) at "},
        {"units in an unknown set", [&] { return text(db.getFactorUnits("PMC", "no such set")); }, "5",
         "(supplier != NULL) at "},
        {"units of the user-defined kind", [&] { return text(db.getFactorUnitsById(3, My)); }, "5",
         "(id != FactorDef::FactorType::UserDefined) at "},
        {"units of a kind no factor has", [&] { return text(db.getFactorUnitsById(99, My)); }, "5",
         "(factor != NULL) at "},
        {"display name", [&] { return db.getFactorDisplayName("nope", My); }, "", "(factor != NULL) at "},
        {"options changed", [&] { return text(db.isFactorOptionsChanged("nope", My)); }, "0", "(L_PTR(factor)) at "},
        {"rounding changed", [&] { return text(db.isFactorRoundingChanged("nope", My)); }, "0", "(L_PTR(factor)) at "},
        {"description",
         [&] {
             QString message;
             return text(db.setFactorDescription("nope", "text", My, message));
         },
         "0", "(factor != NULL) at "},
        {"round direction without a current set",
         [&] { return text(db.setFactorRoundDirection(".board_thickness", 1, My)); }, "0", "(factorSet != NULL) at "},
        {"constraint factor names in an unknown set",
         [&] { return db.getConstraintFactorNames("ar_min", "no such set").join('|'); }, "", "(supplier != NULL) at "},
        {"constraint display name of an unknown constraint", [&] { return db.getIcDefText("nope", My); }, "",
         "(icDef != NULL) at "},
        {"factor list of a set not in memory",
         [&] { return text(db.setConstraintFactors("no such set", "ar_min", {"PMC"})); }, "876001",
         "(mAllSuppliers.contains(supplierName)) at "},
        {"factor names of a set not in memory", [&] { return db.getSupplierFactorNames("no such set", -1).join('|'); },
         "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Needed for the rows that expect silence, which would otherwise trip over the line an
        // earlier row logged.
        log.clear();
        EXPECT_EQ(row.ask(), row.expected);
        if (row.internal)
            EXPECT_TRUE(log.contains("INTERNAL", row.internal)) << log.allLines();
        else
            EXPECT_TRUE(log.texts("INTERNAL").empty()) << log.allLines();
    }

    // The outputs stay untouched without the factor.
    int valueType = -7;
    QString displayName = "kept";
    QString description = "kept";
    EXPECT_EQ(db.getFactorInfo("nope", valueType, displayName, description, My), 876001);
    EXPECT_EQ(valueType, -7);
    EXPECT_EQ(displayName, "kept");
    // Three different start values, so an output that was written, or exchanged with another,
    // would be noticed.
    double min = -1;
    double max = -2;
    int units = -3;
    EXPECT_EQ(db.getFactorRange("nope", &min, &max, &units, My), 876001);
    EXPECT_EQ(min, -1);
    EXPECT_EQ(max, -2);
    EXPECT_EQ(units, -3);
    EXPECT_TRUE(log.contains("INTERNAL", "(((ullong)(factor) > 1000)) at "));
}

// ---- New factors

TEST_F(FactorOperations, CandidatesForNewFactorsByEntityType)
{
    QList<ZELK::FactorName> list = {ZELK::FactorName("stale", "stale", 1)};
    // For these entity types there is nothing to offer. That is no error: both calls answer 0 with
    // an empty list.
    for (int entityType : {0, -1, 16, 32, 128}) {
        SCOPED_TRACE(entityType);
        // The stale entry shows that the list is emptied even when nothing is put in; without it
        // an untouched list would look the same.
        list = {ZELK::FactorName("stale", "stale", 1)};
        EXPECT_EQ(database->getCalculatedFactorTemplates(entityType, list), 0);
        EXPECT_TRUE(list.isEmpty());
        list = {ZELK::FactorName("stale", "stale", 1)};
        EXPECT_EQ(database->getHostAttributeCandidates(entityType, list), 0);
        EXPECT_TRUE(list.isEmpty());
    }
    // The host's attributes of a layer; the list is emptied first.
    list = {ZELK::FactorName("stale", "stale", 1)};
    EXPECT_EQ(database->getHostAttributeCandidates(8, list), 0) << log.allLines();
    // Only the removal of the old entry is checked; which attributes the host offers for a layer
    // is left open.
    for (const ZELK::FactorName& name : list)
        EXPECT_NE(name.getName(), "stale");

    // The list still holds the result of the previous call. The type check on each entry would
    // notice leftovers of another entity type.
    ASSERT_EQ(database->getCalculatedFactorTemplates(8, list), 0);
    QStringList layerTemplates;
    for (const ZELK::FactorName& name : list) {
        EXPECT_EQ(name.getEntityType(), 8);
        layerTemplates << name.getName();
    }
    EXPECT_TRUE(layerTemplates.contains("LayerSide")) << layerTemplates.join('|').toStdString();
    EXPECT_FALSE(layerTemplates.contains("LayerCount")) << "a step factor";
}

TEST_F(FactorOperations, UserFactorsAreAddedAndDeleted)
{
    // The display name comes first and the internal name second. Later calls find the factor by
    // the internal name, DesignCenter.
    const ZELK::FactorName designCenter("Design Centre", "DesignCenter", ZELK::EntityType::EntityJob);
    ASSERT_FALSE(database->getSupplierFactorNames(My, -1).contains("DesignCenter"));
    ASSERT_EQ(database->addUserFactor(designCenter, "Where the job is designed", 1, My), 0) << log.allLines();
    EXPECT_TRUE(database->getSupplierFactorNames(My, -1).contains("DesignCenter"));
    EXPECT_EQ(database->getFactorDisplayName("DesignCenter", My), "Design Centre");
    EXPECT_EQ(database->getFactorKindCode("DesignCenter", My), 1);
    EXPECT_TRUE(database->getSupplier(My)->isModified());

    // A display name in use, in other case and with blanks, creates nothing.
    const ZELK::FactorName taken(" board THICKNESS", "LayerCount", ZELK::EntityType::EntityStep);
    EXPECT_EQ(database->addUserFactor(taken, QString(), 1, My), 876102);
    // An unknown set gives 876001, which keeps it apart from the 876102 of a display name in use.
    EXPECT_EQ(database->addUserFactor(designCenter, QString(), 1, "no such set"), 876001);

    EXPECT_EQ(database->deleteFactor("DesignCenter", My), 0);
    EXPECT_FALSE(database->getSupplierFactorNames(My, -1).contains("DesignCenter"));
    // Deleting the same factor again finds nothing and reports 876001, so a second delete is an
    // error and not a silent success.
    EXPECT_EQ(database->deleteFactor("DesignCenter", My), 876001);
    EXPECT_EQ(database->deleteFactor("PMC", "no such set"), 876001);
}

// ---- Affecting factors of a constraint

TEST_F(FactorOperations, AffectingFactorsOfAConstraintOfTheCurrentSet)
{
    bool changed = true;
    // This call has no argument for the set and works on the current one, so it fails until one is
    // chosen.
    EXPECT_EQ(database->setConstraintAffectingFactors("sm_web_min", {"Soldermask type", "PMC"}, &changed), 876001)
        << "no current set";
    ASSERT_TRUE(database->setCurrentSupplier(My));
    EXPECT_EQ(database->setConstraintAffectingFactors("no such constraint", {"PMC"}, &changed), 876001);

    // Taken before LayerSide joins the list. The added factor must bring additional rules, so the
    // count has to grow.
    const int before = rules()->data()->getRuleCount("sm_web_min");
    ASSERT_EQ(database->setConstraintAffectingFactors("sm_web_min", {"Soldermask type", "LayerSide", "PMC"}, &changed),
              0)
        << log.allLines();
    EXPECT_TRUE(changed);
    EXPECT_TRUE(database->getConstraintFactorNames("sm_web_min", My).contains("LayerSide"));
    EXPECT_GT(rules()->data()->getRuleCount("sm_web_min"), before);
    EXPECT_TRUE(database->getConstraintsUsingFactor("LayerSide", My).contains("sm_web_min"));

    // The flag still holds true from the call before, so false afterwards shows that the call
    // writes it in both cases.
    ASSERT_EQ(database->setConstraintAffectingFactors("sm_web_min", {"Soldermask type", "LayerSide", "PMC"}, &changed),
              0);
    EXPECT_FALSE(changed) << "the same list again";
    // The flag is optional: a null pointer is accepted, and the shorter list takes LayerSide out
    // again.
    EXPECT_EQ(database->setConstraintAffectingFactors("sm_web_min", {"Soldermask type", "PMC"}, nullptr), 0);
    EXPECT_FALSE(database->getConstraintFactorNames("sm_web_min", My).contains("LayerSide"));

    // The affecting factors the categories give, from the built-in set.
    EXPECT_EQ(database->getAffectingFactors("sm_web_min", 0), rules()->data()->getAffectingFactors("sm_web_min", 0));
    // A boolean constraint is a layer constraint.
    EXPECT_EQ(database->getConstraintEntityType(".red_sm_pad_covered"), 8);
    EXPECT_EQ(database->getConstraintEntityType("no such constraint"), -1);

    // Without the built-in set both raise to the caller.
    Database empty;
    EXPECT_THROW(empty.getConstraintEntityType("sm_web_min"), InternalException);
    EXPECT_THROW(empty.checkConstraintCategoryRange("sm_web_min"), InternalException);
    EXPECT_TRUE(empty.getAffectingFactors("sm_web_min", 0).isEmpty());
}

} // namespace
