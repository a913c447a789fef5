// The constraints page: the constraint tree of the current set with its styles and filter, the
// illustration of a constraint or of a two-dimensional cell, the values table with its item
// delegate (one edit written into every selected value cell), copy and paste of values.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMultiMap>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

#include "UnitsSensitiveEntity_Interface.h"
#include "zelk_constraintdef.h"

class QTableView;
class QTreeWidgetItem;

namespace Ui {
class ConstraintsEditorUI;
}

namespace ZELK {

// What the delegate asks of the page that owns the values proxy: its constraint tree restyled
// after an edit changed values.
class ConstraintTreeStyles {
public:
    virtual ~ConstraintTreeStyles() = default;
    virtual void updateTreeStyles() = 0;
};

class ConstraintsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The view is also the delegate's parent.
    explicit ConstraintsItemDelegate(QTableView* view);
    ~ConstraintsItemDelegate() override;

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor is filled when it is made.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected slots:
    // Return in a line edit: the focus goes back to the view, which ends and commits the edit.
    virtual void runCallback();

private:
    QModelIndexList selectedValueIndexes() const;

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QTableView* mTableView;
};

class ACTableModel;
class AffectingFactorsDialog;
class ClassificationAttributeEditor;
class ConstraintsFilter;
class ConstraintsFilterProxyModel;
class StagesEditorDialog;

// The measuring marker of a package picture: the first pixel, column by column from the left and
// each column from the top, with red and green above 250 and blue below 5; (-1, -1) for none.
QPoint findImageMarker(const QImage& image);
// The cell picture: the two package pictures side by side (the second turned half round) on a
// 400 x 200 canvas, lifted so that their markers lie on one line, and the red arrow between them.
// Null when either picture has no marker.
QImage composeCellImage(const QImage& first, const QImage& second);

class ACEditor : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface, public ConstraintTreeStyles {
    Q_OBJECT
public:
    // Tree item types.
    static constexpr int GroupItemType = 1001;
    static constexpr int ConstraintItemType = 1002;

    explicit ACEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ACEditor() override;
    ACEditor(const ACEditor&) = delete;
    ACEditor& operator=(const ACEditor&) = delete;

    virtual void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    // Connects the panel's set, save and reload requests (by signature: any panel that has them).
    virtual void setParentEditor(QWidget* panel);
    virtual void refreshValues();
    virtual bool previewTolerance(const QStringList& percentages);

    int getUnits() const override { return mUnits; }
    void setUnits(int units) override;

    void setSupplier(const QString& name);
    void fillConstraintsTree();
    void updateTreeStyles() override;
    void showConstraintImage(const QString& name, const QString& suffix);
    void showCellImage(const QString& constraint, const QString& type1, const QString& type2, const QString& side);
    void showDescription(const QString& name);
    // The values of the item; null means the tree's current item.
    void showConstraintValues(QTreeWidgetItem* item);
    // The picture path of a package type's side of a cell; empty when the resources have none.
    QString cellPicturePath(const QString& constraint, int part, const QString& type, bool leaded, int outline) const;
    void applyTreeFilter(const QString& text, const QString& separator);
    void setConstraintFilter(const QString& text);
    void selectConstraint(const QString& name);
    void copyValues();
    void pasteValues();
    const QStringList& clipboard() const { return mClipboard; }
    const QMultiMap<QString, QString>& imageKeyMap() const { return mImageKeys; }
    // The four buttons above the values table for the named constraint or group: enabled as its
    // values allow, with the reason as tool-tip. Counting the values creates no rule.
    virtual void updateButtons(const QString& name, bool isGroup);
    // The dialogs, made on first use and kept; null before.
    AffectingFactorsDialog* factorsDialog() const { return mFactorsDialog; }
    ClassificationAttributeEditor* tolerancesDialog() const { return mTolerancesDialog; }
    StagesEditorDialog* stagesEditor() const { return mStagesEditor; }

