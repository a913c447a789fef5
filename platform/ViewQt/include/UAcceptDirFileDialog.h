// A file dialog with an optional "Accept Dir" button that accepts the folder shown. exec answers
// 2 for "Accept Dir", 1 for an accepted file and 0 for a cancel.
#pragma once

#include <QFileDialog>
#include <functional>

class QPushButton;

class UAcceptDirFileDialog : public QFileDialog {
    Q_OBJECT
public:
    enum Answer { Cancelled = 0, FileAccepted = 1, DirAccepted = 2 };

    // While set, exec asks the seam instead of a user: the seam sees the dialog as it was set
    // up, may choose a file (selectFile) or a folder (acceptDirectory) and answers as exec does.
    using AnswerSeam = std::function<int(UAcceptDirFileDialog& dialog)>;
    static void setAnswerSeam(AnswerSeam seam);

    explicit UAcceptDirFileDialog(QWidget* parent = nullptr);

    void showAcceptDir(bool show);
    bool isAcceptDirShown() const;
    // Takes the start folder set with setDirectory.
    void updateDirectory();
    QString getSelectedDir() const { return mSelectedDir; }
    // What "Accept Dir" does: remembers the folder and closes with 2.
    void acceptDirectory(const QString& folder);
    // The folder "Accept Dir" takes: the one typed into the name box when it names one, else the
    // one shown.
    QString typedOrShownFolder() const;

    int exec() override;

private:
    QPushButton* mAcceptDirButton = nullptr;
    QString mSelectedDir;
};
