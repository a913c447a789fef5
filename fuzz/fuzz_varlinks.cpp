// "Vars2Constraints.xml", the links of the Analysis Configuration Manager: read plain and as its
// ".adm" form; every link is kept once, whatever the file repeats, and the stored form of a
// document gives the same links as the document itself.
#include <QSet>

#include "FuzzSupport.h"
#include "gen_base_low.h"
#include "zelk_erfeditorwidgets.h"

namespace {

void checkLinks(const ZELK::ErfVariableLinks& links)
{
    for (const auto& pairs : links.variablesOfConstraints)
        if (QSet<QPair<QString, QString>>(pairs.begin(), pairs.end()).size() != pairs.size())
            fuzzsupport::fail("a constraint's variable is listed twice");
    for (const QMap<QString, QStringList>* map : {&links.variablesOfActions, &links.constraintsOfActions})
        for (const QStringList& names : *map)
            if (QSet<QString>(names.begin(), names.end()).size() != names.size())
                fuzzsupport::fail("an action's variable or constraint is listed twice");
}

bool sameLinks(const ZELK::ErfVariableLinks& a, const ZELK::ErfVariableLinks& b)
{
    return a.variablesOfConstraints == b.variablesOfConstraints && a.variablesOfActions == b.variablesOfActions &&
           a.constraintsOfActions == b.constraintsOfActions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const QString folder = fuzzsupport::scratchDir() + "/links";
    const QString path = fuzzsupport::writeFile(folder + "/Vars2Constraints.xml", bytes);
    ZELK::ErfVariableLinks plain;
    const int plainStatus = plain.readFromFile(path, false);
    checkLinks(plain);
    // The same bytes taken for a stored file: the decipher refuses what it cannot read.
    const QString stored = fuzzsupport::writeFile(folder + "/Vars2Constraints.adm", bytes);
    ZELK::ErfVariableLinks refused;
    refused.readFromFile(stored, true);
    checkLinks(refused);
    // The bytes stored as the database stores them: deciphered, they read as they read plainly.
    const QByteArray enciphered = fuzzsupport::enciphered(GEN_CRYPT_MODE_TEXT, bytes);
    if (enciphered.isEmpty())
        return 0;
    fuzzsupport::writeFile(stored, enciphered);
    ZELK::ErfVariableLinks deciphered;
    const int storedStatus = deciphered.readFromFile(stored, true);
    if ((storedStatus == 0) != (plainStatus == 0) || !sameLinks(plain, deciphered))
        fuzzsupport::fail("the stored form reads other links than the plain file", bytes);
    return 0;
}
