// What the implementation files of the rules database share: the stored names of the files of a
// classification set and of the installation, and the statuses more than one of them answers.
#pragma once

#include <QString>

namespace ZELK {

constexpr int StatusFileProblem = 876003;
constexpr int StatusSetExists = 876004;
constexpr int StatusSystemRuleTables = 876051;
constexpr int StatusSetInconsistent = 876052;

// The files of a classification set and of the installation, by their stored names.
inline const QString kRuleSetFile = QStringLiteral("RuleSet.xml");
inline const QString kTwoDTablesFile = QStringLiteral("TwoDTablesRuleSet.xml");
inline const QString kFactorsFile = QStringLiteral("FactorDefSet.xml");
inline const QString kTechnologyFile = QStringLiteral("TechnologySet.xml");
inline const QString kCompTypesFile = QStringLiteral("Comptype.xml");
inline const QString kLeadRulesFile = QStringLiteral("lead_rules.xml");
inline const QString kVariablesFile = QStringLiteral("variableRef.xml");
inline const QString kVariableDefinitionsFile = QStringLiteral("VariablesDefSet.xml");

} // namespace ZELK
