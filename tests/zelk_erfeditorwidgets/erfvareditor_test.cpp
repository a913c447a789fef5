// The "Analysis Configuration Manager" window on a copy of the demo installation whose variables
// are a small table of every kind: the table's texts, the word and variables filters, the dump,
// cell editing through the delegate, saving and closing. Every question goes through the message
// box's seam and is recorded.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include "ScriptedBoxes.h"
#include "SyscallFaults.h"
#include "TestSupport.h"
#include "Units.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "gui_view_shell.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_erfeditor.h"
#include "zelk_erfeditorwidgets.h"
#include "zelk_manager.h"
#include "zelk_suppliers.h"

using ZELK::ErfVarEditor;
using ZELK::ErfVarTableModel;
using ZELK::SingleToneManager;

namespace {

// The set that the window shows when it opens. The sets are told apart by these names in the list
// as well as in the facade.
const QString MC = QStringLiteral("My Classifications");
const QString QTP = QStringLiteral("Quick Turn Proto");
// Owns five of the eight variables defined below. The three others belong to Mask.
const QString Signal = QStringLiteral("ulmar_analysis_signal");
const QString Mask = QStringLiteral("ulmar_analysis_sm");

// Variables of every kind, of two of the demo's actions.
const QByteArray kDefinitions = R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableDef>
  <Properties>
    <Property name="v_sliver_min" display="Minimum sliver width" type="p_mil" action="ulmar_analysis_signal" description="Slivers narrower than this are reported" />
    <Property name="v_neck_down_ratio" display="Neck-down ratio" type="double" action="ulmar_analysis_signal" description="Width ratio of a necked line" />
    <Property name="v_ar_mode" display="Annular ring mode" type="radio" range="pth|via|all" action="ulmar_analysis_signal" description="Holes measured around" />
    <Property name="v_max_errors_per_test" display="Maximum errors" type="int" action="ulmar_analysis_signal" description="Errors reported per test" />
    <Property name="v_odd" display="Odd length" type="p_mil" action="ulmar_analysis_signal" description="A length stored as a word" />
    <Property name="v_mask_clearance_min" display="Mask clearance" type="P_MIL" action="ulmar_analysis_sm" description="Openings closer than this are reported" />
    <Property name="v_label" display="Report label" type="string" action="ulmar_analysis_sm" description="Text before every line of the report" />
    <Property name="v_flag" display="Old flag" type="bool" action="ulmar_analysis_sm" description="A kind the window does not know" />
  </Properties>
</VariableDef>
)";

// Six of the eight variables have a stored value. v_max_errors_per_test and v_mask_clearance_min
// are left out, so they show their defaults and stand last in the table. "3.14159" is shown
// rounded, "wide" is no length and "yes" belongs to a kind that is not known, each the subject of
// a test.
const QByteArray kMyValues = R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableRef>
  <Properties>
    <Property name="ulmar_analysis_signal:v_sliver_min" value="3" />
    <Property name="ulmar_analysis_signal:v_neck_down_ratio" value="3.14159" />
    <Property name="ulmar_analysis_signal:v_ar_mode" value="all" />
    <Property name="ulmar_analysis_signal:v_odd" value="wide" />
    <Property name="ulmar_analysis_sm:v_label" value="sig.mil" />
    <Property name="ulmar_analysis_sm:v_flag" value="yes" />
  </Properties>
</VariableRef>
)";

// Links between variables and constraints, on which the variables filter works. The fourth line
// repeats the link of the third, which is spelled in lower case, and must not count twice. "Other"
// is no link. v_flag and v_neck_down_ratio have no link at all, so a filter by their action does
// not find them.
const QByteArray kLinks = R"(<?xml version="1.0" encoding="UTF-8"?>
<VarsDefSet>
  <Variable name="v_sliver_min" constraint="sliver_copper_min" action="ulmar_analysis_signal" />
  <Variable name="v_ar_mode" constraint="ar_min_pth" action="ulmar_analysis_signal" />
  <variable name="v_ar_mode" constraint="ar_min_via" action="ulmar_analysis_signal" />
  <Variable name="v_ar_mode" constraint="ar_min_via" action="ulmar_analysis_signal" />
  <Other name="v_odd" constraint="ar_min_via" action="ulmar_analysis_signal" />
  <Variable name="v_mask_clearance_min" constraint="sm_clearance_smd_min" action="ulmar_analysis_sm" />
  <Variable name="v_label" constraint="sm_clearance_smd_min" action="ulmar_analysis_sm" />
</VarsDefSet>
)";

// Asks for the instance at each call instead of keeping a pointer, because init and cleanup
// destroy it and a later call gets a new one.
SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

} // namespace

