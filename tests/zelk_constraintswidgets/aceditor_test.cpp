// The constraints page as a person uses it: the constraint tree with its styles and filter, the
// illustrations, copy and paste of values, the test request and the save of a named set, on a
// copy of the demo sets.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "DemoSets.h"
#include "TableViewWithFilterboxesHeader.h"
#include "TestSupport.h"
#include "ui_ConstraintsEditorUI.h"
#include "zelk_2dtablewidgets.h"
#include "zelk_acmodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_manager.h"

using ZELK::ACEditor;
using ZELK::SingleToneManager;

namespace {

// Every item of the tree, depth first.
QList<QTreeWidgetItem*> allItems(QTreeWidget* tree)
{
    // Parents are appended before their children, and hidden or collapsed items are listed too, so
    // callers test visibility themselves.
    QList<QTreeWidgetItem*> items;
    // A std::function, captured by reference, because the lambda calls itself and an auto variable
    // cannot be named in its own initializer.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        items.append(item);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return items;
}

// Null means that the tree has no item of that name. Tests check the result before they use it, or
// compare it with null on purpose.
QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& name) { return testsupport::treeItemNamed(tree, name); }

// Tells which constraints the filter left. isHidden() reads the item's own flag, so a constraint
// inside a collapsed group still counts as shown. Group items are left out by their type.
QStringList shownTexts(QTreeWidget* tree)
{
    QStringList texts;
    for (QTreeWidgetItem* item : allItems(tree))
        if (!item->isHidden() && item->type() == ACEditor::ConstraintItemType)
            texts.append(item->text(0));
    return texts;
}

// A package picture: white, with a marker at the point.
QImage markedPicture(QPoint marker)
{
    // A QImage made from a size holds undefined pixels, so the fill has to come before the marker
    // is set.
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The marker is a single pure yellow pixel. The point must lie within 0 to 199 on both axes,
    // or setPixel changes nothing.
    image.setPixel(marker, qRgb(255, 255, 0));
    return image;
}

} // namespace

// Each test function gets a fresh copy of the sets, a fresh facade and a fresh page from init(),
// so a test may change values and save without affecting the next one.
class ACEditorTest : public QObject {
    Q_OBJECT

private:
    // Declared before the page, so that the page would be destroyed first if cleanup() had not
    // already released it.
    testsupport::DemoSets mDemo;
    // Borrowed from mDemo, not owned. The singleton is destroyed in mDemo.close(), after which
    // this pointer must not be used.
    SingleToneManager* mFacade = nullptr;
    std::unique_ptr<ACEditor> mPage;

    // Looked up through the page on each call, because init() builds a new page and with it new
    // widgets for each test.
    QTreeWidget* tree() { return mPage->form()->constraintsTreeWidget; }
    QTableView* table() { return mPage->form()->valuesTableView; }
    void select(const QString& name) { testsupport::clickTreeItem(tree(), name); }
    // Selects a range as a user does: the plain click drops the old selection and sets the anchor,
    // the Shift click extends it to the last row. With first equal to last, that one row stays
    // selected.
    void selectValueRows(int first, int last)
    {
        // The click goes to the centre of the cell in viewport coordinates, so the row has to be
        // scrolled into view for the click to hit it.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(first, 0)).center());
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          table()->visualRect(table()->model()->index(last, 0)).center());
    }
    // Reads the display text through the view's own model, so the row counts as shown after
    // sorting and filtering, not as stored in the values model.
    QString value(int row) { return table()->model()->index(row, 0).data().toString(); }

