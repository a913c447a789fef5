// The stored (".adm") form read as the database reads it. The first byte chooses what the rest
// is: 0 the file itself; 1 a text, 2 a compressed stream, 3 a text compressed here: each of
// these enciphered with the installation's key first, so that the bytes reach what lies behind
// the authentication (the decompression and the XML reader).
#include "FuzzSupport.h"
#include "gen_base_low.h"
#include "zelk_database.h"
#include "zelk_stages.h"

namespace {

QByteArray compressed(const QByteArray& plain)
{
    const int capacity = static_cast<int>(plain.size()) + 64;
    QByteArray out(capacity, '\0');
    int length = 0;
    if (gen__compress_gzip_buffer(-1, 1, plain.constData(), static_cast<int>(plain.size()), capacity, out.data(),
                                  &length) != 0)
        return QByteArray();
    out.truncate(length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The demo installation the reading asks the host about.
    fuzzsupport::demoDatabase();
    const QByteArray rest = fuzzsupport::bytesOf(data + 1, size - 1);
    QByteArray stored;
    switch (data[0] % 4) {
    case 0:
        stored = rest;
        break;
    case 1:
        stored = fuzzsupport::enciphered(GEN_CRYPT_MODE_TEXT, rest);
        break;
    case 2:
        stored = fuzzsupport::enciphered(GEN_CRYPT_MODE_GZIP, rest);
        break;
    default: {
        const QByteArray packed = compressed(rest);
        stored = packed.isEmpty() ? fuzzsupport::enciphered(GEN_CRYPT_MODE_TEXT, rest)
                                  : fuzzsupport::enciphered(GEN_CRYPT_MODE_GZIP, packed);
    }
    }
    const QString folder = fuzzsupport::scratchDir() + "/adm";
    fuzzsupport::emptyDir(folder);
    fuzzsupport::writeFile(folder + "/RuleStagesSet.adm", stored);
    ZELK::AnalysisStages stages;
    ZELK::Storage::readEntityFromPath(&stages, folder + "/RuleStagesSet.xml", stages.getTag(),
                                      ZELK::Storage::EncryptedOnly);
    return 0;
}
