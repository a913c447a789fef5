// The Classifications tab: the page that shows a classification set's technology types as the
// columns of a table (evaluation order, left to right) with their views, the cell editors of its
// conditions and the dialogs that add and rename a classification.
#pragma once

#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include "UnitsSensitiveEntity_Interface.h"

class QAbstractButton;
class QAction;
class QShowEvent;
class QToolButton;

namespace Ui {
class EditClassificationDialog;
class PMCEditorUI;
} // namespace Ui

namespace ZELK {

class AffectingFactorsDialog;
class PMCTableModel;

// ================================================================================================
// Reading a typed condition
// ================================================================================================

// What a text typed into a numeric classification cell stands for: the values and the operator
// kind (0 to 10, 11 for a bare value) the model stores, or why it cannot be taken. Every value is
// a plain number; an interval has two, its lower bound first.
struct TypedCondition {
    bool taken = false;
    QString reason;
    QStringList values;
    int kind = -1;
};
TypedCondition readTypedCondition(const QString& text);

// ================================================================================================
// The cell editors
// ================================================================================================

// The line edit of a numeric condition. Its operator kind is that of the last text that matched
// a condition pattern, or the one it was made with. No keystroke is dropped: a text it cannot
// take (one without a pattern, a number it cannot read, a value outside the legal bounds) stays as
// typed, marked, with the reason, and is not committed (the module's input check).
class CustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    CustomLineEdit(QWidget* parent, int kind);

    // The patterns in the order they are tried (ascending pattern text), each with its kind.
    static const QList<QPair<QString, int>>& conditionPatterns();
    // The kind of the first pattern matching the whole text; -1 for none.
    static int conditionKind(const QString& text);

    int getConditionType() const { return mKind; }
    // Values outside the bounds are refused (shown in the reason).
    void setLegalBounds(double lower, double upper);
    // What the present text stands for.
    TypedCondition reading() const;
    // Why the present text cannot be taken; empty when it can.
    QString refusal() const { return reading().reason; }
    // The text the editor starts with: the cell's condition.
    void setInitialText(const QString& text);
    QString initialText() const { return mInitialText; }

public slots:
    void onTextChanged(const QString& text);

private:
    TypedCondition check(const QString& typed) const;

    int mKind;
    QString mInitialText;
    bool mHasBounds = false;
    double mLower = 0.0;
    double mUpper = 0.0;
};

class ClassificationsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ClassificationsItemDelegate(QObject* parent = nullptr);

    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor is filled when it is made.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // An editor closed on a text it could not take (a click elsewhere, Tab) commits nothing: the
    // info line says so.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The values outside the factor's legal bounds go to outOfRange; true when there are none
    // (and for a factor that is not numeric).
    bool checkRange(const QString& factor, const QStringList& values, QStringList& outOfRange) const;
    // "Enter a value or a range between <lower> to <upper> ...".
    static QString helpText(const QString& lower, const QString& upper);

signals:
    void infoTextUpdate(const QString& text);

private:
    QWidget* makeEditor(QWidget* parent, const QModelIndex& index) const;
    void commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const;
    int units() const;

    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
};

// ================================================================================================
// The views
// ================================================================================================

class ClassificationHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // The table view is also the header's parent.
    explicit ClassificationHeaderView(QTableView* view);
};

// A table whose header sections can be dragged: the page moves the types in the model and the
// view puts the section back, so the view's order stays the model's.
class ClassificationTableView : public QTableView {
    Q_OBJECT
public:
    explicit ClassificationTableView(QWidget* parent = nullptr);

signals:
    void horizontalHeaderSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);

public slots:
    void onHorizontalHeader_sectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void onColumnsMovedSlot(int from, int to);
};

// ================================================================================================
// The name dialogs
// ================================================================================================

class EditClassificationDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditClassificationDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditClassificationDialog() override;
    EditClassificationDialog(const EditClassificationDialog&) = delete;
    EditClassificationDialog& operator=(const EditClassificationDialog&) = delete;

    // Names of words of letters, digits, '-' and '_' with blanks between, 1 to 1000 characters.
    void initNameValidator();
    Ui::EditClassificationDialog* form() const { return mUi; }
    // Why a name cannot be taken; empty when it can (also for an empty name, which Ok takes as
    // no name).
    QString refusal(const QString& typed) const;

protected:
    // The name the dialog hands on: the typed one, trimmed.
    virtual void nameChosen(const QString& name) = 0;

