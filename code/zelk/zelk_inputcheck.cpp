/*
 * Attaches a text check to a line edit as its validator and shows the outcome while the user
 * types. install stores the check object in a property of the edit, where of and isRefusedText
 * find it again. A change of text runs follow, which asks the check for a reason, stores it and
 * hands over to mark for colour, tool tip and status line. The destructor uses the stored texts to
 * tell a typed, refused text from one the program set.
 */
#include "zelk_inputcheck.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolTip>

#include "zelk_errors.h"

namespace ZELK {

namespace {
const char* const kCheckProperty = "zelkInputCheck";
const QColor kRefusedText(Qt::red);
} // namespace

InputCheck* InputCheck::install(QLineEdit* edit, TextCheck check)
{
    if (!edit)
        return nullptr;
    // One check per edit: a later one replaces the first.
    delete of(edit);
    auto* inputCheck = new InputCheck(edit, std::move(check));
    edit->setValidator(inputCheck);
    edit->setProperty(kCheckProperty, QVariant::fromValue(static_cast<QObject*>(inputCheck)));
    connect(edit, &QLineEdit::textChanged, inputCheck, &InputCheck::follow);
    // Run last, as follow marks the edit with the check in place; textChanged alone would not
    // report a text that was there before.
    inputCheck->follow(edit->text());
    return inputCheck;
}

InputCheck* InputCheck::of(const QLineEdit* edit)
{
    // The cast answers null for an edit without the property, since an invalid QVariant gives a
    // null QObject pointer.
    return edit ? qobject_cast<InputCheck*>(edit->property(kCheckProperty).value<QObject*>()) : nullptr;
}

bool isRefusedText(const QWidget* editor)
{
    const InputCheck* check = InputCheck::of(qobject_cast<const QLineEdit*>(editor));
    return check && !check->isTaken();
}

TextCheck InputCheck::fromValidator(QValidator* validator, TextCheck explain, const QString& fallback)
{
    QPointer<QValidator> inner(validator);
    return [inner, explain = std::move(explain), fallback](const QString& text) -> QString {
        // Once the validator is destroyed the guarded pointer is null, and the check takes any
        // text.
        if (!inner)
            return QString();
        // validate may rewrite its text and position, so it works on a copy.
        QString copy = text;
        int pos = static_cast<int>(copy.size());
        if (inner->validate(copy, pos) == QValidator::Acceptable)
            return QString();
        const QString why = explain ? explain(text) : QString();
        return why.isEmpty() ? fallback : why;
    };
}

TextCheck InputCheck::fromPattern(const QString& pattern, const QString& reason)
{
    // Anchored at both ends: the pattern [0-9]+ takes 12 and refuses 12a, though part of 12a
    // matches.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    return [whole, reason](const QString& text) { return whole.match(text).hasMatch() ? QString() : reason; };
}

InputCheck::InputCheck(QLineEdit* edit, TextCheck check) : QValidator(edit), mEdit(edit), mCheck(std::move(check))
{
    mToolTip = edit->toolTip();
}

InputCheck::~InputCheck()
{
    // An editor closed with a text it could not take (Tab, a click elsewhere) keeps nothing of
    // it; the status line says so, so that the text does not vanish without a word.
    if (mStatusLine && !mReason.isEmpty() && mText != mInitialText)
        mStatusLine->showMessage(catalogText("zelk_inputcheck", 1, "Not taken: \"%1\": %2").arg(mText, mReason));
}

QValidator::State InputCheck::validate(QString& input, int&) const
{
    return reasonFor(input).isEmpty() ? Acceptable : Intermediate;
}

QString InputCheck::reasonFor(const QString& text) const { return mCheck ? mCheck(text) : QString(); }

void InputCheck::recheck()
{
    if (mEdit)
        follow(mEdit->text());
}

void InputCheck::follow(const QString& text)
{
    mText = text;
    // A text set by the program (the cell's own value) is no typing of the user's.
    if (mEdit && !mEdit->isModified())
        mInitialText = text;
    const QString reason = reasonFor(text);
    const bool changed = reason != mReason;
    // Stored before mark, which reads mReason for the tool tip and the status line.
    mReason = reason;
    mark(!reason.isEmpty());
    if (changed)
        emit reasonChanged(reason);
}

QStatusBar* InputCheck::statusLine() const
{
    if (!mEdit)
        return nullptr;
    // Climbs from a dialog to the window of its parent until a main window turns up, so an edit in
    // a nested dialog still finds a status line.
    for (QWidget* w = mEdit->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return main->statusBar();
    return nullptr;
}

void InputCheck::mark(bool refused)
{
    if (!mEdit)
        return;
    QPalette shown = mEdit->palette();
    shown.setColor(QPalette::Text, refused ? kRefusedText : QApplication::palette(mEdit).color(QPalette::Text));
    mEdit->setPalette(shown);
    mEdit->setToolTip(refused ? mReason : mToolTip);
    if (!mStatusLine)
        mStatusLine = statusLine();
    if (refused) {
        if (mStatusLine) {
            mShownMessage = mReason;
            mStatusLine->showMessage(mReason);
        }
        if (mEdit->isVisible())
            QToolTip::showText(mEdit->mapToGlobal(QPoint(0, mEdit->height())), mReason, mEdit);
    } else {
        // Another sender's message may stand there by now; it is left alone.
        if (mStatusLine && mStatusLine->currentMessage() == mShownMessage)
            mStatusLine->clearMessage();
        mShownMessage.clear();
        if (QToolTip::isVisible())
            QToolTip::hideText();
    }
}

} // namespace ZELK
