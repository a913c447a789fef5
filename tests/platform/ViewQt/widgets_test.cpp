// The shared widget stand-ins driven as a user drives them: the filter boxes of the header, the
// check-box list and the file dialog with its "Accept Dir" button.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FilterProxyModel.h"
#include "TableViewWithFilterboxesHeader.h"
#include "UAcceptDirFileDialog.h"
#include "UCheckBoxList.h"

// Exercises a filtered table view, a check-box list and a file dialog through signals, mouse
// clicks and direct calls, then compares what they show, return and report. Qt Test runs each
// private slot as a test that builds its own widgets, so the dialog's answer seam, set without an
// object, has to be cleared by the test that sets it. The filter tests put a proxy between a small
// item model and the view, choose in a header box and read the outcome from the proxy's rows. The
// dialog tests queue their action before exec, which blocks until that action ends it.
class ViewQtWidgetsTest : public QObject {
    Q_OBJECT

private:
    // Rows of (layer, side): two top layers, one bottom, one inner.
    static QStandardItemModel* layers(QObject* parent)
    {
        // The parent owns the model; the callers pass the proxy, so the rows live as long as the
        // proxy that reads them.
        auto* model = new QStandardItemModel(0, 2, parent);
        const char* rows[][2] = {{"top", "Top"}, {"sm_top", "Top"}, {"bottom", "Bottom"}, {"l2", "Inner"}};
        for (const auto& row : rows)
            model->appendRow(
                {new QStandardItem(QString::fromLatin1(row[0])), new QStandardItem(QString::fromLatin1(row[1]))});
        return model;
    }
    static QStringList boxItems(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Chooses an item of a filter box as a user does: the box's activation.
    static void choose(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        // A failed check returns from this helper only, so the calling test carries on after a
        // text that the box lacks.
        QVERIFY2(index >= 0, qPrintable(text));
        // Setting the index from code does not emit activated, which Qt keeps for user choices, so
        // the signal is emitted by hand afterwards.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

private slots:
    void theFilterBoxOffersTheColumnsValuesAndFiltersRows()
    {
        TableViewWithFilterboxesHeader view;
        FilterProxyModel proxy;
        proxy.setModel(layers(&proxy));
        view.setModel(&proxy);
        view.resize(400, 300);
        // A child widget counts as visible only once its window is shown, so the visibility check
        // below depends on this call.
        view.show();
        QComboBox* sideBox = view.filterHeader()->filterBox(1);
        QVERIFY(sideBox);
        QVERIFY(sideBox->isVisible());
        // Four rows give three values: "Top" occurs twice but is offered once, and the values are
        // sorted behind "(All)".
        QCOMPARE(boxItems(sideBox), QStringList({"(All)", "Bottom", "Inner", "Top"}));

        QSignalSpy changed(&view, &TableViewWithFilterboxesHeader::filterChangedNotification);
        choose(sideBox, "Top");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(proxy.rowCount(), 2);
        // The rows keep the source order, "top" before "sm_top", while the box of column 0 lists
        // the same two values sorted.
        QCOMPARE(proxy.index(0, 0).data().toString(), QStringLiteral("top"));
        QVERIFY(proxy.filtersExist());
        // The other column's box now offers only what the filter lets through.
        QCOMPARE(boxItems(view.filterHeader()->filterBox(0)), QStringList({"(All)", "sm_top", "top"}));

        QSignalSpy cleared(&view, &TableViewWithFilterboxesHeader::filterClearedNotification);
        choose(sideBox, "(All)");
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(proxy.rowCount(), 4);
        QVERIFY(!proxy.filtersExist());
    }

    void aPageThatAnswersTheRequestsDecidesTheItemsAndTheFilter()
    {
        TableViewWithFilterboxesHeader view;
        FilterProxyModel proxy;
        proxy.setModel(layers(&proxy));
        // Connected before the view gets its model, because the box is read straight after
        // setModel. The handler answers by writing to the list passed by reference.
        connect(&view, &TableViewWithFilterboxesHeader::filterableItemListRequest, this,
                [](int column, QStringList& items) {
                    items = column == 1 ? QStringList{"Top", "Outer"} : QStringList{};
                });
        QStringList filtered;
        connect(&view, &TableViewWithFilterboxesHeader::filterChangedNotification, this,
                [&](int, QStringList& selected) { filtered = selected; });
        view.setModel(&proxy);
        // The given order is kept: sorted, "Outer" would come before "Top".
        QCOMPARE(boxItems(view.filterHeader()->filterBox(1)), QStringList({"(All)", "Top", "Outer"}));
        choose(view.filterHeader()->filterBox(1), "Outer");
        QCOMPARE(filtered, QStringList({"Outer"}));
        // "Outer" was offered by the handler but stands in no row, so filtering on it leaves
        // nothing.
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(proxy.columnFilter(1), QStringList({"Outer"}));
        proxy.resetColumnFilter(1);

        // From here the filter is set on the proxy itself, past the boxes: "Bottom" matches one of
        // the four rows.
        proxy.setColumnFilter(1, {"Bottom"});
        proxy.saveCurrentFilters();
        proxy.resetColumnFilter(1);
        QCOMPARE(proxy.rowCount(), 4);
        QVERIFY(proxy.restoreSavedFilters());
        QCOMPARE(proxy.rowCount(), 1);
        // A restore uses up what was saved, so a second one without a new save reports false.
        QVERIFY(!proxy.restoreSavedFilters());
        // Saved filters survive a reset, so a page can show its data again and restore them.
        proxy.saveCurrentFilters();
        proxy.reset();
        QCOMPARE(proxy.rowCount(), 4);
        QVERIFY(proxy.restoreSavedFilters());
        QCOMPARE(proxy.rowCount(), 1);
        // The filter was restored on the proxy, not chosen in a box, and clearing through the view
        // still has to remove it.
        view.clearAllFilters();
        QCOMPARE(proxy.rowCount(), 4);
    }

    void checkBoxListItemInfoComesBackAsSet()
    {
        UCheckBoxList list;
        list.addItem("BGA");
        list.addItem("QFP");
        list.addItem("CHIP");
        // The data are a bool, a string and an int, so the comparisons below also show that each
        // comes back with its own type. Item 1 keeps its 7 although it is unchecked.
        QVERIFY(list.setItemInfo(0, true, QVariant(true)));
        QVERIFY(list.setItemInfo(2, true, QVariant(QStringLiteral("chip data"))));
        QVERIFY(list.setItemInfo(1, false, QVariant(7)));
        // Three items have the indexes 0 to 2, so 3 is the first one refused.
        QVERIFY(!list.setItemInfo(3, true, QVariant()));
        struct Row {
            int index;
            bool checked;
            QVariant data;
        };
        const Row rows[] = {
            {0, true, QVariant(true)}, {1, false, QVariant(7)}, {2, true, QVariant(QStringLiteral("chip data"))}};
        for (const Row& row : rows) {
            // Starts as the opposite of the expected mark, so an itemInfo that returned true
            // without writing it would fail the comparison.
            bool checked = !row.checked;
            QVariant data;
            QVERIFY(list.itemInfo(row.index, checked, data));
            QCOMPARE(checked, row.checked);
            QCOMPARE(data, row.data);
        }
        bool checked = false;
        QVariant data;
        QVERIFY(!list.itemInfo(-1, checked, data));
        list.updateDisplayText();
        // The text joins the checked items in list order with a bar: 0 and 2 are checked, which
        // gives "BGA|CHIP".
        QCOMPARE(list.getDisplayText(), QStringLiteral("BGA|CHIP"));
        // Choosing an item turns its mark over.
        emit list.activated(1);
        QCOMPARE(list.getDisplayText(), QStringLiteral("BGA|QFP|CHIP"));
        // A click on an item of the open list turns its mark over once, and the shown text follows.
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.showPopup();
        QAbstractItemView* view = list.view();
        // The open list is shown in a window of its own, so it needs its own wait before it can be
        // clicked.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // visualRect is in viewport coordinates, which is why the click goes to the viewport and
        // not to the view.
        const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
        // Item 0 was checked, so one turn unchecks it; a second turn from the same click would
        // leave "BGA" in the text.
        QVERIFY(!list.isItemChecked(0));
        QCOMPARE(list.getDisplayText(), QStringLiteral("QFP|CHIP"));
    }

    void theDialogAnswersTwoForAcceptDirAndOneForAFile()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath("set.zip"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        UAcceptDirFileDialog dialog;
        dialog.setDirectory(folder.path());
        dialog.updateDirectory();
        dialog.showAcceptDir(true);
        QVERIFY(dialog.isAcceptDirShown());
        // Fires once exec runs its event loop, when the button can be visible; the click then ends
        // exec.
        QTimer::singleShot(0, &dialog, [&] {
            auto* button = dialog.findChild<QPushButton*>(QStringLiteral("acceptDirButton"));
            QVERIFY(button && button->isVisible());
            button->click();
        });
        QCOMPARE(dialog.exec(), 2);
        // Compared as QDir, so two spellings of the same folder's path count as equal.
        QCOMPARE(QDir(dialog.getSelectedDir()), QDir(folder.path()));

        UAcceptDirFileDialog files;
        files.setFileMode(QFileDialog::ExistingFile);
        files.setNameFilter("*.zip");
        files.setDirectory(folder.path());
        QVERIFY(!files.isAcceptDirShown());
        QTimer::singleShot(0, &files, [&] {
            // The file has to exist in this mode, hence the empty set.zip made above.
            // QFileDialog's accept is protected, so it is called by name through the meta-object.
            files.selectFile(folder.filePath("set.zip"));
            // What the dialog's Open button does.
            QMetaObject::invokeMethod(&files, "accept", Qt::DirectConnection);
        });
        QCOMPARE(files.exec(), 1);
        QCOMPARE(files.selectedFiles(), QStringList({folder.filePath("set.zip")}));

        UAcceptDirFileDialog cancelled;
        QTimer::singleShot(0, &cancelled, [&] { cancelled.reject(); });
        QCOMPARE(cancelled.exec(), 0);

        // With the seam set nobody is asked.
        UAcceptDirFileDialog::setAnswerSeam([&](UAcceptDirFileDialog& d) {
            // The seam does two things: it records the folder that getSelectedDir gives back, and
            // its return value becomes the result of exec.
            d.acceptDirectory(folder.path());
            return int(UAcceptDirFileDialog::DirAccepted);
        });
        UAcceptDirFileDialog seamed;
        QCOMPARE(seamed.exec(), 2);
        QCOMPARE(seamed.getSelectedDir(), folder.path());
        // Left set, the seam would answer the next test's exec too, through a reference to a
        // folder that is gone by then.
        UAcceptDirFileDialog::setAnswerSeam({});
    }

    void acceptDirTakesTheFolderTypedIntoTheNameBox()
    {
        QTemporaryDir folder;
        // The typed name is a real subfolder, so the result can be told from the folder the dialog
        // shows.
        QVERIFY(QDir(folder.path()).mkpath("typed"));
        UAcceptDirFileDialog dialog;
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDirectory(folder.path());
        dialog.updateDirectory();
        dialog.showAcceptDir(true);
        QTimer::singleShot(0, &dialog, [&] {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QTest::keyClicks(name, "typed");
            dialog.findChild<QPushButton*>(QStringLiteral("acceptDirButton"))->click();
        });
        QCOMPARE(dialog.exec(), 2);
        // The relative name is resolved against the dialog's directory: "typed" gives the
        // subfolder, not the folder itself.
        QCOMPARE(QDir(dialog.getSelectedDir()), QDir(folder.filePath("typed")));
    }
};

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ViewQtWidgetsTest)
#include "widgets_test.moc"
