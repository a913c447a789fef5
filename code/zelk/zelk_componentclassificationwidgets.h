// The "Package Types" page of the editor panel: the package-type table of each classification
// set through its own model and sort proxy, the cell delegate with the package-type editors,
// and the strip of JEDEC families that filters the table.
#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

#include "gen_base_low.h"
#include "zelk_ruletablewidgets.h"

class QCloseEvent;

namespace Ui {
class CmpClassEditor;
}

namespace ZELK {

class CmpClassManager;
class CmpClassEditor;

// The package-type table of one classification set: "Title" is read only, and a row moves only
// among editable rows of its base type.
class CmpClassTableModel : public RuleTableModel {
    Q_OBJECT
public:
    explicit CmpClassTableModel(RuleTableEditor* editor);
    ~CmpClassTableModel() override;

    // Binds the model to the set's package-type table once; a second call keeps the first manager.
    bool createManager(const QString& setName) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canMoveRow(int from, int to) override;
};

// The cell editors of the package-type table: check-box lists for option columns, validated
// line edits for counts, lengths and names, and the rename of a package type.
class CmpClassItemDelegate : public RuleTableItemDelegate {
    Q_OBJECT
public:
    CmpClassItemDelegate(QObject* parent, RuleTableView* view);
    ~CmpClassItemDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Sets the row's package type (its "Alias" rule) to the line edit's text.
    virtual void setPackageTypeModelData(QWidget* editor, const QModelIndex& index) const;

    // Letters and digits in parts joined by single "." or "-".
    static QRegularExpression packageTypeNamePattern();

private:
    CmpClassEditor* classificationEditor() const;
    std::shared_ptr<CmpClassManager> currentManager() const;
    // The cell of the view's index as the manager addresses it.
    QModelIndex managerIndexOf(const QModelIndex& proxyIndex) const;
    QWidget* makeEditor(QWidget* parent, const QModelIndex& index) const;
};

class CmpClassEditor : public RuleTableEditor {
    Q_OBJECT
public:
    static constexpr int OwnTab = 3;

    explicit CmpClassEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CmpClassEditor() override;

    void setUnits(int units) override;
    QString getCurrentSupplier() override;
    int getTableType() override;
    void setInfoText(const QString& text) override;
    bool hasChanges(const QString& setName) override;
    RuleTableModel* getModel(const QString& setName, int tableType) override;
    RuleTableSortFilterProxyModel* getProxyModel(const QString& setName) override;
    void removeSupplierModels(const QString& setName) override;
    void renameSupplierModels(const QString& oldName, const QString& newName) override;
    void reloadSupplier(const QString& setName) override;
    RuleTableView* getCurrentView() override;
    void applySupplierTable(const QString& setName, bool flag) override;

    virtual void initSupplierModels(const QStringList& setNames);
    virtual bool hasModel(const QString& setName);
    virtual void showSupplier(const QString& setName, bool flag);
    // The manager of the set's model (an empty name: the current set).
    virtual std::shared_ptr<CmpClassManager> getCmpClassManager(const QString& setName);

    // The set's model, created (and its set shown) when the page has none yet.
    RuleTableModel* createTableModels(const QString& setName);

    // The strip's texts.
    static QStringList jedecFilterItems();
    static QString jedecPictureSuffixes();

signals:
    void supplierSelected(QString supplier);
    bool supplierCreated(QString supplier, QString path);
    void supplierRenameRequest(QString supplier, QString& newName);
    void supplierTest(QString supplier);
    void supplierResetTest(QString supplier);
    bool doesSupplierExist(QString supplier);
    bool isSupplierChanged(QString supplier);
    bool supplierExported(QString supplier, QString path);
    void revertChangesRequest();
    void editCompleted(QString supplier);
    void runTestRequest(QString supplier = QString());

public slots:
    void supplierCreatedSlot(QString supplier);
    void focusLost(int currentIndex) override;

private slots:
    void onParentEditor_setSupplierRequest(QString supplier);
    void saveSupplierRequestSlot(QString supplier);
    void setSupplierRequestSlot(QString supplier) override;
    void dataChangedSlot(QString supplier, bool changed);
    void on_testButton_clicked();
    void parentViewer_unitsChanged(gen_units_enum units);
    void onFilterLineEdit_textChanged(QString text);
    void onRuleTableView_filterableItemListRequest(int column, QStringList& items);
    void onRuleTableView_sortColumnRequest(int column, int order);
    void onRuleTableView_filterChangedNotification(int column, QStringList& selectedItems);
    void onRuleTableView_filterClearedNotification(int column);
    void onRuleTableView_currentSelectedCellChanged(QModelIndex current, QModelIndex previous);
    void on_clearFilterToolButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void translateForm();
    void setUpJedecFilter();
    // Hands the page's units to the view's delegate and the shown model's manager.
    void passUnitsOn();
    // The set's table to the facade (table type 6); then editCompleted.
    void commitSetTable(const QString& setName, bool flag);

    Ui::CmpClassEditor* mUi;
    QMap<QString, RuleTableSortFilterProxyModel*> mModels;
    QString mTableName;
};

} // namespace ZELK
