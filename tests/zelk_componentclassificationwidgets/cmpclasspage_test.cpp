// The Package Types page on tab 3 of the editor panel: its cells, editors and validators, row
// moves by base type, the apply on leaving the tab, the save (also a failing one), the Test
// button's package-type assignment, the JEDEC strip and the close question. Every box is
// answered through the message box's seam and recorded.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QValidator>

#include <memory>
#include <string>
#include <vector>

#include "DemoSets.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "UCheckBoxList.h"
#include "UlmarGenerics/LeadRulesSet.h"
#include "gen_line_host.h"
#include "zelk_componentclassification.h"
#include "zelk_componentclassificationwidgets.h"
#include "zelk_editors.h"
#include "zelk_listfilter.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"

using ZELK::CmpClassEditor;
using ZELK::ZELKEditors;

namespace {

// The set the page shows right after the panel opens, and so the one most tests edit.
const QString kMine = QStringLiteral("My Classifications");
// A set the page has no model for after init(). Tests that need it bring it in themselves, by
// select(), by setCurrentSupplier() or by the supplierCreated signal.
const QString kOther = QStringLiteral("Quick Turn Proto");

// Columns of the table.
enum Column {
    // The values are model column numbers and follow the order of the manager's getColumnNames():
    // LeadForm is the eighth name, so 7. A column inserted in the manager shifts each value behind
    // it.
    PackageType = 0,
    Title = 1,
    Symmetrical = 2,
    Jedec = 3,
    Length = 4,
    LeadForm = 7,
    Leads = 10,
    LeadedSides = 11,
    EdaName = 12,
};

} // namespace