    // The form's widgets, for the panel and the tests.
    Ui::ConstraintsEditorUI* form() const { return mUi; }
    ACTableModel* valuesModel() const { return mModel; }
    ConstraintsFilterProxyModel* proxyModel() const { return mProxy; }

signals:
    void dataChangedRequest(QString supplier, bool changed);
    void twoDFactorChanged(QString factor);
    void runConstraintsRequest(QStringList constraints);
    void saveDataRequest(QString supplier);
    void reloadDataRequest(QString supplier);
    void updateClipboard(QStringList textList);

public slots:
    void onACModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void on_constraintsTreeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_runConstraintsPushButton_clicked();
    void on_constraintsTreeWidget_itemSelectionChanged();
    void on_editAffectingFactorsPushButton_clicked();
    void on_classificationAttributePushButton_clicked();
    void on_editStagesPushButton_clicked();
    void on_actionEditStages_triggered();
    void on_actionOpenACM_triggered();
    void on_actionAssign_Attributes_triggered();
    void onStagesEditor_dataChanged();
    void on_twoDDataModelChanged(int row, const QString& type1, int col, const QString& type2, const QString& val);
    void on_clearFilterConstraintsTableToolButton_clicked();
    void setSupplierRequestSlot(QString supplier);
    void saveSupplierRequestSlot(QString supplier);
    void reloadSupplierRequestSlot(QString supplier);
    void onParentEditor_classificationChanged();
    void onParentEditor_factorChanged(QString factor);
    void onValuesTableView_filterableItemListRequest(int column, QStringList& itemList);
    void onValuesTableView_sortColumnRequest(int column, int order);
    void onValuesTableView_filterChangedNotification(int column, QStringList& selectedItems);
    void onValuesTableView_filterClearedNotification(int column);
    void onValuesTableView_currentSelectedCellChanged(const QModelIndex& current, const QModelIndex& previous);
    void onValuesTableView_currentSelectionChanged();
    void setConstraintFilterSlot(QString filter);
    void displayConstraintSlot(QString constraint);
    void on_filterLineEdit_textChanged(const QString& text);
    void on_clearFilterToolButton_clicked();
    void on_actionExpandConstraints_triggered();
    void on_actionCollapseConstraints_triggered();
    void on_actionCopyValues_triggered();
    void on_actionPasteValues_triggered();
    void onClassificationAttribute_dataChanged(bool changed);
    void on_TwoDTableWidget_dataChangedRequest(const QString& supplier, const KeyType& key, bool changed);
    void on_TwoDTableWidget_updateConstraintsClipboard(const QStringList& textList);
    void on_TwoDTableWidget_updateConstraintImage(const QString& constraint, const QString& type1, const QString& type2,
                                                  const QString& side);
    void on_TwoDTableWidget_updateConstraintImage(const QString& constraint);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Styles the tree when a styling was put off while the page was hidden.
    void showEvent(QShowEvent* event) override;

private:
    void initialise();
    // Restyles the tree now when it is shown, else when it is next shown: the styles of a tree
    // of thousands of constraints cost as much as opening the window, which shows another tab.
    void styleWhenShown();
    // The tree filled and its first item made current, as a set is shown; the fill put off
    // while the page was hidden, done now.
    void fillAndSelectFirst();
    void ensureTreeFilled();
    // Widens the tree's column to its widest shown name (soon, or now).
    void fitTreeColumnLater();
    void fitTreeColumn();
    void applyFormTexts();
    void fillImageKeyMap();
    static void fillImageKeys(QMultiMap<QString, QString>& imageKeys);
    // With the rule counts of the current set's constraints.
    void styleGroup(QTreeWidgetItem* group, const QHash<QString, int>& ruleCounts);
    bool filterItem(QTreeWidgetItem* item, bool keepShown);
    void expandBranch(QTreeWidgetItem* item, bool expand);
    QModelIndexList selectedValueRows() const;
    void selectRows(const QModelIndexList& rows);
    void applyPendingFilter();
    void giveTheGridRoom();
    // The buttons for the tree's one selected item; with none, Factors and Tolerances are off.
    void updateButtonsForSelection();
    void editAffectingFactors();
    void openStagesEditor();
    void openFilteredWindow(bool configuration);
    void copyCellToOtherSides(int row, const QString& type1, int col, const QString& type2);

    Ui::ConstraintsEditorUI* mUi;
    ACTableModel* mModel = nullptr;
    ConstraintsFilterProxyModel* mProxy = nullptr;
    int mUnits = 5;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QWidget* mParentEditor = nullptr;
    ConstraintsFilter* mFilter = nullptr;
    QStringList mClipboard;
    QMultiMap<QString, QString> mImageKeys;
    bool mStylesPending = false;
    bool mTreeFillPending = false;
    bool mTreeFitPending = false;
    // The widths of the tree's names in each font they were measured in.
    struct TextWidths {
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, int> widths;
    };
    std::vector<TextWidths> mTextWidths;
    // While a tolerance preview changes the shown values: they are put back, not edited.
    bool mPreviewing = false;
    // Children of the page, made on first use.
    AffectingFactorsDialog* mFactorsDialog = nullptr;
    ClassificationAttributeEditor* mTolerancesDialog = nullptr;
    StagesEditorDialog* mStagesEditor = nullptr;
};

} // namespace ZELK
