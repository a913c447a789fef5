// A rule set written out as text, one line per definition, condition, term and rule, so that
// tests compare whole sets and a failure shows what differs.
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

#include "LeadRulesSet.h"

// Turns rule sets into text so that a test can compare a whole set as one string, and prints
// QString readably when such a comparison fails. PrintTo stands outside the namespace because
// GoogleTest finds it by argument-dependent lookup, next to QString itself.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ruletest {

// All five texts go in with one arg call, so a percent sign inside a value is not expanded again.
inline QString describeDefinition(const char* kind, const UlmarGenerics::TermDefinition& def)
{
    return QStringLiteral("%1 %2 type=%3 default=%4 options=%5")
        .arg(kind, def.name, UlmarGenerics::termTypeName(def.termType), def.defaultValue, def.options.join(';'));
}

// Writes the sections in a fixed order: term definitions, rule definitions, conditions with their
// terms, tables with their rules. Within a section the set's own order is kept, so a different
// order counts as a difference.
inline QString describe(const UlmarGenerics::LeadRulesSet& set)
{
    QStringList lines;
    for (const auto& def : set.getTermDefinitions())
        lines << describeDefinition("termdef", def);
    for (const auto& def : set.getRuleDefinitions())
        lines << describeDefinition("ruledef", def);
    for (const QString& name : set.conditionNames()) {
        const UlmarGenerics::Condition* c = set.getConditionByName(name);
        lines << QStringLiteral("condition %1 priority=%2 editable=%3")
                     .arg(name)
                     .arg(c->getPriority())
                     .arg(c->isEditable());
        for (const UlmarGenerics::Term* t : c->getTerms())
            lines << QStringLiteral("  term %1 %2 %3 type=%4 default=%5")
                         .arg(t->getName(), t->getOpCodeAsString(), t->getStrValue(),
                              UlmarGenerics::termTypeName(t->getTermType()), t->getDefault());
    }
    for (const QString& name : set.getAllNames()) {
        lines << QStringLiteral("table %1").arg(name);
        for (const auto& r : set.getLeadRuleTable(name)->getRules())
            lines << QStringLiteral("  rule %1=%2 of %3 type=%4")
                         .arg(r->getName(), r->getStrValue(), r->getCondition(),
                              UlmarGenerics::termTypeName(r->getTermType()));
    }
    return lines.join('\n');
}

// RULE_FIXTURES_DIR must be a string literal, since it is joined with "/" at compile time.
inline QString fixture(const QString& name) { return QStringLiteral(RULE_FIXTURES_DIR "/") + name; }

} // namespace ruletest
