// A large installation made from the demo one in a temporary folder: a group of further
// constraints in "ConstraintDefSet.xml", each with its own analysis category, and rules for each
// in the rule set of "My Classifications".
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace benchsupport {

struct InstallationShape {
    int constraints = 2000;
    int rulesPerConstraint = 100;
};

class LargeInstallation {
public:
    // Makes the files (some 70 MB for the default shape) and loads the demo job into the job
    // model; ready() tells whether it all worked.
    explicit LargeInstallation(InstallationShape shape = {});

    bool ready() const { return mReady; }
    const InstallationShape& shape() const { return mShape; }
    QString installFolder() const { return mDir.path() + "/install"; }
    QString setsFolder() const { return mDir.path() + "/sets"; }
    // The XML files of the installation's "all/adm" folder and of the sets folder (the other
    // classification sets, read on demand, left out), and their size.
    const std::vector<QByteArray>& files() const { return mFiles; }
    qint64 bytes() const { return mBytes; }
    int totalRules() const { return mShape.constraints * mShape.rulesPerConstraint; }
    // The demo job, which the constructor loads into the job model.
    static QString jobFile();

    // Makes the stand-in host answer with this installation and its sets folder; the log goes
    // nowhere (the benchmarks check statuses instead).
    void use() const;

    static QByteArray constraintName(int c);

private:
    InstallationShape mShape;
    QTemporaryDir mDir;
    std::vector<QByteArray> mFiles;
    qint64 mBytes = 0;
    bool mReady = false;
};

} // namespace benchsupport
