// The widget pieces shared by the rule-table editors: the line edit of numeric cells, which
// accepts only texts of the value syntax (RuleTableValuePatterns) and remembers the kind of
// what was typed.
#pragma once

#include <QLineEdit>
#include <QRegularExpression>
#include <QString>

class LineEdit : public QLineEdit {
    Q_OBJECT

public:
    // A percentage cell: the percent patterns; no units text.
    LineEdit(QWidget* parent, int valueKind);
    // A number or length cell: the number patterns; the units text ("mil", "%") stays with the
    // edit for its delegate and is not shown.
    LineEdit(QWidget* parent, int valueKind, const QString& unitsText);

    // The validator expression of one pattern table: its alternatives, each to match the whole
    // text.
    static QRegularExpression buildValidatorRegExp(bool percent);

    int valueKind() const { return mValueKind; }
    const QString& unitsText() const { return mUnitsText; }

public slots:
    void onTextChanged(const QString& text);

private:
    void installValidator(bool percent);

    int mValueKind;
    QString mUnitsText;
};
