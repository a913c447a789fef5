// The Soldering Requirements page as a person uses it, offscreen: the real panel on a copy of
// the demo sets, with an installation whose soldering table names lead types by their codes so
// that the option rules apply. Cells are edited through the editors the views open, boxes are
// answered through the message box's seam and recorded.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "DemoSets.h"
#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "ScriptedBoxes.h"
#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "gen_line_host.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"
#include "zelk_dprstablewidgets.h"
#include "zelk_editors.h"
#include "zelk_listfilter.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_soldering.h"
#include "zelk_solderingwidgets.h"

using ZELK::SingleToneManager;
using ZELK::SolderingEditor;
using ZELK::ZELKEditors;

namespace {

// The set that is current when the panel opens, so tests that select nothing work on it.
const QString kMine = ZELK::Storage::MyClassifications;
// A second set that reads the same installation table. Its entries start out equal to those of
// kMine, and a difference between the two can only come from an edit.
const QString kOther = QStringLiteral("Quick Turn Proto");

// Three entries: a post terminal, a wraparound with a concave corner and a flat lead.
const QByteArray kLeadRules = R"(<?xml version="1.0" encoding="UTF-8"?>
<LeadRulesSet Version="1">
  <TermDefinitions>
    <TermDef name="LeadType" type="Options"><Option value="A-Post Terminal" /><Option value="B-Ball" />
      <Option value="F-Flat" /><Option value="N-No Lead" /><Option value="R-Wraparound" /><Option value="-Other" /></TermDef>
    <TermDef name="ExtLeadForm" type="Options"><Option value="Butt" /><Option value="Flatten-Post" />
      <Option value="Concave" /><Option value="Open-ring" /><Option value="Collapsing" /></TermDef>
    <TermDef name="FlatLug" type="Options"><Option value="Yes" /><Option value="No" /></TermDef>
    <TermDef name="SubType" type="Options"><Option value="E" /><Option value="O" /></TermDef>
    <TermDef name="LeadFormation" type="Options"><Option value="Quad" /><Option value="Corner" /></TermDef>
    <TermDef name="PackageType" type="Options"><Option value="CY" /><Option value="GA" /><Option value="SO" /></TermDef>
    <TermDef name="PullBack" type="Options"><Option value="Yes" /><Option value="No" /></TermDef>
  </TermDefinitions>
  <Conditions>
    <Condition name="Post" priority="1">
      <Term name="LeadType" value="A" op="EQ" type="Options" />
      <Term name="ExtLeadForm" value="Butt" op="EQ" type="Options" />
      <Term name="#Leads" value="2" op="EQ" type="Number" />
      <Term name="Length" value="100" op="EQ" type="LengthMil" />
    </Condition>
    <Condition name="Wrap" priority="2">
      <Term name="LeadType" value="R" op="EQ" type="Options" />
      <Term name="ExtLeadForm" value="Concave" op="EQ" type="Options" />
      <Term name="LeadFormation" value="Corner" op="EQ" type="Options" />
    </Condition>
    <Condition name="Flat" priority="3">
      <Term name="LeadType" value="F" op="EQ" type="Options" />
      <Term name="FlatLug" value="Yes" op="EQ" type="Options" />
    </Condition>
  </Conditions>
  <Table name="LevelA">
    <Rule name="Toe" value="10" condition="Post" type="LengthMil" />
    <Rule name="Periphery" value="5" condition="Post" type="LengthMil" />
    <Rule name="Toe" value="12" condition="Wrap" type="LengthMil" />
    <Rule name="Inner" value="4" condition="Wrap" type="LengthMil" />
    <Rule name="Toe" value="14" condition="Flat" type="LengthMil" />
  </Table>
  <Table name="LevelB">
    <Rule name="Toe" value="20" condition="Post" type="LengthMil" />
    <Rule name="Toe" value="22" condition="Wrap" type="LengthMil" />
    <Rule name="Toe" value="24" condition="Flat" type="LengthMil" />
  </Table>
  <Table name="LevelC">
    <Rule name="Toe" value="30" condition="Post" type="LengthMil" />
    <Rule name="Toe" value="32" condition="Wrap" type="LengthMil" />
    <Rule name="Toe" value="34" condition="Flat" type="LengthMil" />
  </Table>
</LeadRulesSet>)";

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each of them and a
// _data slot feeding the test of the same name. The helpers above stand in the plain private
// section so that they are not run as tests. Most read one of three places: the cell's text, the
// page's manager with edits not yet applied, or the classification set after they were applied.
class SolderingPageTest : public QObject {
    Q_OBJECT

private:
    // Declared before mPanel, so that even without cleanup() the panel would be destroyed first
    // and the sets it reads last.
    testsupport::DemoSets mDemo;
    std::unique_ptr<ZELKEditors> mPanel;
    // Records each message box instead of showing it and returns the preset answer. Many tests end
    // by requiring that nothing was recorded, because an unexpected box is how a failure inside
    // the page would show itself.
    testsupport::ScriptedBoxes mBoxes;

