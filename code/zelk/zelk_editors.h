// The "Analysis Definition Manager" window, the per-step editor panel it embeds and the registry
// that keeps one panel per step for the life of the process.
#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "UnitsSensitiveEntity_Interface.h"
#include "gen_base_low.h"

class QAction;
class QCloseEvent;
class QMouseEvent;

namespace Ui {
class zelkAdmMainWindow;
class ZELKEditors;
} // namespace Ui

namespace ZELK {

class CmpClassEditor;
class DprsEditor;
class ErfVarEditor;
class RuleTableEditor;
class SolderingEditor;
class ZELKEditors;

// Tabs of the panel.
enum EditorTab {
    ClassificationsTab = 0,
    ConstraintsTab = 1,
    FactorsTab = 2,
    PackageTypesTab = 3,
    SolderingTab = 4,
    AttributeAssignmentTab = 5,
};

class EditorManager {
public:
    static EditorManager* GetInstance();
    virtual ~EditorManager() = default;

    // The step's panel, created (without a parent) and given the step id on first request.
    virtual ZELKEditors* getEditor(int stepId);
    virtual bool isEditorExist(int stepId);
    // Forgets the step's entry; the panel itself stays alive. True when an entry was removed.
    virtual bool removeEditor(int stepId);

private:
    EditorManager() = default;
    QMap<int, ZELKEditors*> mEditors;
};

class ZELKEditors : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    explicit ZELKEditors(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ZELKEditors() override;

    // Units interface: 0 imperial, 1 metric; setUnits is unitsChanged.
    int getUnits() const override;
    void setUnits(int units) override;
    void unitsChanged(int units);

    virtual void initialise(int* units);
    virtual void setStepId(int stepId);
    virtual int getStepId() const;

    void setSupplierListActions(const QList<QAction*>& actions);
    // False for an index above 5.
    bool setCurrentTab(int index);
    void clearTabIcons();
    void clearAttributeTableMarks();
    void markAttributeTable(int tableType);
    // The attribute-assignment tables marked for the host (types 0 to 5).
    QSet<int> markedAttributeTables() const { return mMarkedTables; }
    QString unitsText() const;

    void selectSupplier(const QString& name);
    void setConstraintFilter(const QString& filter);
    void showConstraint(const QString& name);
    // Whether the window may close; asks to save when a set is modified. False for Cancel.
    bool maybeClose();

    void saveSupplier(const QString& name);
    void saveCurrentSupplier();
    void saveModifiedSuppliers();
    void revertSupplier();
    void revertSupplierData(const QString& name);
    void revertAllSuppliers();
    // Writes the set as a zip file at the path, asking before it replaces a file; true when
    // written or declined.
    bool exportSupplier(const QString& name, const QString& path);
    bool anySupplierModified();
    // The rule-table pages (Package Types, Soldering Requirements, Attribute Assignment), in
    // that order.
    bool anyRulePageChanged();
    void commitRulePages();
    void removeSupplierFromRulePages(const QString& name);
    void renameSupplierInRulePages(const QString& oldName, const QString& newName);

signals:
    void newSupplierRequest();
    void importSupplierRequest();
    void exportSupplierRequest();
    void copySupplierRequest();
    void deleteSupplierRequest();
    void renameSupplierRequest();
    void setSupplierRequest(const QString& name);
    void saveSupplierRequest(const QString& name);
    void reloadSupplierRequest(const QString& name);
    void displayConstraintRequest(const QString& name);
    void setConstraintFilterRequest(const QString& filter);
    void selectConstraint(const QString& name);
    // The method selectSupplier takes the name; this signal carries it to the list.
    void selectSupplierRequest(const QString& name);
    void supplierCreated(const QString& name);
    void supplierCopied(const QString& name);
    void supplierDeleted(const QString& name);
    void supplierSaved(const QString& name);
    void supplierReverted(const QString& name);
    void supplierRenamed(const QString& oldName, const QString& newName);
    void cmpClassificationDataChanged(const QString& name);
    void solderingDataChanged(const QString& name);

public slots:
    // Answers to the set list, connected by name.
    void on_zelkEditorsSuppliersWidget_supplierSelected(const QString& supplierName);
    bool on_zelkEditorsSuppliersWidget_supplierCreated(const QString& supplierName, const QString& path);
    void on_zelkEditorsSuppliersWidget_supplierRenameRequest(const QString& supplierName, const QString& newName);
    void on_zelkEditorsSuppliersWidget_supplierDeleted(const QString& supplierName);
    bool on_zelkEditorsSuppliersWidget_doesSupplierExist(const QString& supplierName);
    bool on_zelkEditorsSuppliersWidget_isSupplierChanged(const QString& supplierName);
    bool on_zelkEditorsSuppliersWidget_supplierExported(const QString& supplierName, const QString& path);

    void on_tabWidget_currentChanged(int index);
    void on_editorConstraintsTab_runConstraintsRequest(const QStringList& constraints);
    // The Classifications page's Test button: the current set's classifications tested on the
    // panel's step (nothing without a step), or the results forgotten; the page shows the set again.
    void on_editorPMCTab_testClassificationsRequest();
    void on_editorPMCTab_resetClassificationTestResultsRequest();
    void displayConstraintSlot(const QString& name);
    // An edit of a set's table was completed on the Package Types or Soldering Requirements page.
    void onCmpClassEditor_editCompleted(const QString& name);
    void onSolderingEditor_editCompleted(const QString& name);
    void saveSupplierSlot();
    void newSupplierSlot();
    void importSupplierSlot();
    void exportSupplierSlot();
    void copySupplierSlot();
    void deleteSupplierSlot();
    void renameSupplierSlot();
    void revertSupplierSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleTabChange(int index);
    void translateForm();
    // The rule-table pages on their tabs, wired to the panel and told what the panel told the
    // pages before.
    void placePackageTypesPage();
    void placeSolderingPage();
    void placeAttributeAssignmentPage();
    // Remembers the set a request named, for the pages made later.
    void rememberRequestedSet(const QString& name) { mRequestedSet = name; }
    void catchUpRulePage(RuleTableEditor* page, int units);
    // Makes the rule-table page of the tab unless it is there.
    void ensureRulePage(int index);

    Ui::ZELKEditors* mUi;
    int mUnits = 5;
    int mStepId = -1;
    QIcon mMarkerIcon;
    QSet<int> mMarkedTables;
    // The set named by the last set request.
    QString mRequestedSet;
    // The pages' set, save and reload connections are made on the first initialisation.
    bool mPagesConnected = false;
    // The Package Types page, on tab 3.
    CmpClassEditor* mCmpClassEditor = nullptr;
    // Cleared when the page goes with the panel's widgets.
    QPointer<DprsEditor> mDprsEditor;
    // The Soldering Requirements page.
    SolderingEditor* mSolderingEditor = nullptr;
};

class ZelkAdmWindow : public QMainWindow {
    Q_OBJECT
public:
    ZelkAdmWindow(int stepId, QWidget* viewer, Qt::WindowFlags flags = {});
    ~ZelkAdmWindow() override;

