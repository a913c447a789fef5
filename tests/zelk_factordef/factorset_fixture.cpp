/*
 * Loads the demo job before a test and clears it afterwards, and supplies helpers for tests on
 * factor sets. SetUp and TearDown both reset the job model and the low-level failures, since that
 * state lives outside the fixture and could otherwise pass from one test to the next. The free
 * functions turn a definition into one comparable line and carry a set to a folder and back.
 */
#include "factorset_fixture.h"

#include <QList>

#include <typeinfo>

#include "Properties.h"
#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "zelk_database.h"

namespace factorsettest {

void DemoJobTest::SetUp()
{
    kbn::reset();
    baselow::resetFailures();
    // The stored ".adm" form is enciphered with the installation's key.
    baselow::setConfigValue("adm_cipher_key", "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");
    QString error;
    ASSERT_TRUE(kbn::loadJobFile(testsupport::demoDir() + "/jobs/demo_6l/job.json", &mJob, &error))
        << error.toStdString();
    mStep = kbn::stepId(mJob, QStringLiteral("pcb"));
    // A fatal failure here keeps the test body from running, so tests may rely on a positive
    // mStep.
    ASSERT_GT(mStep, 0);
}

void DemoJobTest::TearDown()
{
    baselow::resetFailures();
    kbn::reset();
}

QStringList ClassificationFacade::getTechnologyTypeNames(const QString& setName)
{
    askedSets.append(setName);
    return names;
}

std::string describe(ZELK::FactorDef* factor)
{
    if (!factor)
        return "<none>";
    // The list's objects belong to this function once filled, so qDeleteAll frees them after their
    // texts are taken.
    QList<UlmarGenerics::Properties::BaseProperty*> properties;
    factor->getProperties(properties);
    QString text = QStringLiteral("%1 valueType=%2 units=%3")
                       .arg(QString::fromLatin1(typeid(*factor).name()))
                       .arg(factor->getValueType())
                       .arg(factor->getUnits());
    for (auto* property : properties)
        text += QStringLiteral(" %1=%2").arg(property->getName(), property->toText());
    qDeleteAll(properties);
    return text.toStdString();
}

int saveSet(ZELK::FactorDefSet& set, const QString& folder)
{
    ZELK::Database database;
    // File name, storage and folder must agree with readSet for a saved set to be found again.
    return database.saveEntityFile(&set, QStringLiteral("FactorDefSet.xml"), ZELK::Storage::MyClassifications, folder,
                                   0, ZELK::Storage::DefaultPolicy);
}

int readSet(ZELK::FactorDefSet& set, const QString& folder)
{
    ZELK::Database database;
    return database.readEntityFile(&set, QStringLiteral("FactorDefSet.xml"), ZELK::Storage::MyClassifications, folder);
}

} // namespace factorsettest