    // Also called in the middle of a test, to reopen the page after the panel and the set storage
    // were destroyed. QVERIFY leaves only this helper when it fails, so init() checks on its own
    // that the page exists.
    void openPanel()
    {
        mPanel = std::make_unique<ZELKEditors>(nullptr, Qt::WindowFlags());
        mPanel->resize(1200, 800);
        mPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
        QVERIFY(mPanel->setCurrentTab(ZELK::SolderingTab));
    }
    // Looked up anew on each call and not kept in a member, because tests destroy the panel and
    // open another; a kept pointer would dangle.
    SolderingEditor* page() const { return mPanel->findChild<SolderingEditor*>(); }
    QTabWidget* levels() const { return page()->findChild<QTabWidget*>(QStringLiteral("solderingTabWidget")); }
    // The level is matched with its exact spelling, and an unknown name gives null. The default is
    // LevelA, the tab shown when the page opens.
    RuleTableView* view(const QString& level = QStringLiteral("LevelA")) const { return page()->viewOfLevel(level); }
    // An empty set name stands for the current set, so after selectSet(kOther) this is the manager
    // of kOther. Asking may also build a manager, as it does after a set's model was dropped.
    std::shared_ptr<ZELK::SolderingManager> manager() const { return page()->getManager(QString()); }
    int column(const QString& name) const { return manager()->getColumnIndex(name); }
    // The view's cell of an entry, found by the Name column as a reader finds it.
    QModelIndex cell(RuleTableView* table, const QString& entry, const QString& columnName) const
    {
        // Rows are counted in the view's own model, so an entry hidden by the lead-type filter is
        // not found and a moved row is found at its new place.
        QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, column("Name")).data().toString() == entry)
                return model->index(row, column(columnName));
        // An entry that is not shown gives an invalid index, whose data reads as an empty text.
        return QModelIndex();
    }
    // The text as displayed, unit included, which is why many checks use startsWith. An empty
    // result means a blank cell, but also a missing entry. The level has to be the one on display,
    // as the views share a model that serves one level at a time.
    QString shown(const QString& entry, const QString& columnName, const QString& level = QStringLiteral("LevelA"))
    {
        return cell(view(level), entry, columnName).data().toString();
    }
    // Opens the cell's editor as a double click does; null when none opens.
    QWidget* openEditor(RuleTableView* table, const QModelIndex& index)
    {
        // The cell is made current first, as a click would do, and then edited. The delegate may
        // decline to create an editor, and then the search below finds nothing.
        table->setCurrentIndex(index);
        table->edit(index);
        // Editors are children of the viewport. One closed a moment ago may still be there, hidden
        // until its deferred deletion, so only a visible one counts.
        for (QWidget* child : table->viewport()->findChildren<QWidget*>())
            if (child->isVisible() && (qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child)))
                return child;
        return nullptr;
    }
    // Presses Return in the editor and waits until the delegate has written the cell: the
    // view commits some editors only once it is back in the event loop.
    void commit(RuleTableView* table, QWidget* editor)
    {
        // The spy is set up before the key press because some editors write during it. The string
        // form of the signal is needed since itemDelegate() returns the Qt base class, which does
        // not declare modelDataChanged.
        QSignalSpy written(table->itemDelegate(), SIGNAL(modelDataChanged(QModelIndex)));
        QTest::keyClick(editor, Qt::Key_Return);
        // Waits only if nothing was written yet. wait() expects a further signal, so calling it
        // after the write would run into the two-second limit.
        if (written.isEmpty())
            QVERIFY(written.wait(2000));
    }
    // Types the text into the cell's line edit and presses Return.
    void type(const QString& entry, const QString& columnName, const QString& text,
              const QString& level = QStringLiteral("LevelA"))
    {
        // A null edit means that the cell opened no editor or opened a combo box; the message
        // names the cell, since many tests share this helper.
        auto* edit = qobject_cast<QLineEdit*>(openEditor(view(level), cell(view(level), entry, columnName)));
        QVERIFY2(edit, qPrintable(entry + "/" + columnName));
        // With the old text selected, the typed text replaces it instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        commit(view(level), edit);
    }
    // Picks an option through the cell's combo box. Setting the index alone writes nothing to the
    // model; the Return sent by commit() does.
    void choose(const QString& entry, const QString& columnName, const QString& option)
    {
        auto* combo = qobject_cast<QComboBox*>(openEditor(view(), cell(view(), entry, columnName)));
        QVERIFY2(combo, qPrintable(entry + "/" + columnName));
        // The option has to match an item's full text, and findText gives -1 when the rules do not
        // offer it.
        const int item = combo->findText(option);
        QVERIFY2(item >= 0, qPrintable(option));
        combo->setCurrentIndex(item);
        commit(view(), combo);
    }
    // The rule as the page's manager holds it (the edits not yet applied).
    QString edited(const QString& entry, const QString& rule, const QString& level = QStringLiteral("LevelA")) const
    {
        // Goes by the manager's list for the level and not by the view, so it also reads levels
        // that are not on display. An unknown entry and an entry without the rule both give an
        // empty text.
        for (const ZELK::LeadRuleConditionPtr& found : manager()->getLeadRuleConditions(level))
            if (found->getName() == entry)
                if (const UlmarGenerics::LeadRulePtr value = found->getRule(rule))
                    return value->getStrValue();
        return QString();
    }
    // The rule as the classification set holds it.
    static QString inSet(const QString& set, const QString& entry, const QString& rule)
    {
        // Looks in LevelA only. An unknown set, a missing table and a missing rule all give an
        // empty text, so a test that expects a number fails with a readable comparison instead of
        // a crash.
        UlmarGenerics::LeadRulesSet* rules = SingleToneManager::GetInstance()->getLeadRules(set);
        UlmarGenerics::LeadRuleTable* table = rules ? rules->getLeadRuleTable(QStringLiteral("LevelA")) : nullptr;
        if (table)
            for (const UlmarGenerics::LeadRule* found : table->getRulesOfCondition(entry))
                if (found->getName() == rule)
                    return found->getStrValue();
        return QString();
    }
    // The manager's order for a level. Comparing it across the levels shows whether a move,
    // creation or deletion reached all of them.
    QStringList entryNames(const QString& level) const
    {
        QStringList names;
        for (const ZELK::LeadRuleConditionPtr& entry : manager()->getLeadRuleConditions(level))
            names << entry->getName();
        return names;
    }
    // Includes the empty item that heads the page's option lists, which lets the user clear a
    // condition.
    QStringList comboItems(QComboBox* combo) const
    {
        QStringList items;
        for (int item = 0; item < combo->count(); ++item)
            items << combo->itemText(item);
        return items;
    }
    // Calls the slot that the panel's set list would trigger, so the pages hear of the new set in
    // the usual way.
    void selectSet(const QString& name) { mPanel->on_zelkEditorsSuppliersWidget_supplierSelected(name); }

