/*
 * Resets the job model before loading the demo job, and reads or writes TechnologySet.xml through
 * a Database made for each call, under one shared set name. The counting factor tallies each
 * evaluation and leaves the answer to its base class.
 */
#include "technology_fixture.h"

#include "TestSupport.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"

namespace techtest {

QVariant CountingLayerCount::evaluate(QVariant& value, int entityId, int units)
{
    ++calls;
    return LayerCountFactorDef::evaluate(value, entityId, units);
}

int loadDemoStep(int* jobId)
{
    kbn::reset();
    int job = -1;
    QString error;
    // A failed load answers -1 before jobId is written, so the caller's variable keeps its old
    // value.
    if (!kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &job, &error))
        return -1;
    if (jobId)
        *jobId = job;
    return kbn::stepId(job, QStringLiteral("pcb"));
}

int readTechnologySet(ZELK::CSupplierTechnologyTypes& types, const QString& folder)
{
    ZELK::Database database;
    return database.readEntityFile(&types, QStringLiteral("TechnologySet.xml"), SetName, folder);
}

int writeTechnologySet(ZELK::CSupplierTechnologyTypes& types, const QString& folder)
{
    // The ".adm" twin is enciphered under the installation's key; the tests bring their own.
    baselow::setConfigValue("adm_cipher_key", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ZELK::Database database;
    return database.saveEntityFile(&types, QStringLiteral("TechnologySet.xml"), SetName, folder, 0, 0);
}

} // namespace techtest
