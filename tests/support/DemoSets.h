// The demo job and installation with a copy of the demo sets folder, and the facade over them;
// what the editor pages and their models are tested on.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_manager.h"

namespace testsupport {

class DemoSets {
public:
    // Call inside a test function (it verifies): loads the job, copies the sets, opens the facade.
    // With installation files (path below the installation, contents), the installation is a
    // copy of the demo's with those files replaced.
    void open(const QMap<QString, QByteArray>& installFiles = {})
    {
        // The factors' attributes come from the host's job.
        kbn::reset();
        int job = -1;
        QString error;
        QVERIFY2(kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", &job, &error), qPrintable(error));
        mRoot = std::make_unique<TempDir>();
        QVERIFY(copyTree(demoDir() + "/sets", mRoot->file("sets")));
        QString installation = demoDir() + "/install";
        if (!installFiles.isEmpty()) {
            installation = mRoot->file("install");
            QVERIFY(copyTree(demoDir() + "/install", installation));
            for (auto it = installFiles.cbegin(); it != installFiles.cend(); ++it)
                mRoot->write("install/" + it.key(), it.value());
        }
        baselow::setInstallation(installation.toStdString());
        baselow::setSetsFolder(mRoot->file("sets").toStdString());
        openFacade();
    }
    void openFacade()
    {
        LogCapture log;
        mFacade = ZELK::SingleToneManager::GetInstance();
        QVERIFY2(mFacade->isOk(), log.allLines().c_str());
    }
    void close()
    {
        ZELK::SingleToneManager::destroyInstance();
        mFacade = nullptr;
        baselow::setInstallation(std::string());
        baselow::setSetsFolder(std::string());
        kbn::reset();
        mRoot.reset();
    }
    ZELK::SingleToneManager* facade() const { return mFacade; }
    QString file(const QString& relative) const { return mRoot->file(relative); }

private:
    std::unique_ptr<TempDir> mRoot;
    ZELK::SingleToneManager* mFacade = nullptr;
};

// The tree's item whose internal name (user role + 1) is the name; null for none.
inline QTreeWidgetItem* treeItemNamed(QTreeWidget* tree, const QString& name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toString() == name)
            return *it;
    return nullptr;
}

// Clicks the named item as a person does (call inside a test function: it verifies).
inline void clickTreeItem(QTreeWidget* tree, const QString& name)
{
    QTreeWidgetItem* item = treeItemNamed(tree, name);
    QVERIFY2(item, qPrintable(name));
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QCOMPARE(tree->currentItem(), item);
}

} // namespace testsupport
