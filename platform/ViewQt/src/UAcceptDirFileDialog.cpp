/*
 * A file dialog with an extra button that accepts a folder instead of a file. The button stores
 * the folder and ends the dialog with DirAccepted, which exec passes on beside FileAccepted and
 * Cancelled. A function set through setAnswerSeam answers exec in place of the user, and the
 * dialog is then not run.
 */
#include "UAcceptDirFileDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {
UAcceptDirFileDialog::AnswerSeam& answerSeam()
{
    static UAcceptDirFileDialog::AnswerSeam seam;
    return seam;
}
} // namespace

void UAcceptDirFileDialog::setAnswerSeam(AnswerSeam seam) { answerSeam() = std::move(seam); }

UAcceptDirFileDialog::UAcceptDirFileDialog(QWidget* parent) : QFileDialog(parent)
{
    // The extra button needs Qt's own dialog.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        // An action button neither accepts nor rejects the dialog by itself, so the click handler
        // has to end it.
        mAcceptDirButton = buttons->addButton(tr("Accept Dir"), QDialogButtonBox::ActionRole);
        mAcceptDirButton->setObjectName(QStringLiteral("acceptDirButton"));
        connect(mAcceptDirButton, &QPushButton::clicked, this, [this] { acceptDirectory(typedOrShownFolder()); });
    }
    showAcceptDir(false);
}

void UAcceptDirFileDialog::showAcceptDir(bool show)
{
    if (mAcceptDirButton)
        mAcceptDirButton->setVisible(show);
}

// isHidden tells the button's own state; isVisible would be false as long as the dialog itself is
// not on screen.
bool UAcceptDirFileDialog::isAcceptDirShown() const { return mAcceptDirButton && !mAcceptDirButton->isHidden(); }

void UAcceptDirFileDialog::updateDirectory() { setDirectory(directory()); }

QString UAcceptDirFileDialog::typedOrShownFolder() const
{
    // A folder typed into the name box (relative to the one shown) is the one meant.
    if (const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QString typed = name->text().trimmed();
        // With /work shown, "lib" becomes /work/lib, while an absolute path stays as typed. Text
        // that names no existing folder falls through to the folder shown.
        const QFileInfo folder(QDir(directory()).absoluteFilePath(typed));
        if (!typed.isEmpty() && folder.isDir())
            return folder.absoluteFilePath();
    }
    return directory().absolutePath();
}

void UAcceptDirFileDialog::acceptDirectory(const QString& folder)
{
    // Stored before done(), which ends exec and lets the caller go on to read it.
    mSelectedDir = folder;
    done(DirAccepted);
}

int UAcceptDirFileDialog::exec()
{
    if (answerSeam())
        return answerSeam()(*this);
    const int answer = QFileDialog::exec();
    return answer == DirAccepted ? DirAccepted : (answer == QDialog::Accepted ? FileAccepted : Cancelled);
}