protected slots:
    virtual void on_buttonBox_clicked(QAbstractButton* button);
    virtual void on_classificationNameLineEdit_textChanged(const QString& text);

protected:
    Ui::EditClassificationDialog* mUi;
};

class AddClassificationDialog : public EditClassificationDialog {
    Q_OBJECT
public:
    explicit AddClassificationDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void classificationAdded(const QString& name);

protected:
    void nameChosen(const QString& name) override { emit classificationAdded(name); }
};

class RenameClassificationDialog : public EditClassificationDialog {
    Q_OBJECT
public:
    RenameClassificationDialog(const QString& currentName, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void classificationRenamed(const QString& name);

protected:
    void nameChosen(const QString& name) override { emit classificationRenamed(name); }
};

// ================================================================================================
// The page
// ================================================================================================

class PMCEditor : public QWidget, public UlmarGenerics::UnitsSensitiveEntity_Interface {
    Q_OBJECT
public:
    explicit PMCEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PMCEditor() override;
    PMCEditor(const PMCEditor&) = delete;
    PMCEditor& operator=(const PMCEditor&) = delete;

    virtual void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units);
    // Connects the panel's set, save and reload requests (by signature: any panel that has them).
    virtual void setParentEditor(QWidget* panel);

    // The units object's units, else the page's own.
    int getUnits() const override;
    // unitsChanged.
    void setUnits(int units) override;
    void unitsChanged(int units);

    // Shows the set (an empty name changes nothing).
    void setSupplier(const QString& name);
    void setSupplierChanged(bool changed, const QString& name);
    void resetClassificationTest();
    void addClassification();
    void renameClassification(const QString& currentName);
    void removeClassification();
    void editAffectingFactors();
    // The distinct columns of the selection, in the order met.
    QList<int> selectedColumns() const;
    QStringList selectedClassifications() const;
    QStringList currentFactors() const;
    void resizeColumns();

    Ui::PMCEditorUI* form() const { return mUi; }
    PMCTableModel* model() const { return mModel; }
    // The last Add or Rename dialog, and the factors dialog; null before their first use.
    EditClassificationDialog* nameDialog() const { return mNameDialog; }
    AffectingFactorsDialog* factorsDialog() const { return mFactorsDialog; }

signals:
    void classificationChanged();
    void deleteSupplierRequest(const QString& name);
    void dataChangedRequest(const QString& name, bool changed);
    void testClassificationsRequest();
    void resetClassificationTestResultsRequest();
    void columnsMovedSignal(int from, int to);

public slots:
    void onPCMModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void setSupplierRequestSlot(const QString& name);
    void saveSupplierRequestSlot(const QString& name);
    void on_editAffectingFactorsPushButton_clicked();
    void onAddclassificationDialog_classificationAdded(const QString& name);
    void onRenameclassificationDialog_classificationRenamed(const QString& name);
    void on_actionAdd_Classification_triggered();
    void on_actionRemove_Classification_triggered();
    void on_actionRename_Classification_triggered();
    void reloadSupplierRequestSlot(const QString& name);
    void on_tableView_clicked(const QModelIndex& index);
    void on_tableView_activated(const QModelIndex& index);
    void updateInfoTextRequestSlot(const QString& text);
    void factorRemovedSlot(const QString& factor);
    void on_testClassificationsPushButton_toggled(bool checked);
    void on_tableView_horizontalHeaderSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);

protected:
    // The columns are sized again once the page is shown: its font is known only then.
    void showEvent(QShowEvent* event) override;

private:
    void initialise();
    void applyFormTexts();
    void bindToolButton(QToolButton* button, QAction* action);
    void refreshClassifications(bool reload);
    void prepareAffectingFactorsDialog();
    void applyAffectingFactors();
    void clearInfoLabel();
    PMCTableModel* tableModel() const;
    void replaceNameDialog(EditClassificationDialog* dialog);
    // Runs the new name dialog with the action's icon; the page keeps it until the next one.
    void runNameDialog(EditClassificationDialog* dialog, const QAction* action);

    Ui::PMCEditorUI* mUi;
    PMCTableModel* mModel = nullptr;
    int mUnits = 5;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
    QWidget* mParentEditor = nullptr;
    EditClassificationDialog* mNameDialog = nullptr;
    AffectingFactorsDialog* mFactorsDialog = nullptr;
};

} // namespace ZELK
