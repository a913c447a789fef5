// The item model of a two-dimensional table read back role by role and written through setData,
// over small tables: the symmetric grid, inheritance, units, the value types and the marks.
#include <QColor>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "FixedUnits.h"
#include "Units.h"
#include "zelk_2dtable.h"
#include "zelk_2dtablemodel.h"
#include "zelk_entities.h"

using ZELK::TwoDTableData;
using ZELK::TwoDTableModel;
namespace Units = UlmarGenerics::Units;
namespace ValueType = ZELK::ValueType;

namespace {

// Three package types on both axes; the table in imperial units, as a set's tables are.
struct Grid {
    // Both axes point to the same list of names, which gives the symmetric grid. The table stays
    // in imperial units whatever is shown; the shown units come from the units object, which a
    // test can switch later.
    explicit Grid(int valueType, TwoDTableData* parent = nullptr) : table(&names, &names, parent)
    {
        table.setValueType(valueType);
        table.setTableUnits(Units::Imperial);
        model.setUnitsObject(&units);
        model.setTable(&table);
    }
    QVariant at(int row, int column, int role = Qt::DisplayRole) const
    {
        return model.data(model.index(row, column), role);
    }
    // Goes through setData() as an editor does. The result tells whether the cell changed, so
    // false stands for a refused text as well as for one that makes no difference.
    bool enter(int row, int column, const QString& text)
    {
        return model.setData(model.index(row, column), text, Qt::EditRole);
    }

    // The order matters: the table keeps pointers to the names, and the model to the units and the
    // table, so the model comes last and is destroyed first.
    QStringList names{"BGA", "QFP", "SOIC"};
    testsupport::FixedUnits units{Units::Imperial};
    TwoDTableData table;
    TwoDTableModel model;
};

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data supplies the rows for
// the slot of the same name.
class TwoDTableModelTest : public QObject {
    Q_OBJECT

private slots:
    void withoutATableNothingAnswers()
    {
        TwoDTableModel model;
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
        QVERIFY(!model.setData(model.index(0, 0), "1", Qt::EditRole));
        QVERIFY(!model.hasModifiedTable());
        // There is nothing to compare here; the call just has to get through without a table.
        model.refresh();
        QCOMPARE(model.units(), int(Units::NoUnits));
    }

