// The classifications table's model on a copy of the demo sets: rows by rule factor, columns by
// type, the cell texts of stored conditions, colours by change and test result, what an edit
// writes and what counts as no change, saving and reading back, and moving types by drag data.
#include <QDataStream>
#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

#include "DemoSets.h"
#include "FixedUnits.h"
#include "ReplacingFacade.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_pmcmodel.h"
#include "zelk_proxy.h"

using ZELK::PMCTableModel;
using ZELK::SingleToneManager;

namespace {

// Stands in for the host's step lookup: the id given is itself the stpid, and 0 reports success.
int resolveStep(int id, int* stpid)
{
    *stpid = id;
    return 0;
}

// A facade of its own whose one rule is stored upside down, as a hand-edited file could hold it.
class UpsideDownFacade : public testsupport::ReplacingFacade {
public:
    // The base call fills everything first, then values and kind are replaced for this one rule.
    // Units and status stay as the base gave them, so the cell is still formatted in mil: kind 9
    // with 10 and 5 becomes "[10, 5]  mil".
    int getTechnologyRuleValueList(const QString& typeName, const QString& ruleName, int unitsSystem,
                                   QStringList* values, int* operatorCode, int* units) override
    {
        const int status =
            SingleToneManager::getTechnologyRuleValueList(typeName, ruleName, unitsSystem, values, operatorCode, units);
        if (typeName == QLatin1String("Standard") && ruleName == QLatin1String("MinArVia")) {
            *values = QStringList{QStringLiteral("10"), QStringLiteral("5")};
            *operatorCode = 9;
        }
        return status;
    }
};

const QString kSet = QStringLiteral("My Classifications");

} // namespace

// QtTest runs init() before and cleanup() after each test function and each data row, so every
// case starts from freshly opened demo sets. Models are locals of the test functions and are gone
// before cleanup() closes the sets.
class PMCModelTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    SingleToneManager* mFacade = nullptr;
    // The host units that showSet() hands to the model by address, so this object must outlive the
    // models. The tests use 0 for mil, 1 for micron and 5 for a panel without units.
    testsupport::FixedUnits mUnits{0};
    // Collects the message boxes a test causes. Most checks want shown to be empty, because
    // painting or an ordinary edit must not interrupt the user.
    testsupport::ScriptedBoxes mBoxes;

    // Column of a type, row of a factor in the model.
    static int column(const PMCTableModel& model, const QString& type)
    {
        // Starts at 1 because column 0 holds the factor names. A type that is not in the set gives
        // -1.
        for (int c = 1; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == type)
                return c;
        return -1;
    }
    static int row(const PMCTableModel& model, const QString& factor)
    {
        // Relies on factorNames() having the order of the rows: "MinArVia" is second in the list,
        // so its row is 1. An unknown factor gives -1, which the option test uses to see whether a
        // row exists.
        return int(model.factorNames(false).indexOf(factor));
    }
    static QModelIndex cell(const PMCTableModel& model, const QString& type, const QString& factor)
    {
        // Looked up by name at each call, so a test that asks again after an edit gets the cell's
        // present place and not an index kept from before.
        return model.index(row(model, factor), column(model, type));
    }
    void showSet(PMCTableModel& model)
    {
        model.setUnitsObject(&mUnits);
        model.setSupplier(kSet);
    }
    // Builds the value a numeric cell's setData() expects: the typed texts, then the condition
    // kind as the last entry. numeric({"2", "12"}, 7) gives "2", "12", 7, which is shown as [2,
    // 12); numeric({}, 10) holds the kind alone and means no condition.
    static QVariant numeric(const QStringList& values, int kind)
    {
        QVariantList list;
        for (const QString& value : values)
            list << value;
        list << kind;
        return list;
    }

