// Reads and writes XML documents element by element.
//
// Reading: openExitingFile, startTraversion at the root element, then a walk of a cursor: the
// current element is the one last entered. getNextNode enters the next child element of the
// current element (or reports the end of its children); closeExistingNode leaves the current
// element, so that the next getNextNode gives its next sibling. readAttr reads attributes of the
// current element. endTraversionAndCloseDoc ends the walk and releases the document.
//
// Writing: createNewDoc with the root element, then openNewNode / writeAttr / closeNewNode below
// it, then saveDoc or saveAndCloseDoc.
//
// Every operation answers 0 or a status: one of XmlStatus, or the status of the encryptor's
// read or write, passed on unchanged. Each failure is logged under "ERROR" with the file, line
// and element path where it happened (currentPlace()).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <type_traits>

#include "XmlEncryptor.h"

namespace UlmarGenerics {

namespace Properties {
class BaseProperty;
}

enum XmlStatus {
    XML_ERR_ARGS = 3401,    // an empty or malformed element or attribute name, a null argument
    XML_ERR_READ = 3402,    // the file cannot be read
    XML_ERR_PARSE = 3403,   // the bytes are no well-formed XML document
    XML_ERR_ROOT = 3404,    // the root element is not the one asked for
    XML_ERR_NO_ATTR = 3405, // a mandatory attribute is missing
    XML_ERR_STATE = 3406,   // no document, no current element, or a close that names another element
    XML_ERR_VALUE = 3407,   // a value is not of the type asked for (number, boolean)
    XML_ERR_WRITE = 3408,   // the file cannot be written
};

class XmlHelper {
public:
    // encryptor: when given (not owned), document bytes come from its read and saved bytes go to
    // its write; otherwise files are read and written as they are. globalUnits: the document's
    // units code, -1 when none is set. The third argument is reserved.
    explicit XmlHelper(XmlEncryptor* encryptor = nullptr, int globalUnits = -1, void* reserved = nullptr);
    ~XmlHelper();
    XmlHelper(const XmlHelper&) = delete;
    XmlHelper& operator=(const XmlHelper&) = delete;

    // ---- Reading
    // Loads and parses the file; any document held before is released.
    int openExitingFile(const QString& path);
    // Loads a document from bytes (no file); path only names it in messages.
    int openFromBytes(const QByteArray& bytes, const QString& path = QString());
    // Makes the root element current; its name must equal rootName without regard to case.
    int startTraversion(const QString& rootName);
    // Enters the next child element of the current element and answers its name (end false),
    // or answers end true when the current element has no further child.
    int getNextNode(QString& name, bool& end);
    // Reads an attribute of the current element. A missing attribute leaves value unchanged; it
    // is a failure (XML_ERR_NO_ATTR) only when mandatory.
    int readAttr(const char* name, QString& value, bool mandatory = false);
    int readAttr(const QString& name, QString& value, bool mandatory = false);
    // The same for a number; a text that is no number is XML_ERR_VALUE (value unchanged).
    int readAttr(const char* name, int& value, bool mandatory = false);
    int readAttr(const char* name, double& value, bool mandatory = false);
    int readAttr(const QString& name, int& value, bool mandatory = false);
    int readAttr(const QString& name, double& value, bool mandatory = false);
    bool hasAttr(const char* name) const;
    // Leaves the current element, which must be named name (compared without regard to case).
    int closeExistingNode(const char* name);
    int closeExistingNode(const QString& name);
    // Ends the walk and releases the document.
    int endTraversionAndCloseDoc();

    // ---- Writing
    // Starts a new document (UTF-8, with declaration) whose root element is rootName; the root
    // is the element written into.
    int createNewDoc(const QString& rootName);
    // Opens a child element of the element written into; it becomes the element written into.
    int openNewNode(const char* name);
    int openNewNode(const QString& name);
    // Sets an attribute of the element written into. Doubles are written in the shortest text
    // that reads back to the same number, booleans as "true" / "false", an invalid QVariant as
    // an empty text.
    int writeAttr(const char* name, const QString& value);
    int writeAttr(const char* name, const char* value);
    int writeAttr(const char* name, const QVariant& value);
    int writeAttr(const char* name, double value);
    int writeAttr(const char* name, bool value);
    int writeAttr(const QString& name, const QString& value);
    int writeAttr(const QString& name, const char* value);
    int writeAttr(const QString& name, const QVariant& value);
    // Integers of any width, in decimal.
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    int writeAttr(const char* name, T value)
    {
        return writeAttr(name, QString::number(value));
    }
    // Closes the element written into (never the root); with a name, it must be that element's.
    int closeNewNode();
    int closeNewNode(const QString& name);
    // Units code of the document, for the properties written into it (-1: none).
    int setGlobalUnits(int units);
    int getGlobalUnits() const;
    // Writes the document to path (empty: the path it was opened from or last saved to) and
    // keeps it. Without an encryptor the file is replaced atomically, so a failed save leaves
    // the old file whole.
    int saveDoc(const QString& path = QString());
    int saveAndCloseDoc(const QString& path);
    // The document as it would be saved.
    QByteArray toBytes() const;
    // The comments that stand before the root element of the document read, in order (their
    // texts between "<!--" and "-->"); a written document gets such comments with
    // addLeadingComments (before its root), so that a file rewritten keeps what people wrote there.
    QStringList leadingComments() const;
    int addLeadingComments(const QStringList& comments);
    // The comments before the root element of a document's bytes.
    static QStringList leadingCommentsOf(const QByteArray& document);

    // ---- Where the helper stands, for messages
    // "<file>:<line>: <element path>", e.g. "/x/RuleSet.xml:12: ConstraintRefSet/ConstraintRulesSet[3]/Rule[2]";
    // the element is the current one of the walk, or the one written into.
    QString currentPlace() const;
    QString currentNodeName() const;
    QString filePath() const;
    bool hasDocument() const;

    // Formats used for attribute values; the property classes share them.
    static QString doubleText(double value);
    static QString boolText(bool value);
    // Parses what doubleText / boolText write (and, for booleans, yes/no, on/off, 1/0 in any
    // case; numbers may have surrounding blanks). False when the text is no such value.
    static bool parseDouble(const char* text, double& value);
    static bool parseDouble(const QString& text, double& value);
    static bool parseBool(const QString& text, bool& value);

private:
    int parseBuffer();
    friend class Properties::BaseProperty;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace UlmarGenerics
