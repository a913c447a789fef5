// The two-dimensional table widget of the constraints page: the table of the selected rule of a
// constraint detailed by two package types, as a grid of package-type pairs, with one edit
// written into every selected cell, copy and paste of blocks, the illustration keys of the
// selected cell, and the save and revert of the set's tables.
#pragma once

#include <QItemSelection>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>
#include <QWidget>

#include "UnitsSensitiveEntity_Interface.h"
#include "zelk_constraintdef.h"

// The grid: every selection change is passed on, a pure deselection with what stays selected.
class TwoDimensionalTableView : public QTableView {
    Q_OBJECT
public:
    explicit TwoDimensionalTableView(QWidget* parent = nullptr);

signals:
    void invokeSelectionChangedSignal(const QItemSelection& selected, const QItemSelection& deselected);

protected slots:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

protected:
    // Copy and Paste are the widget's: the view lets them pass to it instead of copying the
    // current cell's text to the system clipboard.
    void keyPressEvent(QKeyEvent* event) override;
};

namespace Ui {
class TwoDimensionalTableWidget;
}

namespace ZELK {

class ConstraintRef;
class TwoDTableData;
class TwoDTableDataSet;
class TwoDTableModel;

class TwoDimensionalTableWidgetItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The view is the delegate's parent: an edit goes to every cell selected in it.
    explicit TwoDimensionalTableWidgetItemDelegate(QObject* parent = nullptr);

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    void setOwningWidget(QWidget* widget) { mOwningWidget = widget; }
    // The units object's units; 5 without one.
    int units() const;
    // The length units the cells of a table in these units are shown and typed in: mil or
    // micron by the page's system; 5 for a table without units.
    int shownUnits(int tableUnits) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // On/off cells: a box of "Off", "On" and an empty entry; numbers: a line edit that refuses
    // texts outside the constraint's bounds (in the shown units). Cells below the diagonal, and
    // tables of other value types, get none.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor is filled when it is made.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // The text goes to every selected cell; a line edit's refused text goes nowhere.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    void dataModelChanged(const QModelIndex& index, const QString& val) const;

private:
    void applyText(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const;

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QWidget* mOwningWidget = nullptr;
};

class TwoDimensionalTableWidget : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    explicit TwoDimensionalTableWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~TwoDimensionalTableWidget() override;
    TwoDimensionalTableWidget(const TwoDimensionalTableWidget&) = delete;
    TwoDimensionalTableWidget& operator=(const TwoDimensionalTableWidget&) = delete;

    // Makes the model and follows the page's save and reload requests (by signature); 0.
    int connectParentEditor(QObject* page);
    void setItemDelegateData(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    // Shows the rule's table when its constraint is detailed by exactly two package types;
    // otherwise false, and what was shown stays. Looking at a table stores none.
    bool setConstraintRef(ConstraintRef* rule);
    void clearConstraintRef();
    // Exactly one cell on or above the diagonal selected: the illustration keys of its row and
    // column entities.
    bool currentCellInfo(QString& type1, QString& type2);
    // (type1, type2, side) of a cell: the keys of its entities and the rule's side text.
    QStringList cellImageInfo(int row, int column);
    // After an edit or paste changed cells: the rule's constraint marked, the change reported.
    void reportChange();

    int getUnits() const override;
    // Every cell shows its value in the new units.
    void setUnits(int units) override;
    void setVisible(bool visible) override;

    ConstraintRef* constraintRef() const { return mCRef; }
    TwoDTableModel* model() const { return mModel; }
    Ui::TwoDimensionalTableWidget* form() const { return mUi; }
    // The value clipboard: rows of cell texts, row 0 first.
    const QVector<QVector<QString>>& valueClipboard() const { return mClipboard; }

public slots:
    virtual void onParentEditor_saveDataRequest(const QString& supplier);
    virtual void onParentEditor_reloadDataRequest(const QString& supplier);
    virtual void onParentEditor_updateClipboardRequest(const QStringList& textList);
    virtual void onParentEditor_entitiesChanged(const QString& entityType);
    virtual void onTwoDimensionalTableView_selectionChanged(const QItemSelection& selected,
                                                            const QItemSelection& deselected);
    virtual void on_actionCopyValues_triggered();
    virtual void on_actionPasteValues_triggered();
    virtual void onDataModelChanged(const QModelIndex& index, const QString& val);

signals:
    void dataChangedRequest(QString supplier, KeyType key, bool changed);
    void twoDDataModelChanged(int row, QString type1, int col, QString type2, QString val);
    void updateConstraintsClipboard(QStringList textList);
    void updateConstraintImage(QString constraint, QString type1, QString type2, QString side);
    void updateConstraintImage(QString constraint);
    void updateConstraintTable();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadTable();
    // Sets the model on the view again, repainting once, and fits the columns.
    void resetView();
    // The selected cells with their top row and left column, and the view's model.
    struct SelectedBlock {
        QModelIndexList cells;
        int top = 0;
        int left = 0;
        TwoDTableModel* model = nullptr;
    };
    SelectedBlock selectedBlock() const;
    void copyValues();
    void pasteValues();
    bool pasteBlock(int top, int left);
    TwoDTableDataSet* requireTables() const;

    ConstraintRef* mCRef = nullptr;
    TwoDTableModel* mModel = nullptr;
    Ui::TwoDimensionalTableWidget* mUi;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QVector<QVector<QString>> mClipboard;
};

} // namespace ZELK
