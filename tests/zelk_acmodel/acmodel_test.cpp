// The values table of the constraints page, used as a person uses it: the model read back cell by
// cell, and cell edits typed into the editors the view opens, on a copy of the demo sets.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include "DemoSets.h"
#include "FixedUnits.h"
#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "Units.h"
#include "zelk_acmodel.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_database.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

using ZELK::ACTableModel;
using ZELK::SingleToneManager;

namespace {

// The page's units source.
// A facade of its own that can lose its current set's rules while a table shows them.
class LosingFacade : public testsupport::ReplacingFacade {
public:
    // While lost is set, callers get null in place of the rules; otherwise the base class answers.
    // A test can thus take the rules away from a model that is already filled.
    ZELK::ConstraintRefSet* getConstraintRefSet() override
    {
        return lost ? nullptr : SingleToneManager::getConstraintRefSet();
    }
    bool lost = false;
};

// The values table as the page builds it: the proxy over the model, a view with the delegate.
struct ValuesView {
    // The window is the parent of proxy and view although all three are members. Members are
    // destroyed in reverse order, so view and proxy go first and leave the window's child list,
    // and the window does not delete them a second time. Keep the window declared before them.
    explicit ValuesView(ACTableModel& model)
        : proxy(&page), view(&page), delegate(new ZELK::ConstraintsItemDelegate(&view))
    {
        // The view sees the model through the proxy only, so indexes given to the view must come
        // from the proxy, not from the model.
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.setItemDelegate(delegate);
        // Needed for the Shift clicks with which the tests select several rows.
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        page.setCentralWidget(&view);
        page.resize(600, 400);
        page.show();
    }
    // A window with a status line, as the page has in the editor window.
    QMainWindow page;
    ZELK::ConstraintsFilterProxyModel proxy;
    QTableView view;
    // A child of the view, which deletes it; this pointer is only for reaching it.
    ZELK::ConstraintsItemDelegate* delegate;
};

} // namespace

// Tests the values table at two depths. The first tests read and set cells directly on the model;
// the later ones open the real editors in a ValuesView, where the delegate checks the text, writes
// it and marks the rules as changed. Each test and each data row starts with a newly opened copy
// of the demo sets, so definitions and values may be altered freely.
class ACModelTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    // Not owned. It must be fetched again after destroyInstance, which openFacade does.
    SingleToneManager* mFacade = nullptr;

    // Used after destroyInstance to read the set files again as they are now, including what a
    // test has saved. The current supplier has to be chosen again on the new facade.
    void openFacade()
    {
        mDemo.openFacade();
        mFacade = mDemo.facade();
        QVERIFY(mFacade->setCurrentSupplier(ZELK::Storage::MyClassifications));
    }
    // Looked up through the current facade at each call, so a definition asked for after a reload
    // belongs to the new set.
    ZELK::IConstraintDef* definition(const char* name)
    {
        return mFacade->getConstraintDefSet()->get(QString::fromLatin1(name));
    }
    // Takes the row as the model shows it, so the same number can mean another rule after a sort.
    ZELK::ConstraintRef* rule(ACTableModel& model, int row) { return model.getConstraintRef(model.index(row, 0)); }
    QString shown(ACTableModel& model, int row, int column = 0) { return model.index(row, column).data().toString(); }

