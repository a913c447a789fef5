// The Factors tab of the editor panel as a person uses it, on a copy of the demo sets and the demo
// job: the table and its controls, removing a factor (refused for detalization factors and for
// a factor a constraint uses), adding factors through the dialog until one is made, the info
// line, units changes, package-type changes of a set, and what the panel's save request writes.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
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

#include "DemoSets.h"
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
using ZELK::ZELKEditors;

namespace {

int resolveStep(int id, int* stpid)
{
    *stpid = id;
    return 0;
}

const QString kSet = QStringLiteral("My Classifications");
const QString kProto = QStringLiteral("Quick Turn Proto");

// The demo facade, with the package types of a set as a test gives them (the Package Types tab
// changes them in the set's tables).
class PackageTypesFacade : public ZELK::SingleToneManager {
public:
    PackageTypesFacade() : mReplaced(replaceInstance(this)) {}
    ~PackageTypesFacade() override { replaceInstance(mReplaced); }
    PackageTypesFacade(const PackageTypesFacade&) = delete;
    PackageTypesFacade& operator=(const PackageTypesFacade&) = delete;
    QStringList getPackageTypeNames(const QString& setName) override
    {
        return packageTypes.contains(setName) ? packageTypes.value(setName)
                                              : SingleToneManager::getPackageTypeNames(setName);
    }
    QMap<QString, QStringList> packageTypes;

private:
    SingleToneManager* mReplaced;
};

// A facade whose database cannot be loaded.
class UnloadableFacade : public ZELK::SingleToneManager {
public:
    UnloadableFacade() : SingleToneManager(WithoutDatabase{}), mReplaced(replaceInstance(this)) {}
    ~UnloadableFacade() override { replaceInstance(mReplaced); }
    UnloadableFacade(const UnloadableFacade&) = delete;
    UnloadableFacade& operator=(const UnloadableFacade&) = delete;
    int load(const QString&, const QString&) override { return 876001; }

private:
    SingleToneManager* mReplaced;
};

} // namespace

class FactorsTabTest : public QObject {
    Q_OBJECT

private:
    testsupport::DemoSets mDemo;
    std::unique_ptr<PackageTypesFacade> mFacade;
    std::unique_ptr<ZELKEditors> mPanel;
    struct Box {
        QString title;
        QString text;
    };
    QList<Box> mBoxes;
    // What the dialog seam does with each run of a dialog, and how many runs there were.
    std::function<int(QDialog&)> mDialog;
    int mRuns = 0;

