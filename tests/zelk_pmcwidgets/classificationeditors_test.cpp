// The cell editors of the classifications table, as a person uses them in a real view on a copy of
// the demo sets: the texts a numeric cell takes and the ones it refuses (kept, marked, with the
// reason, never committed), the range check, and the check-box list of an option cell.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "DemoSets.h"
#include "FixedUnits.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "UCheckBoxList.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_pmcmodel.h"
#include "zelk_pmcwidgets.h"

using ZELK::ClassificationsItemDelegate;
using ZELK::CustomLineEdit;
using ZELK::PMCTableModel;
using ZELK::TypedCondition;

namespace {

// Names both the set loaded into the model and the set whose type names cell() searches; if the
// two differed, a computed column could point at another classification.
const QString kSet = QStringLiteral("My Classifications");

} // namespace

// Each test slot runs between init() and cleanup(), so it starts with a freshly opened set, a new
// model, a new view and a new delegate. A test usually finds an index with cell(), opens its
// editor with open(), sends keys with type() and pressReturn(), waits until the editor is gone and
// then reads the cell or the facade again. The delegate reports through infoTextUpdate, which
// tests watch with a spy, and mBoxes records message boxes so that a test can show that none came
// up.
class ClassificationEditorsTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    // Handed by address to the model and the delegate, so it is declared before mModel and mView
    // and is destroyed after them.
    testsupport::FixedUnits mUnits;
    testsupport::ScriptedBoxes mBoxes;
    std::unique_ptr<PMCTableModel> mModel;
    std::unique_ptr<QTableView> mView;
    // Created with the view as its parent, which deletes it; use it between init() and cleanup()
    // and do not delete it here.
    ClassificationsItemDelegate* mDelegate = nullptr;

    // Both names are looked up on each call, so an index stays right after rows or types have
    // changed; do not keep an old one. Column 0 holds the factor names, hence the + 1: "HDI" is
    // type 0 and lands in column 1. An unknown type gives -1 + 1 = 0, the factor column, and an
    // unknown factor gives row -1.
    QModelIndex cell(const QString& type, const QString& factor) const
    {
        const int row = int(mModel->factorNames(false).indexOf(factor));
        const int column = int(mDemo.facade()->getTechnologyTypeNames(kSet).indexOf(type)) + 1;
        return mModel->index(row, column);
    }
    // Opens the cell's editor the way a double click does.
    template <typename Editor>
    Editor* open(const QModelIndex& index)
    {
        mView->setCurrentIndex(index);
        mView->edit(index);
        // Item views create their editors as children of the viewport. The result is null if no
        // editor of that class opened, and with two alive it could be the older one, so tests wait
        // for the last editor to vanish before they open the next.
        return mView->viewport()->findChild<Editor*>();
    }
    // Replaces the editor's text as a person does: select all, type.
    static void type(QLineEdit* edit, const QString& text)
    {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // keyClicks() sends nothing for an empty string and would leave the selected old text in
        // place, so Delete clears it.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    // Qt's item delegates queue the commit and the closing after a Return key, and processing
    // events lets that run. The editor widget itself may be deleted later still, so callers that
    // expect it to close wait with QTRY_VERIFY.
    static void pressReturn(QWidget* editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

private slots:
    // The set is opened and made current before the model reads it, and the units are set on both
    // model and delegate before anything is shown. Clearing the recorded boxes keeps those of an
    // earlier test out of the isEmpty() checks.
    void init()
    {
        mDemo.open();
        QVERIFY(mDemo.facade()->setCurrentSupplier(kSet));
        mBoxes.clear();
        mModel = std::make_unique<PMCTableModel>();
        mModel->setUnitsObject(&mUnits);
        mModel->setSupplier(kSet);
        mView = std::make_unique<QTableView>();
        mDelegate = new ClassificationsItemDelegate(mView.get());
        mDelegate->setUnitsObject(&mUnits);
        mView->setItemDelegate(mDelegate);
        mView->setModel(mModel.get());
        mView->resize(700, 300);
        mView->show();
        // Keyboard focus, and the loss of focus that closes an editor, work only in an active
        // window, so no test starts before the view is one.
        QVERIFY(QTest::qWaitForWindowActive(mView.get()));
    }
    // Takes things down against the order of their making: the view, and the delegate with it,
    // before the model it shows, and both before the set is closed.
    void cleanup()
    {
        mView.reset();
        mModel.reset();
        mDemo.close();
    }

    // The patterns are tried in ascending order of their text: the bare value first, which is why
    // its kind stands for "5:10" too.
    void patternsAreTriedInTheirTextOrder()
    {
        const auto& patterns = CustomLineEdit::conditionPatterns();
        QCOMPARE(patterns.size(), 13);
        // The strict comparison also shows that no pattern text occurs twice.
        for (int i = 1; i < patterns.size(); ++i)
            QVERIFY(patterns.at(i - 1).first < patterns.at(i).first);
        QCOMPARE(patterns.first().second, ZELK::BareValueKind);
        // The first pattern that matches decides the kind. A kind therefore tells which form was
        // recognised, not that the text is acceptable; "5:10" is refused further down.
        QCOMPARE(CustomLineEdit::conditionKind(QStringLiteral("5:10")), ZELK::BareValueKind);
        QCOMPARE(CustomLineEdit::conditionKind(QStringLiteral("<=3")), 5);
        // -1 means that no pattern matched: an opening bracket with one value fits neither the
        // interval forms nor a bare value.
        QCOMPARE(CustomLineEdit::conditionKind(QStringLiteral("[5")), -1);
    }

    // The values column holds the number texts without operator or brackets, and reason is a
    // fragment of the message. A refused text can still have a kind: "<=3x" matches the form of
    // kind 5 and fails when its number is read, while "abc" matches nothing and gets -1.
    void typedConditions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bare value") << "3" << true << QStringList{"3"} << 11 << "";
        QTest::newRow("negative") << "-0.5" << true << QStringList{"-0.5"} << 11 << "";
        QTest::newRow("less or equal") << "<=3" << true << QStringList{"3"} << 5 << "";
        QTest::newRow("greater, blanks") << "> 2.5" << true << QStringList{"2.5"} << 2 << "";
        QTest::newRow("equal") << "=7" << true << QStringList{"7"} << 0 << "";
        // No condition is an accepted entry with an empty value list, in either case of the
        // letters.
        QTest::newRow("N/A") << "N/A" << true << QStringList{} << 10 << "";
        QTest::newRow("n/a") << "n/a" << true << QStringList{} << 10 << "";
        // The brackets choose the kind: an open lower and a closed upper end give 8, two closed
        // ends give 9, blanks or not.
        QTest::newRow("open below") << "(5, 10]" << true << QStringList{"5", "10"} << 8 << "";
        QTest::newRow("closed, trailing blanks") << "[5,10]  " << true << QStringList{"5", "10"} << 9 << "";
        // Equal bounds count as in order; "[10, 5]" below has the same kind 9 and is refused
        // because its lower bound is the greater.
        QTest::newRow("equal bounds") << "[7, 7]" << true << QStringList{"7", "7"} << 9 << "";
        // A colon range is no number: the interval form says what is meant.
        QTest::newRow("colon range") << "5:10" << false << QStringList{} << 11 << "interval";
        QTest::newRow("exponent") << "1e3" << false << QStringList{} << 11 << "not a number";
        QTest::newRow("letters after digits") << "5abc" << false << QStringList{} << 11 << "not a number";
        QTest::newRow("letters") << "abc" << false << QStringList{} << -1 << "no condition";
        QTest::newRow("empty") << "" << false << QStringList{} << -1 << "Type a value";
        QTest::newRow("interval, one value") << "[5" << false << QStringList{} << -1 << "lower and an upper";
        QTest::newRow("interval, no upper") << "[5,]" << false << QStringList{} << -1 << "lower and an upper";
        // Unlike "[5", this text does match an interval pattern, so kind 6 is reported although
        // the count of values is wrong.
        QTest::newRow("interval, three values") << "(5, 10, 20)" << false << QStringList{} << 6 << "lower and an upper";
        QTest::newRow("interval upside down") << "[10, 5]" << false << QStringList{} << 9 << "below";
        // The operator is recognised as kind 1 and refused all the same, with a reason that names
        // it.
        QTest::newRow("not equal") << "!=3" << false << QStringList{} << 1 << "!=";
        QTest::newRow("operator, no number") << "<=3x" << false << QStringList{} << 5 << "not a number";
    }
    void typedConditions()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QStringList, values);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        // This reads the text alone, with no cell or factor at hand, so a factor's range plays no
        // part here; checkRange() covers that.
        const TypedCondition reading = ZELK::readTypedCondition(text);
        QCOMPARE(reading.taken, taken);
        QCOMPARE(reading.values, values);
        QCOMPARE(reading.kind, kind);
        // A taken row has an empty fragment, which any text contains, so this line tests refused
        // rows only. The next comparison covers the rest: the reason is empty exactly when the
        // text is taken.
        QVERIFY2(reading.reason.contains(reason), qPrintable(reading.reason));
        QCOMPARE(reading.reason.isEmpty(), taken);
    }

    // The editor starts with the cell's condition without its units and the help on the info
    // line; a typed condition is committed with Return.
    void aTypedConditionIsCommitted()
    {
        // The spy must exist before the editor opens, because the help text is sent during the
        // opening.
        QSignalSpy info(mDelegate, &ClassificationsItemDelegate::infoTextUpdate);
        auto* edit = open<CustomLineEdit>(cell("HDI", "MinArVia"));
        QVERIFY(edit);
        // The cell shows "<= 4  mil"; only the unit is cut off, so the two blanks before it stay
        // in the text.
        QCOMPARE(edit->text(), QStringLiteral("<= 4  "));
        QCOMPARE(edit->getConditionType(), 5);
        QVERIFY(!info.isEmpty());
        QCOMPARE(info.last().at(0).toString(),
                 QStringLiteral("Enter a value or a range between 0 to 100 by using symbols >,<,=, or interval "
                                "symbols [,(,),]"));
        type(edit, QStringLiteral("(5, 10]"));
        QCOMPARE(edit->getConditionType(), 8);
        pressReturn(edit);
        QTRY_VERIFY(!mView->viewport()->findChild<CustomLineEdit*>());
        // The display puts the unit back after two blanks: "(5, 10]" typed becomes "(5, 10]  mil".
        QCOMPARE(cell("HDI", "MinArVia").data().toString(), QStringLiteral("(5, 10]  mil"));
        QCOMPARE(info.last().at(0).toString(), QString());
        // Opened again, the interval comes back as it was typed; unchanged, it writes nothing.
        edit = open<CustomLineEdit>(cell("HDI", "MinArVia"));
        QCOMPARE(edit->text(), QStringLiteral("(5, 10]  "));
        QCOMPARE(edit->getConditionType(), 8);
        // Created after the commit above, so it counts only what this second Return causes.
        QSignalSpy changes(mModel.get(), &QAbstractItemModel::dataChanged);
        pressReturn(edit);
        QTRY_VERIFY(!mView->viewport()->findChild<CustomLineEdit*>());
        QCOMPARE(changes.size(), 0);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // The shown text is the model's own spelling, not the typed one: "<=3" comes back as "<= 3
    // mil". "N/A" has no unit because no rule is left behind it.
    void bareValuesAndNoConditionAreCommitted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hasRule");
        QTest::newRow("bare value") << "3"
                                    << "3  mil" << true;
        QTest::newRow("less or equal") << "<=3"
                                       << "<= 3  mil" << true;
        QTest::newRow("N/A") << "N/A"
                             << "N/A" << false;
    }
    void bareValuesAndNoConditionAreCommitted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, hasRule);
        auto* edit = open<CustomLineEdit>(cell("Standard", "MinArVia"));
        QVERIFY(edit);
        type(edit, typed);
        pressReturn(edit);
        QTRY_VERIFY(!mView->viewport()->findChild<CustomLineEdit*>());
        QCOMPARE(cell("Standard", "MinArVia").data().toString(), shown);
        // Looks past the table into the set: typing "N/A" must remove the rule, not store one that
        // displays as "N/A".
        QCOMPARE(mDemo.facade()->hasTechnologyRule("Standard", "MinArVia"), hasRule);
    }

    // A text the cell cannot take stays as typed, marked, with the reason on the info line and as
    // tool-tip; Return leaves the editor open and the cell as it was.
    void refusedTextsStayAsTypedAndAreNotCommitted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("colon range") << "5:10"
                                     << "interval";
        QTest::newRow("interval, one value") << "[5"
                                             << "lower and an upper";
        QTest::newRow("interval upside down") << "[10, 5]"
                                              << "below";
        // As a condition "200" reads well; it is refused because it lies outside the factor's
        // range of 0 to 100.
        QTest::newRow("out of range") << "200"
                                      << "The following values are out of range :200 (0 - 100)";
        // Only the offending bound is listed: -5 is outside, 10 is inside.
        QTest::newRow("interval out of range") << "[-5, 10]"
                                               << "out of range :-5";
        QTest::newRow("letters") << "1e3"
                                 << "not a number";
    }
    void refusedTextsStayAsTypedAndAreNotCommitted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        QSignalSpy info(mDelegate, &ClassificationsItemDelegate::infoTextUpdate);
        // A QPointer turns null when the widget is deleted. That makes the check after Return a
        // proof that the editor survived, and lets the wait near the end see its deletion without
        // touching freed memory.
        QPointer<CustomLineEdit> edit = open<CustomLineEdit>(cell("HDI", "MinArVia"));
        QVERIFY(edit);
        type(edit, typed);
        QCOMPARE(edit->text(), typed);
        // The marks come while typing, before any Return has been pressed.
        QVERIFY2(edit->toolTip().contains(reason), qPrintable(edit->toolTip()));
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY(info.last().at(0).toString().contains(reason));
        pressReturn(edit);
        QVERIFY(edit);
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->text(), typed);
        QCOMPARE(cell("HDI", "MinArVia").data().toString(), QStringLiteral("<= 4  mil"));
        // Mended, the text is taken again and the marks go.
        type(edit, QStringLiteral("<=3"));
        QCOMPARE(edit->toolTip(), QString());
        QCOMPARE(edit->palette().color(QPalette::Text), QApplication::palette().text().color());
        QVERIFY(info.last().at(0).toString().startsWith(QStringLiteral("Enter a value")));
        // Closed another way (the focus goes elsewhere) with a refused text: the cell keeps its
        // condition and the info line says so.
        type(edit, typed);
        mView->setFocus();
        // Losing the focus closes the editor even with a refused text, which Return does not do;
        // the deletion follows later, hence the wait.
        QTRY_VERIFY(!edit);
        QCOMPARE(cell("HDI", "MinArVia").data().toString(), QStringLiteral("<= 4  mil"));
        QVERIFY2(info.last().at(0).toString().startsWith(QStringLiteral("The cell was not changed: ")),
                 qPrintable(info.last().at(0).toString()));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void theRangeCheckNamesTheValuesOutside()
    {
        QStringList outside;
        // The limits belong to the range: 0 and 100 both pass.
        QVERIFY(mDelegate->checkRange(QStringLiteral("MinArVia"), {"0", "100", "50"}, outside));
        QVERIFY(outside.isEmpty());
        QVERIFY(!mDelegate->checkRange(QStringLiteral("MinArVia"), {"-1", "5", "101"}, outside));
        // The values outside are listed in the order given, without the 5 that is inside.
        QCOMPARE(outside, (QStringList{"-1", "101"}));
    }

    // An option cell is a check-box list of the factor's options, checked as the rule has them;
    // the checked ones are committed.
    void optionCellsRoundTripThroughTheCheckBoxList()
    {
        // The set has no rule for this factor at first, so the table has no row for it and cell()
        // would find row -1. Adding it to all types creates the row.
        QCOMPARE(mDemo.facade()->addTechnologyRuleToAllTypes(QStringLiteral("SurfaceFinish"), 0), 0);
        QVERIFY(mModel->setData(cell("HDI", "SurfaceFinish"), QStringList{"ENIG", "ImAg"}));
        auto* list = open<UCheckBoxList>(cell("HDI", "SurfaceFinish"));
        QVERIFY(list);
        QStringList items;
        QStringList checked;
        for (int i = 0; i < list->count(); ++i) {
            bool isChecked = false;
            QVariant data;
            // itemInfo() hands back the check state and the data through its last two arguments;
            // the data must equal the item's text.
            QVERIFY(list->itemInfo(i, isChecked, data));
            QCOMPARE(data.toString(), list->itemText(i));
            items << list->itemText(i);
            if (isChecked)
                checked << list->itemText(i);
        }
        QCOMPARE(items, (QStringList{"HASL", "ENIG", "OSP", "ImAg"}));
        QCOMPARE(checked, (QStringList{"ENIG", "ImAg"}));
        // A person picks HASL in the drop-down and ImAg again.
        emit list->activated(0);
        // Each activated signal toggles one item: 0 checks HASL, 3 unchecks ImAg, and ENIG keeps
        // its check. The signal is emitted directly, so no drop-down has to be opened.
        emit list->activated(3);
        pressReturn(list);
        QTRY_VERIFY(!mView->viewport()->findChild<UCheckBoxList*>());
        // The options appear in the order of the list, not in the order they were picked.
        QCOMPARE(cell("HDI", "SurfaceFinish").data().toString(), QStringLiteral("HASL; ENIG "));
        // Nothing checked: the type no longer tests the factor.
        list = open<UCheckBoxList>(cell("HDI", "SurfaceFinish"));
        emit list->activated(0);
        // HASL and ENIG were the two checked items, so toggling 0 and 1 leaves none.
        emit list->activated(1);
        pressReturn(list);
        QTRY_VERIFY(!mView->viewport()->findChild<UCheckBoxList*>());
        QVERIFY(!mDemo.facade()->hasTechnologyRule("HDI", "SurfaceFinish"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void theFactorColumnHasNoEditor()
    {
        // Column 0 shows the factor names. Both editor classes are looked for, as either would
        // mean that the cell could be edited.
        mView->edit(mModel->index(0, 0));
        QVERIFY(!mView->viewport()->findChild<CustomLineEdit*>());
        QVERIFY(!mView->viewport()->findChild<UCheckBoxList*>());
    }
};

// Builds the QApplication and runs the slots. The class is declared in a .cpp file, so the
// generated moc file has to be included after it.
QTEST_MAIN(ClassificationEditorsTest)
#include "classificationeditors_test.moc"
