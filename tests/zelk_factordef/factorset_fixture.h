// The demo job loaded into the job model, a facade that answers the classification names, and
// the stored form of factor sets, for the factor-set and factor-reference tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>

#include "ReplacingFacade.h"
#include "TestSupport.h"
#include "zelk_factordef.h"
#include "zelk_manager.h"

namespace factorsettest {

// Loads the demo job (it defines ".tear_drop" and ".via_type", which every new factor set reads)
// and captures the log.
class DemoJobTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    int mJob = -1;
    int mStep = -1;
    testsupport::LogCapture mLog;
};

// Stands in for the facade while it lives: answers the classification names of one set.
class ClassificationFacade : public testsupport::ReplacingFacade {
public:
    ClassificationFacade() : ReplacingFacade(WithoutDatabase{}) {}
    QStringList getTechnologyTypeNames(const QString& setName) override;

    QStringList names;
    QStringList askedSets;
};

// Everything a definition stores, its value type, units and kind, as one text, so that two
// definitions compare exactly and a failing row shows the difference.
std::string describe(ZELK::FactorDef* factor);

// FactorDefSet.xml of "My Classifications" in a folder, through the stored-file operations.
int saveSet(ZELK::FactorDefSet& set, const QString& folder);
int readSet(ZELK::FactorDefSet& set, const QString& folder);

} // namespace factorsettest
