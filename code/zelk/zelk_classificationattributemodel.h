// The "Customize Tolerances" dialog of the constraints page: the red and green threshold factors
// of one constraint as percentages on either side of its values, with a preview of the values at
// either band edge in the page's values table. Which side is red follows the range type of the
// constraint's category in the set being edited.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QAbstractButton;

namespace Ui {
class classificationValueForAttributeDialog;
}

namespace ZELK {

class ACEditor;

class ClassificationAttributeEditor : public QDialog {
    Q_OBJECT
public:
    // Preview positions.
    enum Position { Left = 0, Middle = 1, Right = 2 };

    // The page is the dialog's parent and shows the previews; the dialog is kept when closed.
    ClassificationAttributeEditor(ACEditor* page, Qt::WindowFlags flags, const QString& constraintName);
    ~ClassificationAttributeEditor() override;
    ClassificationAttributeEditor(const ClassificationAttributeEditor&) = delete;
    ClassificationAttributeEditor& operator=(const ClassificationAttributeEditor&) = delete;

    void setConstraintName(const QString& name) { mConstraintName = name; }
    const QString& constraintName() const { return mConstraintName; }
    // Shows the constraint's factors, runs modally and puts the shown values back. A range type
    // without sides (all red, all blue, or undefined for a constraint that is no Parent) raises
    // InternalException 876001 before anything is shown.
    int exec() override;
    // What exec does before and after the dialog runs: the constraint's range and factors shown
    // with the preview they ask for (raising as exec does), and the stored values shown again.
    void prepare();
    void showStoredValues();
    int rangeType() const { return mRangeDirection; }
    double leftTolerance() const { return mLeftTolerance; }
    double rightTolerance() const { return mRightTolerance; }

    Ui::classificationValueForAttributeDialog* form() const { return mUi; }
    // The resource of a preview button's picture: ":/Resources/Resources/<name>.png".
    static QString iconName(int rangeType, int position, bool current);

signals:
    void toleranceValChanged();
    void updateTableRequest(QList<double> values);
    void dataChangedRequest(bool changed);

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_previewLeftPushButton_toggled(bool checked);
    void on_previewMiddlePushButton_toggled(bool checked);
    void on_previewRightPushButton_toggled(bool checked);
    void on_leftSpinBox_valueChanged(int value);
    void on_rightSpinBox_valueChanged(int value);
    void toleranceValChangedSlot();
    void updateTableSlot(const QList<double>& values);

private:
    void readRangeType();
    void showRangeLabel();
    void setPreviewButtons(int position);
    void requestPreview(double fraction);
    void applyTolerances();

    Ui::classificationValueForAttributeDialog* mUi;
    ACEditor* mPage;
    QString mConstraintName;
    double mLeftTolerance = 0.0;
    double mRightTolerance = 0.0;
    int mRangeDirection = -1;
    // What the spin boxes showed when the dialog opened: only a side the user changed is stored,
    // so that OK with untouched boxes keeps the stored factors exactly.
    int mShownLeft = 0;
    int mShownRight = 0;
};

} // namespace ZELK