// Each test gets a fresh copy of the demo installation from init, opens the window on it and then
// works from two sides: through the view's model, which gives what the user sees after filters,
// units and rounding, and through the facade, which gives the stored records. Message boxes are
// answered from mBoxes and recorded there, and log lines gather in mLog. A test must write its
// special files before openWindow, since the window reads the set as it opens.
class ErfVarEditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempDir> mRoot;
    std::unique_ptr<ErfVarEditor> mWindow;
    // Holds the answers that are queued before a question comes up and the boxes shown so far. An
    // empty "shown" list is how tests state that nothing was asked or reported.
    testsupport::ScriptedBoxes mBoxes;
    testsupport::LogCapture mLog;

    QString sets() const { return mRoot->file("sets"); }
    // Root of the text files that can replace a definition's display name or description. init
    // empties it and writes two files back.
    QString languageRoot() const { return mRoot->file("install/all/lang/english/all/acm"); }
    ErfVarTableView* view() const { return mWindow->findChild<ErfVarTableView*>(QStringLiteral("erfTableView")); }
    // The model as the view has it, after both filters. Its row numbers are positions in the shown
    // table and change with a filter, so tests look rows up again by name.
    QAbstractItemModel* shown() const { return view()->model(); }
    ZELKSuppliers* list() const { return mWindow->findChild<ZELKSuppliers*>(QStringLiteral("erfListWidget")); }
    QTableWidget* listTable() const { return list()->findChild<QTableWidget*>(QStringLiteral("suppliersTableWidget")); }
    QLineEdit* filterLine() const { return mWindow->findChild<QLineEdit*>(QStringLiteral("erfVarFilterLineEdit")); }
    QAction* action(const char* name) const { return mWindow->findChild<QAction*>(QLatin1String(name)); }
    // The label has no name to search by here, so it is picked by its text. An empty result means
    // that no label speaks of rows.
    QString rowsLabel() const
    {
        for (QLabel* label : mWindow->statusBar()->findChildren<QLabel*>())
            if (label->text().contains(QLatin1String("rows")))
                return label->text();
        return QString();
    }

    void openWindow()
    {
        mWindow = std::make_unique<ErfVarEditor>();
        mWindow->resize(1000, 600);
        mWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    }
    // The shown row of a variable (by its name), -1 when the table does not show it.
    int rowOf(const QString& variable) const
    {
        for (int row = 0; row < shown()->rowCount(); ++row) {
            const QModelIndex index = shown()->index(row, 0);
            // RecordRole hands the record over as a plain pointer. It is tested for null, so a row
            // without a record is passed over. If two actions have a variable of this name, the
            // first shown row is the answer.
            auto* item = static_cast<ZELK::ErfVarRefItem*>(index.data(ErfVarTableModel::RecordRole).value<void*>());
            if (item && item->name == variable)
                return row;
        }
        return -1;
    }
    // A missing row gives a text of its own rather than an empty string, so it cannot pass for an
    // empty cell.
    QString cell(const QString& variable, int column) const
    {
        const int row = rowOf(variable);
        return row < 0 ? QStringLiteral("<no row>") : shown()->index(row, column).data().toString();
    }
    // Names in the order shown, so comparing the list also checks the sorting. A row without a
    // record appears as "<ghost>" and makes the comparison fail.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < shown()->rowCount(); ++row) {
            auto* item = static_cast<ZELK::ErfVarRefItem*>(
                shown()->index(row, 0).data(ErfVarTableModel::RecordRole).value<void*>());
            names << (item ? item->name : QStringLiteral("<ghost>"));
        }
        return names;
    }
    // Clicks the middle of the entry as a user would, so the change of set goes through the list's
    // own selection handling and not through a direct call.
    void selectSet(const QString& name)
    {
        QTableWidgetItem* item = list()->findItem(name);
        QVERIFY2(item, qPrintable(name));
        QTest::mouseClick(listTable()->viewport(), Qt::LeftButton, {}, listTable()->visualItemRect(item).center());
    }
    // Digests of the files below the sets folder by their path. Two snapshots compared tell which
    // files an action wrote, including ones a test did not expect.
    QMap<QString, QByteArray> snapshot() const { return testsupport::fileDigests(sets()); }
    static QStringList changedFiles(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
    {
        return testsupport::changedFiles(before, after);
    }
    // Reads the stored record past the view, so its value has no unit label and no rounding and is
    // found even if a filter hides the row. Returns nullptr for a set that is not there, has no
    // values or lacks the variable.
    ZELK::ErfVarRefItem* record(const QString& set, const QString& variable) const
    {
        ZELK::SupplierDef* supplier = facade()->getSupplier(set);
        if (!supplier || !supplier->getErfVarRef())
            return nullptr;
        for (ZELK::ErfVarRefItem* item : supplier->getErfVarRef()->items())
            if (item->name == variable)
                return item;
        return nullptr;
    }

    // Opens the value cell's editor as a double click does.
    QWidget* openEditor(const QString& variable)
    {
        const int row = rowOf(variable);
        if (row < 0)
            return nullptr;
        const QModelIndex index = shown()->index(row, 1);
        // The value stands in column 1. The cell is made current first, as it would be after a
        // click, and nullptr comes back when the delegate opens no editor for it.
        view()->setCurrentIndex(index);
        view()->edit(index);
        return openedEditor();
    }
    QWidget* openedEditor() const
    {
        // An editor that has closed may remain a child of the viewport until the event loop
        // deletes it, so only a visible one counts. The two casts leave out other child widgets.
        for (QWidget* editor : view()->viewport()->findChildren<QWidget*>())
            if (editor->isVisible() && (qobject_cast<QLineEdit*>(editor) || qobject_cast<QComboBox*>(editor)))
                return editor;
        return nullptr;
    }
    // Types over the editor's text and presses Return.
    void typeValue(const QString& variable, const QString& typed)
    {
        auto* edit = qobject_cast<QLineEdit*>(openEditor(variable));
        QVERIFY2(edit, qPrintable(variable));
        // The editor opens with the shown text, for example "3 mil". Selecting it makes the typed
        // text replace it instead of being added.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    }

private slots:
    // The job is loaded once and shared by the tests, while the files and settings are renewed for
    // each of them in init.
    void initTestCase()
    {
        QString error;
        QVERIFY2(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", nullptr, &error),
                 qPrintable(error));
    }
    void cleanupTestCase() { kbn::reset(); }
    void init()
    {
        // The demo is copied whole and then partly overwritten, so the tests work on their own
        // definitions, links and values beside the demo's real actions. The demo itself is only
        // read.
        mRoot = std::make_unique<testsupport::TempDir>();
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/install", mRoot->file("install")));
        QVERIFY(testsupport::copyTree(testsupport::demoDir() + "/sets", sets()));
        mRoot->write("install/all/adm/VariablesDefSet.xml", kDefinitions);
        mRoot->write("install/all/adm/Vars2Constraints.xml", kLinks);
        mRoot->write("sets/variableRef.xml", kMyValues);
        // Without its value file this set consists of defaults alone, which the revert and save
        // tests need.
        QVERIFY(QFile::remove(sets() + "/" + QTP + "/variableRef.xml"));
        // The demo's own texts go, so that the two files written next are the sole replacements
        // and the other rows show the texts of kDefinitions.
        QVERIFY(QDir(languageRoot()).removeRecursively());
        // The file name is the action followed directly by the variable, with nothing between
        // them: "ulmar_analysis_signal" and "v_sliver_min".
        mRoot->write("install/all/lang/english/all/acm/display_names/ulmar_analysis_signalv_sliver_min.str",
                     "Sliver width (from file)");
        mRoot->write("install/all/lang/english/all/acm/descriptions/ulmar_analysis_smv_label.str", "Label (from file)");
        baselow::setInstallation(mRoot->file("install").toStdString());
        baselow::setSetsFolder(sets().toStdString());
        baselow::resetFailures();
        QVERIFY(linehost::reset());
        // Registers a command of this name that takes three texts and reports success without
        // doing anything. The host was reset just before, so the name is free and the registration
        // returns 0.
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                       linehost::Param::text("new_name")},
                                      [](linehost::Call&) { return 0; }),
                 0);
        // The facade may still hold sets of earlier folders. Once destroyed, it is built again at
        // the next call, with the settings made above. The boxes and the log are cleared last, so
        // that nothing from this preparation counts in a test.
        SingleToneManager::destroyInstance();
        mBoxes.clear();
        mLog.clear();
    }
    void cleanup()
    {
        // The log is printed for a failed test only, while it is still at hand.
        if (QTest::currentTestFailed())
            qWarning("log:\n%s", mLog.allLines().c_str());
        // The window goes first because it shows records that belong to the facade's sets, then
        // the facade, and the folder with their files last.
        mWindow.reset();
        SingleToneManager::destroyInstance();
        linehost::reset();
        baselow::resetFailures();
        mRoot.reset();
    }

    // ---- The table

    void eachKindOfValueShowsAsTheUserReadsIt_data()
    {
        // One row per kind of value, with its text in both units. Lengths are converted from mil
        // with 25.4 micron each: 3 mil is 76.2 and 2 mil is 50.8. Other kinds read the same in
        // both columns.
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("imperial");
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QString>("description");
        // A length is stored in mil and shown in the window's units with its label.
        QTest::newRow("p_mil") << "v_sliver_min"
                               << "Sliver width (from file)"
                               << "3 mil"
                               << "76.2 micron"
                               << "Slivers narrower than this are reported";
        QTest::newRow("P_MIL in capitals") << "v_mask_clearance_min"
                                           << "Mask clearance"
                                           << "2 mil"
                                           << "50.8 micron"
                                           << "Openings closer than this are reported";
        QTest::newRow("double with two decimals") << "v_neck_down_ratio"
                                                  << "Neck-down ratio"
                                                  << "3.14"
                                                  << "3.14"
                                                  << "Width ratio of a necked line";
        QTest::newRow("radio") << "v_ar_mode"
                               << "Annular ring mode"
                               << "all"
                               << "all"
                               << "Holes measured around";
        // The default of the action's ".vars" file.
        QTest::newRow("int") << "v_max_errors_per_test"
                             << "Maximum errors"
                             << "500"
                             << "500"
                             << "Errors reported per test";
        QTest::newRow("string with its description from a file") << "v_label"
                                                                 << "Report label"
                                                                 << "sig.mil"
                                                                 << "sig.mil"
                                                                 << "Label (from file)";
        // The type "bool" is not among the known names. The row remains, but its value cell states
        // the unknown kind instead of the stored "yes".
        QTest::newRow("unknown kind") << "v_flag"
                                      << "Old flag"
                                      << "mConstraintDef->getValueType() = UnknownValueType"
                                      << "mConstraintDef->getValueType() = UnknownValueType"
                                      << "A kind the window does not know";
        // A stored text that is no number is shown as it is, not as 0.
        QTest::newRow("a length stored as a word") << "v_odd"
                                                   << "Odd length"
                                                   << "wide"
                                                   << "wide"
                                                   << "A length stored as a word";
    }
    void eachKindOfValueShowsAsTheUserReadsIt()
    {
        QFETCH(QString, variable);
        QFETCH(QString, name);
        QFETCH(QString, imperial);
        QFETCH(QString, metric);
        QFETCH(QString, description);
        openWindow();
        QCOMPARE(mWindow->getCurrentSupplierName(), MC);
        QCOMPARE(cell(variable, 0), name);
        QCOMPARE(cell(variable, 1), imperial);
        QCOMPARE(cell(variable, 2), description);
        // 1 selects metric. The window is already open, so this also checks that cells follow a
        // change of units without the set being read again.
        mWindow->unitsChanged(1);
        QCOMPARE(cell(variable, 1), metric);
        QCOMPARE(mWindow->unitsText(), QStringLiteral(" Units: Metric    "));
        const int row = rowOf(variable);
        // The flag is set for the value column whatever the kind, even for v_flag. Whether an
        // editor really opens is settled later, as onlyValuesOfKnownKindsGetAnEditor shows.
        QCOMPARE(bool(shown()->flags(shown()->index(row, 1)) & Qt::ItemIsEditable), true);
        QCOMPARE(bool(shown()->flags(shown()->index(row, 0)) & Qt::ItemIsEditable), false);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void headersNameTheColumnsAndNumberTheRowsFromZero()
    {
        openWindow();
        const QStringList names = {"Name", "Value", "Description"};
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(shown()->headerData(column, Qt::Horizontal).toString(), names.at(column));
            QCOMPARE(shown()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), names.at(column));
        }
        QCOMPARE(shown()->headerData(0, Qt::Vertical).toString(), QStringLiteral("0"));
        // Eight variables are numbered 0 to 7, so this is the header of the last row.
        QCOMPARE(shown()->headerData(7, Qt::Vertical).toString(), QStringLiteral("7"));
        QCOMPARE(shown()->rowCount(), 8);
        QCOMPARE(mWindow->unitsText(), QStringLiteral(" Units: Imperial    "));
        QCOMPARE(rowsLabel(), QStringLiteral("8  rows (out of  8)"));
    }

    void aRecordWhoseNameLeavesTheLanguageFolderShowsItsOwnText()
    {
        // A stored name "<action>:<variable>" makes the file name of its texts; one that climbs
        // out of the folder must not reach a file there.
        mRoot->write("sets/variableRef.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableRef><Properties>
  <Property name="../../elsewhere:v_sliver_min" value="7" />
</Properties></VariableRef>
)");
        // Seen from the folder acm/display_names, the two parent steps of the stored action lead
        // to exactly this place. If the name were followed, the text "read from outside" would
        // appear in the table.
        mRoot->write("install/all/lang/english/all/elsewherev_sliver_min.str", "read from outside");
        openWindow();
        QStringList names;
        // Two rows carry the same variable name here, so rowOf, which stops at the first, would
        // not do. The action is put in front to tell them apart.
        for (int r = 0; r < shown()->rowCount(); ++r) {
            auto* item = static_cast<ZELK::ErfVarRefItem*>(
                shown()->index(r, 0).data(ErfVarTableModel::RecordRole).value<void*>());
            if (item && item->name == QLatin1String("v_sliver_min"))
                names << item->action + QStringLiteral(": ") + shown()->index(r, 0).data().toString() +
                             QStringLiteral(", ") + shown()->index(r, 1).data().toString();
        }
        // The record with the odd action takes its display text from the definition and keeps its
        // 7. It does not stand for the real action's variable, which therefore gets a record of
        // its own with the default of 4 mil.
        QCOMPARE(names, QStringList({"../../elsewhere: Minimum sliver width, 7 mil",
                                     "ulmar_analysis_signal: Sliver width (from file), 4 mil"}));
    }

    // ---- Filters

    void theWordFilterKeepsRowsHoldingEveryWordInAnyCase_data()
    {
        // Words are separated by blanks, and a row stays when each of them occurs somewhere in its
        // texts, not necessarily in the same column.
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("one word, in the name") << "RATIO" << QStringList{"v_neck_down_ratio"};
        // "mil" is the label of the lengths' values; "sliver" is in a name.
        QTest::newRow("two words across columns") << "mil sliver" << QStringList{"v_sliver_min"};
        QTest::newRow("words in any order, any case")
            << "REPORTED mil" << QStringList{"v_sliver_min", "v_mask_clearance_min"};
        // This is two words, "(from" and "file)", and the brackets are matched as plain
        // characters. One row has them in its name, the other in its description.
        QTest::newRow("a word of a description read from a file")
            << "(from file)" << QStringList{"v_sliver_min", "v_label"};
        QTest::newRow("no row holds both") << "ratio label" << QStringList{};
        QTest::newRow("blanks around") << "  ratio  " << QStringList{"v_neck_down_ratio"};
    }
    void theWordFilterKeepsRowsHoldingEveryWordInAnyCase()
    {
        QFETCH(QString, words);
        QFETCH(QStringList, rows);
        openWindow();
        QTest::keyClicks(filterLine(), words);
        QCOMPARE(shownNames(), rows);
        // The second number stays 8: the word filter narrows what is shown, not the total it is
        // counted against. The variables filter below lowers both.
        QCOMPARE(rowsLabel(), QStringLiteral("%1  rows (out of  8)").arg(rows.size()));
    }

    void theVariablesFilterKeepsTheVariablesOfActionsAndConstraints_data()
    {
        // Each case gives the actions and constraints chosen and the names expected in shown
        // order, which is the order of the value file followed by the remaining defaults in
        // definition order.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("constraints");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("nothing: every variable")
            << QStringList{} << QStringList{}
            << QStringList{"v_sliver_min", "v_neck_down_ratio",     "v_ar_mode",           "v_odd", "v_label",
                           "v_flag",       "v_max_errors_per_test", "v_mask_clearance_min"};
        // The filter goes by the links, not by the definitions: v_flag belongs to this action too,
        // but no link names it, so it is not listed.
        QTest::newRow("an action") << QStringList{Mask} << QStringList{}
                                   << QStringList{"v_label", "v_mask_clearance_min"};
        // "variable" in lower case is read too; the element "Other" is not.
        QTest::newRow("a constraint") << QStringList{} << QStringList{"ar_min_via"} << QStringList{"v_ar_mode"};
        // The two lists add up. v_sliver_min comes in through its constraint although its action
        // was not chosen.
        QTest::newRow("both") << QStringList{Mask} << QStringList{"sliver_copper_min"}
                              << QStringList{"v_sliver_min", "v_label", "v_mask_clearance_min"};
        // A filter that finds no variable has to leave an empty table. It must not fall back to
        // showing everything, as empty lists do.
        QTest::newRow("an action without variables")
            << QStringList{"ulmar_analysis_drill"} << QStringList{} << QStringList{};
        QTest::newRow("a constraint without variables")
            << QStringList{} << QStringList{"width_line_min"} << QStringList{};
    }
    void theVariablesFilterKeepsTheVariablesOfActionsAndConstraints()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, constraints);
        QFETCH(QStringList, rows);
        openWindow();
        mWindow->setVariablesFilter(actions, constraints);
        QCOMPARE(shownNames(), rows);
        QCOMPARE(rowsLabel(), QStringLiteral("%1  rows (out of  %1)").arg(rows.size()));
        // Either list is enough to switch the filter on, also when it finds nothing.
        QCOMPARE(mWindow->getVariablesFilter()->getSwitch(), !actions.isEmpty() || !constraints.isEmpty());
    }

    void theFilterTextsJoinEveryLinkInOrder()
    {
        openWindow();
        // By action each variable is named once, though v_ar_mode has links to two constraints.
        // The names are quoted, joined by bars and formed as action plus variable without a
        // separator.
        QCOMPARE(mWindow->variablesFilterText({Signal, Mask}, {}),
                 QStringLiteral("\"ulmar_analysis_signalv_sliver_min\"|\"ulmar_analysis_signalv_ar_mode\"|"
                                "\"ulmar_analysis_smv_mask_clearance_min\"|\"ulmar_analysis_smv_label\""));
        // By constraint there is one entry per link, so v_ar_mode appears twice, once for each
        // constraint. It would be three times if the repeated link in kLinks were counted.
        QCOMPARE(mWindow->variablesFilterText({}, {"ar_min_pth", "ar_min_via"}),
                 QStringLiteral("\"ulmar_analysis_signalv_ar_mode\"|\"ulmar_analysis_signalv_ar_mode\""));
        // sm_clearance_smd_min is linked to two variables of Mask and is still listed once, at its
        // first place.
        QCOMPARE(mWindow->constraintsOfActions({Signal, Mask}),
                 QStringLiteral("sliver_copper_min|ar_min_pth|ar_min_via|sm_clearance_smd_min"));
        QCOMPARE(mWindow->constraintsOfActions({"ulmar_analysis_drill"}), QString());
        mWindow->setVariablesFilter({"ulmar_analysis_drill"}, {});
        // An empty pattern would match every row, so a filter without variables gets a word that
        // no variable matches.
        QCOMPARE(mWindow->getVariablesFilter()->pattern(), QStringLiteral("NO_ERF_VARIABLES"));
    }

    void clearFilterFirstClearsTheWordsThenTheVariablesFilter()
    {
        openWindow();
        // With both filters on, Mask leaves two linked variables and the word "label" one of them,
        // hence "1 rows (out of 2)".
        mWindow->setVariablesFilter({Mask}, {});
        QTest::keyClicks(filterLine(), QStringLiteral("label"));
        QCOMPARE(shownNames(), QStringList{"v_label"});
        QCOMPARE(rowsLabel(), QStringLiteral("1  rows (out of  2)"));
        auto* toolBar = mWindow->findChild<QToolBar*>(QStringLiteral("toolBar"));
        // The button is found through the action it carries, so the test presses what a user
        // presses and also proves that the action sits in the tool bar.
        QToolButton* clear = nullptr;
        for (QToolButton* button : toolBar->findChildren<QToolButton*>())
            if (button->defaultAction() == action("actionClear_Filter"))
                clear = button;
        QVERIFY(clear);
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(filterLine()->text().isEmpty());
        // The first click took the words away and left the variables filter standing. The second
        // click, with the line already empty, removes that one.
        QCOMPARE(shownNames(), QStringList({"v_label", "v_mask_clearance_min"}));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(shown()->rowCount(), 8);
        QVERIFY(!mWindow->getVariablesFilter()->getSwitch());
        QCOMPARE(rowsLabel(), QStringLiteral("8  rows (out of  8)"));
    }

    // ---- The dump

    void theDumpListsTheFilteredVariablesInTheNamedFile()
    {
        openWindow();
        const QString folder = mRoot->file("dump/sub");
        // The order of the three calls matters: this one opens the file and makes the folder, the
        // filter change writes its variables into the open file, and closeDumpFile completes it
        // before it is read.
        QVERIFY(mWindow->writeTextDump(folder, QStringLiteral("sm_clearance_smd_min")));
        mWindow->setVariablesFilter({}, {"sm_clearance_smd_min"});
        mWindow->closeDumpFile();
        // The variables come in shown order, v_label first because its value is stored. Its
        // description is the one of the definition, although the table shows "Label (from file)"
        // instead.
        QCOMPARE(
            QString::fromUtf8(testsupport::readFile(folder + "/sm_clearance_smd_min.txt")),
            QStringLiteral("Name: v_label\n\tDisplay Name: Report label\n\tDescription: Text before every line of "
                           "the report\nName: v_mask_clearance_min\n\tDisplay Name: Mask clearance\n\tDescription: "
                           "Openings closer than this are reported\n"));
        // An action without variables gives an empty file.
        QVERIFY(mWindow->writeTextDump(folder, QStringLiteral("empty")));
        mWindow->setVariablesFilter({"ulmar_analysis_drill"}, {});
        mWindow->closeDumpFile();
        QCOMPARE(testsupport::readFile(folder + "/empty.txt"), QByteArray());
        QVERIFY(!mWindow->getDumpFile());
    }

    void theDumpIsRefusedOutsideItsFolder_data()
    {
        // A dump name has to be a plain file name. Separators of both kinds, parent steps and the
        // empty name are refused, and so is a name whose file is already a link leading elsewhere.
        QTest::addColumn<QString>("name");
        QTest::newRow("a parent step") << "../outside";
        QTest::newRow("a sub-folder") << "a/b";
        QTest::newRow("a backslash") << "a\\b";
        QTest::newRow("the parent") << "..";
        QTest::newRow("empty") << "";
        QTest::newRow("a link out of the folder") << "linked";
    }
    void theDumpIsRefusedOutsideItsFolder()
    {
        QFETCH(QString, name);
        openWindow();
        const QString folder = mRoot->file("dump");
        QVERIFY(QDir().mkpath(folder));
        // The link's target does not exist, so a write that followed the link would create it.
        // That makes the escape visible in the checks below.
        QVERIFY(QFile::link(mRoot->file("outside-target.txt"), folder + "/linked.txt"));
        QVERIFY(!mWindow->writeTextDump(folder, name));
        QVERIFY(!mWindow->getDumpFile());
        QVERIFY(mLog.contains("ERROR", "for write"));
        QVERIFY(!QFile::exists(mRoot->file("outside.txt")));
        QVERIFY(!QFile::exists(mRoot->file("outside-target.txt")));
        // QDir::System is needed to list a link whose target is missing. The link made above must
        // be the one entry, so a refused name leaves no partial file.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"linked.txt"});
        // The same check one level up, where "../outside" would have landed.
        QCOMPARE(QDir(mRoot->path()).entryList(QStringList{"*.txt"}, QDir::Files | QDir::System), QStringList());
    }

    void aDumpFolderThatCannotBeMadeWritesNothing()
    {
        openWindow();
        // A folder cannot be made below a plain file, so creating "blocked/dump" fails whatever
        // the permissions are.
        mRoot->write("blocked", "a file where the folder would be");
        QVERIFY(!mWindow->writeTextDump(mRoot->file("blocked/dump"), QStringLiteral("x")));
        QVERIFY(mLog.contains("NONE", "Can't create folder = "));
        QVERIFY(!mWindow->getDumpFile());
        QVERIFY(!QFile::exists(mRoot->file("blocked/dump/x.txt")));
    }

    // ---- Painting

    void aChangedValueIsPaintedRedAndBoldAlsoInTheCurrentRow()
    {
        openWindow();
        // The width is fixed so that the plain and the bold text are both drawn in full and in a
        // rectangle of the same size. Their pixel counts could not be compared otherwise.
        view()->setColumnWidth(1, 160);
        const int row = rowOf(QStringLiteral("v_sliver_min"));
        const int other = rowOf(QStringLiteral("v_mask_clearance_min"));
        // The current row is put elsewhere first, because its highlight would change the
        // background of the pictures that are compared.
        view()->setCurrentIndex(shown()->index(other, 0));
        // Grabs the value cell afresh at each call and works out its rectangle again, so it
        // follows a change of layout.
        auto cellPicture = [this, row] {
            return view()->viewport()->grab(view()->visualRect(shown()->index(row, 1))).toImage();
        };
        auto count = [](const QImage& image, auto&& test) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += test(image.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        // The limits are wide because smoothed letter edges mix the text colour with the
        // background. Pure red is not required.
        const auto isRed = [](const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
        const QColor base = view()->palette().color(QPalette::Base);
        const auto isInk = [base](const QColor& c) { return c != base; };
        const QImage plain = cellPicture();
        QCOMPARE(count(plain, isRed), 0);
        // The same text, changed: red, and bold (more ink).
        QVERIFY(shown()->setData(shown()->index(row, 1), QStringLiteral("3"), Qt::EditRole));
        const QImage changed = cellPicture();
        QVERIFY(count(changed, isRed) > 0);
        // The text is "3 mil" in both pictures, so more pixels differing from the background can
        // come only from heavier letters.
        QVERIFY2(count(changed, isInk) > count(plain, isInk),
                 qPrintable(QStringLiteral("%1 bold, %2 plain").arg(count(changed, isInk)).arg(count(plain, isInk))));
        // In the current row: the highlight behind, a changed value still red; another row
        // white on the highlight.
        const QColor highlight = view()->palette().color(QPalette::Highlight);
        const auto isHighlight = [highlight](const QColor& c) { return c == highlight; };
        const auto isWhite = [](const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; };
        view()->setCurrentIndex(shown()->index(row, 0));
        QVERIFY(count(cellPicture(), isRed) > 0);
        QVERIFY(count(cellPicture(), isHighlight) > 0);
        // Now the unchanged row is the current one: it shows the highlight and white letters, and
        // no red.
        view()->setCurrentIndex(shown()->index(other, 0));
        const QImage current = view()->viewport()->grab(view()->visualRect(shown()->index(other, 1))).toImage();
        QVERIFY(count(current, isHighlight) > 0);
        QVERIFY(count(current, isWhite) > 0);
        QCOMPARE(count(current, isRed), 0);
    }

    void aCellIsLaidOutInTheLinesItIsDrawnInAtMostAHundred()
    {
        openWindow();
        auto* delegate = qobject_cast<ZELK::ErfVarItemDelegate*>(view()->itemDelegate());
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        // layoutText takes the column's width from option.rect and returns its results through the
        // last two arguments, so lines and width are overwritten at each call.
        option.rect = QRect(0, 0, 200, 20);
        int lines = 0;
        int width = 0;
        QStringList many;
        // Three times the limit, so that the cap of 100 lines takes effect. Three short lines,
        // tried next, come back as three.
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("line %1").arg(i);
        delegate->layoutText(many.join(QLatin1Char('\n')), view()->font(), option, lines, width);
        QCOMPARE(lines, 100);
        delegate->layoutText(QStringLiteral("one\ntwo\nthree"), view()->font(), option, lines, width);
        QCOMPARE(lines, 3);
        // A cell is laid out in as many lines as its text is drawn in (inside the margins), so
        // that no line of it is cut off, whatever the column's width.
        const QFont font = view()->font();
        const QFontMetrics metrics(font);
        const QString text = QStringLiteral("Report pad to pad spacing, and 250 mil\nwith a second line");
        // Steps through each pixel width, since a wrong line count shows only at widths where a
        // word just fits or just wraps.
        for (int columnWidth = 40; columnWidth <= 400; ++columnWidth) {
            option.rect = QRect(0, 0, columnWidth, 20);
            delegate->layoutText(text, font, option, lines, width);
            // Measures the same text as the painter would draw it, with 9 pixels of the column
            // taken off for the margins: a column of 40 leaves 31. The height of 100000 keeps it
            // from limiting the result.
            const QRect drawn = metrics.boundingRect(QRect(0, 0, columnWidth - 9, 100000),
                                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
            QVERIFY2(lines * metrics.height() >= drawn.height(),
                     qPrintable(QStringLiteral("width %1: %2 lines laid out, %3 px drawn")
                                    .arg(columnWidth)
                                    .arg(lines)
                                    .arg(drawn.height())));
        }
    }

    // Every row is as high as its texts are drawn in the columns' widths, after the window, the
    // columns or the filters changed.
    void rowsTakeTheLinesTheirTextsAreDrawnIn()
    {
        // Long enough to need several lines in a narrow column. It is written before the window
        // opens so that the first layout already includes it.
        mRoot->write("install/all/lang/english/all/acm/descriptions/ulmar_analysis_smv_label.str",
                     "The text written in front of every line of the report, so that reports of several boards can "
                     "be told apart when they are printed together");
        openWindow();
        // Lets pending resize and layout events run and paints the window once before measuring,
        // since row heights may be set only then. A row may be higher than its text but not lower.
        // "when" names the step in a failure.
        const auto check = [this](const char* when) {
            QCoreApplication::processEvents();
            mWindow->grab();
            const int row = rowOf(QStringLiteral("v_label"));
            const QFontMetrics metrics(view()->font());
            const int width = view()->columnWidth(2);
            const QRect drawn =
                metrics.boundingRect(QRect(0, 0, width - 9, 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                     cell(QStringLiteral("v_label"), 2));
            QVERIFY2(view()->rowHeight(row) >= drawn.height(),
                     qPrintable(QStringLiteral("%1: row %2 px, text %3 px in %4 px")
                                    .arg(QLatin1String(when))
                                    .arg(view()->rowHeight(row))
                                    .arg(drawn.height())
                                    .arg(width)));
        };
        // Wide first, then narrow, so the same row has to grow as its description wraps into more
        // lines.
        mWindow->resize(1600, 600);
        check("wide");
        mWindow->resize(700, 600);
        check("narrow");
        mWindow->resize(1100, 860);
        mWindow->setVariablesFilter({QStringLiteral("ulmar_analysis_sm")}, {});
        mWindow->resizeColumns();
        check("filtered");
        // The host fits the columns to their contents after each filter: with a long name among
        // every variable, the descriptions' column is narrower than among the filtered ones, and
        // a description that fitted on one line there wraps here.
        mRoot->write("install/all/lang/english/all/acm/display_names/ulmar_analysis_signalv_sliver_min.str",
                     "The smallest width of a copper sliver that is not reported");
        // Goes from the filtered table to the full one, fitting the columns each time, and returns
        // the description column's width in both states. It is used twice: first to measure, then
        // to repeat the change with a text made to measure.
        const auto narrowThenAll = [this] {
            mWindow->setVariablesFilter({QStringLiteral("ulmar_analysis_sm")}, {});
            mWindow->resizeColumns();
            QCoreApplication::processEvents();
            const int narrowed = view()->columnWidth(2);
            mWindow->setVariablesFilter({}, {});
            mWindow->resizeColumns();
            return qMakePair(narrowed, view()->columnWidth(2));
        };
        const auto widths = narrowThenAll();
        QCoreApplication::processEvents();
        const int all = view()->columnWidth(2);
        // The descriptions' column takes what the others leave, also when that is less.
        QVERIFY2(widths.first > all + 40, qPrintable(QStringLiteral("%1 %2").arg(widths.first).arg(all)));
        const QFontMetrics metrics(view()->font());
        // Builds a text that is just wider than the column in the full table yet at least 20
        // pixels narrower than in the filtered one. It fits on one line there and has to wrap
        // here, so a row height kept from the filtered state would cut it off.
        QString between = QStringLiteral("A");
        while (metrics.horizontalAdvance(between) < all)
            between += QStringLiteral(" word");
        QVERIFY(metrics.horizontalAdvance(between) < widths.first - 20);
        mRoot->write("install/all/lang/english/all/acm/descriptions/ulmar_analysis_smv_label.str", between.toUtf8());
        narrowThenAll();
        check("the columns fitted to their contents");
    }

    // ---- Sets

    void aSetThatCannotBeReadLeavesTheWindowOnTheSetItShows()
    {
        // A complete set apart from its rule file, which is not well-formed XML, so reading the
        // set has to fail at that file.
        QVERIFY(testsupport::copyTree(sets() + "/" + QTP, sets() + "/Broken"));
        mRoot->write("sets/Broken/RuleSet.xml", "<ConstraintRefSet><unclosed>");
        openWindow();
        const int rows = shown()->rowCount();
        selectSet(QStringLiteral("Broken"));
        // The user is told, and the checks that follow show that the list's selection, the table
        // and the view's model all went back to the set shown before.
        QVERIFY(!mBoxes.shown.isEmpty());
        QCOMPARE(mWindow->getCurrentSupplierName(), MC);
        QVERIFY(list()->selectedItem());
        QCOMPARE(list()->selectedItem()->text(), MC);
        QCOMPARE(shown()->rowCount(), rows);
        QCOMPARE(view()->variablesModel(), mWindow->supplierModel(MC));
        // Another set is reached as before.
        selectSet(QTP);
        QCOMPARE(mWindow->getCurrentSupplierName(), QTP);
        QCOMPARE(view()->variablesModel(), mWindow->supplierModel(QTP));
    }

    void aFailedReadShowsNoRowsWithoutRecords()
    {
        openWindow();
        QCOMPARE(shown()->rowCount(), 8);
        // The file is cut off in the middle of an element. The revert drops the old records and
        // then fails to read new ones.
        mRoot->write("sets/variableRef.xml", "<VariableRef><Properties><Property name=");
        mWindow->revertSupplier(MC);
        QCOMPARE(mBoxes.shown.size(), 1);
        // The table must be empty both as shown and in the set's own model. The grab at the end
        // paints it, which would reach for the freed records if rows were left.
        QCOMPARE(shown()->rowCount(), 0);
        QCOMPARE(mWindow->supplierModel(MC)->rowCount(), 0);
        QCOMPARE(rowsLabel(), QStringLiteral("0  rows (out of  0)"));
        mWindow->grab();
    }

    void valuesFreedByTheSetAreNeverPaintedAgain()
    {
        openWindow();
        const int row = rowOf(QStringLiteral("v_sliver_min"));
        QVERIFY(shown()->setData(shown()->index(row, 1), QStringLiteral("9"), Qt::EditRole));
        // Discard in the definitions window reads every set again: the records go.
        facade()->unloadSupplier(MC);
        mWindow->grab();
        QCOMPARE(shown()->rowCount(), 0);
        // After the set has been loaded again the window is informed by hand through its slot. The
        // value is the file's 3, so the unsaved 9 is gone.
        QCOMPARE(facade()->load(MC, QString()), 0);
        mWindow->supplierRevertedSlot(MC);
        QCOMPARE(cell(QStringLiteral("v_sliver_min"), 1), QStringLiteral("3 mil"));
        mWindow->grab();
        // A set deleted through the facade while the window shows it.
        selectSet(QTP);
        QVERIFY(shown()->rowCount() > 0);
        // The rows disappear as soon as the set is deleted, while its entry in the list goes only
        // with the slot called below.
        QCOMPARE(facade()->deleteSupplier(QTP), 0);
        mWindow->grab();
        QCOMPARE(shown()->rowCount(), 0);
        mWindow->supplierDeletedSlot(QTP);
        QVERIFY(!list()->findItem(QTP));
        mWindow->grab();
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aRevertInTheWindowReadsTheFileAgainAlsoWithoutOne()
    {
        openWindow();
        selectSet(QTP);
        // The set has no variableRef.xml: a revert goes back to the defaults.
        const int row = rowOf(QStringLiteral("v_ar_mode"));
        QVERIFY(shown()->setData(shown()->index(row, 1), QStringLiteral("via"), Qt::EditRole));
        QVERIFY(mWindow->isSupplierModified(QTP));
        // The answer has to be queued before the action runs, because the question is answered
        // from this list while the call is still in progress.
        mBoxes.answers << QMessageBox::Ok;
        mWindow->on_actionUndo_triggered();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Analysis Configuration Manager"));
        QCOMPARE(mBoxes.shown[0].text,
                 QStringLiteral("Revert all changes made to Classification Set Quick Turn Proto ?"));
        // With no file to read, the value comes from the action's ".vars" default, "pth".
        QCOMPARE(cell(QStringLiteral("v_ar_mode"), 1), QStringLiteral("pth"));
        QVERIFY(!mWindow->isSupplierModified(QTP));
        mWindow->grab();
        // Nothing is changed any more, so this is a notice with Ok alone and needs no queued
        // answer.
        mWindow->on_actionUndo_triggered();
        QCOMPARE(mBoxes.shown[1].text, QStringLiteral("No changes were made to Classification Set Quick Turn Proto."));
        QCOMPARE(mBoxes.shown[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // ---- Saving and closing

    void saveWritesOnlyTheChangedSetsVariableFile()
    {
        openWindow();
        const auto before = snapshot();
        // A save without changes must leave the folder byte for byte as it was.
        action("actionSave")->trigger();
        QCOMPARE(changedFiles(before, snapshot()), QStringList());
        selectSet(QTP);
        QVERIFY(shown()->setData(shown()->index(rowOf(QStringLiteral("v_sliver_min")), 1), QStringLiteral("6"),
                                 Qt::EditRole));
        QCOMPARE(list()->findItem(QTP)->foreground().color(), QColor(Qt::red));
        action("actionSave")->trigger();
        // The prefix ends at "variableRef." so that the XML file and its ".adm" copy both pass,
        // while a file of another set or a rule file of this one would fail.
        const QStringList changed = changedFiles(before, snapshot());
        QVERIFY2(changed.contains(QStringLiteral("/Quick Turn Proto/variableRef.xml")), qPrintable(changed.join(',')));
        for (const QString& file : changed)
            QVERIFY2(file.startsWith(QLatin1String("/Quick Turn Proto/variableRef.")), qPrintable(file));
        QVERIFY(testsupport::readFile(sets() + "/Quick Turn Proto/variableRef.xml")
                    .contains(R"(name="ulmar_analysis_signal:v_sliver_min" value="6")"));
        QVERIFY(!mWindow->isSupplierModified(QTP));
        QVERIFY(list()->findItem(QTP)->foreground().color() != QColor(Qt::red));
        // The file was written by this program: the set's own save later is no other program's
        // change to refuse, here nor after a second save from the window.
        QCOMPARE(facade()->saveSupplier(QTP), 0);
        // The second round matters because the window's save changes the file that the facade read
        // earlier. If it did not note its own write, the next save would be refused as another
        // program's change.
        QVERIFY(shown()->setData(shown()->index(rowOf(QStringLiteral("v_sliver_min")), 1), QStringLiteral("7"),
                                 Qt::EditRole));
        action("actionSave")->trigger();
        QCOMPARE(facade()->saveSupplier(QTP), 0);
        QVERIFY(!mLog.contains("ERROR", "changed by another program"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aFailedSaveSaysSoOnceAndKeepsTheChange_data()
    {
        // Two causes of failure with the text expected in the one box. In both the file must stay
        // as it was before the save and the change must remain in memory.
        QTest::addColumn<bool>("otherProgram");
        QTest::addColumn<QString>("said");
        // The file as another program left it after the set was read: it stays as that one
        // wrote it.
        QTest::newRow("another program's file") << true << "changed by another program";
        // The new file cannot take the place of the old one, which stays whole.
        QTest::newRow("a failed write") << false << "\"My Classifications\" were not saved";
    }
    void aFailedSaveSaysSoOnceAndKeepsTheChange()
    {
        QFETCH(bool, otherProgram);
        QFETCH(QString, said);
        openWindow();
        QVERIFY(shown()->setData(shown()->index(rowOf(QStringLiteral("v_sliver_min")), 1), QStringLiteral("6"),
                                 Qt::EditRole));
        const QString file = sets() + "/variableRef.xml";
        // Written after the window has read the set, so the file differs from what the program
        // last saw. The bytes to compare with are taken after this, as they are what must survive.
        if (otherProgram)
            mRoot->write("sets/variableRef.xml", "<VariableRef><Properties /></VariableRef>\n");
        const QByteArray before = testsupport::readFile(file);
        {
            // In the second case a rename below the sets folder is made to fail, which is the step
            // that puts the new file in place. The braces end this before the checks, so later
            // file work is not affected.
            const syscallfaults::Armed renames(syscallfaults::Call::Rename, sets(), otherProgram ? 0 : 1);
            action("actionSave")->trigger();
        }
        QCOMPARE(mBoxes.shown.size(), 1);
        QVERIFY2(mBoxes.shown[0].text.contains(said), qPrintable(mBoxes.shown[0].text));
        QCOMPARE(testsupport::readFile(file), before);
        // The set stays marked as changed, so the user can try the save again and the red entry in
        // the list still says so.
        QVERIFY(mWindow->isSupplierModified(MC));
        QCOMPARE(list()->findItem(MC)->foreground().color(), QColor(Qt::red));
    }

    void closingAsksOnceForEveryChangedSet()
    {
        openWindow();
        QVERIFY(shown()->setData(shown()->index(rowOf(QStringLiteral("v_sliver_min")), 1), QStringLiteral("6"),
                                 Qt::EditRole));
        // A change is made in each of two sets, and the window is left on the second. One question
        // has to cover them both, including the one not on view.
        selectSet(QTP);
        QVERIFY(
            shown()->setData(shown()->index(rowOf(QStringLiteral("v_label")), 1), QStringLiteral("x"), Qt::EditRole));
        // Taken after the changes were made, which are still in memory only. It therefore stands
        // for the files before any save and is used for both later comparisons.
        const auto before = snapshot();
        const QString settings = mRoot->file("install/all/settings/acmeditor.ini");
        QVERIFY(!QFile::exists(settings));

        // Cancel refuses the close: the window stays open and both sets keep their changes.
        mBoxes.answers << QMessageBox::Cancel;
        QVERIFY(!mWindow->close());
        QVERIFY(mWindow->isVisible());
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown[0].title, QStringLiteral("Analysis Configuration Manager"));
        QCOMPARE(mBoxes.shown[0].text,
                 QStringLiteral("Changes have been made.\nClick 'Save' to save data before closing."));
        QCOMPARE(mBoxes.shown[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QVERIFY(mWindow->isSupplierModified(MC) && mWindow->isSupplierModified(QTP));
        // The window's place is kept, also when the close was refused.
        QVERIFY(testsupport::readFile(settings).contains("acmeditor.geometry"));

        // Discard brings both sets back to their stored state without writing: v_sliver_min
        // returns to 3 from the file and v_label of the other set to its empty default.
        mBoxes.answers << QMessageBox::Discard;
        QVERIFY(mWindow->close());
        QCOMPARE(mBoxes.shown.size(), 2);
        QVERIFY(!mWindow->isSupplierModified(MC) && !mWindow->isSupplierModified(QTP));
        QCOMPARE(record(MC, QStringLiteral("v_sliver_min"))->value, QStringLiteral("3"));
        QCOMPARE(record(QTP, QStringLiteral("v_label"))->value, QString());
        QCOMPARE(changedFiles(before, snapshot()), QStringList());

        // Nothing changed: no question.
        mWindow->show();
        QVERIFY(mWindow->close());
        QCOMPARE(mBoxes.shown.size(), 2);

        // A closed window is hidden but still owned by mWindow, so it can be shown and used again.
        mWindow->show();
        selectSet(MC);
        QVERIFY(shown()->setData(shown()->index(rowOf(QStringLiteral("v_sliver_min")), 1), QStringLiteral("5"),
                                 Qt::EditRole));
        mBoxes.answers << QMessageBox::Save;
        QVERIFY(mWindow->close());
        // Compared with the first snapshot, so the list also proves that the discarded change of
        // the other set did not reach the disk later.
        QCOMPARE(changedFiles(before, snapshot()), QStringList({"/variableRef.adm", "/variableRef.xml"}));
    }

    void theFormHoldsItsActionsInTheirPlaces()
    {
        openWindow();
        QCOMPARE(mWindow->windowTitle(), QStringLiteral("Analysis Configuration Manager"));
        // Turns a menu into its actions' object names with "-" for a separator, so that contents
        // and order are checked in one comparison.
        auto names = [](const QList<QAction*>& actions) {
            QStringList out;
            for (QAction* a : actions)
                out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
            return out;
        };
        QStringList menus;
        for (QAction* m : mWindow->menuBar()->actions())
            menus << m->menu()->objectName() + QLatin1Char(':') + m->menu()->title() + QLatin1Char(':') +
                         names(m->menu()->actions()).join(QLatin1Char(','));
        QCOMPARE(menus, QStringList({"menuFile:File:actionSave,-,actionExit", "menuEdit:Edit:actionClear_Filter",
                                     "menuHelp:Help:actionView_Help,actionAbout"}));
        QCOMPARE(action("actionExit")->text(), QStringLiteral("Close Analysis Configuration Manager"));
        QCOMPARE(action("actionClear_Filter")->toolTip(), QStringLiteral("Clear filter"));
        QVERIFY(!action("actionSave")->icon().isNull());
        QVERIFY(!action("actionClear_Filter")->icon().isNull());
        QCOMPARE(action("actionView_Help")->shortcut(), QKeySequence(QStringLiteral("F1")));
        // Starts the help action and reads back the topic it asked for, which is the window's
        // title.
        action("actionView_Help")->trigger();
        QCOMPARE(QString::fromUtf8(viewshell::lastHelpTopic()), QStringLiteral("Analysis Configuration Manager"));
        auto* toolBar = mWindow->findChild<QToolBar*>(QStringLiteral("toolBar"));
        QCOMPARE(toolBar->actions().first(), action("actionSave"));
        QVERIFY(filterLine()->toolTip().startsWith(QLatin1String("Type strings, separated by spaces")));
        QVERIFY(filterLine()->minimumWidth() >= 200);
        // The set list is read-only here.
        QCOMPARE(listTable()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(list()->maximumWidth() <= 220);
    }

    // ---- Editing through the view

    void typedValuesAreStoredAsMeant_data()
    {
        QTest::addColumn<QString>("variable");
        // 0 stands for imperial and 1 for metric, as passed to unitsChanged. "stored" is the
        // record's text, always in mil for a length, and "shown" is the cell's.
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a length in mil") << "v_sliver_min" << 0 << "12.5"
                                         << "12.5"
                                         << "12.5 mil";
        QTest::newRow("a length with the unit shown") << "v_sliver_min" << 0 << "12.5 mil"
                                                      << "12.5"
                                                      << "12.5 mil";
        // 100 micron divided by 25.4 is 3.937008 mil, stored with six decimals. That is fine
        // enough for the cell to read 100 micron again.
        QTest::newRow("a length typed in metric") << "v_sliver_min" << 1 << "100"
                                                  << "3.937008"
                                                  << "100 micron";
        // A unit typed with the number overrides the window's: 1 mm is 1000 / 25.4 = 39.370079
        // mil, shown with two decimals.
        QTest::newRow("a length in the other units") << "v_sliver_min" << 0 << "1 mm"
                                                     << "39.370079"
                                                     << "39.37 mil";
        QTest::newRow("a negative length keeps its sign") << "v_mask_clearance_min" << 0 << "-2"
                                                          << "-2"
                                                          << "-2 mil";
        // Rounding concerns the display alone: the record keeps 0.755 while the cell reads 0.76.
        QTest::newRow("a real number") << "v_neck_down_ratio" << 0 << "0.755"
                                       << "0.755"
                                       << "0.76";
        QTest::newRow("a whole number") << "v_max_errors_per_test" << 0 << "-7"
                                        << "-7"
                                        << "-7";
        // Blanks are part of a string value, in front, behind and doubled, so no trimming may
        // happen between the editor and the record.
        QTest::newRow("a text with blanks") << "v_label" << 0 << " two  words "
                                            << " two  words "
                                            << " two  words ";
    }
    void typedValuesAreStoredAsMeant()
    {
        QFETCH(QString, variable);
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        openWindow();
        mWindow->unitsChanged(units);
        // Created after the units were set and just before typing, so it counts signals of the
        // edit alone. One edit must give one signal, with the set's name and true.
        QSignalSpy changed(mWindow.get(), &ErfVarEditor::dataChangedRequest);
        typeValue(variable, typed);
        // The editor is removed through the event loop, so this waits for it instead of checking
        // once.
        QTRY_VERIFY(!openedEditor());
        QCOMPARE(record(MC, variable)->value, stored);
        QVERIFY(record(MC, variable)->modified);
        QCOMPARE(cell(variable, 1), shown);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), MC);
        QCOMPARE(changed.at(0).at(1).toBool(), true);
        QCOMPARE(list()->findItem(MC)->foreground().color(), QColor(Qt::red));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void textsTheValueCannotTakeStayAsTypedAndAreNotStored_data()
    {
        // The reason is a part of the message expected in the tooltip and in the status bar.
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("letters for a length") << "v_sliver_min"
                                              << "abc"
                                              << "is not a length";
        // As a plain floating-point text this would read as 1000, but a length does not accept the
        // exponent form.
        QTest::newRow("an exponent") << "v_sliver_min"
                                     << "1e3"
                                     << "is not a length";
        QTest::newRow("no unit of length") << "v_sliver_min"
                                           << "5 furlongs"
                                           << "is no unit of length";
        QTest::newRow("a fraction for a whole number") << "v_max_errors_per_test"
                                                       << "7.9"
                                                       << "is not a whole number";
        QTest::newRow("letters after a whole number") << "v_max_errors_per_test"
                                                      << "12abc"
                                                      << "is not a whole number";
        // The decimal sign is a point whatever the language of the system, so "3,5" is refused and
        // not read as 3 or 35.
        QTest::newRow("a comma for a point") << "v_neck_down_ratio"
                                             << "3,5"
                                             << "is not a number";
        QTest::newRow("an empty number") << "v_neck_down_ratio"
                                         << ""
                                         << "is not a number";
        // One character above the limit. The editor must show all 256 of them, so it may not cut
        // the text silently while it is typed.
        QTest::newRow("a text of 256 characters") << "v_label" << QString(256, QLatin1Char('x')) << "At most 255";
    }
    void textsTheValueCannotTakeStayAsTypedAndAreNotStored()
    {
        QFETCH(QString, variable);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        openWindow();
        const QString before = record(MC, variable)->value;
        auto* edit = qobject_cast<QLineEdit*>(openEditor(variable));
        QVERIFY(edit);
        edit->selectAll();
        // Typing an empty text would press no key and leave the old one in place, so the selection
        // is deleted instead.
        if (typed.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // Return does not take it: the editor stays open with every character typed.
        QCOMPARE(openedEditor(), edit);
        QCOMPARE(edit->text(), typed);
        QVERIFY2(edit->toolTip().contains(reason), qPrintable(edit->toolTip()));
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY2(mWindow->statusBar()->currentMessage().contains(reason),
                 qPrintable(mWindow->statusBar()->currentMessage()));
        // Escape is the way out of a refused text: the editor closes and the record is left as it
        // was, also without a modified mark.
        QTest::keyClick(edit, Qt::Key_Escape);
        QTRY_VERIFY(!openedEditor());
        QCOMPARE(record(MC, variable)->value, before);
        QVERIFY(!record(MC, variable)->modified);
    }

    void anEditorClosedAsItWasShownChangesNothing_data()
    {
        // The cases are those where the text in the editor is not simply the stored one, or where
        // writing it back could look like a change.
        QTest::addColumn<QString>("variable");
        // Stored 3.14159, shown 3.14: closing the editor must not store 3.14.
        QTest::newRow("a real number shown rounded") << "v_neck_down_ratio";
        QTest::newRow("a length with its label") << "v_sliver_min";
        QTest::newRow("a text") << "v_label";
        QTest::newRow("an option") << "v_ar_mode";
    }
    void anEditorClosedAsItWasShownChangesNothing()
    {
        QFETCH(QString, variable);
        openWindow();
        const QString before = record(MC, variable)->value;
        QWidget* editor = openEditor(variable);
        QVERIFY(editor);
        // Return commits the editor, so this proves that an untouched text is recognised. Storing
        // it would turn 3.14159 into 3.14 and mark the set as changed.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!openedEditor());
        QCOMPARE(record(MC, variable)->value, before);
        QVERIFY(!record(MC, variable)->modified);
        QVERIFY(!mWindow->isSupplierModified(MC));
    }

    void anOptionIsPickedFromTheRangeAndAStrayValueIsKept()
    {
        // Replaces the value file before the window opens, with a value that is not in the range
        // pth, via and all.
        mRoot->write("sets/variableRef.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableRef><Properties><Property name="ulmar_analysis_signal:v_ar_mode" value="sometimes" /></Properties></VariableRef>
)");
        openWindow();
        auto* combo = qobject_cast<QComboBox*>(openEditor(QStringLiteral("v_ar_mode")));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("all"));
        QCOMPARE(combo->itemData(0).toBool(), true);
        // The stored value is none of the options: shown, kept until one is picked.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->placeholderText(), QStringLiteral("sometimes"));
        // Return with no option chosen must not pick the first one nor store an empty text.
        QTest::keyClick(combo, Qt::Key_Return);
        QTRY_VERIFY(!openedEditor());
        QCOMPARE(record(MC, QStringLiteral("v_ar_mode"))->value, QStringLiteral("sometimes"));
        QVERIFY(!record(MC, QStringLiteral("v_ar_mode"))->modified);

        // The first editor is gone by now, so the pointer is fetched again from a newly opened
        // one.
        combo = qobject_cast<QComboBox*>(openEditor(QStringLiteral("v_ar_mode")));
        QVERIFY(combo);
        combo->setCurrentIndex(combo->findText(QStringLiteral("via")));
        QTest::keyClick(combo, Qt::Key_Return);
        QTRY_VERIFY(!openedEditor());
        QCOMPARE(record(MC, QStringLiteral("v_ar_mode"))->value, QStringLiteral("via"));
        QVERIFY(record(MC, QStringLiteral("v_ar_mode"))->modified);
    }

    void onlyValuesOfKnownKindsGetAnEditor()
    {
        // The value file names a variable that no definition covers, so its record has no type to
        // choose an editor by. v_flag has a definition, but with a type that is not known. Neither
        // opens an editor.
        mRoot->write("sets/variableRef.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<VariableRef><Properties><Property name="ulmar_analysis_signal:v_gone" value="1" /></Properties></VariableRef>
)");
        openWindow();
        QVERIFY2(rowOf(QStringLiteral("v_gone")) >= 0, "a value without a definition is listed");
        QVERIFY(!openEditor(QStringLiteral("v_gone")));
        QVERIFY(!openEditor(QStringLiteral("v_flag")));
        // Names and descriptions are not edited.
        view()->edit(shown()->index(rowOf(QStringLiteral("v_label")), 0));
        QVERIFY(!openedEditor());
        QVERIFY(mBoxes.shown.isEmpty());
    }
};

// Makes the main function, which creates the application object and runs the private slots in the
// order they are declared. The generated file below it is needed because this Q_OBJECT class
// stands in a source file and not in a header.
QTEST_MAIN(ErfVarEditorTest)
#include "erfvareditor_test.moc"
