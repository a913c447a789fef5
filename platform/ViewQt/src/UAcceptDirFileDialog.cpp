#include "UAcceptDirFileDialog.h"

#include <QDialogButtonBox>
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
        mAcceptDirButton = buttons->addButton(tr("Accept Dir"), QDialogButtonBox::ActionRole);
        mAcceptDirButton->setObjectName(QStringLiteral("acceptDirButton"));
        connect(mAcceptDirButton, &QPushButton::clicked, this, [this] { acceptDirectory(directory().absolutePath()); });
    }
    showAcceptDir(false);
}

void UAcceptDirFileDialog::showAcceptDir(bool show)
{
    if (mAcceptDirButton)
        mAcceptDirButton->setVisible(show);
}

bool UAcceptDirFileDialog::isAcceptDirShown() const { return mAcceptDirButton && !mAcceptDirButton->isHidden(); }

void UAcceptDirFileDialog::updateDirectory() { setDirectory(directory()); }

void UAcceptDirFileDialog::acceptDirectory(const QString& folder)
{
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
