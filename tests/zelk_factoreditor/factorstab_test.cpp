// The Factors tab of the editor panel as a person uses it, on a copy of the demo sets and the demo
// job: the table and its controls, removing a factor (refused for detalization factors and for
// a factor a constraint uses), adding factors through the dialog until one is made, the info
// line, units changes, package-type changes of a set, and what the panel's save request writes.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "DemoPanel.h"
#include "DemoSets.h"
#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "ui_ConstraintsEditorUI.h"
#include "ui_FactorEditor.h"
#include "zelk_constraintswidgets.h"
#include "zelk_editors.h"
#include "zelk_factordef.h"
#include "zelk_factoreditor.h"
#include "zelk_factormodel.h"
#include "zelk_manager.h"
#include "zelk_messagebox.h"
#include "zelk_proxy.h"

using ZELK::FactorEditor;
using ZELK::FactorModel;

namespace {

const QString kSet = QStringLiteral("My Classifications");
const QString kProto = QStringLiteral("Quick Turn Proto");

// The demo facade, with the package types of a set as a test gives them (the Package Types tab
// changes them in the set's tables).
class PackageTypesFacade : public testsupport::ReplacingFacade {
public:
    QStringList getPackageTypeNames(const QString& setName) override
    {
        return packageTypes.contains(setName) ? packageTypes.value(setName)
                                              : SingleToneManager::getPackageTypeNames(setName);
    }
    QMap<QString, QStringList> packageTypes;
};

// A facade whose database cannot be loaded.
class UnloadableFacade : public testsupport::ReplacingFacade {
public:
    UnloadableFacade() : ReplacingFacade(WithoutDatabase{}) {}
    int load(const QString&, const QString&) override { return 876001; }
};

} // namespace

class FactorsTabTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    std::unique_ptr<PackageTypesFacade> mFacade;
    testsupport::DemoPanel mFixture;

    FactorEditor* page() const { return mFixture.panel->findChild<FactorEditor*>(QStringLiteral("factorEditorTab")); }
    Ui::FactorEditor* form() const { return page()->form(); }
    QTableView* table() const { return form()->factorsTableView; }
    QAbstractItemModel* shown() const { return table()->model(); }
    // The view's row of a factor, -1 when it is not shown.
    int rowOf(const QString& factor) const
    {
        for (int row = 0; row < shown()->rowCount(); ++row)
            if (shown()->index(row, 0).data(FactorModel::FactorNameRole).toString() == factor)
                return row;
        return -1;
    }
    QModelIndex cell(const QString& factor, int column) const { return shown()->index(rowOf(factor), column); }
    void clickRow(const QString& factor)
    {
        const QModelIndex index = cell(factor, 0);
        QVERIFY2(index.isValid(), qPrintable(factor));
        table()->scrollTo(index);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(index).center());
        QCOMPARE(table()->currentIndex().row(), index.row());
    }
    void showSet(const QString& name)
    {
        mFixture.panel->selectSupplier(name);
        QCOMPARE(mFacade->getCurrentSupplierName(), name);
        QCOMPARE(page()->model()->supplierName(), name);
    }
    QString factorFile(const QString& set) const
    {
        return mDemo.file(set == kSet ? QStringLiteral("sets/FactorDefSet.xml")
                                      : QStringLiteral("sets/%1/FactorDefSet.xml").arg(set));
    }
    QStringList options(const QString& factor, const QString& set) const
    {
        return mFacade->getSupplierFactor(factor, set)->getOptions().split(QLatin1Char('|'));
    }
    static void typeName(QDialog& dialog, const QString& text)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("attributeFactorNameLineEdit"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void click(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which),
                          Qt::LeftButton);
    }

