// Inside of XmlHelper, shared with the property reader and writer, which work on the document
// directly because they sit on the start-up path.
#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <cstddef>
#include <utility>
#include <vector>

#include "XmlHelper.h"

namespace UlmarGenerics {

struct XmlHelper::Impl {
    XmlEncryptor* encryptor = nullptr;
    int globalUnits = -1;

    pugi::xml_document doc;
    bool hasDoc = false;
    // The document is parsed in place (it sits on the start-up path, and a copy of a large file
    // costs as much as a good part of the parse), so these bytes are no longer the file's.
    QByteArray buffer;
    // Whether buffer's bytes were checked as UTF-8 while they were read, and the offset of the
    // first bad byte then (-1: none).
    bool utf8Checked = false;
    ptrdiff_t invalidUtf8 = -1;
    // The bytes as they were, to turn node offsets into line numbers. Only needed to report a
    // failure, so a file's bytes are read once more when first needed.
    mutable QByteArray source;
    mutable bool sourceKnown = false; // source was looked for
    mutable bool sourceHeld = false;  // and is there
    QString path;
    // The comments before the root element of the document read (see leadingComments).
    QStringList leadingComments;

    struct Frame {
        pugi::xml_node node;
        pugi::xml_node lastChild; // the child last entered; null before the first
    };
    std::vector<Frame> walk;             // reading: root first, current element last
    std::vector<pugi::xml_node> written; // writing: root first, element written into last
    bool writing = false;                // which of the two currentPlace describes

    // Element names as QStrings: files repeat a handful of names, so each is converted once.
    std::vector<std::pair<QByteArray, QString>> names;
    const QString& nameOf(pugi::xml_node node);

    void reset();
    pugi::xml_node current() const { return walk.empty() ? pugi::xml_node() : walk.back().node; }
    pugi::xml_node writeTarget() const { return written.empty() ? pugi::xml_node() : written.back(); }

    // Line (1-based) of a byte offset of the document; 0 when unknown.
    int lineOf(ptrdiff_t offset) const;
    // "<file>:<line>: <element path>" of a node (or of the file alone).
    QString placeOf(pugi::xml_node node) const;
    // Logs "<place>: <what>" under "ERROR" and answers status.
    int fail(int status, pugi::xml_node where, const QString& what) const;
    // The current element's attribute to read a number from: null, with status set (0 when it
    // is merely absent and not mandatory), when there is none to read.
    pugi::xml_attribute numberAttribute(const char* name, bool mandatory, int& status) const;
};

// Element and attribute names as XML allows them (letters, digits, "_", "-", ".", ":"; no digit,
// "-" or "." first); bytes above 127 are taken as letters.
bool isXmlName(const char* name);
// ASCII comparison without regard to case; other bytes must be equal.
bool equalsIgnoringAsciiCase(const char* a, const char* b);
// Whether the UTF-8 text equals the QString, with or without regard to case, converting neither
// when both are ASCII.
bool sameText(const QString& text, const char* utf8, Qt::CaseSensitivity cs);
// A QString of UTF-8 text; ASCII text takes the quicker Latin-1 road.
QString textOf(const char* utf8);
// target = textOf(utf8), writing into target's own buffer when it is not shared and large
// enough, so that a member read again and again allocates nothing.
void assignText(QString& target, const char* utf8);
// sameText(name, utf8, Qt::CaseSensitive), quicker where the two are ASCII: the property reader
// makes one or more of these comparisons per property.
bool sameName(const QString& name, const char* utf8);

// Whether a NUL-terminated text equals a literal, byte for byte. Inline: the property reader
// makes several of these comparisons per property. No byte of text past a mismatch is read.
template <std::size_t N>
inline bool isLiteral(const char* text, const char (&literal)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (text[i] != literal[i])
            return false;
    return true;
}

} // namespace UlmarGenerics
