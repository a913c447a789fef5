// The tables of a test's rule set, for the rule maintenance tests.
#pragma once

#include <QString>
#include <QStringList>

#include "zelk_2dtable.h"

namespace tablefixtures {

// The tables of the rule set; the two package-type factors and their base types are the test's.
class RuleSetTables : public ZELK::RuleSetTableContext {
public:
    using ZELK::RuleSetTableContext::RuleSetTableContext;
    QStringList getAffectingFactors(const QString&, int kind) override
    {
        return kind == 2 ? QStringList{"pkg_a", "pkg_b"} : QStringList();
    }
    QStringList getSharedAffectingFactors(const QString& g, int kind) override { return getAffectingFactors(g, kind); }
    QStringList getFactorOptions(const QString& factor) override
    {
        return factor.startsWith("pkg_") ? QStringList{"BGA", "QFP"}
                                         : ZELK::RuleSetTableContext::getFactorOptions(factor);
    }
    QStringList getTermValues(const QString& alias) override { return {alias}; }
};

} // namespace tablefixtures
