// "Vars2Constraints.xml", the links of the Analysis Configuration Manager: read plain and as its
// ".adm" form; every link is kept once, whatever the file repeats.
#include <QSet>

#include "FuzzSupport.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::setUpDemo();
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const QString path = fuzzsupport::writeFile(fuzzsupport::scratchDir() + "/links/Vars2Constraints.xml", bytes);
    ZELK::ErfVariableLinks plain;
    plain.readFromFile(path, false);
    checkLinks(plain);
    // The same bytes taken for a stored file: the decipher refuses what it cannot read.
    const QString stored = fuzzsupport::writeFile(fuzzsupport::scratchDir() + "/links/Vars2Constraints.adm", bytes);
    ZELK::ErfVariableLinks deciphered;
    deciphered.readFromFile(stored, true);
    checkLinks(deciphered);
    return 0;
}
