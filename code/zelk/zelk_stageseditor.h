// The analysis stages window of the constraints page: the stages that hold the constraints chosen
// on the page and those that do not, the candidate and included constraints of the current stage,
// and the stage operations (new, copy, rename, delete, add and remove constraints, save, the
// close question). The window keeps its own copy of each stage's constraints and a mark per
// edited stage; the stages object of the facade learns the changes as they are made.
#pragma once

#include <QAbstractItemDelegate>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QListWidget;
class QListWidgetItem;

namespace Ui {
class StageEditorDialog;
}

namespace ZELK {

class AnalysisStages;
class ConstraintDefSet;

class StagesEditorDialog : public QMainWindow {
    Q_OBJECT
public:
    // A stage item's stored name, from which a rename starts; a constraint item's internal name.
    static constexpr int StoredNameRole = Qt::UserRole + 2;
    static constexpr int ConstraintNameRole = Qt::UserRole + 1;

    // Not deleted when it is closed: the constraints page keeps it.
    explicit StagesEditorDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~StagesEditorDialog() override;
    StagesEditorDialog(const StagesEditorDialog&) = delete;
    StagesEditorDialog& operator=(const StagesEditorDialog&) = delete;

    virtual void setSelectedConstraints(const QStringList& names);
    // Fills the candidate and included lists; an empty name is the current stage.
    virtual void showStageConstraints(const QString& stage);
    virtual void setSelectedConstraint(const QString& name);
    virtual void addNewStage();
    virtual void copyCurrentStage();
    virtual void deleteCurrentStage();
    virtual void renameCurrentStage(const QString& newName);

    Ui::StageEditorDialog* form() const { return mUi; }
    const QStringList& selectedConstraints() const { return mSelected; }
    QListWidgetItem* currentStageItem() const { return mCurrentStageItem; }
    // The stage's constraints as the window shows them; whether it has unsaved edits.
    QStringList stageContents(const QString& stage) const { return mStageContents.value(stage); }
    bool isStageEdited(const QString& stage) const { return mEditMarks.value(stage, false); }

signals:
    void dataChangedRequest();
    void setConstraintFilterRequest(QString filter);

public slots:
    // Refreshes and shows the window (the widget's own show is not what the page calls).
    void show();
    void reassignIndexes(int index, bool added = true);
    void show_affected_constraints(int row);
    void show_not_affected_constraints(int row);
    void show_constraintsClicked(QListWidgetItem* item);
    void show_constraintsItemChanged(QListWidgetItem* item);

    virtual void onValuesTableView_currentSelectedCellChanged(const QModelIndex& current);
    virtual void onParentEditor_saveDataRequest(const QString& supplier);
    virtual void onParentEditor_reloadDataRequest(const QString& supplier);
    virtual void on_stagesAffectedListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    virtual void on_stagesNotAffectedListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    virtual void on_constraintsInStage_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    virtual void on_relatedConstraints_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    virtual void on_stagesAffectedListWidget_itemChanged(QListWidgetItem* item);
    virtual void on_stagesNotAffectedListWidget_itemChanged(QListWidgetItem* item);
    virtual void on_stagesAffectedListWidget_currentRowChanged(int row);
    virtual void on_stagesNotAffectedListWidget_currentRowChanged(int row);
    virtual void on_addButton_clicked();
    virtual void on_deleteButton_clicked();
    virtual void addOrDelete(bool add);
    virtual void listWidgetEditEnd(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    virtual void on_actionAbout_triggered();
    virtual void on_actionView_Help_triggered();
    virtual void on_actionSave_triggered();
    virtual void on_actionSave_All_triggered();
    virtual void on_actionNew_triggered();
    virtual void on_actionDelete_triggered();
    virtual void on_actionCopy_triggered();
    virtual void on_actionRename_triggered();
    virtual void on_actionClose_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyFormTexts();
    AnalysisStages* requireStages() const;
    ConstraintDefSet* requireDefinitions() const;
    QString displayName(const QString& constraint);
    QStringList displayNames(const QStringList& constraints);
    // Groups and Parent constraints stand for their leaf constraints, recursively.
    QStringList expandConstraints(const QStringList& names) const;
    // -1 nothing selected, 0 none of the related constraints in the stage, 1 all, 2 some.
    int stageRelation(const QString& stage);
    void setTitles(const QStringList& constraints);
    void refresh();
    QListWidgetItem* createStageItem(const QString& stage, int row);
    void colourStageItem(QListWidgetItem* item) const;
    void updateButtons(const QString& constraint, int mode);
    void updateActions();
    // The row of a stage of that order index in the list: after the list's stages that come before it.
    int rowInList(const QListWidget* list, int orderIndex) const;
    // The stage list that does not hold the item's list.
    QListWidget* otherStageList(const QListWidget* list) const;
    void stageListCurrentItemChanged(QListWidgetItem* current);
    void stageListCurrentRowChanged(QListWidget* list, int row);
    void startRename(QListWidgetItem* item);
    void stageItemChanged(QListWidgetItem* item);
    // The row's stage of the list (null: the current stage) shown, unless the window is updating.
    void showStageOfRow(QListWidget* list, int row);
    QStringList readBackNames(const QList<QListWidgetItem*>& items) const;
    void newStage(bool copy);
    // False when the facade could not write the stages (the error was shown).
    bool saveStages();
    void clearStageLists();
    void showNote(const QString& text);

    Ui::StageEditorDialog* mUi;
    QStringList mSelected;
    QListWidgetItem* mCurrentStageItem = nullptr;
    bool mUpdating = false;
    QMap<QString, QStringList> mStageContents;
    QMap<QString, bool> mEditMarks;
    // Internal constraint name to display name: two constraints may share a display name, so an
    // item is read back by the internal name it carries, never by its text.
    QMap<QString, QString> mDisplayNames;
    // The partial-membership note of the last refresh, shown again after a passing message.
    QString mMembershipNote;
};

} // namespace ZELK
