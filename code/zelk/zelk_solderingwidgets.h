// The "Soldering Requirements" page of the editor panel: the soldering table of the current
// classification set in three level views ("LevelA", "LevelB", "LevelC") that share one table
// model per set, the cell delegate that picks each cell's editor and cleans what is typed, and
// the page that applies the edits when the user leaves it or the panel saves.
#pragma once

#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "gen_base_low.h"
#include "zelk_ruletablewidgets.h"

class QCloseEvent;

namespace Ui {
class SolderingEditor;
}

namespace ZELK {

class SolderingManager;

// The rule-table model of one set's soldering table; the editor loads the level a view shows.
class SolderingTableModel : public RuleTableModel {
    Q_OBJECT
public:
    explicit SolderingTableModel(RuleTableEditor* editor);
    ~SolderingTableModel() override;

    // Every cell is editable; the delegate decides which editor, if any, opens.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The set's soldering rule set becomes the manager, once; false when the set has none.
    bool createManager(const QString& setName) override;
    bool isLeadTypeColumn(const QModelIndex& index) const override;
    // Empties every option condition cell of the row: a new lead type starts the row afresh.
    void resetRow(const QModelIndex& index) override;
};

// The cell editors of the soldering views: combo boxes of the permitted options, number and
// length line edits, the name edit; typed texts are cleaned and converted before they are
// written.
class SolderingItemDelegate : public RuleTableItemDelegate {
    Q_OBJECT
public:
    SolderingItemDelegate(RuleTableEditor* editor, RuleTableView* view);
    ~SolderingItemDelegate() override;

    // None for a cell the option rules exclude (option cells excepted) or a combo left without
    // options. Failures are shown; no editor opens then.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void renameEntryFromEditor(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) override;

signals:
    void modelDataChanged(QModelIndex index);

private:
    SolderingTableModel* tableModel() const;
    // The manager of the view's table model; an internal error when there is none.
    std::shared_ptr<RuleTableManager> requireManager(const char* text) const;
    // The cell as the manager addresses it.
    QModelIndex managerCell(const QModelIndex& proxyIndex) const;
    // 1 metric, 2 imperial: the editor's units as the value conversion takes them.
    int unitsMode() const;
    void showHelp(int kind) const;
};

class SolderingEditor : public RuleTableEditor {
    Q_OBJECT
public:
    static constexpr int TableType = 7;
    // The panel's tab of this page.
    static constexpr int OwnTab = 4;

    explicit SolderingEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SolderingEditor() override;

    // Units interface: 0 imperial, 1 metric; the current view is shown again.
    void setUnits(int units) override;
    void unitsChanged(int units);

    QString getCurrentSupplier() override;
    int getTableType() override;
    void setInfoText(const QString& text) override;
    // Pending edits of a set, or edits applied to the set and not yet saved.
    bool hasChanges(const QString& setName) override;
    // The base's commit; the sets it commits stay changed until they are saved.
    void commitChanges() override;
    RuleTableModel* getModel(const QString& setName, int tableType) override;
    RuleTableSortFilterProxyModel* getProxyModel(const QString& setName) override;
    void removeSupplierModels(const QString& setName) override;
    void renameSupplierModels(const QString& oldName, const QString& newName) override;
    void reloadSupplier(const QString& setName) override;
    RuleTableView* getCurrentView() override;
    void applySupplierTable(const QString& setName, bool flag) override;

    virtual void refreshSupplier(const QString& setName);
    virtual void initSupplierModels(const QStringList& setNames);
    virtual bool hasModel(const QString& setName);
    virtual void moveModelKey();
    virtual void showSupplier(RuleTableView* view, const QString& setName, bool flag);
    virtual void applyFilterText(const QString& text);
    virtual std::shared_ptr<SolderingManager> getManager(const QString& setName);
    // The same, as the base asks it; the table type plays no part.
    std::shared_ptr<RuleTableManager> getManager(const QString& setName, int tableType) override;
    virtual QString getTableName();

    // The view of "LevelA", "LevelB" or "LevelC"; null for any other name.
    RuleTableView* viewOfLevel(const QString& tableName) const;
    Ui::SolderingEditor* form() const { return mUi; }
    // No widget of the form carries these names; only callers reach them, and as plain
    // functions they give the form's automatic connection nothing to look for.
    // The level change, then the current set shown again.
    void on_tabWidget_currentChanged(int index);
    // The current set's package types set in the host.
    void on_testButton_clicked();

signals:
    void supplierSelected(QString supplierName);
    bool supplierCreated(QString supplierName, QString fromSupplier);
    void supplierRenameRequest(QString supplierName, QString& supplierNameApproved);
    void supplierTest(QString supplierName);
    void supplierResetTest(QString supplierName);
    bool doesSupplierExist(QString supplierName);
    bool isSupplierChanged(QString supplierName);
    bool supplierExported(QString supplierName, QString path);
    void revertChangesRequest();
    void editCompleted(QString supplierName);
    void runTestRequest(QString name = QString());

public slots:
    void supplierCreatedSlot(const QString& supplierName);
    void focusLost(int currentIndex) override;

private slots:
    void onParentEditor_setSupplierRequest(const QString& supplierName);
    void setSupplierRequestSlot(QString supplierName) override;
    void dataChangedSlot(const QString& supplierName, bool changed);
    void on_solderingTabWidget_currentChanged(int index);
    void parentViewer_unitsChanged(gen_units_enum units);
    void saveSupplierRequestSlot(const QString& supplierName);
    void onFilterLineEdit_textChanged(const QString& text);
    void onRuleTableView_filterableItemListRequest(int column, QStringList& items);
    void onRuleTableView_sortColumnRequest(int column, int order);
    void onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems);
    void onRuleTableView_filterClearedNotification(int column);
    void onRuleTableView_currentSelectedCellChanged(const QModelIndex& current, const QModelIndex& previous);
    void on_clearFilterToolButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initialise();
    void translateForm();
    QList<RuleTableView*> levelViews() const;
    // The level change of a tab, as the tab widget reports it.
    void showLevel(int index);
    void showCurrentSupplier();
    void setUpLeadTypeFilter();
    // Detaches the views from a set's proxy and deletes it with its model; null does nothing.
    void dropModels(RuleTableSortFilterProxyModel* proxy);
    // The current view; an internal error when there is none.
    RuleTableView* requireCurrentView() const;
    // The current view, logged when there is none.
    RuleTableView* currentViewOrLog(const char* file, int line);

    Ui::SolderingEditor* mUi;
    QWidget* mParentWidget;
    QMap<QString, RuleTableSortFilterProxyModel*> mSupplierModels;
    // Sets whose edits were applied to the set and not yet saved: the panel's close question
    // and its save still see them.
    QSet<QString> mUnsavedSets;
};

} // namespace ZELK