private slots:
    // The installation's table has to be in place before the panel is created, because the panel
    // reads it while opening. The boxes are cleared before that too, so that a box raised during
    // opening still counts against the test.
    void init()
    {
        mDemo.open({{QStringLiteral("all/adm/lead_rules.xml"), QByteArray(kLeadRules)}});
        mBoxes.clear();
        openPanel();
        QVERIFY(page());
    }
    // The panel goes first, while the sets its pages work on still exist. Qt Test calls this after
    // a failed test as well, so one failure does not leave its panel to the next test.
    void cleanup()
    {
        mPanel.reset();
        mDemo.close();
    }

    // The starting state that the other tests take for granted: LevelA on display, kMine current
    // and the three entries of kLeadRules as rows.
    void thePageShowsLevelAOfTheCurrentSetOnItsTab()
    {
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->tabText(ZELK::SolderingTab), QStringLiteral("Soldering Requirements"));
        QVERIFY(tabs->widget(ZELK::SolderingTab)->isAncestorOf(page()));
        QCOMPARE(levels()->currentIndex(), 0);
        QCOMPARE(levels()->tabText(2), QStringLiteral("Level C"));
        QCOMPARE(page()->getCurrentSupplier(), kMine);
        QCOMPARE(view()->model()->rowCount(), 3);
        // Only the number is checked; the unit text after it may follow the units setting.
        QVERIFY2(shown("Post", "Toe").startsWith("10"), qPrintable(shown("Post", "Toe")));
        QCOMPARE(shown("Wrap", "Name"), QStringLiteral("Wrap"));
        // Cells the option rules exclude show nothing: a post terminal has no inner ring.
        QVERIFY(shown("Post", "Inner").isEmpty());
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // The views hold the same model, so it can show one level at a time: switching the tab makes
    // it load that level's rules. Toe of Post therefore reads 30 once Level C is on top, and Toe
    // of Flat reads 24 on Level B. Code that reads a view has to make its tab current first.
    void theThreeLevelsShareTheSetsModelEachLoadingItsOwnRules()
    {
        QCOMPARE(view("LevelB")->model(), view()->model());
        QCOMPARE(view("LevelC")->model(), view()->model());
        levels()->setCurrentIndex(2);
        QCOMPARE(page()->getCurrentView(), view("LevelC"));
        QCOMPARE(page()->getTableName(), QStringLiteral("LevelC"));
        QVERIFY2(shown("Post", "Toe", "LevelC").startsWith("30"), qPrintable(shown("Post", "Toe", "LevelC")));
        levels()->setCurrentIndex(1);
        QVERIFY(shown("Flat", "Toe", "LevelB").startsWith("24"));
        // Level names are compared with their case, so a misspelt one gives null and not some
        // default view.
        QVERIFY(page()->viewOfLevel(QStringLiteral("levelb")) == nullptr);
    }

    // The codes are the part of each defined option before the dash, so "A-Post Terminal" becomes
    // "A". Cutting "-Other" the same way would leave nothing, which would look like the empty
    // item.
    void theLeadTypeComboListsCodesAfterAnEmptyItem()
    {
        auto* combo = qobject_cast<QComboBox*>(openEditor(view(), cell(view(), "Post", "LeadType")));
        QVERIFY(combo);
        // An option beginning with "-" keeps its text.
        QCOMPARE(comboItems(combo), (QStringList{"", "A", "B", "F", "N", "R", "-Other"}));
        for (int item = 0; item < combo->count(); ++item)
            QCOMPARE(combo->itemData(item), QVariant(true));
        QCOMPARE(combo->currentText(), QStringLiteral("A"));
        QCOMPARE(page()->findChild<QLabel*>(QStringLiteral("rulesInfoLabel"))->text(),
                 QStringLiteral("Select from availabe options from drop down list"));
    }

    // The editor column says what has to open: "combo", "line" or "none". Items are compared for
    // combo boxes only and start with the empty item.
    void theOptionRulesDecideWhichEditorOpens_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("columnName");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("post terminal forms") << "Post"
                                             << "ExtLeadForm"
                                             << "combo" << QStringList{"", "Butt", "Flatten-Post"};
        // The form rule is exclusive and has no entry for lead type F, so the cell is closed to
        // editing, although the table defines forms in general.
        QTest::newRow("flat lead has no form") << "Flat"
                                               << "ExtLeadForm"
                                               << "none" << QStringList();
        QTest::newRow("flat lug of a flat lead") << "Flat"
                                                 << "FlatLug"
                                                 << "combo" << QStringList{"", "Yes", "No"};
        QTest::newRow("post terminal has no inner ring") << "Post"
                                                         << "Inner"
                                                         << "none" << QStringList();
        // Wrap has the lead type R, the form Concave and the formation Corner, the combination
        // that allows Inner and excludes Periphery. It pairs with the wraparound case below, which
        // reads the same row.
        QTest::newRow("concave corner has an inner ring") << "Wrap"
                                                          << "Inner"
                                                          << "line" << QStringList();
        QTest::newRow("wraparound has no periphery") << "Wrap"
                                                     << "Periphery"
                                                     << "none" << QStringList();
        QTest::newRow("toe") << "Post"
                             << "Toe"
                             << "line" << QStringList();
        QTest::newRow("lead count") << "Post"
                                    << "#Leads"
                                    << "line" << QStringList();
    }
    // The cell is opened through the view, so the delegate's decision is tested together with the
    // model's. A closed cell must simply open nothing: the last check makes sure that no box
    // explains the refusal.
    void theOptionRulesDecideWhichEditorOpens()
    {
        QFETCH(QString, entry);
        QFETCH(QString, columnName);
        QFETCH(QString, editor);
        QFETCH(QStringList, items);
        QWidget* opened = openEditor(view(), cell(view(), entry, columnName));
        if (editor == "none") {
            QVERIFY(!opened);
        } else if (editor == "combo") {
            auto* combo = qobject_cast<QComboBox*>(opened);
            QVERIFY(combo);
            QCOMPARE(comboItems(combo), items);
        } else {
            // The class asked for is the page's own LineEdit and not plain QLineEdit, so a default
            // editor from Qt would fail here.
            QVERIFY(qobject_cast<LineEdit*>(opened));
        }
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // The other conditions were chosen for the old lead type and may not exist for the new one.
    // Going from A to B therefore clears the form Butt, the count 2 and the length 100 of Post,
    // while its name stays, because it identifies the entry.
    void anotherLeadTypeEmptiesTheRowsOtherConditions()
    {
        choose("Post", "LeadType", "B");
        QCOMPARE(shown("Post", "LeadType"), QStringLiteral("B"));
        for (const char* cleared : {"ExtLeadForm", "#Leads", "Length"})
            QVERIFY2(shown("Post", cleared).isEmpty(), cleared);
        QCOMPARE(shown("Post", "Name"), QStringLiteral("Post"));
        // The same lead type again keeps the row.
        choose("Wrap", "LeadType", "R");
        QCOMPARE(shown("Wrap", "ExtLeadForm"), QStringLiteral("Concave"));
        QCOMPARE(shown("Wrap", "LeadFormation"), QStringLiteral("Corner"));
        // Changing Post marks the set as changed although nothing was applied to it yet.
        QVERIFY(page()->hasChanges(kMine));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // Units are 0 for imperial and 1 for metric. The stored column is the text the manager must
    // hold, in mil and without a unit, except for a percentage, which keeps its sign.
    void resultTextsAreReadInTheirUnits_data()
    {
        QTest::addColumn<QString>("columnName");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // A typed length means the units the cell shows, or the unit typed after it; the level
        // keeps it in mil, as the cells show it and the runs read it.
        QTest::newRow("toe in mil, minus kept") << "Toe" << 0 << "-12 mil"
                                                << "-12";
        // With metric units a bare number is in millimetres. One mil is 0.0254 mm, so 25.4 /
        // 0.0254 = 1000.
        QTest::newRow("toe metric") << "Toe" << 1 << "25.4"
                                    << "1000";
        QTest::newRow("periphery percent as typed") << "Periphery" << 0 << "10%"
                                                    << "10%";
        // A typed unit overrules the setting: the page is metric, but "10ml" is taken as 10 mil
        // and stored unconverted.
        QTest::newRow("periphery ml is imperial") << "Periphery" << 1 << "10ml"
                                                  << "10";
        // The reverse case: the page is imperial and the suffix makes the value metric. 10 /
        // 0.0254 = 393.7007874, stored with six decimals.
        QTest::newRow("periphery mm is metric") << "Periphery" << 0 << "10mm"
                                                << "393.700787";
        QTest::newRow("periphery in the editor's units") << "Periphery" << 1 << "10"
                                                         << "393.700787";
    }
    // The units are set on the panel before the editor opens, since the editor reads a bare number
    // in the units then in force. The check after it makes sure that the setting reached the page.
    void resultTextsAreReadInTheirUnits()
    {
        QFETCH(QString, columnName);
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        mPanel->setUnits(units);
        QCOMPARE(page()->getUnits(), units);
        type("Post", columnName, typed);
        QCOMPARE(edited("Post", columnName), stored);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // The reason is only a part of the expected message, so the surrounding wording may change.
    // The name case types 300 characters against a limit of 255.
    void aTextTheCellCannotReadStaysInItsEditor_data()
    {
        QTest::addColumn<QString>("columnName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a comparison in a result") << "Toe"
                                                  << "<= 7"
                                                  << "Enter one number";
        QTest::newRow("an exponent") << "Toe"
                                     << "1e3"
                                     << "exponent";
        QTest::newRow("a word") << "Heel"
                                << "12 abc"
                                << "\"abc\" is not a unit";
        QTest::newRow("a name too long") << "Name" << QString(300, QLatin1Char('n')) << "At most 255 characters";
    }
    void aTextTheCellCannotReadStaysInItsEditor()
    {
        QFETCH(QString, columnName);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        // Two readings are kept for comparison. The level's value covers the result columns; Name
        // is a condition and not a rule, so for it the text shown in the cell is the one that
        // tells.
        const QString before = edited("Post", columnName);
        const QModelIndex index = cell(view(), "Post", columnName);
        const QString shownBefore = index.data().toString();
        auto* edit = qobject_cast<QLineEdit*>(openEditor(view(), index));
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Return is sent directly and not through commit(), which would wait for a write that must
        // not happen here.
        QTest::keyClick(edit, Qt::Key_Return);
        // Some editors are committed only from the event loop. Running it once gives a queued
        // write the chance to happen, or the checks below would pass merely by being too early.
        QCoreApplication::processEvents();
        // Every character stays; the edit stays open, marked, with the reason on the page's
        // information line; nothing is written.
        QCOMPARE(edit->text(), typed);
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY2(edit->toolTip().contains(reason), qPrintable(edit->toolTip()));
        QVERIFY2(page()->findChild<QLabel*>("rulesInfoLabel")->text().contains(reason),
                 qPrintable(page()->findChild<QLabel*>("rulesInfoLabel")->text()));
        QCOMPARE(edited("Post", columnName), before);
        QCOMPARE(index.data().toString(), shownBefore);
        // Escape abandons the edit, so the rejected text is not offered again when the page loses
        // focus or is closed.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // The row order belongs to the entries and not to a view, and it has to stay the same in the
    // three levels, or a row number would mean different entries in different levels.
    void aRowMovedInOneLevelMovesInTheOthers()
    {
        QCOMPARE(entryNames("LevelB").mid(0, 3), (QStringList{"Post", "Wrap", "Flat"}));
        // The user drags the first row's header below the third.
        view()->verticalHeader()->moveSection(0, 2);
        // Moving Post from position 0 to 2 shifts the other two up, which gives Wrap, Flat, Post.
        for (const QString& level : {QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")})
            QCOMPARE(entryNames(level).mid(0, 3), (QStringList{"Wrap", "Flat", "Post"}));
        // Read by model row and not by header position: the drag has to reorder the data itself,
        // since a header that only rearranged its sections would leave Post at model row 0.
        QCOMPARE(view()->model()->index(2, column("Name")).data().toString(), QStringLiteral("Post"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // An edit passes through two stages. Typing changes the manager's copy only, so the set still
    // reads 10; leaving the page's tab hands the edit to the set, which then reads 15. Writing the
    // file is a third step that is not taken here.
    void leavingThePageAppliesTheEditsWithoutEditCompleted()
    {
        QSignalSpy completed(page(), &SolderingEditor::editCompleted);
        type("Post", "Toe", "15");
        QCOMPARE(edited("Post", "Toe"), QStringLiteral("15"));
        QCOMPARE(inSet(kMine, "Post", "Toe"), QStringLiteral("10"));
        // Another level of the page applies nothing.
        levels()->setCurrentIndex(1);
        QCOMPARE(inSet(kMine, "Post", "Toe"), QStringLiteral("10"));
        // Switching to another tab of the panel is what counts as leaving the page; switching
        // between the levels above does not.
        mPanel->setCurrentTab(ZELK::ConstraintsTab);
        QCOMPARE(inSet(kMine, "Post", "Toe"), QStringLiteral("15"));
        // editCompleted must stay silent, because applying on the way out is not the user's
        // explicit completion of the edit.
        QCOMPARE(completed.count(), 0);
        // Applied is not saved: the panel still asks before it closes.
        QVERIFY(mPanel->anyRulePageChanged());
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void anEditSavedIsReadBackFromTheSetsFile()
    {
        type("Post", "Toe", "15");
        // The set has no table of its own until the first save, so the file's existence afterwards
        // proves that this save wrote it.
        QVERIFY(!QFile::exists(mDemo.file("sets/lead_rules.xml")));
        // The window's Save action.
        mPanel->saveSupplierSlot();
        QVERIFY(QFile::exists(mDemo.file("sets/lead_rules.xml")));
        QVERIFY(!page()->hasChanges(kMine));
        QVERIFY(!mPanel->anyRulePageChanged());
        // The panel is destroyed first because its pages use the storage. The storage is then
        // destroyed as well; otherwise the reopened page could show the 15 from memory, and the
        // file would not be tested.
        mPanel.reset();
        SingleToneManager::destroyInstance();
        openPanel();
        QCOMPARE(edited("Post", "Toe"), QStringLiteral("15"));
        QVERIFY2(shown("Post", "Toe").startsWith("15"), qPrintable(shown("Post", "Toe")));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aSavedEditChangesOnlyItsRulesLine()
    {
        // The set reads the installation's table; its first save copies that table with the
        // edit, the rules of every entry in the order the installation's file has them.
        type("Post", "Toe", "15");
        // The Level B tab must be on top before its view is typed into, since the shared model
        // holds the rules of the level on display.
        levels()->setCurrentIndex(1);
        type("Wrap", "Toe", "-3", QStringLiteral("LevelB"));
        mPanel->saveSupplierSlot();
        // The message is chosen with a condition because first() may not be called on an empty
        // list.
        QVERIFY2(mBoxes.shown.isEmpty(), mBoxes.shown.isEmpty() ? "" : qPrintable(mBoxes.shown.first().text));
        UlmarGenerics::LeadRulesSet* read = nullptr;
        QCOMPARE(gen__rules_load(mDemo.file("install/all/adm/lead_rules.xml").toLocal8Bit().constData(), &read), 0);
        // The loader hands back a plain pointer that the caller has to free, so it is wrapped at
        // once.
        std::unique_ptr<UlmarGenerics::LeadRulesSet> installed(read);
        // The installation's table is passed through the same writer as the saved file.
        // Differences of layout between the literal above and the writer's output then drop out,
        // and only changes of content remain.
        QByteArray asWritten;
        QCOMPARE(gen__rules_text(installed.get(), &asWritten), 0);
        // Each changed line is given as "old => new". The adjacent string literals join into one,
        // so the list has two elements, one for each edit.
        QCOMPARE(testsupport::changedLines(asWritten, testsupport::readFile(mDemo.file("sets/lead_rules.xml"))),
                 QStringList({R"(<Rule name="Toe" value="10" condition="Post" type="LengthMil" /> => )"
                              R"(<Rule name="Toe" value="15" condition="Post" type="LengthMil" />)",
                              R"(<Rule name="Toe" value="22" condition="Wrap" type="LengthMil" /> => )"
                              R"(<Rule name="Toe" value="-3" condition="Wrap" type="LengthMil" />)"}));
    }

    // The edit was not applied before closing, so Save has to take it from the page through the
    // set into the file. The file is read with the loader and not through the panel, whose memory
    // would hold the value anyway.
    void closingWithAnswerSaveWritesASetChangedOnlyHere()
    {
        type("Post", "Toe", "15");
        mBoxes.answer = QMessageBox::Save;
        QVERIFY(mPanel->maybeClose());
        QCOMPARE(mBoxes.shown.size(), 1);
        UlmarGenerics::LeadRulesSet* rules = nullptr;
        QCOMPARE(gen__rules_load(mDemo.file("sets/lead_rules.xml").toLocal8Bit().constData(), &rules), 0);
        std::unique_ptr<UlmarGenerics::LeadRulesSet> saved(rules);
        const QList<UlmarGenerics::LeadRule*> post = saved->getLeadRuleTable("LevelA")->getRulesOfCondition("Post");
        // Post has a Periphery rule beside Toe, so the rule is searched by name and not taken by
        // position.
        QVERIFY(std::any_of(post.begin(), post.end(), [](const UlmarGenerics::LeadRule* rule) {
            return rule->getName() == "Toe" && rule->getStrValue() == "15";
        }));
    }

    void aSaveRequestWithoutChangesSavesNothing()
    {
        QSignalSpy completed(page(), &SolderingEditor::editCompleted);
        // The Attribute Assignment page saves the whole set on every request, by design: only
        // this page is asked here.
        QObject::disconnect(mPanel.get(), &ZELKEditors::saveSupplierRequest, mPanel->findChild<ZELK::DprsEditor*>(),
                            nullptr);
        // Sends the request as the panel does on a save. Without changes the page has to ignore
        // it: no completion is reported and no copy of the installation's table is written.
        emit mPanel->saveSupplierRequest(kMine);
        QCOMPARE(completed.count(), 0);
        QVERIFY(!QFile::exists(mDemo.file("sets/lead_rules.xml")));
    }

    // The answers differ in two ways: whether the page closes, and what the set holds afterwards.
    // Cancel and Discard both leave 10 in the set, but only Discard lets the page go.
    void closingThePageAsksOnceForTwoChangedSets_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("inMine");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << "10";
        QTest::newRow("apply") << int(QMessageBox::Apply) << true << "15";
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << "10";
    }
    void closingThePageAsksOnceForTwoChangedSets()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QString, inMine);
        type("Post", "Toe", "15");
        // Choosing another set neither applies nor drops the edit made in kMine. Its edits wait in
        // their own manager, so two sets are changed at once when the page closes.
        selectSet(kOther);
        QCOMPARE(page()->getCurrentSupplier(), kOther);
        type("Flat", "Toe", "16");
        mBoxes.answer = answer;
        // close() returns whether the widget accepted the closing, which is how a Cancel becomes
        // visible here.
        QCOMPARE(page()->close(), closed);
        // One box for both sets: the answer holds for all of them, and the user is not asked set
        // by set.
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown.first().title, QStringLiteral("Analysis Configuration Manager"));
        QCOMPARE(mBoxes.shown.first().text,
                 QStringLiteral("Changes have been made.\nClick 'Apply' to apply data before closing."));
        QCOMPARE(inSet(kMine, "Post", "Toe"), inMine);
        // The set reads 16 only after Apply; otherwise it keeps the 14 of the installation's
        // table.
        QCOMPARE(inSet(kOther, "Flat", "Toe"), answer == QMessageBox::Apply ? QStringLiteral("16") : "14");
    }

    // The strip filters through the shown view's model, so its effect is seen in the row count.
    // Post is the only entry with lead type A, so one click reduces three rows to one, and a
    // second click releases the filter.
    void theLeadTypeStripFiltersTheShownLevel()
    {
        auto* strip = page()->findChild<ZELK::ListFilterForFilterableTable*>(QStringLiteral("listFilterWidget"));
        QVERIFY(strip);
        QCOMPARE(strip->buttons().size(), 12);
        QToolButton* post = nullptr;
        // Buttons are matched by the key taken from their text, because the text may hold more
        // than the code.
        for (QToolButton* button : strip->buttons())
            if (ZELK::ListFilterForFilterableTable::itemKey(button->text()) == "A")
                post = button;
        QVERIFY(post && post->isEnabled());
        QTest::mouseClick(post, Qt::LeftButton);
        QCOMPARE(view()->model()->rowCount(), 1);
        // After another set was chosen the strip filters that set.
        QTest::mouseClick(post, Qt::LeftButton);
        QCOMPARE(view()->model()->rowCount(), 3);
        selectSet(kOther);
        QTest::mouseClick(post, Qt::LeftButton);
        // The strip has to follow the change of set. If it still held the proxy of kMine, the
        // click would filter a table that is no longer shown, and this view would keep its three
        // rows.
        QCOMPARE(view()->model(), page()->getProxyModel(kOther));
        QCOMPARE(view()->model()->rowCount(), 1);
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // Imperial units are set explicitly first, so the comparison does not depend on the units the
    // panel starts with. Only the display has to change; the length itself stays 100 mil.
    void unitsChangeShowsTheCellsInTheNewUnits()
    {
        mPanel->setUnits(0);
        const QString imperial = shown("Post", "Length");
        mPanel->setUnits(1);
        QVERIFY2(shown("Post", "Length") != imperial, qPrintable(imperial));
        QCOMPARE(page()->getUnits(), 1);
    }

    void droppingASetForgetsItsModelAndEdits()
    {
        type("Post", "Toe", "15");
        // A set never shown is ignored.
        page()->removeSupplierModels(QStringLiteral("never shown"));
        QVERIFY(page()->hasModel(kMine));
        // Drops the model together with the edits it held. The view is left without a model, since
        // it would otherwise go on using one that was removed.
        page()->removeSupplierModels(kMine);
        QVERIFY(!page()->hasModel(kMine));
        QVERIFY(!view()->model());
        // Built afresh from the set the next time it is asked for.
        QVERIFY(!page()->hasChanges(kMine));
        // Asking for the manager builds a new one from the set, to which the typed 15 was not
        // applied, so it reads 10 again.
        QCOMPARE(edited("Post", "Toe"), QStringLiteral("10"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    // Goes through the actions of the context menu, which work on the selected row; that is why a
    // row is selected before each trigger.
    void entriesAreCreatedAndDeletedInEveryLevel()
    {
        view()->selectRow(cell(view(), "Post", "Name").row());
        view()->initContextMenu();
        view()->createAction()->trigger();
        // The new entry stands directly below its source and takes its name with a number added.
        // The order is checked in the three levels, not only in the one on display.
        for (const QString& level : {QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")})
            QVERIFY2(entryNames(level).mid(0, 4) == (QStringList{"Post", "Post0", "Wrap", "Flat"}), qPrintable(level));
        QCOMPARE(shown("Post0", "LeadType"), QStringLiteral("A"));
        QVERIFY(page()->hasChanges(kMine));
        // The row is looked up again because Post0 has moved Wrap from row 1 to row 2; the old
        // number would delete another entry.
        view()->selectRow(cell(view(), "Wrap", "Name").row());
        view()->deleteAction()->trigger();
        QCOMPARE(mBoxes.shown.size(), 1);
        QCOMPARE(mBoxes.shown.first().text, QStringLiteral("The entry will be deleted for all the levels"));
        for (const QString& level : {QStringLiteral("LevelA"), QStringLiteral("LevelB"), QStringLiteral("LevelC")})
            QVERIFY2(!entryNames(level).contains("Wrap"), qPrintable(level));
        // Three entries, one created and one deleted.
        QCOMPARE(view()->model()->rowCount(), 3);
    }

    // The edit is undone before it was applied, so both the page's copy and the set have to read
    // 10 afterwards.
    void aRevertedSetIsShownAfreshFromItsFiles()
    {
        type("Post", "Toe", "15");
        mPanel->revertSupplierData(kMine);
        QVERIFY(!page()->hasChanges(kMine));
        // Leaves the tab and comes back, since the page rebuilds its model when it is shown again.
        // The view must have one by then.
        mPanel->setCurrentTab(ZELK::ConstraintsTab);
        mPanel->setCurrentTab(ZELK::SolderingTab);
        QVERIFY(view()->model());
        QVERIFY2(shown("Post", "Toe").startsWith("10"), qPrintable(shown("Post", "Toe")));
        QCOMPARE(inSet(kMine, "Post", "Toe"), QStringLiteral("10"));
        QVERIFY(mBoxes.shown.isEmpty());
    }

    void aSetRenamedOnThePanelKeepsItsEdits()
    {
        // The host hears of the new name.
        QVERIFY(linehost::reset());
        QCOMPARE(linehost::addCommand("update_package_type",
                                      {linehost::Param::text("supplier"), linehost::Param::text("mode"),
                                       linehost::Param::text("new_name")},
                                      [](linehost::Call&) { return 0; }),
                 0);
        const QString renamed = QStringLiteral("proto b");
        // The set is made current before it is renamed, so the test also shows that the page
        // follows the new name and does not stay on one that no longer exists.
        selectSet(kOther);
        type("Flat", "Toe", "16");
        mPanel->on_zelkEditorsSuppliersWidget_supplierRenameRequest(kOther, renamed);
        linehost::reset();
        QVERIFY2(mBoxes.shown.isEmpty(), qPrintable(mBoxes.shown.value(0).text));
        QVERIFY(SingleToneManager::GetInstance()->supplierExists(renamed));
        // The page keeps its models by set name. The model with its unapplied edit has to move to
        // the new name instead of being rebuilt, as a rebuilt one would read 14.
        QVERIFY(page()->hasModel(renamed));
        QVERIFY(!page()->hasModel(kOther));
        QVERIFY(page()->hasChanges(renamed));
        QCOMPARE(page()->getCurrentSupplier(), renamed);
        QCOMPARE(edited("Flat", "Toe"), QStringLiteral("16"));
        QCOMPARE(view()->model(), page()->getProxyModel(renamed));
        QVERIFY2(shown("Flat", "Toe").startsWith("16"), qPrintable(shown("Flat", "Toe")));
    }

    // ---- Failures stay in the box ---------------------------------------------------------------

    void editorFailuresAreShownNotThrown()
    {
        // A view without a model, used only because the delegate needs one.
        RuleTableView bare;
        ZELK::SolderingItemDelegate delegate(page(), &bare);
        // The model carries a pointer under ConditionRole as a soldering table would, but it is
        // not a soldering table model. The delegate has to notice this by the model's type and
        // must not use the pointer.
        QStandardItemModel foreign(1, 1);
        foreign.setData(foreign.index(0, 0), QVariant::fromValue(static_cast<void*>(&foreign)),
                        ZELK::RuleTableModel::ConditionRole);
        QWidget parent;
        // Captures the log from here on, so that the failed condition can be looked up in it
        // afterwards.
        testsupport::LogCapture log;
        // Qt calls the delegate from its event handling, which an exception must not cross. The
        // failure therefore ends inside the delegate: a box is shown and no editor is returned.
        QVERIFY(!delegate.createEditor(&parent, QStyleOptionViewItem(), foreign.index(0, 0)));
        QComboBox combo;
        delegate.setEditorData(&combo, foreign.index(0, 0));
        // One box for each of the two calls.
        QCOMPARE(mBoxes.shown.size(), 2);
        QVERIFY(log.contains("INTERNAL", "solderingTableModel != NULL"));
    }

    // With no set chosen, leaving the page must do nothing. The danger is that asking for a
    // manager under the empty name would create a model for it, which the check after the call
    // rules out.
    void leavingThePageWithoutACurrentSetAppliesNothing()
    {
        emit mPanel->setSupplierRequest(QString());
        page()->focusLost(ZELK::ConstraintsTab);
        QVERIFY(!page()->hasModel(QString()));
        QVERIFY(mBoxes.shown.isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SolderingPageTest)
#include "solderingpage_test.moc"
