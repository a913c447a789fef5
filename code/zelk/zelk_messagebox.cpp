/*
 * Shows the message boxes and modal dialogs of the editors, and lets a test answer them without a
 * user. A question goes through askMessageBox, which picks a parent with dialogParent, sets up a
 * PyxoQMessageBox and runs its exec; dialogs go through runModalDialog. The two seams and the
 * editor window finder are function-local statics shared by the whole program. They are empty
 * until their setters are called, and a seam stays in force until an empty one replaces it.
 */
#include "zelk_messagebox.h"

#include <QApplication>
#include <QDialog>

#include "gui_view_shell.h"
#include "zelk_errors.h"

namespace {

PyxoQMessageBox::AnswerSeam& answerSeam()
{
    static PyxoQMessageBox::AnswerSeam seam;
    return seam;
}

} // namespace

void PyxoQMessageBox::setAnswerSeam(AnswerSeam seam) { answerSeam() = std::move(seam); }

PyxoQMessageBox::PyxoQMessageBox(QWidget* parent) : QMessageBox(parent) {}

PyxoQMessageBox::PyxoQMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                 QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
}

void PyxoQMessageBox::setStandardButtons(int buttons) { QMessageBox::setStandardButtons(StandardButtons(buttons)); }

int PyxoQMessageBox::exec()
{
    // The seam comes before the windows-off test, so a test can still give an answer while the
    // host windows are off.
    if (answerSeam())
        return answerSeam()(*this);
    if (gui__x_windows_off())
        return 0;
    return QMessageBox::exec();
}

namespace ZELK {

namespace {
EditorWindowFinder& editorWindowFinder()
{
    static EditorWindowFinder find;
    return find;
}
} // namespace

void setEditorWindowFinder(EditorWindowFinder find) { editorWindowFinder() = std::move(find); }

QWidget* dialogParent(QWidget* given)
{
    if (given)
        return given->window();
    // A modal dialog goes before the active window: it blocks input to the windows beneath it, so
    // the box has to open over it.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return editorWindowFinder() ? editorWindowFinder()() : nullptr;
}

int askMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                  const QString& informativeText)
{
    PyxoQMessageBox box(icon, title, text, buttons, dialogParent(parent));
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Override cursors form a stack: this one covers a wait cursor a caller may have set, and the
    // restore below brings that one back.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int answer = box.exec();
    QApplication::restoreOverrideCursor();
    return answer;
}

namespace {
DialogSeam& dialogSeam()
{
    static DialogSeam seam;
    return seam;
}
} // namespace

void setDialogSeam(DialogSeam seam) { dialogSeam() = std::move(seam); }

int runModalDialog(QDialog& dialog)
{
    if (dialogSeam())
        return dialogSeam()(dialog);
    return dialog.exec();
}

} // namespace ZELK

// The model's error boxes: one OK button, no title.
void ZELK::presentErrorBox(const QString& message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    askMessageBox(nullptr, QMessageBox::Critical, QString(), message, QMessageBox::Ok);
}

// The soldering table's delete question: OK or Cancel, Cancel by default.
bool ZELK::askSolderingDeleteForAllLevels()
{
    // No box without a widget application; with the host windows off the box answers at once.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // Only Ok counts as yes, so Cancel and the 0 of a box nobody was asked both give false.
    return askMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Warning"),
                         QStringLiteral("The entry will be deleted for all the levels"),
                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                         QStringLiteral("Do you want to continue?")) == QMessageBox::Ok;
}
