// The cell editors of the factor table, as a person uses them in a real view on a copy of the
// demo sets: which cells open which editor, the option lists a cell takes and the ones it refuses
// (kept as typed, marked, with the reason on the info line, never committed), the range hints in
// the page's units, the rounding choice, and a name corrected in its capitals.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "DemoFactorModel.h"
#include "TestSupport.h"
#include "zelk_factoreditor.h"
#include "zelk_factormodel.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"

using ZELK::FactorItemDelegate;
using ZELK::FactorModel;

namespace {

const QString kSet = QStringLiteral("My Classifications");

} // namespace

class FactorCellsTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoFactorModel mFixture;
    std::unique_ptr<QTableView> mView;
    FactorItemDelegate* mDelegate = nullptr;
    std::unique_ptr<QSignalSpy> mInfo;

    QModelIndex cell(const QString& factor, int column) const { return mFixture.cell(factor, column); }
    // Opens the cell's editor the way a double click does.
    QWidget* open(const QModelIndex& index)
    {
        mView->setCurrentIndex(index);
        mView->edit(index);
        return mView->indexWidget(index);
    }
    QLineEdit* openLine(const QModelIndex& index) { return qobject_cast<QLineEdit*>(open(index)); }
    static void type(QLineEdit* edit, const QString& text)
    {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void pressReturn(QWidget* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    QString lastInfo() const { return mInfo->isEmpty() ? QStringLiteral("<none>") : mInfo->last().at(0).toString(); }
    // The editor open on the current cell, if any.
    QWidget* openEditor() const { return mView->indexWidget(mView->currentIndex()); }

private slots:
    void init()
    {
        mFixture.open();
        mView = std::make_unique<QTableView>();
        mDelegate = new FactorItemDelegate(mView.get());
        mDelegate->setUnitsObject(&mFixture.units);
        mView->setItemDelegate(mDelegate);
        mView->setModel(mFixture.model.get());
        mView->setEditTriggers(QAbstractItemView::DoubleClicked);
        mView->resize(900, 400);
        mView->show();
        QVERIFY(QTest::qWaitForWindowActive(mView.get()));
        mInfo = std::make_unique<QSignalSpy>(mDelegate, &FactorItemDelegate::infoTextUpdate);
    }
    void cleanup()
    {
        mInfo.reset();
        mView.reset();
        mFixture.close();
    }

    // Options are edited for numbers and text options only; the editor holds the list in the
    // page's units without the set's "any area" option.
    void optionsEditorsOpenWithTheList_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("mil") << ".board_thickness" << 0 << "31;47;62;93;125";
        QTest::newRow("micron") << ".board_thickness" << 1 << "787.4;1193.8;1574.8;2362.2;3175";
        QTest::newRow("double") << "LayerCount" << 0 << "2;4;6;8;12;16;128";
        QTest::newRow("text options: no \"*\"") << "BgaFanoutAreas" << 0 << "BGA Fanout;Connector Field";
        QTest::newRow("text options with units") << "drill_size" << 0 << "8;12;16;24;40;1000";
        QTest::newRow("options: no editor") << "LayerSide" << 0 << "";
        QTest::newRow("summary options: no editor") << "SurfaceFinish" << 0 << "";
    }
    void optionsEditorsOpenWithTheList()
    {
        QFETCH(QString, factor);
        QFETCH(int, units);
        QFETCH(QString, text);
        mFixture.units.setUnits(units);
        QWidget* editor = open(cell(factor, 2));
        if (text.isEmpty()) {
            QVERIFY(!openEditor());
            QVERIFY2(mInfo->isEmpty(), qPrintable(lastInfo()));
            return;
        }
        auto* edit = qobject_cast<QLineEdit*>(editor);
        QVERIFY(edit);
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->selectedText(), text);
    }

    // The info line's hint when an options editor opens: the range in the page's units for a
    // length, as stored for a plain number; the separator for texts.
    void rangeHints_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("hint");
        QTest::newRow("mil") << ".board_thickness" << 0
                             << "Enter values seperated by \";\" within the range of 0 to 500";
        QTest::newRow("micron") << ".board_thickness" << 1
                                << "Enter values seperated by \";\" within the range of 0 to 12700";
        QTest::newRow("double, as stored")
            << "LayerCount" << 1 << "Enter values seperated by \";\" within the range of 0 to 128";
        QTest::newRow("texts") << "BgaFanoutAreas" << 0 << "Enter text values seperated by \";\"";
    }
    void rangeHints()
    {
        QFETCH(QString, factor);
        QFETCH(int, units);
        QFETCH(QString, hint);
        mFixture.units.setUnits(units);
        QVERIFY(openLine(cell(factor, 2)));
        QCOMPARE(lastInfo(), hint);
    }

    // What an options cell takes (and how it then shows it) and what it refuses: a refused list
    // stays in the editor as typed, with the reason on the info line, and Return does not commit.
    void optionLists_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("reason");
        QTest::newRow("numbers and blanks") << ".board_thickness" << 0 << "40; 50 ;60.5"
                                            << "40; 50; 60.5 mil"
                                            << "";
        QTest::newRow("micron") << ".board_thickness" << 1 << "254; 1270"
                                << "254; 1270 micron"
                                << "";
        QTest::newRow("a word") << ".board_thickness" << 0 << "40; abc"
                                << ""
                                << "\"abc\" is not a number";
        QTest::newRow("a unit behind a number") << ".board_thickness" << 0 << "40mil"
                                                << ""
                                                << "is not a number";
        QTest::newRow("an exponent") << ".board_thickness" << 0 << "1e3"
                                     << ""
                                     << "without an exponent";
        QTest::newRow("out of range") << ".board_thickness" << 0 << "40; 600"
                                      << ""
                                      << "600 is out of range";
        QTest::newRow("out of range in micron") << ".board_thickness" << 1 << "13000"
                                                << ""
                                                << "out of range";
        QTest::newRow("negative") << "LayerCount" << 0 << "-2"
                                  << ""
                                  << "out of range";
        QTest::newRow("nothing") << ".board_thickness" << 0 << " ; "
                                 << ""
                                 << "within the range of 0 to 500";
        QTest::newRow("words") << "BgaFanoutAreas" << 0 << "BGA Fanout; rigid-flex_2"
                               << "BGAFanout; rigid-flex_2; *"
                               << "";
        QTest::newRow("a sign in a word") << "BgaFanoutAreas" << 0 << "BGA/Fanout"
                                          << ""
                                          << "\"BGA/Fanout\" is not taken";
        QTest::newRow("text options with units") << "drill_size" << 0 << "8; 10"
                                                 << "8; 10 mil"
                                                 << "";
        QTest::newRow("text options with units: a word") << "drill_size" << 0 << "8; big"
                                                         << ""
                                                         << "is not a number";
    }
    void optionLists()
    {
        QFETCH(QString, factor);
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        mFixture.units.setUnits(units);
        const QModelIndex index = cell(factor, 2);
        const QString before = index.data().toString();
        QLineEdit* edit = openLine(index);
        QVERIFY(edit);
        type(edit, typed);
        QCOMPARE(edit->text(), typed);
        pressReturn(edit);
        if (reason.isEmpty()) {
            QVERIFY2(!openEditor(), qPrintable(lastInfo()));
            QCOMPARE(index.data().toString(), shown);
            QCOMPARE(lastInfo(), QString());
        } else {
            QCOMPARE(openEditor(), edit);
            QCOMPARE(edit->text(), typed);
            QVERIFY(ZELK::isRefusedText(edit));
            QVERIFY2(lastInfo().contains(reason), qPrintable(lastInfo()));
            QCOMPARE(index.data().toString(), before);
            // Leaving the cell another way keeps the old list and says so.
            QTest::mouseClick(mView->viewport(), Qt::LeftButton, {}, mView->visualRect(cell(factor, 0)).center());
            QCoreApplication::processEvents();
            QVERIFY(!mView->indexWidget(index));
            QCOMPARE(index.data().toString(), before);
            QVERIFY2(lastInfo().startsWith(QStringLiteral("Not taken")), qPrintable(lastInfo()));
        }
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // The same list again changes nothing and clears the info line.
    void theSameListAgainChangesNothing()
    {
        QSignalSpy changed(mFixture.model.get(), &QAbstractItemModel::dataChanged);
        QLineEdit* edit = openLine(cell(QStringLiteral(".board_thickness"), 2));
        QVERIFY(edit);
        type(edit, QStringLiteral("31;47;62;93;125"));
        pressReturn(edit);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(lastInfo(), QString());
        QVERIFY(!mFixture.model->isModified());
    }

    void roundingIsChosenFromThreeDirections()
    {
        auto* box = qobject_cast<QComboBox*>(open(cell(QStringLiteral(".board_thickness"), 3)));
        QVERIFY(box);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, (QStringList{"Up", "Down", "Closest"}));
        QCOMPARE(box->currentText(), QStringLiteral("Up"));
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QStringLiteral("Closest"));
        pressReturn(box);
        QCOMPARE(cell(QStringLiteral(".board_thickness"), 3).data().toString(), QStringLiteral("Closest"));
        QCOMPARE(mFixture.demo.facade()->getFactorRoundDirection(QStringLiteral(".board_thickness")), 2);
        // A factor that is no number has no rounding to choose; the info line is cleared.
        mInfo->clear();
        open(cell(QStringLiteral("LayerSide"), 3));
        QVERIFY(!openEditor());
        QCOMPARE(lastInfo(), QString());
        // The method is never edited.
        open(cell(QStringLiteral(".board_thickness"), 1));
        QVERIFY(!openEditor());
    }

    // A name corrected only in its capitals is taken; the same name again changes nothing.
    void namesAndDescriptions()
    {
        const QModelIndex name = cell(QStringLiteral(".board_thickness"), 0);
        QSignalSpy changed(mFixture.model.get(), &QAbstractItemModel::dataChanged);
        QLineEdit* edit = openLine(name);
        QVERIFY(edit);
        QCOMPARE(edit->selectedText(), QStringLiteral("Board Thickness"));
        pressReturn(edit);
        QCOMPARE(changed.count(), 0);
        edit = openLine(name);
        type(edit, QStringLiteral("Board thickness"));
        pressReturn(edit);
        QCOMPARE(name.data().toString(), QStringLiteral("Board thickness"));
        QCOMPARE(changed.count(), 1);
        // Another factor's name is refused by the facade's box and changes nothing.
        edit = openLine(name);
        type(edit, QStringLiteral("MOUNT type"));
        pressReturn(edit);
        QCOMPARE(name.data().toString(), QStringLiteral("Board thickness"));
        QCOMPARE(mFixture.boxes.shown.size(), 1);
        QVERIFY2(mFixture.boxes.texts().first().contains(QStringLiteral("MOUNT type")),
                 qPrintable(mFixture.boxes.texts().first()));
        // A description that is not plain ASCII stays in the editor with the reason.
        const QModelIndex description = cell(QStringLiteral(".board_thickness"), 4);
        edit = openLine(description);
        type(edit, QStringLiteral("\u00d8 over copper"));
        pressReturn(edit);
        QCOMPARE(openEditor(), edit);
        QVERIFY2(lastInfo().contains(QStringLiteral("ASCII")), qPrintable(lastInfo()));
        type(edit, QStringLiteral("Over copper"));
        pressReturn(edit);
        QCOMPARE(description.data().toString(), QStringLiteral("Over copper"));
        QCOMPARE(lastInfo(), QString());
    }
};

QTEST_MAIN(FactorCellsTest)
#include "factorcells_test.moc"
