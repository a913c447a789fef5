// The one way an editor's line edit refuses a text: it never drops a character. Every keystroke
// is kept; while the text is one the edit cannot take, the text is marked (red), the reason is
// its tool tip and stands on the status line of its window, and the edit does not accept it:
// Return does not commit it (a cell editor stays open with it), and a cell editor closed
// another way leaves the old value and says so on the status line.
#pragma once

#include <QPointer>
#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;
class QStatusBar;
class QWidget;

namespace ZELK {

// Answers why a text cannot be taken; an empty answer takes it.
using TextCheck = std::function<QString(const QString& text)>;

class InputCheck : public QValidator {
    Q_OBJECT
public:
    // Installs the check as the edit's validator (owned by the edit) and marks the edit's text
    // from then on, its present text first.
    static InputCheck* install(QLineEdit* edit, TextCheck check);
    // The check of an edit; null when it has none.
    static InputCheck* of(const QLineEdit* edit);

    // A check that takes what the validator accepts; other texts get the reason explain gives
    // (or, when it gives none, the fallback). The validator becomes the check's.
    static TextCheck fromValidator(QValidator* validator, TextCheck explain, const QString& fallback);
    // A check that takes the texts that the whole expression matches.
    static TextCheck fromPattern(const QString& pattern, const QString& reason);

    ~InputCheck() override;

    // Texts the check refuses are Intermediate, never Invalid: the edit keeps them.
    State validate(QString& input, int& pos) const override;

    // The reason for the edit's present text; empty when it is taken.
    QString reason() const { return mReason; }
    bool isTaken() const { return mReason.isEmpty(); }
    // The reason for any text.
    QString reasonFor(const QString& text) const;
    // Checks the edit's text again (after what the check depends on changed).
    void recheck();

signals:
    // The reason for the edit's text changed (empty: the text is taken now).
    void reasonChanged(const QString& reason);

private:
    InputCheck(QLineEdit* edit, TextCheck check);
    void follow(const QString& text);
    void mark(bool refused);
    QStatusBar* statusLine() const;

    QPointer<QLineEdit> mEdit;
    TextCheck mCheck;
    QString mReason;
    QString mText;
    QString mInitialText;
    QString mShownMessage;
    QPointer<QStatusBar> mStatusLine;
    QString mToolTip;
};

// Whether the editor is a line edit whose text its check refuses: such a text is never committed.
bool isRefusedText(const QWidget* editor);

} // namespace ZELK