    void theGridIsSymmetricAndTheLowerHalfGreyAndUnserved()
    {
        Grid grid(ValueType::Double);
        QCOMPARE(grid.model.rowCount(), 3);
        QCOMPARE(grid.model.headerData(1, Qt::Vertical).toString(), QStringLiteral("QFP"));
        QCOMPARE(grid.model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("SOIC"));
        QVERIFY(grid.enter(0, 2, "7"));
        QVERIFY2(grid.enter(1, 1, "3"), "a diagonal cell is served");
        // The table does answer for the mirrored cell. It is the model that hides the lower half,
        // as the checks further down show.
        QCOMPARE(grid.table.getValue(2, 0), QVariant(QStringLiteral("7")));
        QCOMPARE(grid.at(0, 2).toString(), QStringLiteral("7"));
        QCOMPARE(grid.at(0, 2, Qt::ToolTipRole).toString(),
                 QStringLiteral("To set multiple cells - select, and edit the last cell"));
        QVERIFY(!grid.at(0, 2, Qt::BackgroundRole).isValid());

        // Below the diagonal: grey, and nothing else, not even the mirrored value.
        for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::FontRole),
                         int(Qt::ForegroundRole), TwoDTableModel::ItemRole})
            QVERIFY2(!grid.at(2, 0, role).isValid(), qPrintable(QString::number(role)));
        QCOMPARE(grid.at(2, 0, Qt::BackgroundRole).value<QColor>(), QColor(Qt::lightGray));
        // The flags still call the lower cell editable, so the refusal has to come from setData(),
        // which the next check tries.
        QVERIFY(grid.model.flags(grid.model.index(2, 0)) & Qt::ItemIsEditable);
        QVERIFY(!grid.enter(2, 0, "9"));
        // The 9 must not reach the upper cell by way of the mirrored key either.
        QCOMPARE(grid.table.getValue(0, 2), QVariant(QStringLiteral("7")));
        QVERIFY(!grid.model.isCellServed(grid.model.index(2, 0), -1));
        QVERIFY(grid.model.isCellServed(grid.model.index(0, 2), -1));
    }

    void askingAnEmptyCellForItsItemChangesNothing()
    {
        Grid grid(ValueType::DoubleUnits);
        // A read must not create the item it was asked for; a placeholder would make the table
        // look filled and changed, which the next checks rule out.
        QVERIFY(!grid.at(0, 1, TwoDTableModel::ItemRole).isValid());
        QVERIFY2(grid.table.isEmpty(), "no placeholder is stored");
        QVERIFY(!grid.table.isModified());
        QVERIFY(!grid.model.hasModifiedTable());
        QVERIFY2(!grid.enter(0, 1, ""), "an empty text for an empty cell stores nothing");
        QVERIFY(grid.table.isEmpty());
        QVERIFY(grid.enter(0, 1, "4"));
        // The role hands the item out as void*, so the cast has to name the exact type.
        auto* item = static_cast<ZELK::TwoDTableDataItem*>(grid.at(0, 1, TwoDTableModel::ItemRole).value<void*>());
        QVERIFY(item);
        QCOMPARE(item->owner(), &grid.table);
    }

    void aCellThatOverridesItsParentIsBoldAChangedOneRedUntilRefresh()
    {
        // Declared before the leaf, whose table points to this one, so that it outlives it.
        Grid parent(ValueType::Double);
        QVERIFY(parent.enter(0, 0, "5"));
        QVERIFY(parent.enter(0, 1, "6"));
        Grid leaf(ValueType::Double, &parent.table);
        QCOMPARE(leaf.at(0, 0).toString(), QStringLiteral("5"));
        QVERIFY(!leaf.at(0, 0, Qt::FontRole).isValid());
        QVERIFY2(!leaf.at(0, 0, Qt::ForegroundRole).isValid(), "an inherited cell is not the leaf's change");

        // Bold and red are separate marks: bold says that the 8 replaces the parent's 5, red that
        // the cell was changed since the last refresh.
        QVERIFY(leaf.enter(0, 0, "8"));
        QVERIFY(leaf.at(0, 0, Qt::FontRole).value<QFont>().bold());
        QCOMPARE(leaf.at(0, 0, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(leaf.model.hasModifiedTable());
        // The 7 makes an own cell and the 6 equals the parent's value, so the own cell goes again
        // and takes both marks with it.
        QVERIFY(leaf.enter(0, 1, "7"));
        QVERIFY2(leaf.enter(0, 1, "6"), "back to the parent's value");
        QVERIFY(!leaf.at(0, 1, Qt::FontRole).isValid());
        QVERIFY2(!leaf.table.isItemModified(0, 1), "the parent's value is not kept as the leaf's own");

        // The spy has to be connected before the refresh to count its reset.
        QSignalSpy reset(&leaf.model, &QAbstractItemModel::modelReset);
        leaf.model.refresh();
        QCOMPARE(reset.size(), 1);
        // The refresh takes away the change mark but not the cell, so red goes and bold stays.
        QVERIFY(!leaf.at(0, 0, Qt::ForegroundRole).isValid());
        QVERIFY2(leaf.at(0, 0, Qt::FontRole).value<QFont>().bold(), "it still overrides");
        QVERIFY(!leaf.model.hasModifiedTable());
    }

    void numbersAreShownAndTypedInTheShownUnits_data()
    {
        QTest::addColumn<int>("hostUnits");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storedAfter");
        // Shown in the table's own units, a number passes through unchanged both ways.
        QTest::newRow("imperial") << int(Units::Imperial) << "10"
                                  << "10"
                                  << "12.5"
                                  << "12.5";
        // The factor is 25.4: 10 is shown as 254, and 300 typed is stored as 300 / 25.4 =
        // 11.811024, rounded to six decimals.
        QTest::newRow("metric") << int(Units::Metric) << "10"
                                << "254"
                                << "300"
                                << "11.811024";
        // 0.0123456 * 25.4 = 0.31357824 is shown as 0.314; 0.5 / 25.4 is stored as 0.019685.
        QTest::newRow("metric, three decimals") << int(Units::Metric) << "0.0123456"
                                                << "0.314"
                                                << "0.5"
                                                << "0.019685";
        // 508 / 25.4 is exactly 20, so no trailing decimals may appear in the stored text.
        QTest::newRow("metric, a round trip stores as typed") << int(Units::Metric) << "10"
                                                              << "254"
                                                              << "508"
                                                              << "20";
    }
    void numbersAreShownAndTypedInTheShownUnits()
    {
        QFETCH(int, hostUnits);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, storedAfter);
        Grid grid(ValueType::DoubleUnits);
        // The model already holds this units object, so switching it changes what the same table
        // shows.
        grid.units.setUnits(hostUnits);
        grid.table.setValue(0, 1, stored);
        // Filling the cell marks it as changed. The mark is cleared so that the check after the
        // repeated text can tell whether that text stored anything.
        grid.table.setModifiedAll(false);
        QCOMPARE(grid.at(0, 1).toString(), shown);
        // Converted back, 0.314 would give 0.012362 in place of the stored 0.0123456. Leaving an
        // editor without a change must not cost those digits.
        QVERIFY2(!grid.enter(0, 1, shown), "the shown text again stores nothing");
        QVERIFY(!grid.table.isModified());
        QVERIFY(grid.enter(0, 1, typed));
        QCOMPARE(grid.table.getValue(0, 1).toString(), storedAfter);
        // The six stored decimals are enough to get the typed text back: 11.811024 * 25.4 is
        // 300.00001, shown as 300.
        QCOMPARE(grid.at(0, 1).toString(), typed);
    }

    void numbersEqualAtThreeDecimalsAreNoChange_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("changes");
        // 1.23456 rounds to 1.235, so typing the shown value leaves the longer stored one in
        // place.
        QTest::newRow("the shown value") << "1.23456"
                                         << "1.235" << false;
        QTest::newRow("written otherwise") << "5"
                                           << "5.000" << false;
        QTest::newRow("zero") << "5"
                              << "0" << true;
        // The typed number is not rounded before the comparison: 5.0004 differs from 5 and is
        // stored with all its digits.
        QTest::newRow("a fourth decimal") << "5"
                                          << "5.0004" << true;
        QTest::newRow("negative") << "5"
                                  << "-2" << true;
        // A text that is no number is refused, and the 5 stays.
        QTest::newRow("no number") << "5"
                                   << "abc" << false;
    }
    void numbersEqualAtThreeDecimalsAreNoChange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, changes);
        Grid grid(ValueType::Double);
        grid.table.setValue(1, 2, stored);
        QCOMPARE(grid.enter(1, 2, typed), changes);
        // A change stores the text as typed; otherwise the stored text must be the same as before,
        // digit for digit.
        QCOMPARE(grid.table.getValue(1, 2).toString(), changes ? typed : stored);
    }

    void onOffCells()
    {
        Grid grid(ValueType::Boolean);
        QVERIFY(grid.at(0, 0, Qt::ToolTipRole).toString().endsWith(" Off/On"));
        // A cell without a value is a third state, shown as nothing and not as Off.
        QVERIFY(!grid.at(0, 0).isValid());
        QVERIFY(grid.enter(0, 0, "On"));
        QCOMPARE(grid.at(0, 0).toString(), QStringLiteral("On"));
        QVERIFY(!grid.enter(0, 0, "On"));
        // The lower-case text counts as Off, so it changes a cell that was On. After that, "Off"
        // is no change.
        QVERIFY2(grid.enter(0, 0, "on"), "only \"On\" is on");
        QCOMPARE(grid.at(0, 0).toString(), QStringLiteral("Off"));
        QVERIFY(!grid.enter(0, 0, "Off"));
        QVERIFY(grid.enter(0, 0, ""));
        QVERIFY2(!grid.at(0, 0).isValid(), "an empty text clears the cell");
    }

    void anEmptyTextClearsAndOtherTablesTakeNothing()
    {
        Grid grid(ValueType::Double);
        QVERIFY(grid.enter(0, 1, "3"));
        QVERIFY(grid.enter(0, 1, ""));
        QVERIFY(!grid.at(0, 1).isValid());
        QVERIFY2(!grid.enter(0, 1, ""), "cleared already");

        // The model has no entry for this value type: no hint, no tool tip, and a typed text is
        // turned down without touching the table.
        Grid options(ValueType::OptionsType);
        QVERIFY(options.model.hint().isEmpty());
        QVERIFY(!options.at(0, 1, Qt::ToolTipRole).isValid());
        QVERIFY(!options.enter(0, 1, "x"));
        QVERIFY(options.table.isEmpty());
    }

    void aStoredTextThatIsNoNumberIsShownAsItIs()
    {
        Grid grid(ValueType::DoubleUnits);
        // Put straight into the table, since setData() would refuse it. The display has to pass
        // such a text on and not show it as a number.
        grid.table.setValue(0, 0, "abc");
        QCOMPARE(grid.at(0, 0).toString(), QStringLiteral("abc"));
    }
};

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TwoDTableModelTest)
#include "twodtablemodel_test.moc"
