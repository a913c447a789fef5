// Fixtures of the analysis-action tests: an installation whose system folder holds the
// definition files; the facade is testsupport::FakeModelContext.
#pragma once

#include <QMap>
#include <QString>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "zelk_entities.h"

namespace actionstest {

// A temporary installation root; its "all/adm" is the system folder while the object lives.
class Installation {
public:
    Installation()
    {
        mRoot.write(QStringLiteral("all/adm/.keep"), QByteArray());
        baselow::setInstallation(mRoot.path().toStdString());
    }
    ~Installation() { baselow::setInstallation(std::string()); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString systemFolder() const { return mRoot.file(QStringLiteral("all/adm")); }
    QString root() const { return mRoot.path(); }
    // Writes a file of the system folder and answers its path.
    QString write(const QString& name, const QByteArray& content) const
    {
        return mRoot.write(QStringLiteral("all/adm/") + name, content);
    }
    QString writeRoot(const QString& relative, const QByteArray& content) const
    {
        return mRoot.write(relative, content);
    }

private:
    testsupport::TempDir mRoot;
};

} // namespace actionstest
