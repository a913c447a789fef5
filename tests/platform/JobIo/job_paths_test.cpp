// Job folders and user folders under the jobs root.
#include <gtest/gtest.h>

#include <QDir>

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "iol_job_paths.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model_setup.h"

namespace {

// Gives each test one loaded job, panel_7, and a jobs root inside a temporary folder.
class JobPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The job model outlives a single test, and a name can be loaded only once, so panel_7
        // needs an empty model.
        kbn::reset();
        baselow::resetFailures();
        const QByteArray description = R"({"version": 1, "name": "panel_7", "layers": [], "steps": [{"name": "pcb"}]})";
        QString error;
        ASSERT_TRUE(kbn::loadJobText(description, "panel_7.json", &job, &error)) << error.toStdString();
        // The detour through ".." is deliberate: the tests expect paths without it, which shows
        // that the root is cleaned.
        jobio::setJobsRoot(root.path() + "/jobs/../jobs");
    }
    void TearDown() override
    {
        // The root and the failure switch are shared by the whole program and must not reach the
        // next test.
        jobio::setJobsRoot(QString());
        baselow::resetFailures();
    }

    testsupport::TempDir root;
    int job = -1;
};

TEST_F(JobPaths, FolderAndUserFolderOfAJobLieUnderTheCleanRoot)
{
    const QString jobs = QDir::cleanPath(root.path() + "/jobs");
    EXPECT_EQ(jobio::jobsRoot(), jobs);
    char path[IOL_PATH_SIZE] = "";
    ASSERT_EQ(iol__cartano_id2path(job, path), 0);
    EXPECT_EQ(QString::fromLocal8Bit(path), jobs + "/panel_7");
    ASSERT_EQ(iol__cartano_user_path(job, path), 0);
    EXPECT_EQ(QString::fromLocal8Bit(path), jobs + "/panel_7/user");
    ASSERT_EQ(iol__cartano_id2path(kbn::libraryJobId(), path), 0);
    EXPECT_EQ(QString::fromLocal8Bit(path), jobs + "/cartanolib");
}

TEST_F(JobPaths, RefusesWhatIsNoJobNoRootOrTooLong)
{
    char path[IOL_PATH_SIZE] = "";
    // A step id is a valid entity id, yet it names no job and is refused just like -1.
    EXPECT_EQ(iol__cartano_id2path(kbn::stepId(job, "pcb"), path), IOL_ERR_NOT_JOB);
    EXPECT_EQ(iol__cartano_id2path(-1, path), IOL_ERR_NOT_JOB);
    EXPECT_EQ(iol__cartano_user_path(job, nullptr), IOL_ERR_ARGS);

    // The root alone is longer than the buffer. The call must fail and leave the path empty, not
    // cut short.
    jobio::setJobsRoot("/" + QString(IOL_PATH_SIZE, 'r'));
    EXPECT_EQ(iol__cartano_id2path(job, path), IOL_ERR_TOO_LONG);
    EXPECT_STREQ(path, "");

    jobio::setJobsRoot(QString());
    EXPECT_EQ(iol__cartano_user_path(job, path), IOL_ERR_NO_ROOT);
}

TEST_F(JobPaths, FailureSwitchFailsTheNthJobPathCall)
{
    char path[IOL_PATH_SIZE];
    // The switch is used up by the call it fails, so the same call succeeds directly afterwards.
    baselow::failNthCall("jobio", 1);
    EXPECT_EQ(iol__cartano_user_path(job, path), IOL_ERR_FAILED);
    EXPECT_EQ(iol__cartano_user_path(job, path), 0);
}

} // namespace
