// The demo job and installation with a copy of the demo sets folder, and the facade over them;
// what every constraints page test starts from.
#pragma once

#include <QTest>

#include <memory>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_manager.h"

namespace testsupport {

class DemoSets {
public:
    // Call inside a test function (it verifies): loads the job, copies the sets, opens the facade.
    void open()
    {
        // The factors' attributes come from the host's job.
        kbn::reset();
        int job = -1;
        QString error;
        QVERIFY2(kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", &job, &error), qPrintable(error));
        mRoot = std::make_unique<TempDir>();
        QVERIFY(copyTree(demoDir() + "/sets", mRoot->file("sets")));
        baselow::setInstallation((demoDir() + "/install").toStdString());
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

} // namespace testsupport
