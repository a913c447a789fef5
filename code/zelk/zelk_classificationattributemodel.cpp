/*
 * Edits the red and green factors of one constraint as two whole-percent boxes and previews their
 * effect in the page's table. The range direction is read first, because it decides which factor
 * goes left and which goes right. Preview buttons and box edits both end in updateTableRequest,
 * whose slot turns fractions into percent texts for the page. On OK the boxes are compared with
 * the values prepare recorded, so prepare must have run before the click. exec ties these steps
 * together and finishes with a zero preview.
 */
#include "zelk_classificationattributemodel.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>

#include "classificationValueForAttributeDialog_ui.h"
#include "zelk_categorydef.h"
#include "zelk_constraintdef.h"
#include "zelk_constraintswidgets.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"
#include "zelk_manager.h"

namespace ZELK {

namespace {

// The dialog's texts are the constraints page's.
constexpr const char* kComponent = "zelk_constraintswidgets";

SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

QString text(int id, const char* english) { return catalogText(kComponent, id, english); }

// A fraction as a whole percent, halves away from zero (0.155 is 16 %, though 0.155 * 100 is
// a hair below 15.5 in binary).
int percentOf(double fraction)
{
    const double percent = fraction * 100.0;
    // lround already takes halves away from zero; the nudge only lifts values that fell just short
    // of a half. It follows the sign, so -0.155 gives -16 as 0.155 gives 16.
    return static_cast<int>(std::lround(percent + (percent >= 0 ? 1e-9 : -1e-9)));
}

} // namespace

ClassificationAttributeEditor::ClassificationAttributeEditor(ACEditor* page, Qt::WindowFlags flags,
                                                             const QString& constraintName)
    : QDialog(page, flags), mUi(new Ui::classificationValueForAttributeDialog), mPage(page),
      mConstraintName(constraintName)
{
    mUi->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(text(190, "Customize Tolerances"));
    mUi->rangeTypeLabel->setText(text(191, "TextLabel"));
    mUi->label->setText(text(192, "Preview:"));
    mUi->previewLeftPushButton->setToolTip(text(194, "Press to see how constraint values are affected"));
    mUi->previewMiddlePushButton->setToolTip(text(197, "Press to see how constraint values are affected"));
    mUi->previewRightPushButton->setToolTip(text(201, "Press to see how constraint values are affected"));
    mUi->label_2->setText(text(204, "Tolerance:"));
    mUi->leftSpinBox->setSuffix(text(205, "%"));
    mUi->rightSpinBox->setSuffix(text(206, "%"));
    connect(this, &ClassificationAttributeEditor::toleranceValChanged, this,
            &ClassificationAttributeEditor::toleranceValChangedSlot);
    connect(this, &ClassificationAttributeEditor::updateTableRequest, this,
            &ClassificationAttributeEditor::updateTableSlot);
    if (page)
        connect(this, &ClassificationAttributeEditor::dataChangedRequest, page,
                &ACEditor::onClassificationAttribute_dataChanged);
    // The constructor shows what it can; a refused range type is reported when the dialog runs.
    guarded(0, [&] {
        // If this raises, mRangeDirection keeps its initial -1 and the label and pictures below
        // are still set; prepare reads the type again.
        readRangeType();
        return 0;
    });
    showRangeLabel();
    setPreviewButtons(Middle);
}

ClassificationAttributeEditor::~ClassificationAttributeEditor() { delete mUi; }

// Only Decreasing puts green on the left; other range types, Undefined included, get the
// red-to-green order. The position indexes the arrays unchecked, so it must be 0 to 2. Decreasing,
// Left and current give ":/Resources/Resources/pleftGreen.png".
QString ClassificationAttributeEditor::iconName(int rangeType, int position, bool current)
{
    static const char* const increasing[] = {"leftRed", "midYellow", "rightGreen"};
    static const char* const decreasing[] = {"leftGreen", "midYellow", "rightRed"};
    const char* name = (rangeType == CategoryDefData::Decreasing ? decreasing : increasing)[position];
    return QStringLiteral(":/Resources/Resources/%1%2.png").arg(current ? "p" : "", name);
}

void ClassificationAttributeEditor::readRangeType()
{
    // The range type of the set being edited: its rule data knows the constraint's categories.
    ConstraintRefSet* rules = facade()->getConstraintRefSet();
    ZELK_ASSERT_AS(rules != nullptr && rules->data() != nullptr, "constraints != NULL", StatusInternal);
    mRangeDirection = rules->data()->checkCategoryRange(mConstraintName);
}

int ClassificationAttributeEditor::exec()
{
    // Stands outside any guard: when it raises, the modal loop and the reset after it are both
    // skipped.
    prepare();
    const int result = QDialog::exec();
    // However the dialog closed, the values table shows the stored values again.
    showStoredValues();
    return result;
}

void ClassificationAttributeEditor::showStoredValues() { emit updateTableRequest({0.0}); }

void ClassificationAttributeEditor::prepare()
{
    readRangeType();
    ZELK_ASSERT_AS(mRangeDirection != CategoryDefData::all_blue && mRangeDirection != CategoryDefData::all_red,
                   "mRangeDirection != CategoryDefData::AreAllBlue && mRangeDirection != CategoryDefData::AreAllRed",
                   StatusInternal);
    // A Parent may have an undefined range; its factors are then laid out as for an increasing
    // one, red left and green right.
    if (!facade()->isParentConstraint(mConstraintName))
        ZELK_ASSERT_AS(mRangeDirection != CategoryDefData::Undefined, "mRangeDirection != CategoryDefData::Undefined",
                       StatusInternal);
    showRangeLabel();

    const double red = facade()->getRedFactor(mConstraintName, QString());
    const double green = facade()->getGreenFactor(mConstraintName, QString());
    // The left side is held as a negative value. With green 0.1 and red 0.2, Decreasing sets the
    // boxes to -10 and 20, Increasing to -20 and 10.
    double left = mRangeDirection == CategoryDefData::Decreasing ? green : red;
    const double right = mRangeDirection == CategoryDefData::Decreasing ? red : green;
    if (left > 0)
        left = -left;
    // Each change goes through the value-changed slots, as a user's would.
    mUi->rightSpinBox->setValue(percentOf(right));
    mUi->leftSpinBox->setValue(percentOf(left));
    // Read back from the boxes rather than computed from the factors, so that rounding or a limit
    // of the box does not count as a user's edit. A stored 0.125 shows as 13, and OK with 13 still
    // there leaves 0.125 in place.
    mShownLeft = mUi->leftSpinBox->value();
    mShownRight = mUi->rightSpinBox->value();

    // The dialog object can run more than once, so a side button may still be checked from the
    // last run; its preview is then repeated with the new tolerance.
    int position = Middle;
    double preview = 0.0;
    if (mUi->previewLeftPushButton->isChecked()) {
        position = Left;
        preview = mLeftTolerance;
    } else if (mUi->previewRightPushButton->isChecked()) {
        position = Right;
        preview = mRightTolerance;
    }
    setPreviewButtons(position);
    // Sent last, because setting the boxes above may already have requested previews from values
    // that were only half updated.
    emit updateTableRequest({preview});
}

void ClassificationAttributeEditor::showRangeLabel()
{
    QString range;
    if (mRangeDirection == CategoryDefData::Undefined)
        range = text(3491, "Attention: includes increasing and decreasing ranges!");
    else
        range = QStringLiteral("%1 %2").arg(mRangeDirection == CategoryDefData::Decreasing ? text(3493, "Decreasing")
                                                                                           : text(3493, "Increasing"),
                                            text(3493, "range"));
    const QString displayName =
        mConstraintName.isEmpty() ? QString() : facade()->getIcDefText(mConstraintName, QString());
    // QString::arg fills the lowest-numbered marker first, so %2 takes the name and %3 the range.
    // Passing both in one call keeps a marker inside the name from being replaced.
    const QString label = QStringLiteral("%2 - %3").arg(displayName, range);
    // The dialog grows to the label up to its widest; a longer name is cut short with an
    // ellipsis, so that the range, which says which side is red, always shows whole. The tool
    // tip has the whole text.
    QLabel* shown = mUi->rangeTypeLabel;
    const QFontMetrics metrics(shown->font());
    const int room = maximumWidth() - 20 - 2 * shown->margin();
    // From here on text is this string and hides the catalogue function of that name, so catalogue
    // lookups have to come earlier.
    QString text = label;
    if (metrics.horizontalAdvance(label) > room) {
        const QString tail = QStringLiteral(" - ") + range;
        // Only the name gives way: with a room of 380 and a tail of 120 it gets 260, and never
        // less than zero.
        text = metrics.elidedText(displayName, Qt::ElideRight, qMax(0, room - metrics.horizontalAdvance(tail))) + tail;
    }
    shown->setText(text);
    shown->setToolTip(label);
    shown->adjustSize();
    resize(shown->width() + 20, height());
}

void ClassificationAttributeEditor::setPreviewButtons(int position)
{
    QPushButton* const buttons[] = {mUi->previewLeftPushButton, mUi->previewMiddlePushButton,
                                    mUi->previewRightPushButton};
    for (int i = 0; i < 3; ++i) {
        const QString picture = iconName(mRangeDirection, i, i == position);
        if (QFile::exists(picture))
            buttons[i]->setIcon(cachedIcon(picture));
        // Setting the buttons previews nothing by itself.
        const QSignalBlocker blocker(buttons[i]);
        // Without the blocker, checking a button would run its toggled slot, which requests a
        // preview and calls this method again.
        buttons[i]->setChecked(i == position);
    }
}

void ClassificationAttributeEditor::requestPreview(double fraction) { emit updateTableRequest({fraction}); }

// Carries every preview to the page: -0.1 becomes the text "-10". A dialog made without a page
// drops the request.
void ClassificationAttributeEditor::updateTableSlot(const QList<double>& values)
{
    guarded(0, [&] {
        QStringList percentages;
        for (double value : values)
            percentages.append(QString::number(percentOf(value)));
        if (mPage)
            mPage->previewTolerance(percentages);
        return 0;
    });
}

void ClassificationAttributeEditor::on_previewLeftPushButton_toggled(bool checked)
{
    if (!checked)
        return;
    requestPreview(mUi->leftSpinBox->value() / 100.0);
    setPreviewButtons(Left);
}

void ClassificationAttributeEditor::on_previewMiddlePushButton_toggled(bool checked)
{
    if (!checked)
        return;
    requestPreview(0.0);
    setPreviewButtons(Middle);
}

void ClassificationAttributeEditor::on_previewRightPushButton_toggled(bool checked)
{
    if (!checked)
        return;
    requestPreview(mUi->rightSpinBox->value() / 100.0);
    setPreviewButtons(Right);
}

// Keeps the member in step with the box, since prepare and applyTolerances read the member while
// the preview slots read the box.
void ClassificationAttributeEditor::on_leftSpinBox_valueChanged(int value)
{
    mLeftTolerance = value / 100.0;
    emit toleranceValChanged();
}

void ClassificationAttributeEditor::on_rightSpinBox_valueChanged(int value)
{
    mRightTolerance = value / 100.0;
    emit toleranceValChanged();
}

void ClassificationAttributeEditor::toleranceValChangedSlot()
{
    if (mUi->previewMiddlePushButton->isChecked())
        return;
    double fraction = 0.0;
    if (mUi->previewLeftPushButton->isChecked())
        fraction = mUi->leftSpinBox->value() / 100.0;
    else if (mUi->previewRightPushButton->isChecked())
        fraction = mUi->rightSpinBox->value() / 100.0;
    requestPreview(fraction);
}

// Buttons other than OK store nothing. The factors are set while the modal loop is still running,
// so before exec asks for the stored values again.
void ClassificationAttributeEditor::on_buttonBox_clicked(QAbstractButton* button)
{
    if (mUi->buttonBox->standardButton(button) == QDialogButtonBox::Ok)
        guarded(0, [&] {
            applyTolerances();
            return 0;
        });
}

// Maps the sides back to colours, the reverse of prepare, and drops the sign. With Decreasing,
// boxes opened at -10 and 20 and the left moved to -15, only setGreenFactor is called, with 0.15.
void ClassificationAttributeEditor::applyTolerances()
{
    const bool decreasing = mRangeDirection == CategoryDefData::Decreasing;
    const bool leftChanged = mUi->leftSpinBox->value() != mShownLeft;
    const bool rightChanged = mUi->rightSpinBox->value() != mShownRight;
    // Green first, then red; a side the user left as it was keeps its stored factor exactly.
    const bool greenChanged = decreasing ? leftChanged : rightChanged;
    const bool redChanged = decreasing ? rightChanged : leftChanged;
    const double green = std::abs(decreasing ? mLeftTolerance : mRightTolerance);
    const double red = std::abs(decreasing ? mRightTolerance : mLeftTolerance);
    bool changed = false;
    if (greenChanged)
        changed = facade()->setGreenFactor(green, mConstraintName, QString()) != 0 || changed;
    // The setter has to stand to the left of the || operator: the other way round, a green change
    // would short-circuit the expression and red would not be stored.
    if (redChanged)
        changed = facade()->setRedFactor(red, mConstraintName, QString()) != 0 || changed;
    if (changed)
        emit dataChangedRequest(true);
}

} // namespace ZELK