    FactorEditor* page() const { return mPanel->findChild<FactorEditor*>(QStringLiteral("factorEditorTab")); }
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
        mPanel->selectSupplier(name);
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
        const int step = kbn::stepId(kbn::jobId(QStringLiteral("demo_6l")), QStringLiteral("pcb"));
        QVERIFY(step >= 0);
        zelk__proxy_set_cb(&resolveStep);
        mBoxes.clear();
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            mBoxes.append({box.windowTitle(), box.text()});
            return int(QMessageBox::Ok);
        });
        mRuns = 0;
        mDialog = [](QDialog&) { return int(QDialog::Rejected); };
        ZELK::setDialogSeam([this](QDialog& dialog) {
            ++mRuns;
            dialog.show();
            const int result = mDialog(dialog);
            dialog.hide();
            return result;
        });
        mPanel = std::make_unique<ZELKEditors>(nullptr, Qt::WindowFlags());
        mPanel->setStepId(step);
        mPanel->unitsChanged(0);
        mPanel->resize(1100, 700);
        mPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
        QVERIFY(mPanel->setCurrentTab(ZELK::FactorsTab));
        showSet(kSet);
    }
    void cleanup()
    {
        mPanel.reset();
        ZELK::setDialogSeam(nullptr);
        PyxoQMessageBox::setAnswerSeam(nullptr);
        zelk__proxy_set_cb(nullptr);
        mFacade.reset();
        mDemo.close();
    }

    void theTabShowsTheCurrentSet()
    {
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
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
        QVERIFY(mBoxes.isEmpty());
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
        QCOMPARE(mBoxes.size(), 1);
        QCOMPARE(mBoxes.first().title, QStringLiteral("Factors"));
        QCOMPARE(
            mBoxes.first().text,
            QStringLiteral("Factor  \"Layer Side\" can not be removed because it is a factor of Constraint  \"%1\"")
                .arg(mFacade->getIcDefText(users.first(), kSet)));
        QVERIFY(rowOf(QStringLiteral("LayerSide")) >= 0);
        QCOMPARE(removed.count(), 0);
        QVERIFY(!form()->removeFactorToolButton->isEnabled());
        auto* tabs = mPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->currentIndex(), int(ZELK::ConstraintsTab));
        auto* constraints = mPanel->findChild<ZELK::ACEditor*>(QStringLiteral("editorConstraintsTab"));
        QTreeWidgetItem* current = constraints->form()->constraintsTreeWidget->currentItem();
        QVERIFY(current);
        QCOMPARE(current->data(0, Qt::UserRole + 1).toString(), users.first());
    }

    // Ok with a name in use warns and shows the dialog again; Ok with a free name adds the factor
    // and ends the runs.
    void addingRunsTheDialogUntilAFactorIsMade()
    {
        QSignalSpy changed(page(), &FactorEditor::dataChangedRequest);
        mDialog = [this](QDialog& dialog) {
            // The layer attribute left in the demo job, under a name in use first.
            if (mRuns == 1) {
                auto* entities = dialog.findChild<QComboBox*>(QStringLiteral("entityTypeComboBox"));
                entities->setFocus();
                QTest::keyClick(entities, Qt::Key_Down);
                if (entities->currentText() != QLatin1String("Layer"))
                    return int(QDialog::Rejected);
            }
            typeName(dialog, mRuns == 1 ? QStringLiteral("Board Thickness") : QStringLiteral("HDI Layer Type"));
            click(dialog, QDialogButtonBox::Ok);
            return dialog.result();
        };
        form()->addFactorToolButton->click();
        QCOMPARE(mRuns, 2);
        QCOMPARE(mBoxes.size(), 1);
        QCOMPARE(mBoxes.first().text, QStringLiteral("A factor with the name \"Board Thickness\" already exists"));
        QVERIFY(rowOf(QStringLiteral(".layer_hdi_type")) >= 0);
        QCOMPARE(cell(QStringLiteral(".layer_hdi_type"), 0).data().toString(), QStringLiteral("HDI Layer Type"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{kSet, true}));
        QCOMPARE(page()->addFactorDialog()->windowTitle(), QStringLiteral("Add Factor"));
        // Cancel leaves the page as it was.
        const int rows = shown()->rowCount();
        mDialog = [](QDialog& dialog) {
            click(dialog, QDialogButtonBox::Cancel);
            return dialog.result();
        };
        form()->actionAdd_Factor->trigger();
        QCOMPARE(mRuns, 3);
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
        emit mPanel->saveSupplierRequest(kProto);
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
        emit mPanel->cmpClassificationDataChanged(kProto);
        QVERIFY(mBoxes.isEmpty());
        for (const char* name : {"pkg_type", "pkg_type1", "pkg_type2"})
            QCOMPARE(options(QString::fromLatin1(name), kProto).mid(0, types.size()), types);
        QCOMPARE(options(QStringLiteral("pkg_type"), kSet), mine);
        QCOMPARE(factors.count(), 0);
        // Shown, the set's changes are told to the other pages, one factor at a time.
        showSet(kProto);
        mFacade->packageTypes.insert(kProto, QStringList{"BGA", "QFN"});
        emit mPanel->cmpClassificationDataChanged(kProto);
        QStringList told;
        for (const QList<QVariant>& signal : factors)
            told << signal.at(0).toString();
        QCOMPARE(told, (QStringList{"pkg_type", "pkg_type1", "pkg_type2"}));
        QCOMPARE(options(QStringLiteral("pkg_type"), kProto).mid(0, 2), (QStringList{"BGA", "QFN"}));
        // The same types again change nothing.
        factors.clear();
        emit mPanel->cmpClassificationDataChanged(kProto);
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
        mPanel->unitsChanged(1);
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
        mPanel.reset();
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
        QVERIFY(mBoxes.isEmpty());
    }
};

QTEST_MAIN(FactorsTabTest)
#include "factorstab_test.moc"
