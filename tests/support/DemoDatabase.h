// The start every database test shares: the host's job model holding the demo job, and the demo
// installation with a sets folder of the test's own. Header only, like FakeModelContext: the
// tests that use it link the module and the stand-ins' set-up calls.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"

namespace testsupport {

// The job model emptied, the recorded failures cleared, the demo job loaded. Call it under
// ASSERT_NO_FATAL_FAILURE: a job that cannot be loaded ends the set-up.
inline void loadDemoJob()
{
    kbn::reset();
    baselow::resetFailures();
    QString error;
    ASSERT_TRUE(kbn::loadJobFile(demoDir() + "/jobs/demo_6l/job.json", nullptr, &error)) << error.toStdString();
}

// A copy of the demo sets folder, less the skipped files, in the folder given.
inline void copyDemoSets(const QString& setsFolder, const QStringList& skip = {})
{
    ASSERT_TRUE(copyTree(demoDir() + "/sets", setsFolder, skip));
}

// The demo installation, with the sets folder given.
inline void useDemoInstallation(const QString& setsFolder)
{
    baselow::setInstallation((demoDir() + "/install").toStdString());
    baselow::setSetsFolder(setsFolder.toStdString());
}

// Undoes useDemoInstallation and loadDemoJob.
inline void leaveDemoInstallation()
{
    baselow::setInstallation(std::string());
    baselow::setSetsFolder(std::string());
    kbn::reset();
}

} // namespace testsupport