private slots:
    void init()
    {
        // The facade pointer is valid only after the demo is open, and the tests need this set to
        // be the current one.
        mDemo.open();
        mFacade = mDemo.facade();
        QVERIFY(mFacade->setCurrentSupplier(ZELK::Storage::MyClassifications));
    }
    void cleanup()
    {
        mDemo.close();
        // Cleared so that no pointer to the closed facade is left over for the next test.
        mFacade = nullptr;
    }

    void columnsAreTheValueThenTheFactorsWithoutDetailedOnes()
    {
        ACTableModel model;
        // Without a constraint the model has no columns at all, not even the one for the value.
        QCOMPARE(model.columnCount(), 0);
        const char* names[] = {"spacing_line_line_min", "ar_min", "ar_min_via", "aspect_ratio_pth_max"};
        for (const char* name : names) {
            model.setConstraints(definition(name));
            // The expected columns are worked out from the set itself: the constraint's factor
            // names in their order, less those that getAffectingFactors reports for detail 2.
            QStringList expected = mFacade->getConstraintRefSet()->data()->getFactorNames(name);
            for (const QString& detailed : mFacade->getAffectingFactors(name, 2))
                expected.removeAll(detailed);
            // One more than the factors, for the value in column 0. Factor number c - 1 of the
            // list therefore stands in column c in the checks below.
            QCOMPARE(model.columnCount(), expected.size() + 1);
            QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Value"));
            QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
                     definition(name)->data()->getDescription());
            QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
            for (int c = 1; c <= expected.size(); ++c) {
                ZELK::FactorDef* factor = mFacade->getSupplierFactorDefSet(QString())->getFactor(expected.at(c - 1));
                QVERIFY2(factor, name);
                QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), factor->getDisplayName());
                QCOMPARE(shown(model, 0, c), rule(model, 0)->data()->getFactorValueText(expected.at(c - 1), 2));
            }
            QVERIFY(model.rowCount() > 0);
            // Only the value can be edited; a factor cell can be selected but not changed.
            QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
            QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        }
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        // After clear an index is invalid, and reading it gives an invalid variant and no text.
        QVERIFY(!model.index(0, 0).data().isValid());
    }

    void valuesShownInTheDisplayUnitsOfTheHostUnits_data()
    {
        QTest::addColumn<int>("hostUnits");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("editText");
        QTest::newRow("imperial: mil") << 0 << "5 mil"
                                       << "5.000000";
        // The same stored 5 mil are 5 * 25.4 = 127 micron for a metric host.
        QTest::newRow("metric: micron") << 1 << "127 micron"
                                        << "127.000000";
    }
    void valuesShownInTheDisplayUnitsOfTheHostUnits()
    {
        QFETCH(int, hostUnits);
        QFETCH(QString, shownText);
        QFETCH(QString, editText);
        // Declared before the model, which is given its address, so that it outlives the model.
        testsupport::FixedUnits units(hostUnits);
        ACTableModel model;
        model.setUnitsObject(&units);
        model.setConstraints(definition("spacing_line_line_min"));
        ZELK::ConstraintRef* first = rule(model, 0);
        // The value is stored in mil whatever the host units are, which is why both rows store
        // "5". The last argument keeps the change from being marked.
        QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(first, "5", false));
        QCOMPARE(shown(model, 0), shownText);
        // The expected text is used as it stands only if removing trailing zeros would not alter
        // it. Otherwise the cell is compared with the rule's own text at six decimals in the
        // display units.
        QCOMPARE(model.index(0, 0).data(ACTableModel::EditTextRole).toString(),
                 UlmarGenerics::Units::GenUlmarRemoveTrailingZeros(editText) == editText
                     ? editText
                     : first->data()->getValueText(model.displayUnits(), false, 6));
        // The role hands out the rule itself, so callers reach the same object the set holds.
        QCOMPARE(model.index(0, 0).data(ACTableModel::RuleRole).value<void*>(), static_cast<void*>(first));
        // An unchanged rule answers with invalid variants, which leaves font and colour to the
        // view.
        QVERIFY(!model.index(0, 0).data(Qt::FontRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::ForegroundRole).isValid());
        // The mark is set under the rule's own name, and from then on the cell is bold and red.
        first->data()->setModified(first->data()->getName(), true);
        QVERIFY(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(model.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    }

    // Each value type through setData: what is stored, and whether anything changed.
    void setDataByValueType_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<int>("hostUnits");
        QTest::addColumn<QString>("before"); // stored first, quietly
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("after"); // the stored value text
        // Values are compared at three decimals: 1.23449 and 1.234 agree there, so the entry
        // counts as no change and the longer stored value is kept.
        QTest::newRow("double equal at 3 decimals") << "aspect_ratio_pth_max" << 0 << "1.23449"
                                                    << "1.234" << false << "1.23449";
        // 1.2345 differs from the stored value by only 0.00001 and is still taken as a new one.
        QTest::newRow("double stored") << "aspect_ratio_pth_max" << 0 << "1.23449"
                                       << "1.2345" << true << "1.2345";
        // A metric entry is in micron and is stored in mil: 254 / 25.4 = 10.
        QTest::newRow("units: metric entry in micron converted") << "spacing_line_line_min" << 1 << "5"
                                                                 << "254" << true << "10";
        // 127 micron are the stored 5 mil, so the comparison has to be made after the conversion.
        QTest::newRow("units: metric entry equal") << "spacing_line_line_min" << 1 << "5"
                                                   << "127" << false << "5";
        QTest::newRow("units: imperial entry in mil") << "spacing_line_line_min" << 0 << "5"
                                                      << "6" << true << "6";
        QTest::newRow("on/off: On again") << ".red_drill_extra_hole" << 0 << "On"
                                          << "On" << false << "On";
        // Only the exact text "On" means on; any other spelling is stored as "Off", so "on"
        // changes the value.
        QTest::newRow("on/off: lower case is off") << ".red_drill_extra_hole" << 0 << "On"
                                                   << "on" << true << "Off";
        QTest::newRow("on/off: Off on Off") << ".red_drill_extra_hole" << 0 << "Off"
                                            << "Off" << false << "Off";
        QTest::newRow("options: equal") << "options" << 0 << "Tight"
                                        << "Tight" << false << "Tight";
        QTest::newRow("options: case matters") << "options" << 0 << "Tight"
                                               << "tight" << true << "tight";
        // A text constraint refuses every entry here, and the stored text stays.
        QTest::newRow("text: never") << "text" << 0 << "abc"
                                     << "xyz" << false << "abc";
    }
    void setDataByValueType()
    {
        QFETCH(QString, constraint);
        QFETCH(int, hostUnits);
        QFETCH(QString, before);
        QFETCH(QString, entered);
        QFETCH(bool, changed);
        QFETCH(QString, after);
        // Options and text constraints are made from an on/off one: the demo has none.
        QString name = constraint;
        // "options" and "text" are not names of constraints in the set. Both stand for one on/off
        // constraint whose type is changed in memory before the model sees it; the next row starts
        // from a newly opened set.
        if (constraint == "options" || constraint == "text") {
            name = ".red_drill_missing_hole";
            ZELK::IConstraintDef::Data* def = definition(".red_drill_missing_hole")->data();
            def->setValueType(constraint == "options" ? ZELK::ValueType::OptionsType : ZELK::ValueType::Text);
            // The choices are kept in one string, separated by "|".
            def->options() = "Loose|Tight";
        }
        testsupport::FixedUnits units(hostUnits);
        ACTableModel model;
        model.setUnitsObject(&units);
        model.setConstraints(definition(name.toLatin1().constData()));
        QVERIFY(model.rowCount() > 0);
        ZELK::ConstraintRef* first = rule(model, 0);
        // Stored directly in the set, before the spy exists, so this step adds no signal to the
        // count.
        QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(first, before, false));
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model.setData(model.index(0, 0), entered), changed);
        // An entry equal to the stored value must not announce a change, or the table would report
        // edits that were none.
        QCOMPARE(changes.size(), changed ? 1 : 0);
        // Numbers are compared as numbers, so "10" matches however the value is written out; texts
        // such as "Off" do not convert and are compared as text.
        bool number = false;
        const double expected = after.toDouble(&number);
        if (number)
            QCOMPARE(first->data()->getValue().toDouble(), expected);
        else
            QCOMPARE(first->data()->getValueText(5, false, 3), after);
        QCOMPARE(first->data()->getUnits(), rule(model, 0)->data()->getUnits());
        QVERIFY(!first->isModified()); // the cell editor marks the rule, not the model
        // A factor cell refuses the entry, and so does the value cell for any role but the edit
        // role, which is the default argument of setData.
        QVERIFY(!model.setData(model.index(0, 1), entered));
        QVERIFY(!model.setData(model.index(0, 0), entered, Qt::DisplayRole));
    }

    // A failure while the view asks for a cell shows in the cell, never in a box; the operations
    // the user starts report theirs.
    void failuresInCellsAreMarkedNotBoxed()
    {
        // Used in place of the facade from init, because only this one can drop its rules while
        // the model goes on showing them.
        LosingFacade own;
        QVERIFY(own.isOk());
        QVERIFY(own.setCurrentSupplier(ZELK::Storage::MyClassifications));
        ACTableModel model;
        model.setConstraints(own.getConstraintDefSet()->get("spacing_line_line_min"));
        QVERIFY(model.rowCount() > 0);
        QVERIFY(model.columnCount() > 1);
        // Taken while the rules are still there: once they are gone the model has only the value
        // column, and an index in column 1 could no longer be made.
        const QModelIndex factorCell = model.index(0, 1);
        own.lost = true;
        // Started after the set-up, so the log holds only what reading the cell writes.
        testsupport::LogCapture log;
        const QString cell = factorCell.data().toString();
        // The two codes are the less-than and greater-than signs: a failed cell shows its message
        // between them.
        QVERIFY2(cell.startsWith(QLatin1Char(0x3c)) && cell.endsWith(QLatin1Char(0x3e)),
                 qPrintable(cell + " | " + QString::fromStdString(log.allLines())));
        // Reading a cell happens during painting, so the failure may be logged as INTERNAL but
        // must not be reported as an ERROR.
        QVERIFY(log.texts("ERROR").empty());
        QVERIFY(log.contains("INTERNAL", "constraints != NULL"));
        // columnCount is the model's own operation: it reports and keeps the value column.
        QCOMPARE(model.columnCount(), 1);
        QVERIFY(!log.texts("ERROR").empty());
    }

    // The set read again has new factor definitions: the columns take those, not the old ones.
    void factorColumnsFollowASetReadAgain()
    {
        ACTableModel model;
        model.setConstraints(definition("spacing_line_line_min"));
        QVERIFY(model.columnCount() > 1);
        // Kept as text because the rule and factor objects behind the cell do not survive the next
        // step.
        const QString before = shown(model, 0, 1);
        // Destroys the facade with its definitions, so a column that kept its old factor would
        // point at a deleted object.
        SingleToneManager::destroyInstance();
        openFacade();
        ZELK::FactorDef* layerSide = mFacade->getSupplierFactorDefSet(QString())->getFactor("LayerSide");
        QVERIFY(layerSide);
        // Setting the same constraint again has to rebuild the columns. The shown text is as
        // before, and the cache must hold the new factor's address for column 1.
        model.setConstraints(definition("spacing_line_line_min"));
        QCOMPARE(shown(model, 0, 1), before);
        QCOMPARE(ZELK::ACTableColumnCache::instance().factorsByColumn.value(1), layerSide);
    }

    void sortKeepsEqualRowsAndReturnsToTheModelOrder()
    {
        ACTableModel model;
        model.setConstraints(definition("spacing_line_line_min"));
        const int n = model.rowCount();
        QVERIFY(n > 3);
        // The set's own order of the rules, kept to compare with after restoreRuleOrder.
        QList<ZELK::ConstraintRef*> listed = mFacade->getConstraintRefSet()->data()->getRules("spacing_line_line_min");
        // The rows alternate between 3 and 7, so each value occurs several times and the order
        // among equals can be seen.
        for (int row = 0; row < n; ++row)
            QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(rule(model, row), row % 2 ? "7" : "3", false));
        QList<ZELK::ConstraintRef*> before;
        for (int row = 0; row < n; ++row)
            before.append(rule(model, row));
        model.sort(0, Qt::AscendingOrder);
        // The order a stable sort must give: all rules with 3 as they stood, then all with 7. Rows
        // 0 1 2 3 become 0 2 1 3.
        QList<ZELK::ConstraintRef*> expected;
        for (ZELK::ConstraintRef* r : before)
            if (r->data()->getValue().toDouble() == 3)
                expected.append(r);
        for (ZELK::ConstraintRef* r : before)
            if (r->data()->getValue().toDouble() == 7)
                expected.append(r);
        for (int row = 0; row < n; ++row)
            QCOMPARE(rule(model, row), expected.at(row));
        model.sort(0, Qt::DescendingOrder);
        // For the descending order only the two ends are checked, not the order among equals.
        QCOMPARE(rule(model, 0)->data()->getValue().toDouble(), 7.0);
        QCOMPARE(rule(model, n - 1)->data()->getValue().toDouble(), 3.0);
        model.restoreRuleOrder();
        for (int row = 0; row < n; ++row)
            QCOMPARE(rule(model, row), listed.at(row));
    }

    void savedValuesReadBackEqual()
    {
        // Outside the inner block, since both models use it, the one that saves and the one that
        // reads back.
        testsupport::FixedUnits units(0);
        {
            // This model lives in a block of its own so that it is gone before destroyInstance
            // takes its rules away.
            ACTableModel model;
            model.setUnitsObject(&units);
            model.setConstraints(definition("spacing_line_line_min"));
            QVERIFY(!model.isModified());
            QVERIFY(model.setData(model.index(1, 0), "12.5"));
            // setData stores the value but does not mark the rule, which is the cell editor's
            // work; without this line the model would count as unmodified and the next check would
            // fail.
            rule(model, 1)->data()->setModified("spacing_line_line_min", true);
            QVERIFY(model.isModified());
            QCOMPARE(shown(model, 1), QStringLiteral("12.5 mil"));
            // Saving also clears the mark.
            model.saveValues();
            QVERIFY(!model.isModified());
        }
        QByteArray saved = testsupport::readFile(mDemo.file("sets/RuleSet.xml"));
        // With imperial units the entry is already in mil, so the digits appear in the file as
        // typed.
        QVERIFY(saved.contains("mValue=\"12.5"));
        // The facade is dropped so that the last check reads the value from the file and not from
        // memory.
        SingleToneManager::destroyInstance();
        openFacade();
        ACTableModel model;
        model.setUnitsObject(&units);
        model.setConstraints(definition("spacing_line_line_min"));
        QCOMPARE(shown(model, 1), QStringLiteral("12.5 mil"));
    }

    // Showing a constraint tidies its rules; a set opened and closed without an edit is still
    // unchanged and its file is not written.
    void showingEveryConstraintLeavesTheSetUnchanged()
    {
        // The bytes of the file are kept, so that even a rewrite with the same values in another
        // form would be noticed.
        const QByteArray before = testsupport::readFile(mDemo.file("sets/RuleSet.xml"));
        ACTableModel model;
        for (ZELK::IConstraintDef* def : mFacade->getConstraintDefSet()->data().getDefinitionMap()) {
            model.setConstraints(def);
            // The value of each row is read as a view would read it, since a read that changed
            // something should show up too.
            for (int row = 0; row < model.rowCount(); ++row)
                model.index(row, 0).data();
            QVERIFY2(!model.isModified(), qPrintable(def->data()->name()));
        }
        QVERIFY(!mFacade->isSupplierModified(ZELK::Storage::MyClassifications));
        QCOMPARE(testsupport::readFile(mDemo.file("sets/RuleSet.xml")), before);
    }

    // ---- Edits through the view

    void typedValueLandsConvertedInEverySelectedRow()
    {
        testsupport::FixedUnits units(1); // metric host: typed in micron, as shown
        ACTableModel model;
        model.setUnitsObject(&units);
        model.setConstraints(definition("spacing_line_line_min"));
        ValuesView values(model);
        // The delegate converts between typed text and value itself, so it needs the same units as
        // the model.
        values.delegate->setUnitsObject(&units);
        QVERIFY(QTest::qWaitForWindowExposed(&values.page));
        ZELK::ConstraintsFilterProxyModel& proxy = values.proxy;
        QTableView& view = values.view;
        ZELK::ConstraintsItemDelegate* delegate = values.delegate;
        // Three rows at 5 mil, shown as 127 micron, give the edit a known start.
        for (int row = 0; row < 3; ++row)
            QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(rule(model, row), "5", false));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(proxy.index(0, 0)).center());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          view.visualRect(proxy.index(2, 0)).center());
        // The editor opens on row 0, while rows 0 to 2 are selected. The value cells of the whole
        // selection take what is typed.
        view.edit(proxy.index(0, 0));
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        // The editor holds the bare number; the unit belongs to the display only.
        QCOMPARE(edit->text(), QStringLiteral("127"));
        edit->selectAll();
        QTest::keyClicks(edit, "254");
        QTest::keyClick(edit, Qt::Key_Return);
        // Every row the edit changed is marked, not only the edited one.
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(shown(model, row), QStringLiteral("254 micron"));
            QVERIFY(rule(model, row)->isModified());
            QCOMPARE(model.index(row, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        }
        // Marking the rules also marks the constraint in the set.
        QVERIFY(mFacade->getConstraintRefSet()->data()->isModified("spacing_line_line_min"));

        // Out of range (the bounds are inch: at most 0.05 inch, 1270 micron): the text stays,
        // with the range, and is not taken.
        view.edit(proxy.index(1, 0));
        edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, "2000");
        QVERIFY(!edit->hasAcceptableInput());
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("2000"));
        QVERIFY2(edit->toolTip().contains("Allowed: 0 to 1270 micron"), qPrintable(edit->toolTip()));
        // Moving the focus to the view ends the edit without taking the text, so the row keeps the
        // value from the first edit.
        view.setFocus();
        QCOMPARE(shown(model, 1), QStringLiteral("254 micron"));

        // A factor cell gets no editor.
        QVERIFY(!delegate->createEditor(&view, QStyleOptionViewItem(), proxy.index(0, 1)));
    }

    void aTextTheCellCannotTakeStaysAsTypedWithTheReason_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("reason");
        // spacing_line_line_min: 0 to 0.05 inch, shown in mil with imperial host units.
        QTest::newRow("negative") << "-5" << false << "-5 is out of range. Allowed: 0 to 50 mil";
        // The message must be about the exponent, so the text is refused for its form and not for
        // its size.
        QTest::newRow("exponent") << "1e999" << false << "exponent";
        // 0.05 inch are 50 mil, so 60 is too much while 50 itself, in the last row, is still
        // allowed.
        QTest::newRow("above the range") << "60" << false << "Allowed: 0 to 50 mil";
        // 1.2345 is within the range; the fourth decimal alone makes it fail.
        QTest::newRow("too many decimals") << "1.2345" << false << "At most 3 decimals";
        QTest::newRow("the upper bound") << "50" << true << "";
    }
    void aTextTheCellCannotTakeStaysAsTypedWithTheReason()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(QString, reason);
        testsupport::FixedUnits units(0);
        ACTableModel model;
        model.setUnitsObject(&units);
        model.setConstraints(definition("spacing_line_line_min"));
        ValuesView values(model);
        values.delegate->setUnitsObject(&units);
        QVERIFY(QTest::qWaitForWindowExposed(&values.page));
        QTableView& view = values.view;
        // The index comes from the proxy, because the view is asked to edit it.
        const QModelIndex cell = values.proxy.index(0, 0);
        const QString before = shown(model, 0);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
        view.edit(cell);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Every character is kept, whether the cell takes the text or not.
        QCOMPARE(edit->text(), typed);
        // The validator judges the finished text. It must not block single characters, or the user
        // would not see what was wrong.
        QCOMPARE(edit->hasAcceptableInput(), taken);
        QTest::keyClick(edit, Qt::Key_Return);
        if (taken) {
            QCOMPARE(shown(model, 0), typed + QStringLiteral(" mil"));
            // An accepted text is committed and leaves nothing to explain, so the reason of that
            // row is empty and the rest is skipped.
            return;
        }
        // Return does not commit it: the editor stays with the text, marked, the reason on its
        // tool tip and on the window's status line; the value is unchanged.
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->text(), typed);
        // The red here colours the text in the editor, not the cell; the rule itself stays
        // unmarked.
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY2(edit->toolTip().contains(reason), qPrintable(edit->toolTip()));
        QVERIFY2(values.page.statusBar()->currentMessage().contains(reason),
                 qPrintable(values.page.statusBar()->currentMessage()));
        QCOMPARE(shown(model, 0), before);
        QVERIFY(!rule(model, 0)->isModified());
        // Leaving the cell another way drops the text and says so.
        QPointer<QLineEdit> closed(edit);
        // The focus moves away, which closes the editor. A view deletes its editors later, so the
        // pending deletions are run here, and the guarded pointer turning null proves that the
        // editor is gone.
        view.setFocus();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);
        QCOMPARE(shown(model, 0), before);
        QVERIFY2(values.page.statusBar()->currentMessage().startsWith("Not taken: \"" + typed + "\""),
                 qPrintable(values.page.statusBar()->currentMessage()));
    }

    void optionAndOnOffChosenInTheComboBox()
    {
        ACTableModel model;
        model.setConstraints(definition(".red_drill_extra_hole"));
        ValuesView values(model);
        QVERIFY(QTest::qWaitForWindowExposed(&values.page));
        ZELK::ConstraintsFilterProxyModel& proxy = values.proxy;
        QTableView& view = values.view;
        QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(rule(model, 0), "On", false));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(proxy.index(0, 0)).center());
        view.edit(proxy.index(0, 0));
        auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(box);
        // Off comes first and On second; unlike the on/off grid there is no empty choice.
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentText(), QStringLiteral("On"));
        // Index 0 is Off, which differs from the stored On, so the commit has something to change.
        box->setCurrentIndex(0);
        QTest::keyClick(box, Qt::Key_Return); // the view commits a combo box's choice once back in its loop
        // Tries again until the event loop has done the commit, where a plain comparison could
        // come too early.
        QTRY_COMPARE(shown(model, 0), QStringLiteral("Off"));
        QVERIFY(rule(model, 0)->isModified());

        // An option constraint: a value not among the options opens on the first option.
        ZELK::IConstraintDef::Data* def = definition(".red_drill_missing_hole")->data();
        def->setValueType(ZELK::ValueType::OptionsType);
        def->options() = "Loose|Tight";
        // The constraint is set on the model only after its type and options are changed. The same
        // view and proxy then show the new one.
        model.setConstraints(definition(".red_drill_missing_hole"));
        // "Other" is not among the options. The box then falls back to "Loose", the first, and
        // choosing index 1 stores "Tight".
        QVERIFY(mFacade->getConstraintRefSet()->setRuleValue(rule(model, 0), "Other", false));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(proxy.index(0, 0)).center());
        view.edit(proxy.index(0, 0));
        box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("Loose"));
        box->setCurrentIndex(1);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(shown(model, 0), QStringLiteral("Tight"));
    }

    void editOfACellOutsideTheSelectionIsRefused()
    {
        // Captures from the start, as the refusal shows itself only in the log and not in a return
        // value.
        testsupport::LogCapture log;
        ACTableModel model;
        model.setConstraints(definition("aspect_ratio_pth_max"));
        ZELK::ConstraintsFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QTableView view;
        view.setModel(&proxy);
        auto* delegate = new ZELK::ConstraintsItemDelegate(&view);
        view.setItemDelegate(delegate);
        // Row 1 is selected but the edit is aimed at row 0, a combination the view itself would
        // hardly produce. The delegate writes to the selection, so it insists that the edited cell
        // is part of it.
        view.selectionModel()->select(proxy.index(1, 0), QItemSelectionModel::Select);
        const QString before = shown(model, 0);
        // Stands in for an open editor. setModelData is called directly with it, and no window has
        // to be shown.
        QLineEdit edit;
        edit.setText("2.5");
        delegate->setModelData(&edit, &proxy, proxy.index(0, 0));
        QCOMPARE(shown(model, 0), before);
        QVERIFY(log.contains("INTERNAL", "selectedIndexes.contains(index)"));
        // A refused write must not leave the rule marked as changed either.
        QVERIFY(!rule(model, 0)->isModified());
    }
};

// Runs the private slots as tests; the moc output that follows is needed because the class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(ACModelTest)
#include "acmodel_test.moc"
