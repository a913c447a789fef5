// A stored file's XML document parsed by the module itself, for readers of files too large to be
// read through the XML helper's walk, with the walk at hand on the same bytes for whatever such
// a reader hands to code written against it (whose messages name the file and line).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <pugixml.hpp>

namespace UlmarGenerics {
class XmlEncryptor;
class XmlHelper;
} // namespace UlmarGenerics

namespace ZELK {

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads the file (deciphered when switched: the ".adm" form) and parses it in place: 0 with
    // taken true. A file the deciphering refuses gives its status, logged as the XML helper
    // logs it. Taken false, with nothing logged, when the file cannot be read, is no well-formed
    // UTF-8 document or its root is not named rootName (compared without regard to case): the
    // XML helper's own reading of it then says what is wrong, with the file and line.
    int load(const QString& path, bool switched, const QString& rootName, bool& taken);
    // A document in memory; name stands for its file in messages. False as load's taken.
    bool loadBytes(const QByteArray& bytes, const QString& name, const QString& rootName);

    pugi::xml_node root() const { return mDocument.document_element(); }

    // The walk of the XML helper over the same bytes, standing at an element as getNextNode
    // would have entered it: path holds the element's place below the root, the number of
    // elements before it among its parent's children at each level. The helper is opened at the
    // first call; later calls go on from where it stands, so elements asked for in document
    // order cost one walk of the document in all. The caller leaves the element with
    // closeExistingNode, as a reader of the walk does. Null (logged) when it cannot get there.
    UlmarGenerics::XmlHelper* walkTo(const std::vector<int>& path);

private:
    bool parse(const QString& rootName);
    bool openWalk();

    pugi::xml_document mDocument;
    QByteArray mBuffer; // parsed in place: the document's texts live here
    QString mPath;
    bool mSwitched = false;
    QByteArray mBytes; // a document read from memory, for the walk
    std::unique_ptr<UlmarGenerics::XmlEncryptor> mSource;
    std::unique_ptr<UlmarGenerics::XmlHelper> mWalk;
    // Where the walk stands: the elements entered below the root (their places and names) and,
    // per level, the place of the next child getNextNode gives.
    std::vector<int> mEntered;
    QStringList mEnteredNames;
    std::vector<int> mNext;
};

// Whether the UTF-8 text names equals wanted without regard to ASCII case.
bool sameNameIgnoringCase(const char* name, const QString& wanted);

} // namespace ZELK