private slots:
    void init()
    {
        mDemo.open();
        ZELK::SingleToneManager::destroyInstance();
        mFacade = std::make_unique<PackageTypesFacade>();
        QVERIFY(mFacade->isOk());
        mFixture.open(ZELK::FactorsTab);
        showSet(kSet);
    }
    void cleanup()
    {
        mFixture.close();
        mFacade.reset();
        mDemo.close();
    }

    void theTabShowsTheCurrentSet()
    {
        auto* tabs = mFixture.panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->widget(ZELK::FactorsTab), page());
        QCOMPARE(tabs->tabText(ZELK::FactorsTab), QStringLiteral("Factors"));
        QStringList headers;
        for (int c = 0; c < shown()->columnCount(); ++c)
            headers << shown()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Factor", "Method", "Options", "Rounding", "Description"}));
        // The classification factor has nothing to show: the table leaves it out and numbers the rest.
        QCOMPARE(shown()->rowCount(), page()->model()->rowCount() - 1);
        QCOMPARE(rowOf(QStringLiteral("PMC")), -1);
        QCOMPARE(shown()->headerData(0, Qt::Vertical).toString(), QStringLiteral("  1"));
        QCOMPARE(shown()->headerData(11, Qt::Vertical).toString(), QStringLiteral(" 12"));
        QCOMPARE(cell(QStringLiteral("drill_size"), 0).row(), 0);
        QCOMPARE(cell(QStringLiteral(".board_thickness"), 2).data().toString(),
                 QStringLiteral("31; 47; 62; 93; 125 mil"));
        QCOMPARE(form()->factorsInfoLabel->text(), QString());
        QCOMPARE(table()->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(table()->actions(), (QList<QAction*>{form()->actionAdd_Factor, form()->actionRemove_Factor}));
        QCOMPARE(form()->actionAdd_Factor->text(), QStringLiteral("Add Factor"));
        QCOMPARE(form()->addFactorToolButton->defaultAction(), form()->actionAdd_Factor);
        QCOMPARE(form()->removeFactorToolButton->defaultAction(), form()->actionRemove_Factor);
        QCOMPARE(form()->addFactorToolButton->toolTip(), QStringLiteral("Add factor"));
        QVERIFY(!form()->addFactorToolButton->icon().isNull());
        QVERIFY(!form()->actionRemove_Factor->isEnabled());
        QVERIFY(!form()->removeFactorToolButton->isEnabled());
        QCOMPARE(table()->editTriggers(), QAbstractItemView::DoubleClicked);
        // Another set is shown when it is chosen.
        showSet(kProto);
        QCOMPARE(rowOf(QStringLiteral("BgaFanoutAreas")), -1);
        QVERIFY(rowOf(QStringLiteral("AssemblyProcessMapAreas")) >= 0);
    }

    // Detalization factors and the assembly areas are not removed; a click on their row says so.
    void theRemoveControlsFollowTheClickedRow_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<bool>("removable");
        QTest::newRow("detalization") << "drill_size" << false;
        QTest::newRow("assembly areas") << "AssemblyProcessMapAreas" << false;
        QTest::newRow("a layer attribute") << "user_impedance_class" << true;
        QTest::newRow("a calculated factor") << "LayerSide" << true;
    }
    void theRemoveControlsFollowTheClickedRow()
    {
        QFETCH(QString, factor);
        QFETCH(bool, removable);
        clickRow(factor);
        QCOMPARE(form()->removeFactorToolButton->isEnabled(), removable);
        QCOMPARE(form()->actionRemove_Factor->isEnabled(), removable);
        QCOMPARE(form()->removeFactorToolButton->toolTip(),
                 removable ? QStringLiteral("Remove Factor")
                           : QStringLiteral("Detalization factors cannot be removed"));
    }

    void anUnusedFactorIsRemoved()
    {
        QSignalSpy removed(page(), &FactorEditor::factorRemovedSignal);
        QSignalSpy changed(page(), &FactorEditor::dataChangedRequest);
        clickRow(QStringLiteral("user_impedance_class"));
        form()->actionRemove_Factor->trigger();
        QVERIFY(mFixture.boxes.shown.isEmpty());
        QCOMPARE(rowOf(QStringLiteral("user_impedance_class")), -1);
        QVERIFY(!mFacade->getSupplierFactor(QStringLiteral("user_impedance_class"), kSet));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(0).toString(), QStringLiteral("user_impedance_class"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{kSet, true}));
        QVERIFY(!form()->removeFactorToolButton->isEnabled());
        QVERIFY(!form()->actionRemove_Factor->isEnabled());
    }

    // A factor a constraint uses stays; the box names the first such constraint, which the
    // Constraints tab then shows.
    void aFactorAConstraintUsesStays()
    {
        const QStringList users = mFacade->getConstraintsUsingFactor(QStringLiteral("LayerSide"), kSet);
        QVERIFY(!users.isEmpty());
        QSignalSpy removed(page(), &FactorEditor::factorRemovedSignal);
        clickRow(QStringLiteral("LayerSide"));
        form()->actionRemove_Factor->trigger();
        QCOMPARE(mFixture.boxes.shown.size(), 1);
        QCOMPARE(mFixture.boxes.shown.first().title, QStringLiteral("Factors"));
        QCOMPARE(
            mFixture.boxes.shown.first().text,
            QStringLiteral("Factor  \"Layer Side\" can not be removed because it is a factor of Constraint  \"%1\"")
                .arg(mFacade->getIcDefText(users.first(), kSet)));
        QVERIFY(rowOf(QStringLiteral("LayerSide")) >= 0);
        QCOMPARE(removed.count(), 0);
        QVERIFY(!form()->removeFactorToolButton->isEnabled());
        auto* tabs = mFixture.panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->currentIndex(), int(ZELK::ConstraintsTab));
        auto* constraints = mFixture.panel->findChild<ZELK::ACEditor*>(QStringLiteral("editorConstraintsTab"));
        QTreeWidgetItem* current = constraints->form()->constraintsTreeWidget->currentItem();
        QVERIFY(current);
        QCOMPARE(current->data(0, Qt::UserRole + 1).toString(), users.first());
    }

    // Ok with a name in use warns and shows the dialog again; Ok with a free name adds the factor
    // and ends the runs.
    void addingRunsTheDialogUntilAFactorIsMade()
    {
        QSignalSpy changed(page(), &FactorEditor::dataChangedRequest);
        mFixture.dialog = [this](QDialog& dialog) {
            // The layer attribute left in the demo job, under a name in use first.
            if (mFixture.runs == 1) {
                auto* entities = dialog.findChild<QComboBox*>(QStringLiteral("entityTypeComboBox"));
                entities->setFocus();
                QTest::keyClick(entities, Qt::Key_Down);
                if (entities->currentText() != QLatin1String("Layer"))
                    return int(QDialog::Rejected);
            }
            typeName(dialog, mFixture.runs == 1 ? QStringLiteral("Board Thickness") : QStringLiteral("HDI Layer Type"));
            click(dialog, QDialogButtonBox::Ok);
            return dialog.result();
        };
        form()->addFactorToolButton->click();
        QCOMPARE(mFixture.runs, 2);
        QCOMPARE(mFixture.boxes.shown.size(), 1);
        QCOMPARE(mFixture.boxes.shown.first().text,
                 QStringLiteral("A factor with the name \"Board Thickness\" already exists"));
        QVERIFY(rowOf(QStringLiteral(".layer_hdi_type")) >= 0);
        QCOMPARE(cell(QStringLiteral(".layer_hdi_type"), 0).data().toString(), QStringLiteral("HDI Layer Type"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{kSet, true}));
        QCOMPARE(page()->addFactorDialog()->windowTitle(), QStringLiteral("Add Factor"));
        // Cancel leaves the page as it was.
        const int rows = shown()->rowCount();
        mFixture.dialog = [](QDialog& dialog) {
            click(dialog, QDialogButtonBox::Cancel);
            return dialog.result();
        };
        form()->actionAdd_Factor->trigger();
        QCOMPARE(mFixture.runs, 3);
        QCOMPARE(shown()->rowCount(), rows);
        QCOMPARE(changed.count(), 1);
    }

    // An edit marks the set and tells the Constraints page; the save request saves the set it
    // names, and only when its factors changed.
    void theSaveRequestSavesTheNamedSet()
    {
        showSet(kProto);
        QSignalSpy changed(page(), &FactorEditor::dataChangedRequest);
        QSignalSpy factors(page(), &FactorEditor::factorChanged);
        QVERIFY(shown()->setData(cell(QStringLiteral(".board_thickness"), 4), QStringLiteral("Thickness ordered")));
        QCOMPARE(factors.count(), 1);
        QCOMPARE(factors.first().at(0).toString(), QString());
        QCOMPARE(changed.last(), (QList<QVariant>{kProto, true}));
        showSet(kSet);
        const QByteArray mine = testsupport::readFile(factorFile(kSet));
        const QByteArray proto = testsupport::readFile(factorFile(kProto));
        changed.clear();
        emit mFixture.panel->saveSupplierRequest(kProto);
        QVERIFY(testsupport::readFile(factorFile(kProto)).contains("value=\"Thickness ordered\""));
        QVERIFY(testsupport::readFile(factorFile(kProto)) != proto);
        QCOMPARE(testsupport::readFile(factorFile(kSet)), mine);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{kProto, false}));
        QVERIFY(!mFacade->getSupplierFactorDefSet(kProto)->isChanged());
        // Nothing changed in the shown set's factors: the page writes nothing and says nothing.
        page()->onParentEditor_saveSupplierRequest(kSet);
        QCOMPARE(testsupport::readFile(factorFile(kSet)), mine);
        QCOMPARE(changed.count(), 1);
    }

    // The sets' files as people keep them in version control, which the writer would not write
    // so: a note inside the rules, the factors not in the order of their names (the last first).
    void keepFilesByHand(const QString& set)
    {
        const auto rewrite = [](const QString& path, const std::function<void(QByteArray&)>& change) {
            QByteArray text = testsupport::readFile(path);
            change(text);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        };
        const QString folder = QFileInfo(factorFile(set)).absolutePath();
        rewrite(folder + QStringLiteral("/RuleSet.xml"), [](QByteArray& text) {
            const qsizetype properties = text.indexOf("  <Properties>");
            QVERIFY(properties > 0);
            text.insert(properties, "  <!-- reviewed -->\n");
        });
        rewrite(factorFile(set), [](QByteArray& text) {
            const qsizetype first = text.indexOf("  <FactorDef>");
            const qsizetype last = text.lastIndexOf("  <FactorDef>");
            const qsizetype end = text.indexOf("</FactorDef>\n", last) + qsizetype(sizeof "</FactorDef>\n") - 1;
            QVERIFY(first > 0 && last > first && end > last);
            text.insert(first, text.mid(last, end - last));
            text.remove(end, end - last);
        });
        mFacade->unloadSupplier(set);
        QCOMPARE(mFacade->load(set, QString()), 0);
        showSet(set);
    }
    static void sets_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("factor");
        QTest::newRow("the built-in set") << kSet << QStringLiteral("LayerCount");
        QTest::newRow("a set of its own folder") << kProto << QStringLiteral(".board_thickness");
    }

    // The window's Save with nothing edited changes no file of any set, on whichever tab.
    void aSaveWithNothingChangedChangesNoFile_data() { sets_data(); }
    void aSaveWithNothingChangedChangesNoFile()
    {
        QFETCH(QString, set);
        keepFilesByHand(set);
        const QString sets = mDemo.file(QStringLiteral("sets"));
        const QMap<QString, QByteArray> before = testsupport::fileDigests(sets);
        auto* tabs = mFixture.panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            mFixture.panel->saveSupplierSlot();
            const QStringList changed = testsupport::changedFiles(before, testsupport::fileDigests(sets));
            QVERIFY2(changed.isEmpty(), qPrintable(tabs->tabText(tab) + QStringLiteral(": ") + changed.join(' ')));
        }
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }

    // A description typed into the Factors tab and saved changes that factor's line and no
    // other: the factors stay in the file's order, their options as the file spells them.
    void aFactorSaveChangesOnlyItsLine_data() { sets_data(); }
    void aFactorSaveChangesOnlyItsLine()
    {
        QFETCH(QString, set);
        QFETCH(QString, factor);
        keepFilesByHand(set);
        const QByteArray factors = testsupport::readFile(factorFile(set));
        const QModelIndex description = cell(factor, FactorModel::DescriptionColumn);
        QVERIFY(description.isValid());
        table()->scrollTo(description);
        table()->setCurrentIndex(description);
        table()->edit(description);
        auto* editor = qobject_cast<QLineEdit*>(table()->indexWidget(description));
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, QStringLiteral("Typed here"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(description.data().toString(), QStringLiteral("Typed here"));
        QVERIFY(mFacade->getSupplierFactorDefSet(set)->isChanged());
        mFixture.panel->saveSupplierSlot();
        QVERIFY(!mFacade->getSupplierFactorDefSet(set)->isChanged());
        const QStringList lines = testsupport::changedLines(factors, testsupport::readFile(factorFile(set)));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("value=\"Typed here\"")), qPrintable(lines.first()));
    }

    // The package types of a set changed: that set's package factors and rules take them, and
    // the other pages hear of each factor that changed when the set is the one they show.
    void packageTypeChangesReachTheSetTheyBelongTo()
    {
        // The package types of a set are edited while it is shown; they reach the other pages
        // when the Package Types page commits them, after another set was chosen.
        showSet(kProto);
        showSet(kSet);
        const QStringList mine = options(QStringLiteral("pkg_type"), kSet);
        QSignalSpy factors(page(), &FactorEditor::factorChanged);
        const QStringList types = {"BGA", "QFN", "SOIC", "CHIP"};
        mFacade->packageTypes.insert(kProto, types);
        emit mFixture.panel->cmpClassificationDataChanged(kProto);
        QVERIFY(mFixture.boxes.shown.isEmpty());
        for (const char* name : {"pkg_type", "pkg_type1", "pkg_type2"})
            QCOMPARE(options(QString::fromLatin1(name), kProto).mid(0, types.size()), types);
        QCOMPARE(options(QStringLiteral("pkg_type"), kSet), mine);
        QCOMPARE(factors.count(), 0);
        // Shown, the set's changes are told to the other pages, one factor at a time.
        showSet(kProto);
        mFacade->packageTypes.insert(kProto, QStringList{"BGA", "QFN"});
        emit mFixture.panel->cmpClassificationDataChanged(kProto);
        QStringList told;
        for (const QList<QVariant>& signal : factors)
            told << signal.at(0).toString();
        QCOMPARE(told, (QStringList{"pkg_type", "pkg_type1", "pkg_type2"}));
        QCOMPARE(options(QStringLiteral("pkg_type"), kProto).mid(0, 2), (QStringList{"BGA", "QFN"}));
        // The same types again change nothing.
        factors.clear();
        emit mFixture.panel->cmpClassificationDataChanged(kProto);
        QCOMPARE(factors.count(), 0);
    }

    // A hint survives the first click on the table and goes at the second.
    void theInfoLineKeepsAHintForOneClick()
    {
        const QModelIndex options = cell(QStringLiteral(".board_thickness"), 2);
        table()->setCurrentIndex(options);
        table()->edit(options);
        QCOMPARE(form()->factorsInfoLabel->text(),
                 QStringLiteral("Enter values seperated by \";\" within the range of 0 to 500"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        clickRow(QStringLiteral("LayerSide"));
        QVERIFY(!form()->factorsInfoLabel->text().isEmpty());
        clickRow(QStringLiteral("LayerCount"));
        QCOMPARE(form()->factorsInfoLabel->text(), QString());
    }

    // A units change draws the cells again in the other units; a set change clears the info line.
    void unitsAndSetChanges()
    {
        mFixture.panel->unitsChanged(1);
        QCOMPARE(cell(QStringLiteral(".board_thickness"), 2).data().toString(),
                 QStringLiteral("787.4; 1193.8; 1574.8; 2362.2; 3175 micron"));
        QCOMPARE(page()->getUnits(), 1);
        page()->updateInfoTextRequestSlot(QStringLiteral("a hint"));
        showSet(kProto);
        QCOMPARE(form()->factorsInfoLabel->text(), QString());
    }

    // A database that cannot be loaded leaves the page empty, and the page says why.
    void aFailedLoadIsSaidOnThePage()
    {
        mFixture.panel.reset();
        UnloadableFacade unloadable;
        FactorEditor failed(nullptr, Qt::WindowFlags());
        QVERIFY(!failed.model());
        QVERIFY2(failed.form()->factorsInfoLabel->text().contains(QStringLiteral("could not be loaded")),
                 qPrintable(failed.form()->factorsInfoLabel->text()));
        QVERIFY(!failed.form()->addFactorToolButton->isEnabled());
        QVERIFY(!failed.form()->actionAdd_Factor->isEnabled());
        QVERIFY(!failed.form()->removeFactorToolButton->isEnabled());
        failed.onParentEditor_saveSupplierRequest(kSet);
        failed.onParentEditor_setSupplierRequest(kSet);
        QVERIFY(!failed.form()->factorsTableView->model());
        QVERIFY(mFixture.boxes.shown.isEmpty());
    }
};

QTEST_MAIN(FactorsTabTest)
#include "factorstab_test.moc"
