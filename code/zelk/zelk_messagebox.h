// The module's message box and the one helper every question and error box of the editors goes
// through. With the host windows off a box returns at once; tests answer boxes through the seam.
#pragma once

#include <QMessageBox>

class QDialog;
#include <functional>

class PyxoQMessageBox : public QMessageBox {
    Q_OBJECT
public:
    // While set, exec asks the seam instead of a user and answers what it answers (a
    // QMessageBox::StandardButton); the seam sees the box as it was set up.
    using AnswerSeam = std::function<int(const PyxoQMessageBox& box)>;
    static void setAnswerSeam(AnswerSeam seam);

    explicit PyxoQMessageBox(QWidget* parent = nullptr);
    PyxoQMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                    QWidget* parent = nullptr);

    void setStandardButtons(int buttons);
    // Modal only while the host windows are on; otherwise 0 at once.
    int exec() override;
};

namespace ZELK {

// The window a box or dialog belongs to: the given widget's, else the active modal dialog's or
// window's, else the editor window's while it is shown. A box that belongs to a window opens over
// it, and closing it never ends a program that quits with its last window.
QWidget* dialogParent(QWidget* given = nullptr);
// How dialogParent finds the editor window while it is shown (null when it is not): named by
// the layer that opens the window, so this helper knows none.
using EditorWindowFinder = std::function<QWidget*()>;
void setEditorWindowFinder(EditorWindowFinder find);

// A box with the icon, title, text, informative text (none when empty) and buttons (no default
// unless given), owned by dialogParent (parent), shown under an arrow cursor that is removed when it closes; answers
// the button pressed (0 when nobody was asked).
int askMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                  QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                  const QString& informativeText = QString());

// The boxes the model's reports and questions are shown in (ModelHooks).
// An error box: one Ok button, no title.
void presentErrorBox(const QString& message);
// The soldering table's delete question: OK or Cancel, Cancel by default; true for OK.
bool askSolderingDeleteForAllLevels();

// Runs one of the module's dialogs modally and answers its result. While a seam is set the seam
// runs the dialog instead (it sees the dialog as it was set up, can fill and click it as a user
// does, and answers the result), so no test waits for a person.
using DialogSeam = std::function<int(QDialog& dialog)>;
void setDialogSeam(DialogSeam seam);
int runModalDialog(QDialog& dialog);

} // namespace ZELK