    // The size the window opens at (less on a smaller screen): every page shows its tables.
    static QSize openingSize();

    void setEditor(ZELKEditors* editor);
    ZELKEditors* editor() const { return mEditor; }
    int getStepId() const { return mStepId; }
    bool setCurrentTab(int index);
    bool setConstraintsFilter(const QStringList& tableNames);
    // The configuration manager window, made on the first call once a panel is embedded; null
    // before.
    ErfVarEditor* getErfVarEditor();
    // The "Analysis Configuration Manager" of this window: a child, hidden, with the panel's
    // units and following the panel's set operations.
    ErfVarEditor* createErfVarEditor();
    void setUnits(int units);

signals:
    void saveSupplierRequest();
    void newSupplierRequest();
    void importSupplierRequest();
    void exportSupplierRequest();
    void copySupplierRequest();
    void deleteSupplierRequest();
    void renameSupplierRequest();
    void revertSupplierRequest();
    void unitsChanged(gen_units_enum units);

public slots:
    void parentViewer_unitsChanged(gen_units_enum units);
    void on_actionNew_triggered();
    void on_actionSave_triggered();
    void on_actionImport_triggered();
    void on_actionExport_triggered();
    void on_actionCopy_triggered();
    void on_actionDelete_triggered();
    void on_actionRename_triggered();
    // "Revert Changes" of the File menu and the tool bar: the current set read again from its
    // files, after the panel's question.
    void on_actionRevertChanges_triggered();
    void on_actionAnalysis_Configuration_Manager_triggered();
    void on_actionToggle_Units_triggered();
    void on_actionHelp_triggered();
    void on_actionAbout_triggered();
    void on_actionQuit_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Set actions: nothing without a panel; otherwise the cell edit in progress ends first.
    template <typename Signal>
    void requestFromPanel(Signal signal);
    void translateForm();

    Ui::zelkAdmMainWindow* mUi;
    ZELKEditors* mEditor = nullptr;
    ErfVarEditor* mErfVarEditor = nullptr;
    int mStepId;
};

} // namespace ZELK
