// Answers the module's message boxes in a test instead of a person, and keeps what each box
// showed. Header only: the tests that use it link the editors.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "zelk_messagebox.h"

namespace testsupport {

class ScriptedBoxes {
public:
    struct Box {
        QString title;
        QString text;
        QString informative;
        QMessageBox::StandardButtons buttons;
    };

    // From now until it is destroyed, every box is answered here.
    ScriptedBoxes()
    {
        PyxoQMessageBox::setAnswerSeam([this](const PyxoQMessageBox& box) {
            shown << Box{box.windowTitle(), box.text(), box.informativeText(), box.standardButtons()};
            return answers.isEmpty() ? answer : answers.takeFirst();
        });
    }
    ~ScriptedBoxes() { PyxoQMessageBox::setAnswerSeam(nullptr); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    // Forgets the boxes shown and the answers queued; Ok answers again.
    void clear()
    {
        shown.clear();
        answers.clear();
        answer = QMessageBox::Ok;
    }
    // The texts of the boxes shown, in turn.
    QStringList texts() const
    {
        QStringList all;
        for (const Box& box : shown)
            all << box.text;
        return all;
    }
    // "title: text" of each box shown, a line each: what a failing check prints.
    QString summary() const
    {
        QStringList lines;
        for (const Box& box : shown)
            lines << box.title + QStringLiteral(": ") + box.text;
        return lines.join(QLatin1Char('\n'));
    }

    QList<Box> shown;             // every box, in the order shown
    QList<int> answers;           // the answers of the next boxes, in turn
    int answer = QMessageBox::Ok; // the answer once those are used up
};

} // namespace testsupport
