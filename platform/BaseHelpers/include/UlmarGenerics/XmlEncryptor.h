// Hook through which XmlHelper gets the bytes of a document it opens and hands over the bytes
// of a document it saves, so that a caller can keep its files in another form (for instance
// compressed and enciphered).
#pragma once

#include <QByteArray>

namespace UlmarGenerics {

class XmlEncryptor {
public:
    XmlEncryptor();
    virtual ~XmlEncryptor();
    // The document bytes of the file. The base reads the file as it is.
    virtual int read(const char* fileName, QByteArray& out);
    // Stores the finished document. The base writes the bytes as they are, atomically: a failed
    // write leaves the old file whole.
    virtual int write(const char* fileName, const QByteArray& document);
    // Whether write, or read, transforms the bytes; both false in the base.
    virtual bool needEncryption();
    virtual bool needDecryption();
};

} // namespace UlmarGenerics