// Each test gets a fresh demo folder, panel and box record from init(), so edits do not leak
// between tests. The helpers read two places: cell() what the page shows, heldTerm() what the
// facade holds. An edit that shows in the first and not yet in the second is one that has not been
// applied.
class CmpClassPageTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    // Declared after mDemo, so it would also be destroyed before it; cleanup() keeps the same
    // order explicitly, as the panel works on the sets the demo provides.
    std::unique_ptr<ZELKEditors> mPanel;
    testsupport::ScriptedBoxes mBoxes;

    // Looked up anew on each call, since the panel is rebuilt per test. The helpers below use the
    // result without a null check; init() verifies it once for all of them.
    CmpClassEditor* page() const { return mPanel->findChild<CmpClassEditor*>(); }
    RuleTableView* view() const { return page()->findChild<RuleTableView*>(QStringLiteral("cmpClassTableView")); }
    // The proxy of the set being shown, not the source model. It changes when another set is
    // selected, and its row count shrinks while a filter is on, so row numbers mean shown rows.
    QAbstractItemModel* model() const { return view()->model(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    std::shared_ptr<ZELK::CmpClassManager> manager() const { return page()->getCmpClassManager(QString()); }
    // The set's table as the facade holds it: the condition's term value.
    QString heldTerm(const QString& set, const QString& condition, const QString& term) const
    {
        // Goes to the facade and past the page, so a typed value appears here after an apply. A
        // set, condition or term that is missing gives an empty string, which makes a comparison
        // with an expected value fail instead of crashing.
        const UlmarGenerics::LeadRulesSet* table = mDemo.facade()->getComponentTypes(set);
        const UlmarGenerics::Condition* entry = table ? table->getConditionByName(condition) : nullptr;
        const UlmarGenerics::Term* found = entry ? entry->getTerm(term) : nullptr;
        return found ? found->getStrValue() : QString();
    }
    // Opens the cell's editor as the view does; null when the cell gets none.
    QWidget* openEditor(int row, int column)
    {
        // The view has to be asked, not the delegate, because the item flags and the delegate both
        // have a say in whether an editor opens. indexWidget() returns the open editor of the
        // cell, so null means that one of them refused.
        const QModelIndex index = model()->index(row, column);
        view()->setCurrentIndex(index);
        view()->edit(index);
        return view()->indexWidget(index);
    }
    // Return in the cell's editor; the view closes it (a list's close is queued).
    void confirm(QWidget* editor, int row, int column)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        // The check is repeated while events are processed, which lets a queued close happen. A
        // plain QVERIFY would look too early for the check-box lists.
        QTRY_VERIFY(!view()->indexWidget(model()->index(row, column)));
    }
    // Types the text into the cell's editor and confirms it with Return.
    void typeInto(int row, int column, const QString& text)
    {
        // A failed check in a helper returns from the helper and not from the calling test. The
        // text is typed without selecting first: the editor opens with its old content selected,
        // so typing "R0805" over "R0603" leaves just "R0805".
        QWidget* editor = openEditor(row, column);
        QVERIFY2(editor, qPrintable(QStringLiteral("no editor at %1,%2").arg(row).arg(column)));
        QTest::keyClicks(editor, text);
        confirm(editor, row, column);
    }
    // Calls the slot the supplier list is connected to by name, so no list entry has to be
    // clicked. Pending edits of the set being left stay in its own model.
    void select(const QString& set) { mPanel->on_zelkEditorsSuppliersWidget_supplierSelected(set); }

private slots:
    void init()
    {
        // The demo is opened before the panel is built, because the panel makes its models from
        // the sets it finds. The box record is cleared before that too, so a box raised while the
        // panel is being built stays on record.
        mDemo.open();
        QVERIFY(linehost::reset());
        mBoxes.clear();
        mPanel = std::make_unique<ZELKEditors>(nullptr, Qt::WindowFlags());
        mPanel->resize(1100, 800);
        mPanel->show();
        // Key clicks and view()->grab() need a shown window with its layout done, so each test
        // starts once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
        QVERIFY(mPanel->setCurrentTab(ZELK::PackageTypesTab));
        QVERIFY(page());
    }
    void cleanup()
    {
        // The panel goes first, while the host commands and the demo's sets it may still use are
        // in place.
        mPanel.reset();
        linehost::reset();
        mDemo.close();
    }

    void thePageSitsOnTabThreeWithAModelPerKnownSet()
    {
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->tabText(ZELK::PackageTypesTab), QStringLiteral("Package Types"));
        QVERIFY(tabs->widget(ZELK::PackageTypesTab)->isAncestorOf(page()));
        QVERIFY(page()->isVisible());
        // A listed name that supplierExists() denies has not been read yet and is skipped; such a
        // set gets its model when it is selected or created.
        const QStringList names = mDemo.facade()->getSupplierNames();
        for (const QString& name : names)
            if (mDemo.facade()->supplierExists(name))
                QVERIFY2(page()->hasModel(name), qPrintable(name));
        QCOMPARE(page()->getCurrentSupplier(), names.first());
        QCOMPARE(view()->model(), page()->getProxyModel(names.first()));
        QCOMPARE(model()->columnCount(), 17);
        QCOMPARE(model()->headerData(PackageType, Qt::Horizontal).toString(), QStringLiteral("Package Type"));
        QCOMPARE(model()->headerData(Jedec, Qt::Horizontal).toString(), QStringLiteral("JEDEC"));
        QCOMPARE(cell(0, PackageType), QStringLiteral("CHIP"));
        QCOMPARE(cell(0, Jedec), QStringLiteral("CHIP"));
        // Other tests build on this row: they overwrite "R0603" in row 0 and look the result up
        // under the condition "CHIP".
        QCOMPARE(cell(0, EdaName), QStringLiteral("R0603"));
        QCOMPARE(page()->findChild<QLabel*>(QStringLiteral("rulesInfoLabel"))->text(), QString());
        QCOMPARE(page()->findChild<QPushButton*>(QStringLiteral("testButton"))->text(), QStringLiteral("Test"));
        QVERIFY(page()->findChild<QPushButton*>(QStringLiteral("testButton"))->maximumWidth() <= 84);
    }

    void askingForChangesNeitherReadsNorShowsASetLoadedLater()
    {
        // Makes the facade read the set without telling the page. The two change queries that
        // follow must stay pure questions: if one of them built a model for the set, or switched
        // to it, asking whether there is something to save would alter the display.
        QVERIFY(mDemo.facade()->setCurrentSupplier(kOther));
        QVERIFY(mDemo.facade()->supplierExists(kOther));
        QVERIFY(!page()->hasPendingChanges());
        QVERIFY(!mPanel->anyRulePageChanged());
        QVERIFY(!page()->hasModel(kOther));
        QCOMPARE(page()->getCurrentSupplier(), kMine);
        QCOMPARE(view()->model(), page()->getProxyModel(kMine));
    }

    void aSetThePanelCreatesGetsItsModelAndIsShown()
    {
        QVERIFY(mDemo.facade()->setCurrentSupplier(kOther));
        // The facade is in the same state as in the test before; the signal alone makes the
        // difference. It both adds the model and switches the view to it.
        emit mPanel->supplierCreated(kOther);
        QVERIFY(page()->hasModel(kOther));
        QCOMPARE(page()->getCurrentSupplier(), kOther);
        QCOMPARE(view()->model(), page()->getProxyModel(kOther));
        QCOMPARE(cell(0, PackageType), QStringLiteral("CHIP"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void titleIsReadOnlyAndRowsThatAreNotEditableOpenOnlyNameAndSymmetry()
    {
        for (int column = 0; column < model()->columnCount(); ++column) {
            const bool editable = model()->index(0, column).flags().testFlag(Qt::ItemIsEditable);
            // The comparison works in both directions: Title must not be editable, and each other
            // column must be.
            QVERIFY2(editable == (column != Title), qPrintable(QString::number(column)));
            QVERIFY(model()->index(0, column).flags().testFlag(Qt::ItemIsEnabled));
        }
        QVERIFY(!openEditor(0, Title));
        // The lock sits on the entry, and row 1 of the manager is row 1 of the view because no
        // filter is on. The first loop ran over row 0, which stays unlocked.
        manager()->getConditionRows()[1]->setEditable(false);
        for (int column = 0; column < model()->columnCount(); ++column) {
            QWidget* editor = openEditor(1, column);
            // These two columns are stored as the rules "Alias" and "SYMMETRICAL". JEDEC is backed
            // by a rule as well, "BaseType", yet stays closed on a locked row.
            const bool expected = column == PackageType || column == Symmetrical;
            QVERIFY2((editor != nullptr) == expected, qPrintable(QString::number(column)));
            // Escape closes the editor without writing, so the next column is tried on a view that
            // is not editing.
            if (editor)
                QTest::keyClick(editor, Qt::Key_Escape);
        }
        // An option column offers the table's options as a check-box list, with its help shown.
        auto* box = qobject_cast<QComboBox*>(openEditor(0, LeadForm));
        QVERIFY(box);
        QCOMPARE(box->count(), 6);
        QCOMPARE(box->itemText(0), QStringLiteral("GULLWING"));
        QCOMPARE(page()->findChild<QLabel*>(QStringLiteral("rulesInfoLabel"))->text(),
                 QStringLiteral("Select from availabe options from drop down list"));
    }

    void anOptionListShowsTheCellsMarksAndWritesWhatIsMarked()
    {
        // One rule column and one condition column, since the two are stored differently but share
        // the same list editor. Both start values are those of row 0, CHIP.
        const struct {
            int column;
            const char* before;
            const char* after;
        } rows[] = {{Symmetrical, "YES", "NO"}, {LeadForm, "CHIP_END", "BALL"}};
        for (const auto& row : rows) {
            const QString column = QString::number(row.column);
            QCOMPARE(cell(0, row.column), QLatin1String(row.before));
            // Confirming the list untouched keeps the value.
            auto* box = qobject_cast<UCheckBoxList*>(openEditor(0, row.column));
            QVERIFY2(box, qPrintable(column));
            const int before = box->findText(QLatin1String(row.before));
            // The list must open with the cell's own value marked. If it opened blank, a Return
            // without a click would write an empty choice over the value.
            QVERIFY2(box->isItemChecked(before), qPrintable(column));
            confirm(box, 0, row.column);
            QCOMPARE(cell(0, row.column), QLatin1String(row.before));
            // The earlier pointer belongs to the editor confirm() just closed, so the list is
            // opened and looked up again.
            box = qobject_cast<UCheckBoxList*>(openEditor(0, row.column));
            // Old mark off, new mark on: one option stays marked and the cell reads "BALL" alone.
            // With several marks the cell shows them joined, as "G;J".
            box->setItemChecked(box->findText(QLatin1String(row.before)), false);
            box->setItemChecked(box->findText(QLatin1String(row.after)), true);
            // The marks are set from code and not by clicking in the list, so the shown text is
            // brought in line with them before Return.
            box->updateDisplayText();
            confirm(box, 0, row.column);
            QCOMPARE(cell(0, row.column), QLatin1String(row.after));
        }
        QVERIFY(page()->hasChanges(kMine));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void validatorsOfCountsAndNames_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The count columns take whole numbers from 1 to 99999 without sign, decimals or leading
        // zero, bare, after a comparison sign or inside an interval; the bounds obey the same
        // rule, so "[0,16]" is refused. Package types must not begin or end with a hyphen, double
        // it, or hold a blank or underscore, while the EDA name takes all of these. Lengths refuse
        // exponents and unknown units.
        const struct {
            int column;
            const char* text;
            bool accepted;
        } rows[] = {
            {Leads, "8", true},
            {Leads, "99999", true},
            {Leads, "100000", false},
            {Leads, "0", false},
            {Leads, "08", false},
            {Leads, "-3", false},
            {Leads, "2.5", false},
            {Leads, " ", true /* clears */},
            {Leads, ">=4", true},
            {Leads, "<2", true},
            {Leads, "=16", true},
            {Leads, "[2,16]", true},
            {Leads, "(2,16)", true},
            {Leads, "[0,16]", false},
            {LeadedSides, "4", true},
            {LeadedSides, "4.0", false},
            {PackageType, "SOT-23", true},
            {PackageType, "QFN.5x5-32", true},
            {PackageType, "-SOT", false},
            {PackageType, "SOT-", false},
            {PackageType, "SO--8", false},
            {PackageType, "SO 8", false},
            {PackageType, "SO_8", false},
            {EdaName, "a blank, a _ and !", true},
            {PackageType, "MELF_LONG", false},
            {Length, "1e3", false},
            {Length, "12.5 mil", true},
            {Length, "[10,20)", true},
            {Length, "5 abc", false},
        };
        // The row's tag joins column and text, for example "10:08", so a failing case can be told
        // from the tag alone.
        for (const auto& row : rows)
            QTest::addRow("%d:%s", row.column, row.text) << row.column << QString::fromLatin1(row.text) << row.accepted;
        // The pair sits on both sides of the limit of 255 characters that the column's help text
        // names. The texts are too long for readable tags and get their own.
        QTest::addRow("eda 255") << int(EdaName) << QString(255, QLatin1Char('x')) << true;
        QTest::addRow("eda 256") << int(EdaName) << QString(256, QLatin1Char('x')) << false;
    }
    void validatorsOfCountsAndNames()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        auto* edit = qobject_cast<QLineEdit*>(openEditor(0, column));
        QVERIFY(edit);
        QVERIFY(edit->validator());
        // Typed as a person types it: nothing is dropped; a text the cell cannot take is kept,
        // marked, and not acceptable (Return does not commit it).
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // QLineEdit drops a key whose result the validator calls Invalid. That the whole text
        // survives shows the validators answer Intermediate for refused input: "100000" stays
        // visible and merely fails hasAcceptableInput().
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->hasAcceptableInput(), accepted);
        // Compares two truths: the text is red exactly when it is refused. A red text that is
        // acceptable fails as well.
        QCOMPARE(edit->palette().color(QPalette::Text) == QColor(Qt::red), !accepted);
        QTest::keyClick(edit, Qt::Key_Escape);
    }

    void aNewEntryHasAPackageTypeOfItsOwn()
    {
        view()->initContextMenu();
        // MELF is chosen because its name differs from its base type, CHIP. New entries take the
        // base type's name with a number, so here they become CHIP0 and CHIP1 and not a second
        // MELF.
        const int melf = 1;
        QCOMPARE(cell(melf, PackageType), QStringLiteral("MELF"));
        view()->selectRow(melf);
        view()->createAction()->trigger();
        // Creating an entry moves the current row, so MELF is selected again; the copy is then
        // made from MELF and not from the entry just created.
        view()->selectRow(melf);
        view()->copyAction()->trigger();
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names << cell(row, PackageType);
        // Each new row shows a name no other row has, in its base type's family.
        QCOMPARE(names.count(QStringLiteral("MELF")), 1);
        const QString made = cell(view()->currentIndex().row(), PackageType);
        QCOMPARE(names.count(made), 1);
        QVERIFY2(made.startsWith(QStringLiteral("CHIP")), qPrintable(made));
        QCOMPARE(cell(view()->currentIndex().row(), Jedec), QStringLiteral("CHIP"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void rowsMoveOnlyAmongEditableRowsOfOneBaseType()
    {
        // canMoveRow() is a question and moves nothing, so the row numbers in the table hold for
        // the whole loop.
        auto* source = view()->getSourceModel();
        // Rows 0 and 1, CHIP and MELF, share the base type CHIP; rows 2 and 3 share another one. 0
        // to 2 and 3 to 5 would cross into a different base type and are refused.
        const struct {
            int from;
            int to;
            bool allowed;
        } rows[] = {{0, 1, true}, {1, 0, true}, {0, 2, false}, {2, 3, true}, {3, 5, false}};
        for (const auto& row : rows)
            QVERIFY2(source->canMoveRow(row.from, row.to) == row.allowed,
                     qPrintable(QStringLiteral("%1 -> %2").arg(row.from).arg(row.to)));
        manager()->getConditionRows()[1]->setEditable(false);
        // 0 to 1 was allowed a moment ago. One locked row is enough to refuse the move, whether it
        // is the row moved or the row moved to.
        QVERIFY(!source->canMoveRow(0, 1));
        QVERIFY(!source->canMoveRow(1, 0));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void leavingTheTabAppliesTheEditAndTheHostsTableStaysValid()
    {
        // Taken before the edit on purpose: the host may keep this address, so the later checks
        // read the applied value through the old pointer.
        void* hostTable = nullptr;
        QCOMPARE(zelk__proxy_get_package_type_table(kMine.toUtf8().constData(), &hostTable), 0);
        QVERIFY(hostTable);
        QSignalSpy completed(page(), &CmpClassEditor::editCompleted);
        typeInto(0, EdaName, QStringLiteral("R0805"));
        QCOMPARE(cell(0, EdaName), QStringLiteral("R0805"));
        QVERIFY(page()->hasChanges(kMine));
        // The edit is in the page's manager alone until the tab is left; the facade still answers
        // the old value.
        QCOMPARE(heldTerm(kMine, "CHIP", "EDA Name"), QStringLiteral("R0603"));
        // Selecting the page's own tab applies nothing.
        page()->focusLost(ZELK::PackageTypesTab);
        QCOMPARE(completed.count(), 0);
        QVERIFY(mPanel->setCurrentTab(ZELK::ConstraintsTab));
        // A lower bound, as the signal may come more than once; what counts is that the first one
        // names the edited set.
        QVERIFY(completed.count() >= 1);
        QCOMPARE(completed.first().first().toString(), kMine);
        QCOMPARE(heldTerm(kMine, "CHIP", "EDA Name"), QStringLiteral("R0805"));
        // The object the host was handed is still the set's table, with the edit.
        QCOMPARE(hostTable, static_cast<void*>(mDemo.facade()->getComponentTypes(kMine)));
        // Applying has to change the content of the existing table. If it put a new object in its
        // place, the host would be left holding a pointer to a destroyed one.
        const auto* held = static_cast<UlmarGenerics::LeadRulesSet*>(hostTable);
        QCOMPARE(held->getConditionByName("CHIP")->getTerm("EDA Name")->getStrValue(), QStringLiteral("R0805"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aSavedEditIsReadBackFromTheSetsFiles()
    {
        typeInto(0, EdaName, QStringLiteral("R0805"));
        // Stored as the "Alias" rule, while the condition keeps its name SOD. The expected lines
        // below show it: the rule's value changes to SOD-123 and its condition attribute does not.
        typeInto(2, PackageType, QStringLiteral("SOD-123"));
        QCOMPARE(cell(2, PackageType), QStringLiteral("SOD-123"));
        // No tab change comes before this, so saving has to apply the pending edits itself before
        // it writes them.
        mPanel->saveCurrentSupplier();
        // The message may be evaluated even when the check holds, so the conditional keeps first()
        // away from an empty list.
        QVERIFY2(mBoxes.shown.isEmpty(), mBoxes.shown.isEmpty() ? "" : qPrintable(mBoxes.shown.first().text));
        QVERIFY(!page()->hasChanges(kMine));
        QVERIFY(!mPanel->anyRulePageChanged());
        // The set's copy of the installation's table differs from it by the two edits' lines.
        QCOMPARE(
            testsupport::changedLines(testsupport::readFile(testsupport::demoDir() + "/install/all/adm/Comptype.xml"),
                                      testsupport::readFile(mDemo.file("sets/Comptype.xml"))),
            QStringList({R"(<Term name="EDA Name" value="R0603" op="EQ" type="Text" /> => )"
                         R"(<Term name="EDA Name" value="R0805" op="EQ" type="Text" />)",
                         R"(<Rule name="Alias" value="SOD" condition="SOD" type="Text" /> => )"
                         R"(<Rule name="Alias" value="SOD-123" condition="SOD" type="Text" />)"}));
        // Read the set again from its files, as a revert does, and show it.
        QPointer<ZELK::RuleTableModel> before = page()->getProxyModel(kMine)->getSourceModel();
        mPanel->revertSupplierData(kMine);
        // A QPointer turns null when its object is deleted. The old model must be gone and not
        // just refreshed, so the values read below come from the files and not from the edited
        // model.
        QVERIFY(before.isNull());
        QVERIFY(page()->hasModel(kMine));
        QCOMPARE(view()->model(), page()->getProxyModel(kMine));
        QCOMPARE(cell(0, EdaName), QStringLiteral("R0805"));
        QCOMPARE(cell(2, PackageType), QStringLiteral("SOD-123"));
    }

    void aFailedSaveKeepsTheMarksAndShowsTheError()
    {
        typeInto(0, EdaName, QStringLiteral("R0805"));
        // The package-type file cannot be written where a folder of its name stands.
        QVERIFY(QDir().mkpath(mDemo.file("sets/Comptype.xml")));
        // The result says that the slot was found and called, not that the save worked; the
        // outcome shows in the box and in the change marks checked next.
        QVERIFY(QMetaObject::invokeMethod(page(), "saveSupplierRequestSlot", Q_ARG(QString, kMine)));
        QCOMPARE(mBoxes.shown.size(), 1);
        // The marks must outlive the failure. Were they cleared, closing would ask nothing and the
        // edit would be lost unnoticed.
        QVERIFY(page()->hasChanges(kMine));
        QVERIFY(mPanel->anyRulePageChanged());
        mBoxes.clear();
        mBoxes.answer = QMessageBox::Cancel;
        QVERIFY(!mPanel->maybeClose());
        QCOMPARE(mBoxes.shown.size(), 1);
        // This title belongs to the panel's own close question; the page asks under "Analysis
        // Configuration Manager".
        QCOMPARE(mBoxes.shown.first().title, QStringLiteral("Analysis Definition Manager"));
    }

    void testButtonAppliesThenAssignsPackageTypes()
    {
        std::vector<std::string> sent;
        int status = 0;
        // Stands in for the host's command and records each call. The handler holds status by
        // reference, so assigning it later changes the answer of the next click; sent and status
        // must outlive the last call.
        QCOMPARE(linehost::addCommand("set_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("attr_name")},
                                      [&](linehost::Call& call) {
                                          sent.push_back(call.text("supplier") + "/" + call.text("attr_name"));
                                          return status;
                                      }),
                 0);
        // No attribute name is set for this set, so the ".package_type" expected in the call is
        // the name used by default.
        QVERIFY(mDemo.facade()->getComponentTypeProperty(kMine).isEmpty());
        typeInto(0, EdaName, QStringLiteral("R0805"));
        auto* test = page()->findChild<QPushButton*>(QStringLiteral("testButton"));
        QTest::mouseClick(test, Qt::LeftButton);
        QVERIFY2(mBoxes.shown.isEmpty(), mBoxes.shown.isEmpty() ? "" : qPrintable(mBoxes.shown.first().text));
        QCOMPARE(sent, std::vector<std::string>({"My Classifications/.package_type"}));
        // The button applies the typed edit before it calls the host; otherwise the assignment
        // would run on the old table.
        QVERIFY(!page()->hasChanges(kMine));
        QCOMPARE(heldTerm(kMine, "CHIP", "EDA Name"), QStringLiteral("R0805"));
        // A failing assignment shows its status's message.
        status = 876001;
        // Nothing is pending at this second click, and the command is still sent: the button does
        // not depend on there being changes.
        QTest::mouseClick(test, Qt::LeftButton);
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(mBoxes.shown.size(), 1);
        QVERIFY(!mBoxes.shown.first().text.isEmpty());
    }

    void theJedecStripFiltersTheTableByFamily()
    {
        auto* strip = page()->findChild<ZELK::ListFilterForFilterableTable*>(QStringLiteral("listFilterWidget"));
        QVERIFY(strip);
        const QList<QToolButton*> buttons = strip->buttons();
        QCOMPARE(buttons.size(), CmpClassEditor::jedecFilterItems().size());
        QToolButton* array = nullptr;
        for (QToolButton* button : buttons)
            if (button->text() == QLatin1String("AT-Array"))
                array = button;
        QVERIFY(array);
        QVERIFY(!array->icon().isNull());
        // The family's description from the language folder.
        QVERIFY2(array->toolTip().startsWith(QLatin1String("Array\n\n")), qPrintable(array->toolTip()));
        // The unfiltered count is kept to show later that switching the filter off, by either way,
        // brings back each row.
        const int all = model()->rowCount();
        QTest::mouseClick(array, Qt::LeftButton);
        QVERIFY(array->isChecked());
        // The button is labelled "AT-Array" while the cells hold "AT". Both checks are needed: the
        // count shows that no matching row is lost, the loop that no other family slips in.
        QCOMPARE(model()->rowCount(), 3);
        for (int row = 0; row < model()->rowCount(); ++row)
            QCOMPARE(cell(row, Jedec), QStringLiteral("AT"));
        QTest::mouseClick(array, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), all);
        // The clear-filter button drops every filter.
        QTest::mouseClick(array, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), 3);
        QTest::mouseClick(page()->findChild<QToolButton*>(QStringLiteral("clearFilterToolButton")), Qt::LeftButton);
        QCOMPARE(model()->rowCount(), all);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aRenamedSetKeepsItsModelAndEdits()
    {
        select(kOther);
        typeInto(0, EdaName, QStringLiteral("R1206"));
        // Kept to compare identity after the rename. The edit is unsaved, so a model rebuilt from
        // the files under the new name would come back without "R1206".
        ZELK::RuleTableModel* before = page()->getProxyModel(kOther)->getSourceModel();
        const QString renamed = QStringLiteral("Renamed Proto");
        // The host follows the set's new name.
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                       linehost::Param::text("new_name")},
                                      [](linehost::Call&) { return 0; }),
                 0);
        // Capturing starts before the rename, so that the log can explain a box that should not
        // have come up.
        testsupport::LogCapture log;
        mPanel->on_zelkEditorsSuppliersWidget_supplierRenameRequest(kOther, renamed);
        QVERIFY2(mBoxes.shown.isEmpty(), log.allLines().c_str());
        // The model has to move from the old name to the new one. An entry left under the old name
        // would try to apply its edits to a set that no longer exists.
        QVERIFY(!page()->hasModel(kOther));
        QVERIFY(page()->hasModel(renamed));
        QCOMPARE(page()->getProxyModel(renamed)->getSourceModel(), before);
        QCOMPARE(page()->getCurrentSupplier(), renamed);
        QVERIFY(page()->hasChanges(renamed));
        QCOMPARE(cell(0, EdaName), QStringLiteral("R1206"));
        // Applied under its new name.
        QVERIFY(mPanel->setCurrentTab(ZELK::ConstraintsTab));
        QCOMPARE(heldTerm(renamed, "CHIP", "EDA Name"), QStringLiteral("R1206"));
    }

    void failuresInsideQtCallsAreShownAndAnswerTheNeutralValue()
    {
        // A row the table does not have.
        QVERIFY(!view()->getSourceModel()->canMoveRow(0, 999));
        // The boxes are not cleared in this test, so the counts run 1, 2, 3: one new box per
        // failing call. An exception must not travel through Qt's own code, so each call reports
        // it and returns a neutral answer.
        QCOMPARE(mBoxes.shown.size(), 1);
        // A delegate without its page cannot reach a manager.
        ZELK::CmpClassItemDelegate lone(nullptr, view());
        const QModelIndex index = model()->index(0, EdaName);
        QVERIFY(!lone.createEditor(view()->viewport(), QStyleOptionViewItem(), index));
        QCOMPARE(mBoxes.shown.size(), 2);
        QLineEdit edit;
        // This call returns nothing, so the box is the one visible sign of the failure.
        lone.setEditorData(&edit, model()->index(0, LeadForm));
        QCOMPARE(mBoxes.shown.size(), 3);
        QCOMPARE(cell(0, EdaName), QStringLiteral("R0603"));
    }

    void theHostsUnitsReachTheCellsAndTypedLengths_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("opCode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("imperial mil") << 0 << "70"
                                      << "70" << 8 << "70 mil";
        QTest::newRow("imperial interval") << 0 << "[60,70.5]"
                                           << "60|70.5" << 12 << "[60, 70.5]  mil";
        // The interval the help line offers is stored as that interval.
        QTest::newRow("half-open interval") << 0 << "[10,20)"
                                            << "10|20" << 10 << "[10, 20)  mil";
        // "1:2" is taken as a closed interval: it gets the same operator code, 12, as "[60,70.5]"
        // and is shown in brackets.
        QTest::newRow("range") << 0 << "1:2"
                               << "1|2" << 12 << "[1, 2]  mil";
        QTest::newRow("negative") << 0 << "< -5"
                                  << "-5" << 2 << "< -5 mil";
        // Values are stored in mil whatever unit is shown. 2.54 mm divided by 0.0254 gives the
        // stored "100", and the cell converts it back to "2.54 mm".
        QTest::newRow("metric mm") << 1 << "2.54"
                                   << "100" << 8 << "2.54 mm";
    }
    void theHostsUnitsReachTheCellsAndTypedLengths()
    {
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(int, opCode);
        QFETCH(QString, shown);
        const QString imperial = cell(0, Length);
        QCOMPARE(imperial, QStringLiteral("63 mil"));
        mPanel->setUnits(units);
        QCOMPARE(page()->getUnits(), units);
        // Holds for both unit settings: with 0 the text must stay "63 mil", with 1 it must differ.
        QCOMPARE(cell(0, Length) == imperial, units == 0);
        typeInto(0, Length, typed);
        QCOMPARE(cell(0, Length), shown);
        // Painted as a person sees it: no box comes up.
        view()->grab();
        QVERIFY(mBoxes.shown.isEmpty());
        // Leaving the tab applies the typed length; before that the facade's table would still
        // hold the old term.
        QVERIFY(mPanel->setCurrentTab(ZELK::ConstraintsTab));
        const UlmarGenerics::Term* term =
            mDemo.facade()->getComponentTypes(kMine)->getConditionByName("CHIP")->getTerm("Length");
        QCOMPARE(term->getStrValue(), stored);
        QCOMPARE(term->getOpCode(), opCode);
        mPanel->setUnits(0);
        QCOMPARE(page()->getUnits(), 0);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void showingTheTableChangesNoSet()
    {
        // Rows without a SYMMETRICAL or an "Alias" rule are shown empty there, not given one.
        std::shared_ptr<ZELK::CmpClassManager> shownManager = manager();
        for (const ZELK::LeadRuleConditionPtr& entry : shownManager->getLeadRuleConditions("STANDARD")) {
            entry->deleteRule(QStringLiteral("SYMMETRICAL"));
            entry->deleteRule(QStringLiteral("Alias"));
        }
        // Deleting the rules marks the manager as changed. With the mark cleared here, one found
        // at the end can come from nothing but showing the table.
        shownManager->resetChanged();
        view()->grab();
        // The grab paints the visible part; this loop also asks for rows below it, so each row is
        // read at least once.
        for (int row = 0; row < model()->rowCount(); ++row) {
            QCOMPARE(cell(row, PackageType), QString());
            QCOMPARE(cell(row, Symmetrical), QString());
        }
        // The same state is asked at three levels, manager, page and panel, since each could
        // report a change on its own.
        QVERIFY(!shownManager->isChanged());
        QVERIFY(!page()->hasChanges(kMine));
        QVERIFY(!mPanel->anyRulePageChanged());
    }

    void helpTextsOfTheInformationLine()
    {
        const QString range = QStringLiteral(
            "Enter a value or a range between %1 to %2 by using symbols '>','<','=' or interval symbols '[]','()'");
        // The rows pin the texts word for word. Code 2 prints the bounds as given, code 3 cuts
        // them to whole numbers, 0.9 to 0 and 10.7 to 10. Code 8 returns the caller's own text,
        // and codes outside the known ones, 11 and -1, return nothing.
        const struct {
            int code;
            double min;
            double max;
            QString expected;
        } rows[] = {
            {0, 0, 0, QStringLiteral("Enter number ")},
            {1, 0, 0,
             QStringLiteral("Enter a value or a range.  Use symbols '>','<','=' or interval symbols '[]','()'")},
            {2, 0.5, 10, range.arg(QStringLiteral("0.5"), QStringLiteral("10"))},
            {3, 0.9, 10.7, range.arg(QStringLiteral("0"), QStringLiteral("10"))},
            {4, 7, 0, QStringLiteral("The following values are out of range")},
            {5, 0, 0, QStringLiteral("The following values are out of range")},
            {6, 0, 0, QStringLiteral("Enter text up to 255 symbols long")},
            {7, 0, 0, QStringLiteral("Enter positive or negative number between 0 and 100 followed by %")},
            {8, 0, 0, QStringLiteral("custom")},
            {9, 0, 0, QStringLiteral("Select from availabe options from drop down list")},
            {10, 0, 0,
             QStringLiteral("Enter value in mils/microns or %. Percent values are recognized by % after number. ")},
            {11, 0, 0, QString()},
            {-1, 0, 0, QString()},
        };
        for (const auto& row : rows)
            QVERIFY2(ZELK::RuleTableEditor::columnValueHelpText(row.code, row.min, row.max, QStringLiteral("custom")) ==
                         row.expected,
                     qPrintable(QString::number(row.code)));
    }

    void closingAsksOnceForEveryChangedSet_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        // How many sets are expected to be applied: both or none, never just the one on display.
        QTest::addColumn<int>("applied");
        QTest::newRow("apply") << int(QMessageBox::Apply) << true << 2;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << 0;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << 0;
    }
    void closingAsksOnceForEveryChangedSet()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(int, applied);
        // The other set is read on first demand, and gets its model then.
        QVERIFY(!page()->hasModel(kOther));
        select(kOther);
        QVERIFY(mDemo.facade()->supplierExists(kOther));
        QCOMPARE(page()->getCurrentSupplier(), kOther);
        QCOMPARE(view()->model(), page()->getProxyModel(kOther));
        typeInto(0, EdaName, QStringLiteral("R1206"));
        // Switching back leaves the edit of the other set pending, so two sets are changed when
        // the page closes, one of them out of sight.
        select(kMine);
        QCOMPARE(view()->model(), page()->getProxyModel(kMine));
        typeInto(0, EdaName, QStringLiteral("R0805"));
        QVERIFY(page()->hasChanges(kMine));
        QVERIFY(page()->hasChanges(kOther));
        // Created after the edits, so it counts just the signals the close itself sends.
        QSignalSpy completed(page(), &CmpClassEditor::editCompleted);
        mBoxes.answer = answer;
        // close() returns false when the close event is refused, which is how Cancel keeps the
        // page open.
        QCOMPARE(page()->close(), closed);
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown.first().title, QStringLiteral("Analysis Configuration Manager"));
        QCOMPARE(mBoxes.shown.first().text,
                 QStringLiteral("Changes have been made.\nClick 'Apply' to apply data before closing."));
        QCOMPARE(completed.count(), applied);
        // Checked on the set that is not shown: Apply must reach it too, while Discard and Cancel
        // leave the facade's value as it was.
        QCOMPARE(heldTerm(kOther, "CHIP", "EDA Name") == QLatin1String("R1206"), applied > 0);
    }
};

// The class is defined in a .cpp file, so the moc output has to be included after it. QTEST_MAIN
// supplies main() with the application object that the widgets need.
QTEST_MAIN(CmpClassPageTest)
#include "cmpclasspage_test.moc"
