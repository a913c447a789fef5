// Rule files: one rule set per file, plain XML (".xml") or in the stored form (".adm": the XML
// gzip-compressed and enciphered, docs/stored-files.md). Layout: docs/rule-files.md.
#pragma once

#include <QStringList>

#include "LeadRulesSet.h"

namespace UlmarGenerics {

// Statuses of the rule-file functions besides those of XmlHelper (34xx), the gzip and cipher
// functions (31xx, 32xx) and the file save (33xx), which are passed on unchanged.
enum RulesStatus {
    RULES_ERR_ARGS = 3501,    // a null set, path or output
    RULES_ERR_FORMAT = 3502,  // a type, op code, priority or flag that is not one, or a condition named twice
    RULES_ERR_MISSING = 3503, // the file does not exist
};

// Root element of a rule file and the layout version written into it.
extern const char* const RuleFileRoot; // "LeadRulesSet"
constexpr int RuleFileVersion = 1;

} // namespace UlmarGenerics

// Reads the rule file at path (local 8-bit encoding); a path ending in ".adm" (any case) is read
// in the stored form. On success *out receives a new set that the caller owns; on failure it
// is null and every problem found is logged under "ERROR" with the file and element.
int gen__rules_load(const char* path, UlmarGenerics::LeadRulesSet** out);
// Writes the set to path, atomically (a failed write leaves the old file whole): in the stored
// form when encrypted is true, else as plain XML. The folder must exist.
int gen__rules_save(UlmarGenerics::LeadRulesSet* set, const char* path, bool encrypted);
// The plain XML text gen__rules_save writes for the set (before any stored form).
int gen__rules_text(UlmarGenerics::LeadRulesSet* set, QByteArray* out);
// The values of a rule over all its conditions, each once, in table order: of the table of that
// name, or of every table for an empty name; rule names compare without regard to case.
QStringList gen__rules_get_value_list(const UlmarGenerics::LeadRulesSet* set, const char* table, const char* rule);
// The set takes over the term and rule definitions of the system set (a null system set
// changes nothing); RULES_ERR_ARGS without a set.
int gen__rules_update_definitions(UlmarGenerics::LeadRulesSet* set, const UlmarGenerics::LeadRulesSet* systemSet);
