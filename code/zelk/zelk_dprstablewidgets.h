// The "Attribute Assignment" page: the six attribute-assignment tables of a classification set
// (components, fiducials, restrictions, test points, holes, ignore), each a thin rule-table
// model over a DprsTableManager, one cell delegate per view, and the page that keeps a model and
// proxy per set and table, applies a table's edits to the facade when the user leaves it, saves
// the set and runs the shown table's assignment on the step.
#pragma once

#include <QIcon>
#include <QMap>
#include <QString>

#include <array>
#include <memory>

#include "gen_base_low.h"
#include "zelk_ruletablewidgets.h"

class QCloseEvent;

namespace Ui {
class DprsTableEditor;
}

namespace ZELK {

class DprsTableManager;

// What the six table models share: the table type they are bound to, a DprsTableManager made
// for a set, and every cell editable.
class DprsTableModel : public RuleTableModel {
    Q_OBJECT
public:
    DprsTableModel(RuleTableEditor* parent, int tableType);
    ~DprsTableModel() override;

    // Binds the model to the set's table of its type once; false when the facade has no such
    // table (the model stays unbound).
    bool createManager(const QString& setName) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int tableType() const { return mTableType; }

private:
    int mTableType;
};

class ComponentsTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit ComponentsTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 0) {}
};

class FiducialsTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit FiducialsTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 1) {}
};

class RestrictionsTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit RestrictionsTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 2) {}
};

class TestPointsTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit TestPointsTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 3) {}
};

class HolesTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit HolesTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 4) {}
};

class IgnoreTableModel : public DprsTableModel {
    Q_OBJECT
public:
    explicit IgnoreTableModel(RuleTableEditor* parent) : DprsTableModel(parent, 5) {}
};

// The model class of a table type 0-5; null for any other type.
DprsTableModel* createDprsTableModel(int tableType, RuleTableEditor* parent);

// Chooses the cell editor by the column's type code (options: a combo box; numbers and lengths:
// the value-syntax line edit; texts: a line edit of at most 255 characters) and writes the edit
// back through the view's proxy.
class DprsTableItemDelegate : public RuleTableItemDelegate {
    Q_OBJECT
public:
    DprsTableItemDelegate(QObject* parent, RuleTableView* view);
    ~DprsTableItemDelegate() override;

    // None for an invalid index, a missing parent or a cell without a row; a failure is shown
    // and gives none.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The line edit's text names the row's "STANDARD" rule and then its entry.
    void renameEntryFromEditor(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) override;

private:
    RuleTableModel* requireSourceModel(const char* condition) const;
    std::shared_ptr<RuleTableManager> requireManager(RuleTableModel* model) const;
    void setParentInfoText(const QString& text) const;
};

class DprsEditor : public RuleTableEditor {
    Q_OBJECT
public:
    static constexpr int TableCount = 6;
    // The panel's tab of this page.
    static constexpr int OwnTabIndex = 5;

    explicit DprsEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~DprsEditor() override;
    DprsEditor(const DprsEditor&) = delete;
    DprsEditor& operator=(const DprsEditor&) = delete;

    // Units interface: 0 imperial, 1 metric; the shown table is redrawn.
    void setUnits(int units) override;

    // ---- The base's operations
    QString getCurrentSupplier() override;
    int getTableType() override;
    // A null or empty name is the current set.
    std::shared_ptr<RuleTableManager> getManager(const QString& setName, int tableType) override;
    void setInfoText(const QString& text) override;
    bool resetChanges(RuleTableModel* model) override;
    // Any of the set's six tables, in the order 0, 1, 4, 3, 2, 5.
    bool hasChanges(const QString& setName) override;
    // Writes the set when one of its attribute-assignment tables holds an unsaved edit (0, or
    // the save's status); a set without one is not written.
    static int saveChangedTables(const QString& setName);
    RuleTableModel* getModel(const QString& setName, int tableType) override;
    // Of the current table type.
    RuleTableSortFilterProxyModel* getProxyModel(const QString& setName) override;
    void removeSupplierModels(const QString& setName) override;
    void renameSupplierModels(const QString& oldName, const QString& newName) override;
    // Builds the set's tables afresh from the facade and shows the set when it is the current one.
    void reloadSupplier(const QString& setName) override;
    RuleTableView* getCurrentView() override;
    bool isModelChanged(RuleTableModel* model) override;

    // ---- Its own
    void loadSuppliers(const QStringList& setNames);
    bool hasModel(const QString& setName, int tableType) const;
    void showModel(RuleTableView* view, int tableType, const QString& setName, bool flag);
    void setCurrentTableName(const QString& name);
    QString getCurrentTableName() const;
    // Null for a type outside 0-5.
    QMap<QString, RuleTableSortFilterProxyModel*>* getTableModelMap(int tableType);
    void clearTabMarks();
    void markTab(int tableType);
    RuleTableSortFilterProxyModel* getOrCreateProxyModel(const QString& setName, int tableType);
    RuleTableSortFilterProxyModel* getCurrentProxyModel();
    // The view of a table type; null outside 0-5.
    RuleTableView* tableView(int tableType) const;

signals:
    void supplierSelected(QString supplier);
    bool supplierCreated(QString supplier, QString path);
    void supplierRenameRequest(QString supplier, QString& newName);
    void supplierTest(QString supplier);
    void supplierResetTest(QString supplier);
    bool doesSupplierExist(QString supplier);
    bool doesSupplierChanged(QString supplier);
    bool supplierExported(QString supplier, QString path);
    void revertChangesRequest();
    void editCompleted(QString supplier);
    void runTestRequest(QString supplier = QString());

public slots:
    void focusLost(int currentIndex) override;

private slots:
    void onParentEditor_cmpClassificationDataChanged(QString setName);
    void onParentEditor_setSupplierRequest(QString setName);
    void setSupplierRequestSlot(QString setName) override;
    void dataChangedSlot(QString setName, bool changed);
    void on_dprsTabWidget_currentChanged(int index);
    void on_clearFilterToolButton_clicked();
    void on_testButton_clicked();
    void parentViewer_unitsChanged(gen_units_enum units);
    void saveSupplierRequestSlot(QString setName);
    void onFilterLineEdit_textChanged(QString text);
    void onRuleTableView_filterableItemListRequest(int column, QStringList& items);
    void onRuleTableView_sortColumnRequest(int column, int order);
    void onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems);
    void onRuleTableView_filterClearedNotification(int column);
    void onRuleTableView_currentSelectedCellChanged(QModelIndex current, QModelIndex previous);
    void reloadSupplierRequestSlot(QString setName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyFormTexts();
    // Creates the set's table of the type when the map lacks it; false when the map holds none
    // afterwards.
    bool createTable(const QString& setName, int tableType);
    // The table's model, proxy and view bound together for the set, the view left without updates.
    void loadTableIntoView(const QString& setName, int tableType);
    // Binds the view to the proxy after its model loaded the set's table.
    void bindView(RuleTableView* view, RuleTableSortFilterProxyModel* proxy, const QString& setName, bool flag);
    // Applies the set's table of the current type (empty name: the current set) when it has
    // changes; a named set then gets editCompleted. True when something was applied.
    bool applyTable(const QString& setName);

    Ui::DprsTableEditor* mUi;
    std::array<QMap<QString, RuleTableSortFilterProxyModel*>, TableCount> mProxies;
    QString mCurrentTableName;
    QWidget* mParentWidget;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject;
    QIcon mTabMark;
    bool mTabMarkLoaded = false;
};

} // namespace ZELK
