#include "zelk_ruletablewidgets.h"

#include <QApplication>
#include <QPalette>
#include <QRegularExpressionValidator>

#include "zelk_ruletable.h"

LineEdit::LineEdit(QWidget* parent, int valueKind) : QLineEdit(parent), mValueKind(valueKind)
{
    installValidator(true);
}

LineEdit::LineEdit(QWidget* parent, int valueKind, const QString& unitsText)
    : QLineEdit(parent), mValueKind(valueKind), mUnitsText(unitsText)
{
    installValidator(false);
}

QRegularExpression LineEdit::buildValidatorRegExp(bool percent)
{
    // The validator matches the whole text itself; case matters.
    return QRegularExpression(ZELK::RuleTableValuePatterns::alternatives(percent));
}

void LineEdit::installValidator(bool percent)
{
    // Owned by the parent, as the delegates' editors are.
    QObject* owner = parentWidget() ? static_cast<QObject*>(parentWidget()) : static_cast<QObject*>(this);
    setValidator(new QRegularExpressionValidator(buildValidatorRegExp(percent), owner));
    connect(this, &QLineEdit::textChanged, this, &LineEdit::onTextChanged);
}

void LineEdit::onTextChanged(const QString& text)
{
    mValueKind = ZELK::RuleTableValuePatterns::matchValueType(text);
    QPalette shown = palette();
    shown.setColor(QPalette::Text, QApplication::palette(this).color(QPalette::Text));
    setPalette(shown);
}
