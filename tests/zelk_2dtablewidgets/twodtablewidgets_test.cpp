// The two-dimensional table on the constraints page, as a person uses it: the grid of the
// selected rule of the demo's component spacing, cell edits typed into the editors the view
// opens, copy and paste of blocks, save and revert of the set's tables.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "DemoSets.h"
#include "TableViewWithFilterboxesHeader.h"
#include "TestSupport.h"
#include "ui_ConstraintsEditorUI.h"
#include "ui_TwoDimensionalTableWidget.h"
#include "zelk_2dtable.h"
#include "zelk_2dtablemodel.h"
#include "zelk_2dtablewidgets.h"
#include "zelk_acmodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_entities.h"
#include "zelk_manager.h"

using ZELK::ACEditor;
using ZELK::TwoDimensionalTableWidget;

namespace {

// The tests use two rules of this constraint: "Standard", whose table holds values in the demo,
// and "Default", whose table does not exist until a first value is entered.
const QString kSpacing = QStringLiteral("ulmar_assembly_component_c2c");

// The cells of a tables file: "factor value|entity1|entity2" to the value, both orders of the
// pair under the file's.
QMap<QString, QString> entriesOf(const QByteArray& file)
{
    // Every entry goes in twice, so a lookup need not know which order the file used: a value 8
    // for A and B in the Standard table gives "Standard|A|B" and "Standard|B|A", both 8. A pair of
    // one type with itself gives a single key, as both inserts write the same one.
    QMap<QString, QString> entries;
    // A table without this factor leaves the capture empty, and its keys then begin with "|".
    static const QRegularExpression factor("mName=\"PMC\" mValue=\"([^\"]*)\"");
    // The three properties must follow each other in just this order with nothing but white space
    // between them; an entry written otherwise is passed over without a message.
    static const QRegularExpression entry(
        "m2dTableEntity1\" value=\"([^\"]*)\"\\s*/>\\s*<Property name=\"m2dTableEntity2\" value=\"([^\"]*)\"\\s*/>"
        "\\s*<Property name=\"m2dTableValue\" value=\"([^\"]*)\"");
    // Splitting at the opening tag keeps each table's entries with its own factor value. The first
    // piece is what stands before the first table.
    for (const QString& table : QString::fromUtf8(file).split("<TwoDTable ")) {
        const QString pmc = factor.match(table).captured(1);
        for (auto it = entry.globalMatch(table); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            entries.insert(pmc + "|" + match.captured(1) + "|" + match.captured(2), match.captured(3));
            entries.insert(pmc + "|" + match.captured(2) + "|" + match.captured(1), match.captured(3));
        }
    }
    return entries;
}

} // namespace

// Drives the whole constraints page over a copy of the demo sets. A test picks a rule through
// showRule, which makes the page fill or hide the grid, then clicks and types in the grid's view
// and checks the cells, the signals and the files. Qt Test calls init and cleanup around each test
// and each data row, so an edit or a save in one does not reach the next.
class TwoDTableWidgetTest : public QObject {
    Q_OBJECT

private:
    // Holds the set files and the facade the page works on; it is opened before the page is made
    // and closed after the page is gone.
    testsupport::DemoSets mDemo;
    std::unique_ptr<ACEditor> mPage;

    TwoDimensionalTableWidget* grid() { return mPage->form()->TwoDTableWidget; }
    QTableView* view() { return grid()->form()->twoDimensionalTableView; }
    // Asked from the view at each use and not kept, so the helpers work on whatever model the view
    // has at that moment.
    QAbstractItemModel* cells() { return view()->model(); }
    QTableView* values() { return mPage->form()->valuesTableView; }
    QString cell(int row, int column) { return cells()->index(row, column).data().toString(); }
    QRect cellRect(int row, int column)
    {
        // visualRect answers in viewport coordinates, so a cell scrolled out of view would give a
        // point that a click on the viewport cannot hit. Scrolling has to come first.
        view()->scrollTo(cells()->index(row, column));
        return view()->visualRect(cells()->index(row, column));
    }

