// The list of classification sets on the left of the editor panel (and, read-only, in the
// "Analysis Configuration Manager" window): the sets sorted with "My Classifications" first, the
// selected one bold, changed ones red, and the list side of new, copy, import, export, delete and
// in-place rename. Its owner answers the questions it asks through the bool signals.
#pragma once

#include <QList>
#include <QString>
#include <QTableWidgetItem>
#include <QWidget>

class QAction;

namespace Ui {
class zelkSuppliersWidget;
} // namespace Ui

// A row of the list: its text is the set's name; Qt::UserRole holds the changed flag.
class SupplierItem : public QTableWidgetItem {
public:
    explicit SupplierItem(const QString& name);
    // "My Classifications" sorts before every other name; the rest compare by character code.
    bool operator<(const QTableWidgetItem& other) const override;
};

class ZELKSuppliers : public QWidget {
    Q_OBJECT
public:
    explicit ZELKSuppliers(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ZELKSuppliers() override;

    void setSupplierNames(const QStringList& names);
    void setContextActions(const QList<QAction*>& actions);
    // The one item whose text is exactly the name, else null.
    QTableWidgetItem* findItem(const QString& name) const;
    // The selected item when exactly one is selected, else null.
    QTableWidgetItem* selectedItem() const;
    void setCurrentSupplier(const QString& name);
    void renameSupplierItem(const QString& oldName, const QString& newName);
    void removeSupplierItem(const QString& name);
    void setEditable(bool editable);
    void showNoSuppliersMessage(bool show);

    // The first candidate of base, base+1, base+2, ... that the owner does not know (a long base
    // is cut to 997 characters before the counter).
    QString uniqueSupplierName(const QString& base);
    // The list's own rule for a typed name; message receives the refusal.
    static bool checkSupplierName(const QString& name, QString& message);

signals:
    void supplierSelected(const QString& supplierName);
    bool supplierCreated(const QString& supplierName, const QString& path);
    void supplierRenameRequest(const QString& supplierName, const QString& newName);
    void supplierDeleted(const QString& supplierName);
    bool doesSupplierExist(const QString& supplierName);
    bool isSupplierChanged(const QString& supplierName);
    bool supplierExported(const QString& supplierName, const QString& path);

public slots:
    void on_suppliersTableWidget_itemChanged(QTableWidgetItem* item);
    void on_suppliersTableWidget_itemSelectionChanged();
    void deleteSupplierSlot(const QString& supplierName);
    void dataChangedSlot(const QString& supplierName, bool changed);
    void newSupplierSlot();
    void importSupplierSlot();
    void exportSupplierSlot();
    void copySupplierSlot();
    void deleteSupplierSlot();
    void renameSupplierSlot();
    void displaySupplierSlot(const QString& supplierName);

private:
    enum class Creation { ByFacade, BySignal };

    void handleSelectionChange();
    void recolour();
    bool addSupplier(const QString& baseName, const QString& source, Creation creation);
    void renameByEditing(QTableWidgetItem* item);
    void rejectRename(const QString& message);
    bool confirmDeletion(const QString& name);
    // Removes the row of a set the owner was asked to delete, once the facade no longer knows it.
    void removeDeletedRow(int row, const QString& name);
    void editSelectedRow();
    // A zip file (file mode, with the name filter) or a folder (directory mode); empty when none.
    QString chooseFileOrFolder(bool directoryMode, const QString& nameFilter);

    Ui::zelkSuppliersWidget* mUi;
    bool mUpdating = false;
    QString mRememberedName;
};