private slots:
    void init()
    {
        // The sets must be open before the facade can be fetched and the supplier chosen. If the
        // QVERIFY fails, QtTest skips the test function.
        mDemo.open();
        mFacade = mDemo.facade();
        QVERIFY(mFacade->setCurrentSupplier(kSet));
        // Units and boxes belong to the test object, which is shared by all test functions, so
        // what an earlier one left in them is reset here.
        mUnits.setUnits(0);
        mBoxes.clear();
    }
    void cleanup()
    {
        // One test registers resolveStep; taking it out here, even after a failure in that test,
        // keeps it from reaching the next one.
        zelk__proxy_set_cb(nullptr);
        mDemo.close();
        mFacade = nullptr;
    }

    void rowsAreTheRuleFactorsAndColumnsTheTypesInOrder()
    {
        PMCTableModel model;
        // Without a set the table is entirely empty; even the factor column appears only once a
        // set is chosen.
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(model.rowCount(), 0);
        showSet(model);
        // A set as read has no unsaved classification changes: a save writes nothing for them.
        QVERIFY(!model.isModified());
        QVERIFY(!mFacade->isTechnologyChanged(QStringLiteral("Quick Turn Proto")) ||
                !mFacade->supplierExists(QStringLiteral("Quick Turn Proto")));
        // Both lists have the same order: the plain names identify the rules for the facade, the
        // others are what the user reads. Row 1 is MinArVia in one and Min Annual Ring Via in the
        // other.
        QCOMPARE(model.factorNames(false), (QStringList{"LayerCount", "MinArVia", "MinCopperWeight"}));
        QCOMPARE(model.factorNames(true), (QStringList{"Layer Count", "Min Annual Ring Via", "Min Copper Weight"}));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Factor", "HDI", "Standard", "Default"}));
        // Row numbers count from 1 and are padded to three characters, so row 0 reads "  1".
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("  1"));
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("  3"));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Min Annual Ring Via"));
        // Qt::UserRole + 1 on a factor cell gives the rule name, which is needed because the
        // displayed text is not the name the facade knows.
        QCOMPARE(model.index(1, 2).data(Qt::UserRole + 1).toString(), QStringLiteral("MinArVia"));
        // The factor column can be selected but not dragged; type columns can.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled));
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsDragEnabled);
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
        // An empty name changes nothing.
        model.setSupplier(QString());
        QCOMPARE(model.supplierName(), kSet);
    }

    void cellsShowTheStoredConditions_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("factor");
        // The unit follows the condition after two blanks. LayerCount has no unit, so its texts
        // end in those two blanks, and they are part of what is compared.
        QTest::addColumn<QString>("shown");
        // Stored as [8, MAXINT]: open above.
        QTest::newRow("open above") << 0 << "HDI"
                                    << "LayerCount"
                                    << ">= 8  ";
        // [0, 4] with 0 the legal minimum: open below.
        QTest::newRow("from the legal minimum") << 0 << "HDI"
                                                << "MinArVia"
                                                << "<= 4  mil";
        QTest::newRow("no rule") << 0 << "HDI"
                                 << "MinCopperWeight"
                                 << "N/A";
        QTest::newRow("closed interval") << 0 << "Standard"
                                         << "LayerCount"
                                         << "[1, 8]  ";
        QTest::newRow("open below a bound") << 0 << "Standard"
                                            << "MinArVia"
                                            << "> 4  mil";
        QTest::newRow("copper weight") << 0 << "Standard"
                                       << "MinCopperWeight"
                                       << ">= 0.375  oz";
        QTest::newRow("type without rules") << 0 << "Default"
                                            << "LayerCount"
                                            << "N/A";
        // The rule is stored as 4 mil, and 4 times 25.4 gives the 101.6 micron shown; only the
        // display is converted.
        QTest::newRow("metric") << 1 << "Standard"
                                << "MinArVia"
                                << "> 101.6  micron";
        // A panel that is not open has no host units yet: nothing to show, nothing to complain of.
        QTest::newRow("no units yet") << 5 << "Standard"
                                      << "MinArVia"
                                      << "";
    }
    void cellsShowTheStoredConditions()
    {
        QFETCH(int, units);
        QFETCH(QString, type);
        QFETCH(QString, factor);
        QFETCH(QString, shown);
        PMCTableModel model;
        mUnits.setUnits(units);
        showSet(model);
        // Made after showSet(), so the check below is about what is logged while the cell's text
        // is built and not about loading the set.
        testsupport::LogCapture log;
        QCOMPARE(cell(model, type, factor).data().toString(), shown);
        QVERIFY2(log.texts("INTERNAL").empty(), log.allLines().c_str());
    }

    void conditionTexts_data()
    {
        // The kinds used here are 0 for equal, 1 for not equal, 2 for >, 3 for >=, 4 for <, 5 for
        // <=, 7 for [a, b), 8 for (a, b], 9 for [a, b], 10 for no condition and 11 for options.
        // The column normalised is the kind left once bounds that limit nothing are dropped.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("legal");
        QTest::addColumn<int>("unitKind");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("normalised");
        QTest::addColumn<bool>("readable");
        const QStringList bounds{"0", "100"};
        // Neither 5 nor 10 is one of the legal limits 0 and 100, so both bounds stay and the kind
        // remains 8.
        QTest::newRow("interval") << QStringList{"5", "10"} << bounds << 2 << 8 << "(5, 10]  mil" << 8 << true;
        QTest::newRow("MININT below") << QStringList{"MININT", "10"} << bounds << 2 << 7 << "< 10  mil" << 4 << true;
        // The lower bound 0 is the legal minimum and rules nothing out, so only the upper one is
        // shown: kind 9 turns into 5, "<= 50".
        QTest::newRow("legal minimum below") << QStringList{"0", "50"} << bounds << 2 << 9 << "<= 50  mil" << 5 << true;
        QTest::newRow("legal maximum above")
            << QStringList{"20", "100"} << bounds << 2 << 7 << ">= 20  mil" << 3 << true;
        QTest::newRow("MAXINT above, open")
            << QStringList{"20", "MAXINT"} << bounds << 2 << 6 << "> 20  mil" << 2 << true;
        // Every value from the legal minimum up is ">=" it, not "<=".
        QTest::newRow("legal minimum to MAXINT")
            << QStringList{"0", "MAXINT"} << bounds << 2 << 9 << ">= 0  mil" << 3 << true;
        // An interval closed at both ends with equal bounds admits one value, so it is shown as
        // that value and its kind becomes 0.
        QTest::newRow("equal bounds") << QStringList{"7", "7"} << bounds << 2 << 9 << "7  mil" << 0 << true;
        QTest::newRow("everything") << QStringList{"MININT", "MAXINT"} << bounds << 2 << 9 << "N/A MININT  mil" << 10
                                    << true;
        // For options the legal list holds the choices and is not a range. The texts are joined by
        // "; " with the first letter in upper case, and the kind stays 11.
        QTest::newRow("options") << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << 30 << 11 << "A; B oz" << 11
                                 << true;
        QTest::newRow("not equal") << QStringList{"3"} << bounds << 5 << 1 << "!= 3 " << 1 << true;
        QTest::newRow("no condition") << QStringList{} << bounds << 5 << 10 << "N/A " << 10 << true;
        // A kind that is not known gives -1 and "N/A", but no problem text, so it does not count
        // as unreadable.
        QTest::newRow("unknown kind") << QStringList{"3"} << bounds << 5 << 42 << "N/A " << -1 << true;
        // Stored conditions that are no interval: their raw text, marked, and nothing raised.
        QTest::newRow("upside down") << QStringList{"10", "5"} << bounds << 2 << 9 << "[10, 5]  mil" << 9 << false;
        QTest::newRow("one value") << QStringList{"10"} << bounds << 2 << 9 << "[10]  mil" << 9 << false;
    }
    void conditionTexts()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, legal);
        QFETCH(int, unitKind);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, normalised);
        QFETCH(bool, readable);
        PMCTableModel model;
        // No set is loaded: the formatting works from its arguments and the units object alone.
        model.setUnitsObject(&mUnits);
        QString unitsText;
        QString problem;
        testsupport::LogCapture log;
        // formatCondition() overwrites the kind it is given with the normalised one. The copy
        // keeps the raw kind for the call of normalisedConditionType() below, which must come to
        // the same answer by itself.
        int k = kind;
        QCOMPARE(model.formatCondition(values, legal, unitKind, k, unitsText, &problem), text);
        QCOMPARE(k, normalised);
        QCOMPARE(problem.isEmpty(), readable);
        QCOMPARE(model.normalisedConditionType(values, legal, kind), normalised);
        QVERIFY(mBoxes.shown.isEmpty());
        QVERIFY2(log.texts("INTERNAL").empty(), log.allLines().c_str());
    }

    // A stored interval upside down is shown as its raw text in the marked colour with the
    // reason as its tool-tip, each time it is painted, and no box opens.
    void anUnreadableStoredConditionIsMarkedNeverABox()
    {
        // The facade is a single instance, so the one from init() has to go before another is
        // constructed. From here on the test uses the local facade and not mFacade. The model is
        // declared after that facade and so is destroyed before it.
        ZELK::SingleToneManager::destroyInstance();
        UpsideDownFacade facade;
        QVERIFY(facade.isOk());
        QVERIFY(facade.setCurrentSupplier(kSet));
        PMCTableModel model;
        showSet(model);
        const QModelIndex index = cell(model, "Standard", "MinArVia");
        QCOMPARE(index.data().toString(), QStringLiteral("[10, 5]  mil"));
        QCOMPARE(index.data(Qt::ForegroundRole).value<QColor>(), PMCTableModel::UnreadableConditionColour);
        QVERIFY(index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("below")));
        QTableView view;
        view.setModel(&model);
        view.resize(500, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Each grab paints the view again and so asks the model for the cell's text and colours
        // again. A box opened on any of these paints would show up in mBoxes.
        view.grab();
        view.grab();
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // What counts as a change of a numeric cell: texts compared as texts or numbers, never as
    // patterns; each stored value answers one typed value; dropped stored values do not count.
    void numericEditsAndWhatIsNoChange_data()
    {
        // An empty before keeps the demo's stored rule, and beforeKind is then ignored. The stored
        // HDI rule for MinArVia is [0, 4], shown as "<= 4", so typing 4 with kind 5 repeats it.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("beforeKind");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("shown");
        const QStringList none;
        QTest::newRow("same text, open range")
            << "HDI"
            << "MinArVia" << none << 0 << QStringList{"4"} << 5 << false << "<= 4  mil";
        // "4.0" differs from "4" as text but is the same number, so nothing is written and no
        // signal is sent.
        QTest::newRow("same number") << "HDI"
                                     << "MinArVia" << none << 0 << QStringList{"4.0"} << 5 << false << "<= 4  mil";
        // The stored rule is [1, 8] and only 1 is typed. The 1 finds its match and the missing 8
        // does not count, so the cell keeps both bounds.
        QTest::newRow("one of two dropped")
            << "Standard"
            << "LayerCount" << none << 0 << QStringList{"1"} << 9 << false << "[1, 8]  ";
        // The number is the same, but kind 4 excludes the bound where the stored condition
        // includes it, so this is a change.
        QTest::newRow("another kind") << "HDI"
                                      << "MinArVia" << none << 0 << QStringList{"4"} << 4 << true << "< 4  mil";
        // A dot in the typed value is no wildcard: 1.5 is not 125.
        QTest::newRow("1.5 after 125") << "HDI"
                                       << "LayerCount" << QStringList{"125"} << 3 << QStringList{"1.5"} << 3 << true
                                       << ">= 1.5  ";
        // Blanks inside a number go as well as those around it: " 2 " becomes 2 and "1 2" becomes
        // 12.
        QTest::newRow("blanks removed") << "Standard"
                                        << "LayerCount" << none << 0 << QStringList{" 2 ", "1 2"} << 9 << true
                                        << "[2, 12]  ";
    }
    void numericEditsAndWhatIsNoChange()
    {
        QFETCH(QString, type);
        QFETCH(QString, factor);
        QFETCH(QStringList, before);
        QFETCH(int, beforeKind);
        QFETCH(QStringList, typed);
        QFETCH(int, kind);
        QFETCH(bool, changed);
        QFETCH(QString, shown);
        if (!before.isEmpty())
            QCOMPARE(mFacade->setTechnologyRuleValueList(type, factor, 0, before, beforeKind), 0);
        // Storing the before values may itself mark the set as changed. The mark is cleared here
        // so that isModified() below speaks of the edit alone.
        mFacade->setTechnologyChanged(kSet, false);
        PMCTableModel model;
        showSet(model);
        const QModelIndex index = cell(model, type, factor);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(model.setData(index, numeric(typed, kind)), changed);
        // The signal must agree with the return value: a refused or unchanged edit sends none, so
        // views are not repainted for nothing.
        QCOMPARE(changes.isEmpty(), !changed);
        if (changed)
            QCOMPARE(changes.first().at(0).value<QModelIndex>(), index);
        QCOMPARE(model.isModified(), changed);
        QCOMPARE(cell(model, type, factor).data().toString(), shown);
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.texts().join('\n')));
    }

    // Typed in micron with metric host units, the bound is kept in the rule's mil.
    void metricEditsKeepTheRulesUnits()
    {
        mUnits.setUnits(1);
        PMCTableModel model;
        showSet(model);
        // 127 micron divided by 25.4 is 5 mil, which is the bound expected in the store below.
        QVERIFY(model.setData(cell(model, "HDI", "MinArVia"), numeric({"127"}, 5)));
        QCOMPARE(cell(model, "HDI", "MinArVia").data().toString(), QStringLiteral("<= 127  micron"));
        QStringList values;
        int kind = -1;
        int units = -1;
        QCOMPARE(mFacade->getTechnologyRuleValueList("HDI", "MinArVia", 0, &values, &kind, &units), 0);
        // Kind 5 has an upper bound only, so MININT fills the lower place and the rule is still
        // stored as a pair.
        QCOMPARE(values, (QStringList{"MININT", "5"}));
    }

    void anEditedCellIsRedAndBoldUntilSaved()
    {
        PMCTableModel model;
        showSet(model);
        const QModelIndex index = cell(model, "HDI", "MinArVia");
        QCOMPARE(index.data(Qt::ForegroundRole).value<QColor>(), QGuiApplication::palette().text().color());
        QVERIFY(!index.data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(model.setData(index, numeric({"3"}, 5)));
        QCOMPARE(cell(model, "HDI", "MinArVia").data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(cell(model, "HDI", "MinArVia").data(Qt::FontRole).value<QFont>().bold());
        // The mark belongs to one type's rule: the same factor in the Standard column keeps the
        // normal text colour.
        QCOMPARE(cell(model, "Standard", "MinArVia").data(Qt::ForegroundRole).value<QColor>(),
                 QGuiApplication::palette().text().color());
        // A factor whose rules are switched off is grey.
        mFacade->setTechnologyRuleEnabled(QStringLiteral("LayerCount"), false);
        // The switch is given a factor and no type, so it greys the factor's cells without any
        // edit of them.
        QCOMPARE(cell(model, "Standard", "LayerCount").data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    }

    void newRulesAreMadeOnlyForAValue()
    {
        PMCTableModel model;
        showSet(model);
        const QModelIndex index = cell(model, "Default", "MinArVia");
        QCOMPARE(index.data().toString(), QStringLiteral("N/A"));
        // Typing "n/a" in lower case is taken as no value, as is kind 10 without values. Where
        // there is no rule yet, both change nothing and must not create an empty one.
        QVERIFY(!model.setData(index, numeric({"n/a"}, 0)));
        QVERIFY(!model.setData(index, numeric({}, 10)));
        QVERIFY(!mFacade->hasTechnologyRule("Default", "MinArVia"));
        QVERIFY(model.setData(index, numeric({"5"}, 3)));
        QVERIFY(mFacade->hasTechnologyRule("Default", "MinArVia"));
        QCOMPARE(cell(model, "Default", "MinArVia").data().toString(), QStringLiteral(">= 5  mil"));
        // "N/A" takes the rule out again.
        QVERIFY(model.setData(cell(model, "Default", "MinArVia"), numeric({}, 10)));
        QVERIFY(!mFacade->hasTechnologyRule("Default", "MinArVia"));
        QCOMPARE(cell(model, "Default", "MinArVia").data().toString(), QStringLiteral("N/A"));
    }

    void optionCellsTakeTheCheckedList()
    {
        // The demo set has no row for this factor. The rule is added before the model loads the
        // set, so that the row is there to be found.
        QCOMPARE(mFacade->addTechnologyRuleToAllTypes(QStringLiteral("SurfaceFinish"), 0), 0);
        PMCTableModel model;
        showSet(model);
        QVERIFY(row(model, "SurfaceFinish") >= 0);
        // Looks the cell up again at each use, since the edits in between change the rules behind
        // it.
        const auto index = [&] { return cell(model, "HDI", "SurfaceFinish"); };
        // Option cells take the checked names as a plain QStringList, without the kind that
        // numeric cells need at the end.
        QVERIFY(model.setData(index(), QStringList{"ENIG", "ImAg"}));
        QCOMPARE(index().data().toString(), QStringLiteral("ENIG; ImAg "));
        // The same names in another order are the same choice, so this is no change.
        QVERIFY(!model.setData(index(), QStringList{"ImAg", "ENIG"}));
        QVERIFY(model.setData(index(), QStringList{"ENIG"}));
        QCOMPARE(index().data().toString(), QStringLiteral("ENIG "));
        // Nothing checked: the type no longer tests the factor.
        QVERIFY(model.setData(index(), QStringList{}));
        QVERIFY(!mFacade->hasTechnologyRule("HDI", "SurfaceFinish"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void editsOfTheWrongShapeAreRefused()
    {
        PMCTableModel model;
        showSet(model);
        // Column 0 holds the factor names and takes no edits, and a numeric cell takes them only
        // under the edit role. Both refusals are silent, which is why just one box is counted
        // below.
        QVERIFY(!model.setData(model.index(1, 0), numeric({"3"}, 5)));
        QVERIFY(!model.setData(cell(model, "HDI", "MinArVia"), numeric({"3"}, 5), Qt::DisplayRole));
        testsupport::LogCapture log;
        // A QStringList is the shape for option cells. On a numeric cell it is a mistake of the
        // calling code and not of the user, so it is reported with a box and an INTERNAL line
        // naming the expected type, and the stored condition stays.
        QVERIFY(!model.setData(cell(model, "HDI", "MinArVia"), QStringList{"3"}));
        QCOMPARE(mBoxes.shown.size(), 1);
        QVERIFY(log.contains("INTERNAL", "QVariantList"));
        QCOMPARE(cell(model, "HDI", "MinArVia").data().toString(), QStringLiteral("<= 4  mil"));
    }

    // After a test on the demo step: rules that failed grey, passed green, the headers of types
    // whose enabled rules all passed underlined; an edit forgets the results.
    void testResultsColourTheCellsUntilAnEdit()
    {
        // Registered before the step is tested, so that its id can be resolved; cleanup() takes it
        // out again.
        zelk__proxy_set_cb(&resolveStep);
        const int step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
        QVERIFY(step >= 0);
        PMCTableModel model;
        showSet(model);
        QCOMPARE(mFacade->testClassifications(step), 0);
        const QString chosen = mFacade->getClassificationName(step);
        QVERIFY(!chosen.isEmpty());
        int passedCells = 0;
        int failedCells = 0;
        for (const QString& type : mFacade->getTechnologyTypeNames(kSet)) {
            const int c = column(model, type);
            const bool underlined = model.headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().underline();
            // State 1 means that the type passed. Header and facade are compared for every type,
            // so a missing underline is caught as well as a wrong one.
            QCOMPARE(underlined, mFacade->getTechnologyTypeState(type) == 1);
            for (const QString& factor : mFacade->getTechnologyRuleNames(type, kSet)) {
                const QColor background = cell(model, type, factor).data(Qt::BackgroundRole).value<QColor>();
                const int state = mFacade->getTechnologyRuleState(type, factor);
                // After the test each rule in the set must have a definite result, 0 for failed or
                // 1 for passed; another state would leave its cell without either colour.
                QVERIFY(state == 0 || state == 1);
                QCOMPARE(background, state == 1 ? PMCTableModel::PassedRuleColour : PMCTableModel::FailedRuleColour);
                (state == 1 ? passedCells : failedCells)++;
            }
        }
        // The demo step must give both results. Otherwise the loop above would have checked only
        // one of the two colours.
        QVERIFY(passedCells > 0);
        QVERIFY(failedCells > 0);
        QVERIFY(model.headerData(column(model, chosen), Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
        QVERIFY(model.setData(cell(model, "HDI", "MinArVia"), numeric({"3"}, 5)));
        // One edit clears the results of all types and factors, not only those of the edited cell,
        // because the classification as a whole no longer matches the rules.
        for (int c = 1; c < model.columnCount(); ++c) {
            QVERIFY(!model.headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
            for (int r = 0; r < model.rowCount(); ++r)
                QCOMPARE(model.index(r, c).data(Qt::BackgroundRole).value<QColor>(),
                         QGuiApplication::palette().base().color());
        }
    }

    void aSavedEditIsReadBack()
    {
        PMCTableModel model;
        showSet(model);
        // Kind 7 includes the lower bound and excludes the upper one, so 2 and 12 read back as
        // "[2, 12)".
        QVERIFY(model.setData(cell(model, "Standard", "LayerCount"), numeric({"2", "12"}, 7)));
        QVERIFY(model.isModified());
        QVERIFY(model.save());
        QVERIFY(!model.isModified());
        QCOMPARE(cell(model, "Standard", "LayerCount").data(Qt::ForegroundRole).value<QColor>(),
                 QGuiApplication::palette().text().color());
        QFile file(mDemo.file("sets/TechnologySet.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checks the file itself: the two bounds are stored in one attribute with a bar between
        // them. The kind is not part of that text, so the brackets are proved only by reading the
        // set back.
        QVERIFY(file.readAll().contains("arg=\"2|12\""));
        // A fresh facade reads what was written.
        ZELK::SingleToneManager::destroyInstance();
        // The old instance held the edit in memory, so only a newly opened facade shows that the
        // file carries it. mFacade must be fetched again, as it pointed to the destroyed one.
        mDemo.openFacade();
        mFacade = mDemo.facade();
        QVERIFY(mFacade->setCurrentSupplier(kSet));
        PMCTableModel again;
        showSet(again);
        QCOMPARE(cell(again, "Standard", "LayerCount").data().toString(), QStringLiteral("[2, 12)  "));
    }

    void typesMoveByTheirDragData()
    {
        PMCTableModel model;
        showSet(model);
        QCOMPARE(model.mimeTypes(), QStringList{PMCTableModel::MoveMimeType});
        QCOMPARE(model.supportedDropActions(), Qt::MoveAction);
        // Column 3 is Default, the last of the three types. mimeData() hands the object over to
        // its caller, so the test holds it in a unique_ptr.
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 3)}));
        QVERIFY(data);
        // The drag data is the type's name written as a QString by QDataStream, so a reader must
        // use the same stream format.
        QDataStream stream(data->data(PMCTableModel::MoveMimeType));
        QString dragged;
        stream >> dragged;
        QCOMPARE(dragged, QStringLiteral("Default"));
        // An ignored drop reports success, whereas the move after it is refused because it has no
        // target cell: the target comes from the parent index, not from row and column.
        QVERIFY(model.dropMimeData(data.get(), Qt::IgnoreAction, -1, -1, QModelIndex()));
        QVERIFY(!model.dropMimeData(data.get(), Qt::MoveAction, 0, 1, QModelIndex()));
        QMimeData other;
        other.setText(QStringLiteral("Default"));
        // Plain text with a type's name is refused, since only the model's own format counts. The
        // next case has that format but no bytes, so no name can be read from it.
        QVERIFY(!model.dropMimeData(&other, Qt::MoveAction, -1, -1, model.index(0, 1)));
        QMimeData empty;
        empty.setData(PMCTableModel::MoveMimeType, QByteArray());
        QVERIFY(!model.dropMimeData(&empty, Qt::MoveAction, -1, -1, model.index(0, 1)));
        // Set up after the refused drops, so the count of 1 below belongs to the real move.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(0, 1)));
        QCOMPARE(changes.size(), 1);
        // A move shifts several columns at once, so the signal carries an invalid index in place
        // of a single changed cell.
        QVERIFY(!changes.first().at(0).value<QModelIndex>().isValid());
        // Dropped on column 1, Default takes the first place among the types, and HDI and Standard
        // each move one to the right.
        QCOMPARE(mFacade->getTechnologyTypeNames(kSet), (QStringList{"Default", "HDI", "Standard"}));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Default"));
        QVERIFY(model.isModified());
        // Positions count from 0 among the types, without the factor column. With three types the
        // valid ones are 0 to 2, so 3 and -1 are refused.
        QVERIFY(!model.moveType(QStringLiteral("HDI"), 3));
        QVERIFY(!model.moveType(QStringLiteral("HDI"), -1));
    }
};

// The test class with its Q_OBJECT macro is defined in this source, so its moc output has to be
// included after it.
QTEST_MAIN(PMCModelTest)
#include "pmcmodel_test.moc"