    // The constraint in the tree, then the row of the values table whose factor text is given.
    void showRule(const QString& constraint, const QString& pmc)
    {
        // Choosing the constraint refills the values table, so its model, column count and rows
        // are read only after this click.
        testsupport::clickTreeItem(mPage->form()->constraintsTreeWidget, constraint);
        QAbstractItemModel* model = values()->model();
        // The factor compared is the one in the last column; the first column holds the value.
        const int pmcColumn = model->columnCount() - 1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, pmcColumn).data().toString() == pmc) {
                // A real click is used instead of setting the index, so that the page's own
                // selection handling runs and updates the grid.
                QTest::mouseClick(values()->viewport(), Qt::LeftButton, {},
                                  values()->visualRect(model->index(row, 0)).center());
                return;
            }
        // This ends the helper only. The failure is recorded, but the calling test goes on to its
        // next statement.
        QFAIL(qPrintable("no row " + pmc));
    }
    ZELK::ConstraintRef* shownRule()
    {
        const QModelIndex current = values()->currentIndex();
        // The role carries the rule as a plain void pointer, so the cast must name the very type
        // the model put in. With no current row the result is null.
        return static_cast<ZELK::ConstraintRef*>(current.data(ZELK::ACTableModel::RuleRole).value<void*>());
    }
    void selectCells(int top, int left, int bottom, int right)
    {
        // The plain click drops the earlier selection and sets the anchor; the Shift click extends
        // from it and makes the bottom right cell the current one. An editor opened next therefore
        // opens there, so that cell must not lie below the diagonal.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellRect(top, left).center());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellRect(bottom, right).center());
    }
    // Edits the current cell the way the view opens an editor (F2), typing the text.
    QLineEdit* typeIntoCurrentCell(const QString& text)
    {
        // The key goes to the view, and the editor is then found as the widget that has taken the
        // focus. A cell that opens no line editor gives null, which commit turns into false.
        view()->setFocus();
        QTest::keyClick(view(), Qt::Key_F2);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!edit)
            return nullptr;
        // The old value is selected so that the typed text replaces it instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return edit;
    }
    // Return in the editor; the view commits and closes it once the event loop runs.
    bool commit(QLineEdit* edit)
    {
        if (!edit)
            return false;
        // The spy must exist before the key is sent, and wait() counts only a signal that arrives
        // while it waits. False therefore means that the editor stayed open for the full two
        // seconds, as it does with a refused text.
        QSignalSpy closed(view()->itemDelegate(), &QAbstractItemDelegate::closeEditor);
        QTest::keyClick(edit, Qt::Key_Return);
        return closed.wait(2000);
    }
    void enter(int row, int column, const QString& text)
    {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellRect(row, column).center());
        // As in showRule, a failed check here leaves only this helper.
        QVERIFY(commit(typeIntoCurrentCell(text)));
    }
    // Fetched from the facade at each call, because a reload may replace the set and a kept
    // pointer would then be stale.
    ZELK::TwoDTableDataSet* tables() { return ZELK::twoDTablesOf(mDemo.facade()->getConstraintRefSet()); }

