#include "zelk_messagebox.h"

#include <QApplication>
#include <QCursor>

#include "gui_view_shell.h"
#include "zelk_errors.h"
#include "zelk_soldering.h"

namespace {

PyxoQMessageBox::AnswerSeam& answerSeam()
{
    static PyxoQMessageBox::AnswerSeam seam;
    return seam;
}

// The model's error boxes: one OK button, no title.
void presentErrorBox(const QString& message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    ZELK::askMessageBox(nullptr, QMessageBox::Critical, QString(), message, QMessageBox::Ok);
}

// The soldering table's delete question: OK or Cancel, Cancel by default.
bool askDeleteForAllLevels()
{
    // No box while the host windows are off, and none without a widget application.
    if (gui__x_windows_off() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("The entry will be deleted for all the levels"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setInformativeText(QStringLiteral("Do you want to continue?"));
    box.setDefaultButton(QMessageBox::Cancel);
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int answer = box.exec();
    QApplication::restoreOverrideCursor();
    return answer == QMessageBox::Ok;
}

// The editors are linked into the module with the model: their boxes serve the model's reports
// and questions.
const bool gPresenterInstalled = [] {
    ZELK::setErrorBoxPresenter(presentErrorBox);
    ZELK::SolderingManager::setDeleteQuestionBox(askDeleteForAllLevels);
    return true;
}();

} // namespace

void PyxoQMessageBox::setAnswerSeam(AnswerSeam seam) { answerSeam() = std::move(seam); }

PyxoQMessageBox::PyxoQMessageBox(QWidget* parent) : QMessageBox(parent) {}

PyxoQMessageBox::PyxoQMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                 QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
}

void PyxoQMessageBox::setStandardButtons(int buttons)
{
    QMessageBox::setStandardButtons(StandardButtons(buttons));
}

int PyxoQMessageBox::exec()
{
    if (answerSeam())
        return answerSeam()(*this);
    if (gui__x_windows_off())
        return 0;
    return QMessageBox::exec();
}

namespace ZELK {

int askMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    PyxoQMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int answer = box.exec();
    QApplication::restoreOverrideCursor();
    return answer;
}

} // namespace ZELK
