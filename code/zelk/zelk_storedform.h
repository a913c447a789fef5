// The ".adm" form of a stored file: the document text compressed, then enciphered. Below the
// storage and the module's own parse of a file, which both read it.
#pragma once

#include <QByteArray>

#include "XmlEncryptor.h"

namespace ZELK {

// Reads an ".adm" file for the XML helper: deciphered and, when it was compressed, inflated.
class DatabaseDecryptor : public UlmarGenerics::XmlEncryptor {
public:
    int read(const char* fileName, QByteArray& out) override;
    bool needDecryption() override;
};

// Stores the XML helper's finished document as an ".adm" file: compressed, then enciphered.
class DatabaseEncryptor : public UlmarGenerics::XmlEncryptor {
public:
    int write(const char* fileName, const QByteArray& document) override;
    bool needEncryption() override;
};

} // namespace ZELK