private slots:
    void init()
    {
        // The page is built on the current set, so the demo has to be open first.
        mDemo.open();
        mPage = std::make_unique<ACEditor>();
        // Units 0 are imperial and the grid shows mil; theUnitsOfThePageAreTheGrids switches to 1,
        // which shows micron.
        mPage->setUnits(0);
        mPage->resize(1600, 900);
        mPage->show();
        // Clicks and visualRect need a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
        // Room for the grid beside the values.
        mPage->form()->splitter_2->setSizes({400, 1000});
    }
    void cleanup()
    {
        // The page points at rules owned by the set, so it is destroyed while the set still
        // exists.
        mPage.reset();
        mDemo.close();
    }

    void theGridShowsTheTableOfARuleDetailedByTwoPackageTypes()
    {
        // Before a rule is chosen there is nothing to show, and the grid starts hidden.
        QVERIFY(grid()->isHidden());
        showRule(kSpacing, "Standard");
        QVERIFY(grid()->isVisible());
        QVERIFY(cells()->rowCount() >= 4);
        // Rows and columns are the same package types, which is what gives the table its diagonal.
        QCOMPARE(cells()->rowCount(), cells()->columnCount());
        const QString bga = cells()->headerData(0, Qt::Vertical).toString();
        QVERIFY(!bga.isEmpty());
        // Row 0 is searched because all its cells lie on or above the diagonal, the half in which
        // values show.
        bool filled = false;
        for (int column = 0; column < cells()->columnCount(); ++column)
            filled = filled || !cell(0, column).isEmpty();
        QVERIFY2(filled, "the demo's table has values");
        // The position matters: paste is the second action of the view, and it stays disabled
        // until something has been copied.
        QCOMPARE(view()->actions().size(), 2);
        QCOMPARE(view()->actions().at(1)->text(), QStringLiteral("Paste Values"));
        QVERIFY(!view()->actions().at(1)->isEnabled());

        // A constraint without package pairs: the grid goes, and the rule is not taken.
        ZELK::ConstraintRef* spacingRule = shownRule();
        showRule("comp_height_max", "Standard");
        QVERIFY(grid()->isHidden());
        // A rule without package pairs is refused with false, and the grid keeps the rule it had
        // before.
        QVERIFY(!grid()->setConstraintRef(shownRule()));
        QCOMPARE(grid()->constraintRef(), spacingRule);
        // Two package types again, a rule whose table holds nothing yet: looking at it stores none.
        const int stored = tables()->tables().size();
        showRule(kSpacing, "Default");
        QVERIFY(grid()->isVisible());
        QVERIFY(cell(0, 0).isEmpty());
        QCOMPARE(tables()->tables().size(), stored);
        // A rule gets its table with the first value entered, so merely showing it must leave
        // neither a table nor a change to save.
        QVERIFY(!shownRule()->data()->has2DTable());
        QVERIFY(!mDemo.facade()->isSupplierModified(ZELK::Storage::MyClassifications));
    }

    void oneEditSetsEverySelectedCellOnOrAboveTheDiagonal()
    {
        showRule(kSpacing, "Default");
        // One edit is watched at three levels: a signal for each cell written, one request from
        // the grid for the whole edit, and one from the page passing it on.
        QSignalSpy cellsChanged(grid(), &TwoDimensionalTableWidget::twoDDataModelChanged);
        QSignalSpy gridChanged(grid(), &TwoDimensionalTableWidget::dataChangedRequest);
        QSignalSpy pageChanged(mPage.get(), &ACEditor::dataChangedRequest);
        // Two rows by three columns make six cells. Cell (1,0) is below the diagonal, so five can
        // take the value.
        selectCells(0, 0, 1, 2);
        QCOMPARE(view()->selectionModel()->selectedIndexes().size(), 6);
        QVERIFY(commit(typeIntoCurrentCell("33")));
        for (const auto& [row, column] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}})
            QCOMPARE(cell(row, column), QStringLiteral("33"));
        QVERIFY2(cell(1, 0).isEmpty(), "below the diagonal nothing shows");
        QCOMPARE(cellsChanged.size(), 5);
        // The first cell written is (0,0): argument 1 carries its row's package type and argument
        // 4 the new text.
        QCOMPARE(cellsChanged.first().at(1).toString(), cells()->headerData(0, Qt::Vertical).toString());
        QCOMPARE(cellsChanged.first().at(4).toString(), QStringLiteral("33"));
        // Five cells but a single request, so the page hears of an edit once however large the
        // selection is.
        QCOMPARE(gridChanged.size(), 1);
        QCOMPARE(gridChanged.first().at(0).toString(), ZELK::Storage::MyClassifications);
        QCOMPARE(pageChanged.size(), 1);
        QCOMPARE(pageChanged.first().at(1).toBool(), true);
        // Cells changed since the last save are drawn red.
        QCOMPARE(cells()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY2(shownRule()->data()->has2DTable(), "the first value made the table");
        QVERIFY(mDemo.facade()->isSupplierModified(ZELK::Storage::MyClassifications));
    }

    void aRefusedNumberStaysAsTypedAndIsNotWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        // The bounds are the definition's, 0 to 0.5 inch, in the grid's mil.
        QTest::newRow("above the maximum") << "600"
                                           << "Allowed: 0 to 500 mil";
        QTest::newRow("letters") << "12abc"
                                 << "not a number";
        // 1.2345 lies inside the range, so only the number of decimals can be the reason for
        // refusing it.
        QTest::newRow("four decimals") << "1.2345"
                                       << "decimals";
    }
    void aRefusedNumberStaysAsTypedAndIsNotWritten()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        showRule(kSpacing, "Standard");
        // Cell (0,1) lies above the diagonal, so it opens an editor.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellRect(0, 1).center());
        const QString before = cell(0, 1);
        QLineEdit* edit = typeIntoCurrentCell(typed);
        QVERIFY(edit);
        QCOMPARE(edit->text(), typed);
        QVERIFY2(edit->toolTip().contains(reason), qPrintable(edit->toolTip()));
        // Return would normally close the editor through the event loop. The events are processed
        // before the focus is looked at, so an editor that still has the focus was really kept
        // open and not just waiting to close.
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->text(), typed);
        // Escape closes the editor without a commit, which shows that the old value was never
        // touched.
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(cell(0, 1), before);
        QVERIFY(!tables()->isModified());
    }

    void copyIsRelativeToTheTopLeftWithADashBelowTheDiagonal()
    {
        showRule(kSpacing, "Standard");
        // The grid's signal hands its copied texts to the page, while the page's own
        // updateClipboard must stay silent for a copy made in the grid.
        QSignalSpy copied(grid(), &TwoDimensionalTableWidget::updateConstraintsClipboard);
        QSignalSpy pageCopied(mPage.get(), &ACEditor::updateClipboard);
        // The block covers rows and columns 1 to 2. Its cell (2,1) is below the diagonal and is
        // copied as "-".
        selectCells(1, 1, 2, 2);
        grid()->form()->actionCopyValues->trigger();
        const auto& clipboard = grid()->valueClipboard();
        QCOMPARE(clipboard.size(), 2);
        QCOMPARE(clipboard.at(0), QVector<QString>({cell(1, 1), cell(1, 2)}));
        QCOMPARE(clipboard.at(1), QVector<QString>({"-", cell(2, 2)}));
        QCOMPARE(copied.size(), 1);
        // The page's clipboard holds one text a row, so of each copied row it gets only the first:
        // cell (1,1) for the upper row and "-" for the lower.
        QCOMPARE(copied.first().first().toStringList(), QStringList({cell(1, 1), "-"}));
        QCOMPARE(pageCopied.size(), 0);
        QVERIFY(grid()->form()->actionPasteValues->isEnabled());
        QVERIFY2(mPage->form()->actionPasteValues->isEnabled(), "the page can paste the first texts");
    }

    void pasteRepeatsTheBlockOverTheSelection_data()
    {
        QTest::addColumn<QStringList>("rows");     // clipboard rows, texts separated by ","
        // QRect takes column, row, width and height: (0, 0, 4, 3) selects columns 0 to 3 of rows 0
        // to 2.
        QTest::addColumn<QRect>("selection");      // x column, y row
        QTest::addColumn<QStringList>("expected"); // grid rows 0..3, columns 0..3; "." unchanged
        // The single text is repeated over twelve cells; nine of them, 4 + 3 + 2, lie on or above
        // the diagonal and change.
        QTest::newRow("one text into 3 x 4")
            << QStringList{"7"} << QRect(0, 0, 4, 3) << QStringList{"7,7,7,7", ".,7,7,7", ".,.,7,7", ".,.,.,."};
        // The source's cell below its diagonal copies as "-", which leaves its target as it is.
        QTest::newRow("2 x 2 into 3 x 3 once") << QStringList{"1,2", "-,4"} << QRect(1, 0, 3, 3)
                                               << QStringList{".,1,2,.", ".,.,4,.", ".,.,.,.", ".,.,.,."};
        // One selected cell is only the starting point. The whole block is written from there,
        // reaching (3,3).
        QTest::newRow("3 x 3 from one cell") << QStringList{"1,2,3", "-,5,6", "-,-,9"} << QRect(1, 1, 1, 1)
                                             << QStringList{".,.,.,.", ".,1,2,3", ".,.,5,6", ".,.,.,9"};
        // "-5" must not be taken for the "-" mark, which leaves a cell alone. The trailing comma
        // in "-," makes an empty second text, and that one clears cell (1,3).
        QTest::newRow("a negative number is pasted, an empty text clears")
            << QStringList{"9,-5", "-,"} << QRect(2, 0, 2, 2)
            << QStringList{".,.,9,-5", ".,.,.,", ".,.,.,.", ".,.,.,."};
    }
    void pasteRepeatsTheBlockOverTheSelection()
    {
        QFETCH(QStringList, rows);
        QFETCH(QRect, selection);
        QFETCH(QStringList, expected);
        showRule(kSpacing, "Standard");
        QVERIFY(cells()->rowCount() >= 4);
        // The block as copied from the grid: the cells it comes from get its texts first.
        const int size = rows.size();
        // The source sits in the bottom right corner with its diagonal on the grid's, so its lower
        // left cells copy as "-". For a block of 3 in a grid of 10 it starts at (7,7).
        const int offset = cells()->rowCount() - size;
        QVector<QStringList> block;
        for (const QString& row : rows)
            block.append(row.split(','));
        // The texts are written straight to the model, past the checks of the cell editor, so that
        // -5 and the empty text can be set up too.
        ZELK::TwoDTableModel* model = grid()->model();
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < block[r].size(); ++c)
                if (block[r][c] != "-")
                    model->setData(model->index(offset + r, offset + c), block[r][c], Qt::EditRole);
        // Cells below the diagonal of the source block copy as "-".
        selectCells(offset, offset, offset + size - 1, offset + block[0].size() - 1);
        // The shortcut goes through the view's own actions, as for a user.
        QTest::keySequence(view(), QKeySequence::Copy);
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < block[r].size(); ++c)
                QCOMPARE(grid()->valueClipboard().at(r).at(c), block[r][c]);
        // Taken after the source block is filled, because in a small grid the source can overlap
        // the first four rows and columns.
        QStringList before;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                before << cell(row, column);
        // Spied from here on, so that filling the source is not counted.
        QSignalSpy changed(grid(), &TwoDimensionalTableWidget::dataChangedRequest);
        selectCells(selection.top(), selection.left(), selection.bottom(), selection.right());
        QTest::keySequence(view(), QKeySequence::Paste);
        for (int row = 0; row < 4; ++row) {
            const QStringList want = expected.at(row).split(',');
            for (int column = 0; column < 4; ++column) {
                // before is a flat list of four cells a row, so (2,3) is found at 2 * 4 + 3 = 11.
                const QString wanted = want.at(column) == "." ? before.at(row * 4 + column) : want.at(column);
                QVERIFY2(
                    cell(row, column) == wanted,
                    qPrintable(QString("(%1,%2): %3, not %4").arg(row).arg(column).arg(cell(row, column), wanted)));
            }
        }
        // One request for the whole paste, however many cells it wrote.
        QCOMPARE(changed.size(), 1);
    }

    void pasteWithoutAClipboardDoesNothing()
    {
        showRule(kSpacing, "Standard");
        selectCells(0, 0, 1, 1);
        QSignalSpy changed(grid(), &TwoDimensionalTableWidget::dataChangedRequest);
        // With nothing copied the action is disabled, and the shortcut sent next must not get
        // through either.
        QVERIFY(!grid()->form()->actionPasteValues->isEnabled());
        QTest::keySequence(view(), QKeySequence::Paste);
        QCOMPARE(changed.size(), 0);
        // The page's copied values reach the grid's clipboard, one text a row.
        grid()->onParentEditor_updateClipboardRequest({"4", "5"});
        QVERIFY(grid()->form()->actionPasteValues->isEnabled());
        // Two rows of one text meet a selection two columns wide, so the column is repeated: row 0
        // becomes 4 and 4, and row 1 takes 5 at (1,1), its other cell being below the diagonal.
        QTest::keySequence(view(), QKeySequence::Paste);
        QCOMPARE(cell(0, 0), QStringLiteral("4"));
        QCOMPARE(cell(0, 1), QStringLiteral("4"));
        QCOMPARE(cell(1, 1), QStringLiteral("5"));
        QCOMPARE(changed.size(), 1);
    }

    void theUnitsOfThePageAreTheGrids()
    {
        showRule(kSpacing, "Standard");
        // Finds the first filled cell of row 0, as an empty one would read as 0 in both units and
        // prove nothing.
        int column = 0;
        while (column < cells()->columnCount() && cell(0, column).isEmpty())
            ++column;
        QVERIFY(column < cells()->columnCount());
        const double imperial = cell(0, column).toDouble();
        mPage->setUnits(1);
        // One mil is 25.4 micron, so a cell showing 10 must show 254. QCOMPARE allows doubles a
        // tiny relative difference.
        QCOMPARE(cell(0, column).toDouble(), imperial * 25.4);
    }

    void saveWritesTheTablesAndRevertReadsThemAgain()
    {
        showRule(kSpacing, "Standard");
        const QString path = mDemo.file("sets/TwoDTablesRuleSet.xml");
        const QMap<QString, QString> before = entriesOf(testsupport::readFile(path));
        // A cell above the diagonal that the file holds.
        int row = 0;
        int column = 0;
        QString pair;
        // The search starts right of the diagonal, so the pair has two different types and two
        // keys in the map. Both loops stop at the first pair found.
        for (int r = 0; r < cells()->rowCount() && pair.isEmpty(); ++r)
            for (int c = r + 1; c < cells()->columnCount() && pair.isEmpty(); ++c) {
                // Built in the form entriesOf uses, so the grid's headers can be looked up
                // directly in the file.
                const QString key = "Standard|" + cells()->headerData(r, Qt::Vertical).toString() + "|" +
                                    cells()->headerData(c, Qt::Horizontal).toString();
                if (before.contains(key)) {
                    pair = key;
                    row = r;
                    column = c;
                }
            }
        QVERIFY(!pair.isEmpty());
        QCOMPARE(cell(row, column), before.value(pair));
        enter(row, column, "41");
        {
            // A save of another set, one not in memory: nothing of this set is written for it.
            testsupport::LogCapture log;
            grid()->onParentEditor_saveDataRequest("Quick Turn Proto");
            QVERIFY2(log.lines().empty(), log.allLines().c_str());
            QVERIFY(tables()->isModified());
            // The working copy must still be byte for byte the demo's own file.
            QCOMPARE(testsupport::readFile(path),
                     testsupport::readFile(testsupport::demoDir() + "/sets/TwoDTablesRuleSet.xml"));
        }
        mPage->saveSupplierRequestSlot(ZELK::Storage::MyClassifications);
        QVERIFY2(!cells()->index(row, column).data(Qt::ForegroundRole).isValid(), "saved: no longer marked");
        QVERIFY(!tables()->isModified());
        const QByteArray written = testsupport::readFile(path);
        // The expected content is the old file with one pair changed under both of its keys, so
        // any other entry lost, added or altered fails the comparison.
        QMap<QString, QString> expected = before;
        const QStringList names = pair.split('|');
        expected[pair] = "41";
        expected[names.at(0) + "|" + names.at(2) + "|" + names.at(1)] = "41";
        QCOMPARE(entriesOf(written), expected);

        // Edits after the save: a stored cell changed, an empty one filled; revert puts the file's
        // values back and keeps nothing else.
        int empty = 0;
        // Walks down the diagonal, where cells can be edited, to a pair that has no value yet.
        while (empty < cells()->columnCount() && !cell(empty, empty).isEmpty())
            ++empty;
        QVERIFY2(empty < cells()->columnCount(), "an empty cell on the diagonal");
        enter(row, column, "42");
        enter(empty, empty, "43");
        QCOMPARE(cell(empty, empty), QStringLiteral("43"));
        mPage->reloadSupplierRequestSlot(ZELK::Storage::MyClassifications);
        // The rule is chosen again after the reload, before its cells are read.
        showRule(kSpacing, "Standard");
        QCOMPARE(cell(row, column), QStringLiteral("41"));
        QVERIFY2(cell(empty, empty).isEmpty(), "a cell the file does not hold");
        QVERIFY(!tables()->isModified());
        // Reverting only reads; the file is still what the save wrote.
        QCOMPARE(testsupport::readFile(path), written);
    }

    void hidingTheGridDropsItsMarksButNotTheChange()
    {
        showRule(kSpacing, "Standard");
        enter(0, 0, "44");
        QCOMPARE(cells()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        // Moving to a constraint without package pairs hides the grid. That clears the red marks,
        // while the value and the set's changed state stay.
        showRule("comp_height_max", "Standard");
        QVERIFY(grid()->isHidden());
        showRule(kSpacing, "Standard");
        QVERIFY(!cells()->index(0, 0).data(Qt::ForegroundRole).isValid());
        QCOMPARE(cell(0, 0), QStringLiteral("44"));
        QVERIFY2(mDemo.facade()->isSupplierModified(ZELK::Storage::MyClassifications), "still to be saved");
    }

    void onOffCellsAreChosenFromOffOnAndEmpty()
    {
        // A table of on/off cells in a view with the grid's delegate.
        QStringList names{"CHIP", "SOIC"};
        // The table is given the address of the list for both axes. The list is declared first and
        // so outlives it.
        ZELK::TwoDTableData table(&names, &names, nullptr);
        table.setValueType(ZELK::ValueType::Boolean);
        ZELK::TwoDTableModel model;
        model.setTable(&table);
        QTableView onOff;
        onOff.setModel(&model);
        // A view does not own its delegate, so the delegate is made a child of the view.
        auto* delegate = new ZELK::TwoDimensionalTableWidgetItemDelegate(&onOff);
        onOff.setItemDelegate(delegate);
        onOff.show();
        QVERIFY(QTest::qWaitForWindowExposed(&onOff));
        // Only (0,1) is given a value; (0,0) stays empty for the other case of the loop.
        model.setData(model.index(0, 1), "Off", Qt::EditRole);
        // An empty cell and one that is off both open on "Off".
        for (int column : {0, 1}) {
            onOff.setCurrentIndex(model.index(0, column));
            onOff.edit(model.index(0, column));
            auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
            QVERIFY(box);
            // The choices are Off, On and an empty text, in that order; the empty one lets a cell
            // be without a value.
            QCOMPARE(box->count(), 3);
            QCOMPARE(box->itemText(1), QStringLiteral("On"));
            QVERIFY(box->itemText(2).isEmpty());
            QCOMPARE(box->currentText(), QStringLiteral("Off"));
            box->setCurrentIndex(1);
            QSignalSpy closed(delegate, &QAbstractItemDelegate::closeEditor);
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY(closed.wait(2000));
            QCOMPARE(model.index(0, column).data().toString(), QStringLiteral("On"));
        }
        onOff.setCurrentIndex(model.index(1, 0));
        onOff.edit(model.index(1, 0));
        QVERIFY2(!qobject_cast<QComboBox*>(QApplication::focusWidget()), "below the diagonal: no editor");
    }

    void aSelectedCellShowsItsIllustrationKeys()
    {
        showRule(kSpacing, "Standard");
        // The signal has two forms. The one with four texts names the constraint and the two
        // package types; the one with a single text is sent when no single pair is chosen.
        QSignalSpy four(
            grid(), qOverload<QString, QString, QString, QString>(&TwoDimensionalTableWidget::updateConstraintImage));
        QSignalSpy one(grid(), qOverload<QString>(&TwoDimensionalTableWidget::updateConstraintImage));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellRect(0, 1).center());
        QCOMPARE(four.size(), 1);
        QCOMPARE(four.first().at(0).toString(), kSpacing);
        QString type1;
        QString type2;
        QVERIFY(grid()->currentCellInfo(type1, type2));
        QCOMPARE(four.first().at(1).toString(), type1);
        QCOMPARE(four.first().at(2).toString(), type2);
        // Below the diagonal there is no pair, so the short form is sent and currentCellInfo
        // answers false.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cellRect(1, 0).center());
        QCOMPARE(one.size(), 1);
        QVERIFY(!grid()->currentCellInfo(type1, type2));
        // A block of several cells is no single pair either and adds one more short signal.
        selectCells(0, 0, 1, 1);
        QCOMPARE(one.size(), 2);
        // Two rows chosen in the values table: the grid is shown but takes no edit.
        QTest::mouseClick(values()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          values()->visualRect(values()->model()->index(2, 0)).center());
        QVERIFY(!grid()->isEnabled());
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included at its end.
QTEST_MAIN(TwoDTableWidgetTest)
#include "twodtablewidgets_test.moc"
