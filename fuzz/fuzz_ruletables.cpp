// The rule-table files of a set (component types, lead rules, the attribute-assignment tables)
// read as the database reads them: loaded, given the installation's definitions, checked by the
// file's validator; then the round trip. The first byte chooses the file.
#include <memory>

#include "FuzzSupport.h"
#include "LeadRulesSet.h"
#include "RuleFiles.h"
#include "zelk_database.h"

namespace {

const char* const kFiles[] = {"Comptype.xml",       "lead_rules.xml",        "DPRS4Components.xml",
                              "DPRS4Fiducials.xml", "DPRS4Restrictions.xml", "DPRS4Testpoints.xml",
                              "DPRS4Holes.xml",     "DPRS4Ignore.xml"};
const QString kSet = QStringLiteral("Fuzz Tables");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ZELK::Database& database = fuzzsupport::demoDatabase();
    const QString fileName = QString::fromLatin1(kFiles[data[0] % (sizeof(kFiles) / sizeof(kFiles[0]))]);
    const QString folder = fuzzsupport::setsDir() + "/" + kSet;
    fuzzsupport::emptyDir(folder);
    fuzzsupport::writeFile(folder + "/" + fileName, fuzzsupport::bytesOf(data + 1, size - 1));
    std::unique_ptr<UlmarGenerics::LeadRulesSet> table(database.readSetRuleFile(kSet, fileName, nullptr));
    if (table)
        fuzzsupport::checkRoundTrip("rule-table file", *table, QString::fromLatin1(UlmarGenerics::RuleFileRoot),
                                    [] { return std::make_unique<UlmarGenerics::LeadRulesSet>(); });
    return 0;
}