private slots:
    void init()
    {
        // The facade has to be open before the page is built, as the page works on the current set
        // of that singleton.
        mDemo.open();
        mFacade = mDemo.facade();
        mPage = std::make_unique<ACEditor>();
        // With units 0 the values read in mil, which the expected texts such as "9 mil" rely on.
        mPage->setUnits(0);
        // A fixed size and a shown window give the views a real layout. Clicks at cell rectangles,
        // focus changes and column widths depend on it.
        mPage->resize(957, 795);
        mPage->show();
        // Without this wait the first clicks and the focus checks could come before the window is
        // on screen.
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
    }
    void cleanup()
    {
        // The page goes before the facade, since close() destroys the singleton the page works on.
        // Qt Test calls cleanup() after a failed test function too, so the next init() starts from
        // nothing.
        mPage.reset();
        mDemo.close();
        mFacade = nullptr;
    }

    void treeHoldsTheConstraintsInUseUnderTheirGroups()
    {
        // The demo opens on this set, and the availability of the constraints below is read while
        // it is current.
        QCOMPARE(mFacade->getCurrentSupplierName(), ZELK::Storage::MyClassifications);
        ZELK::ConstraintDefSet* definitions = mFacade->getConstraintDefSet();
        const QStringList groups = definitions->data().getGroupNames();
        QCOMPARE(tree()->topLevelItemCount(), groups.size());
        int inUse = 0;
        for (ZELK::IConstraintDef* def : definitions->data().getDefinitionMap()) {
            QTreeWidgetItem* item = itemNamed(tree(), def->data()->name());
            // For these three types the check works both ways: an available constraint must have
            // an item, an unavailable one must not. Definitions of other types are only compared
            // further down, if they have an item.
            if (def->data()->getConstraintType() == ZELK::ConstraintType::Group ||
                def->data()->getConstraintType() == ZELK::ConstraintType::Parent ||
                def->data()->getConstraintType() == ZELK::ConstraintType::Leaf)
                QCOMPARE(item != nullptr, def->data()->isAvailable());
            if (!item)
                continue;
            // Counted so that the test cannot pass with a tree that holds no constraints at all.
            ++inUse;
            QCOMPARE(item->type(), ACEditor::ConstraintItemType);
            QCOMPARE(item->text(0), def->data()->getDisplayName());
        }
        QVERIFY(inUse > 0);
        // The demo's groups are named as the groups with texts of their own.
        const QMap<QString, QString> shown = {{"Etch", "Etch"},
                                              {"Mechanical", "Mechanical"},
                                              {"Quality", "Quality"},
                                              {"ComponentPlacement", "Component Placement"},
                                              {"Solder", "Solder"}};
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = tree()->topLevelItem(i);
            QCOMPARE(group->type(), ACEditor::GroupItemType);
            // The item's internal name is kept in column 0 under Qt::UserRole + 1, while text(0)
            // is the display text. "ComponentPlacement" and "Component Placement" show the
            // difference.
            const QString name = group->data(0, Qt::UserRole + 1).toString();
            QVERIFY2(shown.contains(name), qPrintable(name));
            QCOMPARE(group->text(0), shown.value(name));
        }
        // A Leaf sits under its Parent.
        QTreeWidgetItem* leaf = itemNamed(tree(), "ar_min_via");
        // Checked here because the next line dereferences it.
        QVERIFY(leaf);
        QCOMPARE(leaf->parent(), itemNamed(tree(), "ar_min"));
        // The first group is current: no values, its description pane untouched.
        QCOMPARE(tree()->currentItem(), tree()->topLevelItem(0));
        // The view may have no model while a group is current. That counts as zero rows.
        QCOMPARE(table()->model() ? table()->model()->rowCount() : 0, 0);
    }

    void stylesFollowRulesAndEdits()
    {
        // The palette's text color stands for the normal state: a constraint that has rules and no
        // edits. Red and gray below are departures from it.
        const QColor text = tree()->palette().color(QPalette::Text);
        QTreeWidgetItem* item = itemNamed(tree(), "spacing_line_line_min");
        QVERIFY(item);
        QCOMPARE(item->foreground(0).color(), text);
        QVERIFY(!item->font(0).bold());
        // The group above keeps the normal color before the edit as well.
        QCOMPARE(item->parent()->foreground(0).color(), text);
        select("spacing_line_line_min");
        QVERIFY(table()->model()->rowCount() > 1);
        QCOMPARE(mPage->form()->currentConstraintLabel->text(), item->text(0));
        QCOMPARE(mPage->form()->constraintImageDescription->toPlainText(),
                 mFacade->getConstraintDefSet()->get("spacing_line_line_min")->data()->getDescription());
        // The spy starts after the selection, so signals sent while the constraint was being shown
        // are not counted as results of the edit.
        QSignalSpy changed(mPage.get(), &ACEditor::dataChangedRequest);
        // An edit typed into the cell: the constraint turns red and bold.
        table()->edit(table()->model()->index(0, 0));
        // The view gives focus to the editor it opens, so the cell's line edit is found as the
        // application's focus widget. The cast yields null if no editor opened.
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        // Selecting the old text first makes the typed 9 replace it rather than join it.
        edit->selectAll();
        QTest::keyClicks(edit, "9");
        QTest::keyClick(edit, Qt::Key_Return);
        // The user types a bare number, and the unit is added for display.
        QCOMPARE(value(0), QStringLiteral("9 mil"));
        QCOMPARE(item->foreground(0).color(), QColor(Qt::red));
        QVERIFY(item->font(0).bold());
        QVERIFY(!changed.isEmpty());
        // The signal carries the name of the set and whether that set now has changes.
        QCOMPARE(changed.last().at(0).toString(), ZELK::Storage::MyClassifications);
        QCOMPARE(changed.last().at(1).toBool(), true);
        // A constraint without rules in the set is gray.
        ZELK::ConstraintRefSetData* rules = mFacade->getConstraintRefSet()->data();
        // Rule counts are kept by internal name, so the name comes from the item's data and not
        // from its text.
        for (QTreeWidgetItem* any : allItems(tree()))
            if (any->type() == ACEditor::ConstraintItemType &&
                rules->getRuleCount(any->data(0, Qt::UserRole + 1).toString()) == 0)
                QCOMPARE(any->foreground(0).color(), QColor(Qt::gray));
    }

    // A hidden page styles its tree when it is next shown.
    void aHiddenPageStylesItsTreeWhenShown()
    {
        // Hidden before the refill, so that the tree is filled and the value changed while the
        // page is out of sight.
        mPage->hide();
        mPage->fillConstraintsTree();
        QTreeWidgetItem* item = itemNamed(tree(), "spacing_line_line_min");
        QVERIFY(item);
        ZELK::ConstraintRefSetData* rules = mFacade->getConstraintRefSet()->data();
        // The value is written straight into the rule, not through the table, so no cell edit on
        // the page announces it. The list of own rules must not be empty for first().
        rules->getOwnRules("spacing_line_line_min").first()->data()->setValue("9", false);
        mPage->setSupplierRequestSlot(ZELK::Storage::MyClassifications);
        mPage->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
        // Fetched again, so the checks do not depend on the earlier item having survived the
        // change of set and the show.
        item = itemNamed(tree(), "spacing_line_line_min");
        QCOMPARE(item->foreground(0).color(), QColor(Qt::red));
        QVERIFY(item->font(0).bold());
        // Only the edited constraint is marked; its group keeps the normal text color.
        QCOMPARE(item->parent()->foreground(0).color(), tree()->palette().color(QPalette::Text));
        for (QTreeWidgetItem* any : allItems(tree()))
            if (any->type() == ACEditor::ConstraintItemType &&
                rules->getRuleCount(any->data(0, Qt::UserRole + 1).toString()) == 0)
                QCOMPARE(any->foreground(0).color(), QColor(Qt::gray));
    }

    // Long names widen the tree's column (it scrolls sideways) instead of being cut short, as a
    // group opens and closes, and as the filter hides them.
    void theTreeColumnFitsTheWidestShownName()
    {
        // Gives the right edge, in column coordinates, that the widest visible name needs. Zero
        // means that no item is visible.
        auto widestShown = [&] {
            int widest = 0;
            for (QTreeWidgetItem* item : allItems(tree())) {
                // An item is visible when it is not hidden itself and each ancestor is both
                // expanded and not hidden. The loop stops at the first ancestor that fails.
                bool shown = !item->isHidden();
                for (QTreeWidgetItem* up = item->parent(); shown && up; up = up->parent())
                    shown = up->isExpanded() && !up->isHidden();
                if (!shown)
                    continue;
                // The rectangle is in viewport coordinates and its left edge includes the
                // indentation. Adding the header's offset undoes sideways scrolling: an item at 50
                // in a column scrolled by 30 has left 20, and 20 + 30 is 50 again.
                const QRect rect = tree()->visualItemRect(item);
                // Resolving fills in what the item's font leaves open from the tree's font, so a
                // bold item is measured in bold at the tree's size.
                const QFont font = item->font(0).resolve(tree()->font());
                // The bare text width leaves out margins, so the result is the least the column
                // must offer, not its exact width.
                const int text = QFontMetrics(font, tree()).horizontalAdvance(item->text(0));
                widest = qMax(widest, rect.left() + tree()->header()->offset() + text);
            }
            return widest;
        };
        // The view's font as a desktop's theme gives it, larger than the application's.
        QFont header = tree()->header()->font();
        // Setting the size, even to the same number, marks it as explicitly set in the font. The
        // header then keeps it and does not inherit the tree's larger one.
        header.setPointSize(header.pointSize()); // kept as it is
        QFont larger = tree()->font();
        // Integer arithmetic: 9 points become 27 / 2 = 13.
        larger.setPointSize(larger.pointSize() * 3 / 2);
        tree()->setFont(larger);
        tree()->header()->setFont(header);
        QTreeWidgetItem* group = tree()->topLevelItem(0);
        QVERIFY(group && group->childCount() > 0);
        // Taken before any group is opened, as the width that the opened group must exceed.
        const int closed = tree()->columnWidth(0);
        group->setExpanded(true);
        // Lets a column resize that waits in the event queue happen before the width is read.
        QCoreApplication::processEvents();
        const int open = tree()->columnWidth(0);
        QVERIFY2(open >= widestShown(), qPrintable(QStringLiteral("%1 < %2").arg(open).arg(widestShown())));
        QVERIFY(open > closed);
        group->setExpanded(false);
        QCoreApplication::processEvents();
        QVERIFY(tree()->columnWidth(0) >= widestShown());
        // The column has to shrink again after closing; one that only ever grew would pass the
        // line above but fail here.
        QVERIFY(tree()->columnWidth(0) < open);
    }

    void filterKeepsMatchesAndTheirGroups()
    {
        ZELK::ConstraintDefSet* definitions = mFacade->getConstraintDefSet();
        const QString first = definitions->get("spacing_line_line_min")->data()->getDisplayName();
        const QString second = definitions->get("hole_size_pth_min")->data()->getDisplayName();
        // The bar separates alternatives, so a constraint that matches either name stays. Typing
        // key by key also runs the filter on each partial text.
        QTest::keyClicks(mPage->form()->filterLineEdit, first + "|" + second);
        QStringList shown = shownTexts(tree());
        QVERIFY(shown.contains(first));
        QVERIFY(shown.contains(second));
        for (const QString& text : shown)
            QVERIFY2(text.contains(first, Qt::CaseInsensitive) || text.contains(second, Qt::CaseInsensitive),
                     qPrintable(text));
        // A group's name need not match: it stays visible because a constraint below it does.
        QVERIFY(!itemNamed(tree(), "spacing_line_line_min")->parent()->isHidden());
        // A quoted word matches only itself.
        mPage->form()->filterLineEdit->setText("\"" + first.left(5) + "\"");
        // The first five characters in quotes must not bring up the constraint whose name merely
        // begins with them. An empty result passes as well.
        QVERIFY(shownTexts(tree()).isEmpty() || !shownTexts(tree()).contains(first));
        // The internal name of a constraint the categories refer to shows it by its display name.
        mPage->form()->filterLineEdit->setText("spacing_line_line_min");
        // The result is exactly one display name, although the text typed was the internal name.
        QCOMPARE(shownTexts(tree()), QStringList{first});
        // With a blank the internal name is not looked up.
        mPage->form()->filterLineEdit->setText("spacing_line_line_min x");
        QVERIFY(shownTexts(tree()).isEmpty());
        QTest::mouseClick(mPage->form()->clearFilterToolButton, Qt::LeftButton);
        int constraints = 0;
        for (QTreeWidgetItem* item : allItems(tree())) {
            QVERIFY(!item->isHidden());
            // The comparison adds 1 for a constraint and 0 for a group, which gives the total that
            // shownTexts must reach with the filter cleared.
            constraints += item->type() == ACEditor::ConstraintItemType;
        }
        QCOMPARE(shownTexts(tree()).size(), constraints);
    }

    void constraintIllustrationFallsBack()
    {
        QLabel* viewer = mPage->form()->imageViewer;
        // No picture is needed for the suffix "_invalid" itself: the constraint's illustration
        // appears all the same, at 240 by 180.
        mPage->showConstraintImage("ar_min", "_invalid");
        QVERIFY(!viewer->pixmap().isNull());
        QCOMPARE(viewer->pixmap().size(), QSize(240, 180));
        mPage->showConstraintImage("no_such_constraint", "_invalid");
        // An unknown constraint must also remove the picture of the one shown before, leaving the
        // text in its place.
        QVERIFY(viewer->pixmap().isNull());
        QCOMPARE(viewer->text(), QStringLiteral("No image found!"));
        // The illustration's usual width limit. The joined picture of two packages raises it to
        // 400.
        QCOMPARE(mPage->form()->widgetImage->maximumWidth(), 250);
        mPage->showConstraintImage("Holes", QString()); // groups have pictures too
        QVERIFY(!viewer->pixmap().isNull());
    }

    void markerRuleAndTheCellPicture_data()
    {
        QTest::addColumn<int>("y1");
        QTest::addColumn<int>("y2");
        QTest::addColumn<bool>("background");
        // The rows sit on both sides of the limit. With 100 and 102 the line is expected at (100 +
        // 102) / 2 = 101, with 100 and 103 at the first marker's height, 100.
        QTest::newRow("two pixels apart: no background") << 100 << 102 << false;
        QTest::newRow("three pixels apart: background") << 100 << 103 << true;
    }
    void markerRuleAndTheCellPicture()
    {
        QFETCH(int, y1);
        QFETCH(int, y2);
        QFETCH(bool, background);
        QImage first = markedPicture(QPoint(150, y1));
        // A scan row by row would meet (151, 10) first, since row 10 lies above y1. The column
        // scan finishes column 150 before it gets there.
        first.setPixel(151, 10, qRgb(251, 251, 4));     // further right: the scan goes column by column
        // This pixel is five rows above the marker in the same column, so it would be found first
        // if a red of exactly 250 were accepted.
        first.setPixel(150, y1 - 5, qRgb(250, 255, 0)); // red not above 250
        QCOMPARE(ZELK::findImageMarker(first), QPoint(150, y1));
        // Turned by 180 degrees, the marker at (0, 0) lands on (199, 199), so this also proves
        // that the last row and column are scanned.
        QCOMPARE(ZELK::findImageMarker(markedPicture(QPoint(0, 0)).transformed(QTransform().rotate(180))),
                 QPoint(199, 199));
        QImage plain(200, 200, QImage::Format_RGB32);
        plain.fill(Qt::white);
        // A picture without a marker is reported as (-1, -1), which callers can recognise by a
        // negative x.
        QCOMPARE(ZELK::findImageMarker(plain), QPoint(-1, -1));
        // Without a marker in both pictures there is nothing to draw the arrow between, and the
        // result is a null image.
        QVERIFY(ZELK::composeCellImage(first, plain).isNull());
        // The second picture is turned: its marker at (20, 199 - y2) lands at (179, y2).
        const QImage canvas = ZELK::composeCellImage(first, markedPicture(QPoint(20, 199 - y2)));
        // Two pictures of 200 pixels stand side by side, so x in the second one is shifted by 200.
        QCOMPARE(canvas.size(), QSize(400, 200));
        // Lifted pictures leave the background showing below the second one.
        QCOMPARE(QColor(canvas.pixel(205, 199)) == QColor(213, 229, 180), background);
        // Close markers: the line at their middle height; else at the first marker's.
        const int line = background ? y1 : (y1 + y2) / 2;
        // The line runs between the markers, from x = 150 to 200 + 179 = 379, and 250 lies well
        // inside it.
        QCOMPARE(QColor(canvas.pixel(250, line)), QColor(Qt::red));
        // The heads are tested one pixel in from each marker and one pixel off the line: x = 151
        // above it on the left, x = 378 below it on the right.
        QCOMPARE(QColor(canvas.pixel(151, line - 1)), QColor(Qt::red)); // arrow head
        QCOMPARE(QColor(canvas.pixel(378, line + 1)), QColor(Qt::red));
    }

    void cellPictureFromTheTwoPackagePictures()
    {
        QLabel* viewer = mPage->form()->imageViewer;
        QCOMPARE(mPage->imageKeyMap().size(), 96);
        // A key is built from the constraint, the number of the package in the pair and a suffix.
        // The value is the part of the picture's file name that follows the package type.
        QCOMPARE(mPage->imageKeyMap().value("ulmar_assembly_component_c2c_by_height_2_u_env"),
                 QStringLiteral("body_non-leaded"));
        QCOMPARE(mPage->imageKeyMap().value("ulmar_assembly_component_c2c_1_l_t-env"),
                 QStringLiteral("body_leaded_t_envelope"));
        // The path joins the package type in lower case with the mapped text, here "so" and
        // "body_leaded".
        QVERIFY(mPage->cellPicturePath("ulmar_assembly_component_c2c", 1, "SO", true, 0)
                    .endsWith("ctypes/so_body_leaded.jpg"));
        QVERIFY(mPage->cellPicturePath("ulmar_assembly_component_c2c", 2, "QF", false, 0)
                    .endsWith("ctypes/qf_body_non-leaded.jpg"));
        // An unknown constraint or package type gives an empty path rather than a guess, and the
        // page can then fall back to another picture.
        QVERIFY(mPage->cellPicturePath("no_such_constraint", 1, "SO", true, 0).isEmpty());
        QVERIFY(mPage->cellPicturePath("ulmar_assembly_component_c2c", 1, "NOSUCHTYPE", true, 0).isEmpty());
        // The grid's signals reach the page by name.
        ZELK::TwoDimensionalTableWidget* grid = mPage->form()->TwoDTableWidget;
        // The text names both packages in order: the SO is leaded, the QF unleaded. Both pictures
        // are found, so the viewer gets the joined one.
        emit grid->updateConstraintImage("ulmar_assembly_component_c2c", "SO", "QF", "Leaded-Unleaded");
        QCOMPARE(viewer->pixmap().size(), QSize(400, 200));
        QCOMPARE(mPage->form()->widgetImage->maximumWidth(), 400);
        // Our own pictures keep their marker through compression.
        for (const char* path : {":/Resources/Resources/ctypes/so_body_leaded.jpg",
                                 ":/Resources/Resources/ctypes/chip_body_non-leaded_envelope.jpg"})
            QVERIFY2(ZELK::findImageMarker(QImage(path)).x() >= 0, path);
        // An unknown package type: the constraint's own illustration.
        emit grid->updateConstraintImage("ulmar_assembly_component_c2c", "SO", "NOSUCHTYPE", "Leaded");
        // One missing picture is enough to give up the joined one, and 240 by 180 is the size of
        // an ordinary illustration.
        QCOMPARE(viewer->pixmap().size(), QSize(240, 180));
    }

    void copiedValuePastedIntoEverySelectedRow()
    {
        select("spacing_line_line_min");
        // The test selects rows 0 to 5, so fewer than six would make the later clicks miss.
        QVERIFY(table()->model()->rowCount() >= 6);
        QAction* paste = mPage->findChild<QAction*>("actionPasteValues");
        // Paste stays disabled until something has been copied on the page.
        QVERIFY(!paste->isEnabled());
        QVERIFY(table()->actions().contains(paste));
        ZELK::ConstraintRefSet* rules = mFacade->getConstraintRefSet();
        ZELK::ACTableModel* model = mPage->valuesModel();
        // Each row gets its own number, so a pasted value can be told from the one that was there.
        for (int row = 0; row < model->rowCount(); ++row)
            QVERIFY(
                rules->setRuleValue(model->getConstraintRef(model->index(row, 0)), QString::number(row + 1), false));
        QSignalSpy clipboard(mPage.get(), &ACEditor::updateClipboard);
        selectValueRows(0, 2);
        QTest::keySequence(mPage.get(), QKeySequence::Copy);
        // One copy sends one signal for the whole selection, carrying the texts of its three rows.
        QCOMPARE(clipboard.size(), 1);
        QCOMPARE(clipboard.first().first().toStringList().size(), 3);
        // The page itself keeps a single text although three rows were copied. That is why each
        // row below receives the value of row 0.
        QCOMPARE(mPage->clipboard().size(), 1);
        QVERIFY(paste->isEnabled());
        const QString copied = value(0);
        // Row 0 is left out, as it is the source. Rows 1 and 2 were part of the copy and are
        // overwritten too.
        selectValueRows(1, 5);
        QTest::keySequence(mPage.get(), QKeySequence::Paste);
        for (int row = 1; row <= 5; ++row)
            QCOMPARE(value(row), copied);
        // Pasting counts as an edit: the constraint is flagged as changed and turns red, as after
        // typing.
        QVERIFY(rules->data()->isModified("spacing_line_line_min"));
        QCOMPARE(itemNamed(tree(), "spacing_line_line_min")->foreground(0).color(), QColor(Qt::red));
        // The last row with a clipboard of one text: that row only.
        const int last = model->rowCount() - 1;
        selectValueRows(last, last);
        paste->trigger();
        QCOMPARE(value(last), copied);
    }

    void formTextsAndMenus()
    {
        QCOMPARE(mPage->objectName(), QStringLiteral("ConstraintsEditorUI"));
        QCOMPARE(mPage->form()->runConstraintsPushButton->text(), QStringLiteral("Test"));
        // The form's tool-tip gives way to the reason of the button's state for the shown constraint.
        QCOMPARE(mPage->form()->runConstraintsPushButton->toolTip(),
                 QStringLiteral("Run Analysis for the current selected Constraint"));
        QCOMPARE(tree()->headerItem()->text(0), QStringLiteral("Constraint Group -> Constraints"));
        QCOMPARE(table()->toolTip(), QStringLiteral("Press arrow up/down to enter next value"));
        QStringList treeMenu;
        for (QAction* action : tree()->actions())
            treeMenu.append(action->objectName());
        // The order matters here, because a widget's actions appear in a context menu in the order
        // they were added.
        QCOMPARE(treeMenu, QStringList({"actionEditStages", "actionOpenACM", "actionAssign_Attributes",
                                        "actionExpandConstraints", "actionCollapseConstraints"}));
        QCOMPARE(table()->actions().size(), 2);
        QCOMPARE(table()->actions().at(0)->text(), QStringLiteral("Copy Values"));
        // A group is current at the start, and the grid for two-dimensional values has nothing to
        // show for it.
        QVERIFY(mPage->form()->TwoDTableWidget->isHidden());
        // Expanding and collapsing the selected group with its branches.
        QTreeWidgetItem* group = itemNamed(tree(), "ar_min")->parent();
        group->setSelected(true);
        // Collapsing comes first, so that the following expand has a closed group to open.
        mPage->findChild<QAction*>("actionCollapseConstraints")->trigger();
        QVERIFY(!group->isExpanded());
        mPage->findChild<QAction*>("actionExpandConstraints")->trigger();
        QVERIFY(group->isExpanded());
        // Expanding reaches below the group: the Parent inside it is opened as well, so its Leaves
        // can be seen.
        QVERIFY(itemNamed(tree(), "ar_min")->isExpanded());
        // Selecting by name from outside.
        mPage->displayConstraintSlot("ar_min_via");
        QCOMPARE(tree()->currentItem(), itemNamed(tree(), "ar_min_via"));
    }

    void unknownSetShowsTheFirstKnownOne()
    {
        // The name is in no list of sets, so the page falls back to the first set and to the first
        // group of the tree.
        mPage->setSupplier("No such set");
        QCOMPARE(mFacade->getCurrentSupplierName(), mFacade->getSupplierNames().first());
        QCOMPARE(tree()->currentItem(), tree()->topLevelItem(0));
    }

    void sortRequestsAndTheReturnToTheModelOrder()
    {
        select("spacing_line_line_min");
        ZELK::ACTableModel* model = mPage->valuesModel();
        const QList<ZELK::ConstraintRef*> listed =
            mFacade->getConstraintRefSet()->data()->getRules("spacing_line_line_min");
        // Values run down as the rows go: with four rules they are 4, 3, 2, 1. The smallest is
        // therefore last in the model, and an ascending sort has to move it.
        for (int row = 0; row < listed.size(); ++row)
            QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(listed.at(row), QString::number(listed.size() - row),
                                                                 false));
        // The second argument chooses the order: 0 ascending, 1 descending, 2 back to the order of
        // the model.
        mPage->onValuesTableView_sortColumnRequest(0, 0);
        QCOMPARE(value(0), QStringLiteral("1 mil"));
        mPage->onValuesTableView_sortColumnRequest(0, 1);
        QCOMPARE(value(0), QStringLiteral("%1 mil").arg(listed.size()));
        mPage->onValuesTableView_sortColumnRequest(0, 2);
        // Rules are compared by identity rather than by text, which proves their order even where
        // values look alike.
        for (int row = 0; row < listed.size(); ++row)
            QCOMPARE(model->getConstraintRef(model->index(row, 0)), listed.at(row));
        // A column filter from the header keeps only the rows with the chosen texts.
        QStringList items;
        // The list is filled by the call. All values differ, so it holds one text for each rule.
        mPage->onValuesTableView_filterableItemListRequest(0, items);
        QCOMPARE(items.size(), listed.size());
        // Any one text will do: since the values are distinct, exactly one row can match it.
        QStringList chosen{items.at(1)};
        mPage->onValuesTableView_filterChangedNotification(0, chosen);
        QCOMPARE(table()->model()->rowCount(), 1);
        mPage->onValuesTableView_filterClearedNotification(0);
        QCOMPARE(table()->model()->rowCount(), listed.size());
    }

    // The header's filter boxes offer the page's values and filter through its proxy; a save keeps
    // the column filters and the selected row.
    void headerBoxesFilterTheValuesAndASaveKeepsThem()
    {
        select("spacing_line_line_min");
        // The cast gives null if the form's table is not of the class with filter boxes, and the
        // check below reports that.
        auto* view = qobject_cast<TableViewWithFilterboxesHeader*>(table());
        QVERIFY(view);
        const QList<ZELK::ConstraintRef*> listed =
            mFacade->getConstraintRefSet()->data()->getRules("spacing_line_line_min");
        QVERIFY(listed.size() >= 3);
        for (int row = 0; row < listed.size(); ++row)
            QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(listed.at(row), QString::number(row + 1), false));
        // The values were changed through the facade, not through the view, so the boxes are
        // refreshed before their entries are read.
        view->updateHeader();
        QComboBox* box = view->filterHeader()->filterBox(0);
        QVERIFY(box);
        QCOMPARE(box->itemText(0), TableViewWithFilterboxesHeader::allItemText());
        // One entry for each distinct value, plus the entry for all values at index 0.
        QCOMPARE(box->count(), listed.size() + 1);
        const int chosen = box->findText("2 mil");
        // findText gives -1 for a missing text, and 0 would be the entry for all values. Either
        // would make the filter step meaningless.
        QVERIFY(chosen > 0);
        box->setCurrentIndex(chosen);
        // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user,
        // so the test sends it itself.
        emit box->activated(chosen);
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(value(0), QStringLiteral("2 mil"));
        QVERIFY(mPage->proxyModel()->filtersExist());

        view->selectRow(0);
        mPage->saveSupplierRequestSlot(ZELK::Storage::MyClassifications);
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(value(0), QStringLiteral("2 mil"));
        // The row is still selected after the save, though the proxy shows only one of the rules.
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);

        QTest::mouseClick(mPage->form()->clearFilterConstraintsTableToolButton, Qt::LeftButton);
        QVERIFY(!mPage->proxyModel()->filtersExist());
        QCOMPARE(view->model()->rowCount(), listed.size());
    }

    void reloadKeepsTheShownConstraint()
    {
        select("hole_size_pth_min");
        // Both spies start after the selection, so they count only what the reload sends.
        QSignalSpy reloaded(mPage.get(), &ACEditor::reloadDataRequest);
        QSignalSpy changed(mPage.get(), &ACEditor::dataChangedRequest);
        mPage->reloadSupplierRequestSlot(ZELK::Storage::MyClassifications);
        QCOMPARE(reloaded.size(), 1);
        // The flag is false because the set has just been read again and has no changes.
        QCOMPARE(changed.last().at(1).toBool(), false);
        QCOMPARE(tree()->currentItem(), itemNamed(tree(), "hole_size_pth_min"));
        QVERIFY(table()->model()->rowCount() > 0);
    }

    void testRequestNamesTheSelectedConstraint()
    {
        select("hole_size_pth_min");
        QSignalSpy run(mPage.get(), &ACEditor::runConstraintsRequest);
        QTest::mouseClick(mPage->form()->runConstraintsPushButton, Qt::LeftButton);
        QCOMPARE(run.size(), 1);
        // The request carries the internal name, not the display name shown in the tree.
        QCOMPARE(run.first().first().toStringList(), QStringList{"hole_size_pth_min"});
    }

    // A save request writes the set it names, not whichever set is shown.
    void saveRequestWritesTheNamedSet()
    {
        select("spacing_line_line_min");
        ZELK::ACTableModel* model = mPage->valuesModel();
        QVERIFY(model->setData(model->index(0, 0), "11"));
        // The value was set directly on the model, so the test itself marks the rule as changed.
        model->getConstraintRef(model->index(0, 0))->data()->setModified("spacing_line_line_min", true);
        const QString myFile = mDemo.file("sets/RuleSet.xml");
        // Read before either save, as the reference for both comparisons below.
        const QByteArray before = testsupport::readFile(myFile);
        QSignalSpy changed(mPage.get(), &ACEditor::dataChangedRequest);
        QSignalSpy saving(mPage.get(), &ACEditor::saveDataRequest);
        const QString other = "Quick Turn Proto";
        // The request must name a set that exists, or the untouched file below would prove
        // nothing.
        QVERIFY(mFacade->getSupplierNames().contains(other));
        mPage->saveSupplierRequestSlot(other);
        QCOMPARE(saving.size(), 1);
        // Saving the other set leaves this file the same byte for byte, and the edit on the page
        // stays unsaved. The false flag in the signal comes from the save of the other set.
        QCOMPARE(testsupport::readFile(myFile), before);
        QVERIFY(model->isModified());
        QCOMPARE(changed.last().at(1).toBool(), false);
        mPage->saveSupplierRequestSlot(ZELK::Storage::MyClassifications);
        // Now the shown set is the one named: its file changes, the model's mark goes and the
        // edited value stays.
        QVERIFY(testsupport::readFile(myFile) != before);
        QVERIFY(!model->isModified());
        QCOMPARE(value(0), QStringLiteral("11 mil"));
    }
};

// QTEST_MAIN sets up the QApplication that widgets need. The moc file has to be included because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ACEditorTest)
#include "aceditor_test.moc"
