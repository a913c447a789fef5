/*
 * Reads and writes XML documents through a pugixml tree, one element at a time. Bytes from a file,
 * an encryptor or the caller land in a buffer that is parsed in place, so the tree depends on that
 * buffer staying alive. Reading goes through openExitingFile or openFromBytes, startTraversion,
 * then getNextNode, readAttr and closeExistingNode in matching pairs. Writing goes through
 * createNewDoc, openNewNode, writeAttr and closeNewNode, then a save. The two directions keep
 * separate stacks, walk and written, in the shared Impl. Failures are mostly logged with their
 * place by Impl::fail, which hands the status back.
 */
#include "XmlHelper.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "XmlHelperImpl.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

namespace UlmarGenerics {

namespace {

const char* const kDeclarationEncoding = "UTF-8";
const char* const kIndent = "  ";

// Collects what pugixml saves, piece by piece, in a byte array. It holds only a reference, so the
// array must outlive the writer.
class ByteArrayWriter : public pugi::xml_writer {
public:
    explicit ByteArrayWriter(QByteArray& out) : mOut(out) {}
    void write(const void* data, size_t size) override
    {
        mOut.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    QByteArray& mOut;
};

// Bytes from 0x80 up are accepted without decoding, so names with non-ASCII letters in UTF-8 pass;
// which character they form is not looked at.
bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Changes A to Z only, whatever the locale; bytes of multi-byte UTF-8 sequences come back as they
// are.
unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Checks the bytes [from, size) of data as UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF refused) and answers where it stopped: size when they are well-formed, the
// offset of the first byte that breaks UTF-8 (bad set then), or, when more bytes follow the
// range (more), the start of a sequence that its end cuts, to be checked again with them.
// ASCII runs are skipped 64 and 8 bytes at a time: every document goes through this.
size_t checkUtf8(const char* data, size_t from, size_t size, bool more, bool& bad)
{
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* p = begin + from;
    const unsigned char* const end = begin + size;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    bad = false;
    while (p < end) {
        // A tight loop of its own over the ASCII run: most documents are nothing else.
        while (end - p >= 64) {
            std::uint64_t words[8];
            // Copied rather than read through a cast pointer, because p may have any alignment.
            std::memcpy(words, p, sizeof words);
            // A byte is ASCII when its top bit is clear, so one test on the combined words covers
            // all 64 bytes. On a hit p stays at the start of the block, and the smaller steps
            // below find the byte.
            if (((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) & kHigh) != 0)
                break;
            p += 64;
        }
        if (p == end)
            break;
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & kHigh) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The allowed range of the second byte. It is narrowed after four lead bytes: E0 80 80
        // would be an overlong form, ED A0 80 the surrogate U+D800, F0 80 80 80 overlong again,
        // and F4 90 80 80 is above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, so the two-byte range starts at C2. They end
        // in the last branch, as do stray continuation bytes and F5 to FF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            bad = true;
            return size_t(p - begin);
        }
        // Must come before p[1] is read. Example: a piece ending in E2 82, the first two bytes of
        // E2 82 AC, stops at E2 with bad unset when more is true, and the next call starts again
        // at E2.
        if (end - p < length) {
            bad = !more;
            return size_t(p - begin);
        }
        bool formed = p[1] >= low && p[1] <= high;
        for (int i = 2; formed && i < length; ++i)
            formed = (p[i] & 0xC0) == 0x80;
        if (!formed) {
            bad = true;
            return size_t(p - begin);
        }
        p += length;
    }
    return size;
}

// Offset of the first byte that breaks UTF-8, -1 when the bytes are all well-formed.
ptrdiff_t firstInvalidUtf8(const char* data, size_t size)
{
    bool bad = false;
    const size_t at = checkUtf8(data, 0, size, false, bad);
    return bad ? ptrdiff_t(at) : -1;
}

// Reads the whole file. With invalidUtf8 given, the bytes are checked as UTF-8 piece by piece
// as they are read, while each piece is still in the processor's cache, instead of in a pass of
// their own over a document that is larger than the cache: it answers firstInvalidUtf8's
// offset for the whole file.
int readPlainFile(const QString& path, QByteArray& out, bool quiet = false, ptrdiff_t* invalidUtf8 = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!quiet)
            gen__log_write("ERROR", "Can't read file %s: %s\n", QFile::encodeName(path).constData(),
                           file.errorString().toUtf8().constData());
        return XML_ERR_READ;
    }
    if (!invalidUtf8) {
        out = file.readAll();
        return 0;
    }
    constexpr qint64 kPiece = qint64(128) * 1024;
    out = QByteArray();
    // Sized up front so that the pieces are read straight into place; the lower bound of 0 keeps a
    // negative size from reaching resize.
    out.resize(qsizetype(std::max<qint64>(file.size(), 0)));
    qsizetype used = 0;
    size_t checked = 0;
    bool bad = false;
    for (;;) {
        qint64 got = 0;
        if (used < out.size()) {
            got = file.read(out.data() + used, std::min<qint64>(kPiece, out.size() - used));
        } else {
            // Past the size the file had when opened (it grew, or it has none): read on as
            // readAll would, in small pieces.
            char more[4096];
            got = file.read(more, sizeof more);
            if (got > 0)
                out.append(more, qsizetype(got));
        }
        if (got <= 0)
            break; // the end, or an error: what was read stands, as with readAll
        used += qsizetype(got);
        // checked is where the last call stopped, so a sequence cut by the end of a piece is
        // looked at again with its remaining bytes. After the first bad byte checked keeps that
        // offset, and the rest is only read.
        if (!bad)
            checked = checkUtf8(out.constData(), checked, size_t(used), true, bad);
    }
    // Drops the tail when fewer bytes arrived than the size promised.
    out.resize(used);
    // No more bytes will follow, so a sequence still cut at the end of the file now counts as bad.
    if (!bad)
        checked = checkUtf8(out.constData(), checked, size_t(used), false, bad);
    *invalidUtf8 = bad ? ptrdiff_t(checked) : -1;
    return 0;
}

// The low-level library replaces the file whole: every write, the flush to disk and the rename
// are checked, and a failure at any step leaves the old file as it was (and logs why).
int savePlainFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    return gen__fs_save_file(name.constData(), bytes.constData(), bytes.size()) == 0 ? 0 : XML_ERR_WRITE;
}

// Line (1-based) of a byte offset of the source; 0 when unknown.
int lineOfOffset(const QByteArray& source, ptrdiff_t offset)
{
    // An offset equal to the size is allowed, since a parse can stop at the very end. For
    // "<a>\n<b" and offset 6 the loop passes one line feed and answers 2.
    if (offset < 0 || offset > source.size())
        return 0;
    const char* begin = source.constData();
    int line = 1;
    for (const char* p = begin; p < begin + offset; ++p)
        if (*p == '\n')
            ++line;
    return line;
}

// Name of an element with its position among equally named siblings when it has any.
QString stepOf(pugi::xml_node node)
{
    // Counts back over the siblings of the same name: the third of several "net" elements becomes
    // net[3], the first net[1], and a single one stays net.
    int position = 1;
    for (pugi::xml_node n = node.previous_sibling(node.name()); n; n = n.previous_sibling(node.name()))
        ++position;
    const bool repeated = position > 1 || node.next_sibling(node.name());
    const QString name = QString::fromUtf8(node.name());
    return repeated ? QStringLiteral("%1[%2]").arg(name).arg(position) : name;
}

} // namespace

bool isXmlName(const char* name)
{
    // An empty name fails here too, because its terminator is no start character. "a-1" is
    // accepted, "1a" is not.
    if (!name || !isNameStart(static_cast<unsigned char>(*name)))
        return false;
    for (const char* p = name + 1; *p; ++p)
        if (!isNameChar(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (asciiLower(static_cast<unsigned char>(*a)) != asciiLower(static_cast<unsigned char>(*b)))
            return false;
    // True only when both texts ended together: "ab" and "abc" leave the loop with a terminator
    // against 'c'.
    return *a == *b;
}

// UTF-8 text of a name or value. QString::fromUtf8 drops a leading byte-order mark, which here is
// the first character of the text (a document's own mark is dealt with by the parser).
QString utf8Text(const char* utf8, qsizetype size)
{
    static const char kMark[] = "\xEF\xBB\xBF";
    qsizetype marks = 0;
    // Every leading mark is counted, not just the first, because fromUtf8 would drop the next one
    // in turn. Seven bytes made of two marks and one letter give marks = 2 and leave one byte to
    // decode.
    while (size - 3 * marks >= 3 && std::memcmp(utf8 + 3 * marks, kMark, 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(utf8, size);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(utf8 + 3 * marks, size - 3 * marks);
}

QString utf8Text(const char* utf8) { return utf8Text(utf8, static_cast<qsizetype>(std::strlen(utf8))); }

// Compares without converting as long as both sides are ASCII. The first character outside ASCII
// on either side hands the whole comparison to Qt, because one character may then take several
// bytes and case folding goes beyond A to Z.
bool sameText(const QString& text, const char* utf8, Qt::CaseSensitivity cs)
{
    const QChar* c = text.constData();
    const QChar* const end = c + text.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    for (; c < end && *p; ++c, ++p) {
        if (c->unicode() >= 0x80 || *p >= 0x80)
            return text.compare(utf8Text(utf8), cs) == 0;
        const unsigned char a = static_cast<unsigned char>(c->unicode());
        if (a != *p && (cs == Qt::CaseSensitive || asciiLower(a) != asciiLower(*p)))
            return false;
    }
    return c == end && !*p;
}

QString textOf(const char* utf8)
{
    // One pass finds both the length and, by collecting the bits of all bytes, whether any byte is
    // above 127. Pure ASCII can then take the simpler Latin-1 conversion.
    const char* p = utf8;
    unsigned char high = 0;
    for (; *p; ++p)
        high |= static_cast<unsigned char>(*p);
    const qsizetype size = p - utf8;
    return (high & 0x80) ? utf8Text(utf8, size) : QString::fromLatin1(utf8, size);
}

void assignText(QString& target, const char* utf8)
{
    // One pass over the bytes: copied into target's buffer as they are read, until the text
    // turns out not to be ASCII or not to fit.
    qsizetype size = 0;
    if (target.isDetached()) { // a literal-backed or shared text is never written into
        const qsizetype capacity = target.capacity();
        QChar* const out = target.data();
        for (;; ++size) {
            const unsigned char c = static_cast<unsigned char>(utf8[size]);
            // The terminator is tested before the capacity, so a text of exactly capacity
            // characters still fits. Leaving the loop by the break may leave target half
            // overwritten, which is harmless as the assignment at the end replaces it whole.
            if (c == 0) {
                target.resize(size);
                return;
            }
            if (c >= 0x80 || size == capacity)
                break;
            out[size] = QChar(static_cast<char16_t>(c));
        }
    }
    // The bytes before the stop are ASCII; the rest is scanned for its length and any byte
    // above 127.
    const char* p = utf8 + size;
    unsigned char high = 0;
    for (; *p; ++p)
        high |= static_cast<unsigned char>(*p);
    size = p - utf8;
    target = (high & 0x80) ? utf8Text(utf8, size) : QString::fromLatin1(utf8, size);
}

bool sameName(const QString& name, const char* utf8)
{
    const QChar* c = name.constData();
    const qsizetype size = name.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    qsizetype i = 0;
    while (i < size && c[i].unicode() == p[i] && p[i] != 0)
        ++i;
    if (i == size)
        return p[i] == 0;
    // An ASCII character on either side at the first difference decides it; UTF-8 sequences
    // (or stray bytes) against other characters need the decoding.
    return c[i].unicode() >= 0x80 && p[i] >= 0x80 && sameText(name, utf8, Qt::CaseSensitive);
}

// ---- Impl -------------------------------------------------------------------------------------

const QString& XmlHelper::Impl::nameOf(pugi::xml_node node)
{
    const char* name = node.name();
    for (const auto& entry : names) {
        const char* known = entry.first.constData();
        qsizetype i = 0;
        while (known[i] == name[i] && known[i] != 0)
            ++i;
        if (known[i] == name[i])
            return entry.second;
    }
    // A file with very many distinct names would only fill the cache; then convert each time.
    if (names.size() >= 32)
        names.erase(names.begin());
    // The cache holds at most 32 names, since the oldest was dropped just above when it was full.
    // The reference returned points into the cache and a later call may remove that entry, so the
    // caller has to copy the name first, as getNextNode does.
    names.emplace_back(QByteArray(name), QString::fromUtf8(name));
    return names.back().second;
}

// Returns to the state without a document. The encryptor and the global units are left alone, as
// they belong to the helper and not to one document. Opening and creating both start here, so
// nothing of an earlier document can leak into the next.
void XmlHelper::Impl::reset()
{
    doc.reset(); // before the buffer it points into
    hasDoc = false;
    path.clear();
    buffer = QByteArray();
    utf8Checked = false;
    invalidUtf8 = -1;
    source = QByteArray();
    sourceKnown = false;
    sourceHeld = false;
    leadingComments.clear();
    walk.clear();
    written.clear();
    writing = false;
}

int XmlHelper::Impl::lineOf(ptrdiff_t offset) const
{
    // The parse rewrites the buffer, so lines are counted in the original bytes. These are read
    // again only when a line is first needed, and the outcome is remembered even if it failed, so
    // that a run of messages does not retry the file each time. The quiet read keeps this from
    // logging an error of its own.
    if (!sourceKnown) {
        sourceKnown = true;
        const QByteArray name = QFile::encodeName(path);
        sourceHeld = !path.isEmpty() &&
                     (encryptor ? encryptor->read(name.constData(), source) : readPlainFile(path, source, true)) == 0;
    }
    return sourceHeld ? lineOfOffset(source, offset) : 0;
}

QString XmlHelper::Impl::placeOf(pugi::xml_node node) const
{
    // Builds texts such as "a.xml:12: board/nets/net[3]". The line is left out when it is unknown,
    // and a null node gives the path alone. The loop prepends, so that the root comes first.
    QString place = path.isEmpty() ? QStringLiteral("(document)") : path;
    if (!node || node.type() != pugi::node_element)
        return place;
    if (const int line = lineOf(node.offset_debug()); line > 0)
        place += QStringLiteral(":%1").arg(line);
    QStringList steps;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        steps.prepend(stepOf(n));
    return place + QStringLiteral(": ") + steps.join(QLatin1Char('/'));
}

int XmlHelper::Impl::fail(int status, pugi::xml_node where, const QString& what) const
{
    // Returns the status it was given, so that a caller can log and leave in one statement.
    gen__log_write("ERROR", "%s: %s\n", placeOf(where).toUtf8().constData(), what.toUtf8().constData());
    return status;
}

// ---- XmlEncryptor -----------------------------------------------------------------------------

XmlEncryptor::XmlEncryptor() = default;
XmlEncryptor::~XmlEncryptor() = default;

// The base class reads and writes plain files; a derived class puts its own transformation here.
// What read delivers must be the document ready to parse, because openExitingFile passes it
// straight on, and any status other than 0 stops the opening.
int XmlEncryptor::read(const char* fileName, QByteArray& out)
{
    out.clear();
    if (!fileName)
        return XML_ERR_ARGS;
    return readPlainFile(QFile::decodeName(fileName), out);
}

int XmlEncryptor::write(const char* fileName, const QByteArray& document)
{
    if (!fileName)
        return XML_ERR_ARGS;
    return savePlainFile(QFile::decodeName(fileName), document);
}

// Both answers fit the base class, whose read and write pass the bytes through unchanged.
bool XmlEncryptor::needEncryption() { return false; }
bool XmlEncryptor::needDecryption() { return false; }

// ---- XmlHelper: reading -----------------------------------------------------------------------

XmlHelper::XmlHelper(XmlEncryptor* encryptor, int globalUnits, void*) : d(std::make_unique<Impl>())
{
    // Only the pointer is stored, so the object must stay valid while documents are opened, saved
    // or reported on. Null selects plain files.
    d->encryptor = encryptor;
    d->globalUnits = globalUnits;
}

XmlHelper::~XmlHelper() = default;

int XmlHelper::openExitingFile(const QString& path)
{
    // Reset comes first, so a failed opening leaves no document behind, and the path is set before
    // anything can fail so that the messages can name it.
    d->reset();
    d->path = path;
    if (path.isEmpty())
        return d->fail(XML_ERR_ARGS, {}, QStringLiteral("no file name given"));
    QByteArray bytes;
    ptrdiff_t invalidUtf8 = -1;
    const int status = d->encryptor ? d->encryptor->read(QFile::encodeName(path).constData(), bytes)
                                    : readPlainFile(path, bytes, false, &invalidUtf8);
    if (status != 0)
        return d->fail(status, {}, QStringLiteral("the document could not be read (status %1)").arg(status));
    d->buffer = std::move(bytes);
    // Only the plain read checks UTF-8 on the way. Bytes from an encryptor have not been checked,
    // so the flag stays false and parseBuffer does it.
    if (!d->encryptor) {
        d->utf8Checked = true;
        d->invalidUtf8 = invalidUtf8;
    }
    return parseBuffer();
}

int XmlHelper::openFromBytes(const QByteArray& bytes, const QString& path)
{
    d->reset();
    d->path = path;
    // With the original bytes held as source, lineOf never turns to the file system, and path
    // serves just for messages and as the default target of saveDoc.
    d->source = bytes;
    d->sourceKnown = true;
    d->sourceHeld = true;
    d->buffer = QByteArray(bytes.constData(), bytes.size()); // the caller's bytes stay untouched
    return parseBuffer();
}

int XmlHelper::parseBuffer()
{
    // The parser takes the bytes of a UTF-8 document as they are; one bad byte would change the
    // values around it. Looked for before the parse, which rewrites the buffer in place (a plain
    // file's bytes were looked at as they were read).
    const ptrdiff_t invalid = d->utf8Checked
                                  ? d->invalidUtf8
                                  : firstInvalidUtf8(d->buffer.constData(), static_cast<size_t>(d->buffer.size()));
    // Has to be counted now: after the parse the buffer no longer holds the original text.
    const int invalidLine = invalid < 0 ? 0 : lineOfOffset(d->buffer, invalid);
    // The parse keeps no comments; those before the root are taken from the bytes first.
    d->leadingComments = leadingCommentsOf(d->buffer);
    const pugi::xml_parse_result result = d->doc.load_buffer_inplace(
        d->buffer.data(), static_cast<size_t>(d->buffer.size()), pugi::parse_default, pugi::encoding_auto);
    // Documents in other encodings are converted by the parser, which checks them itself.
    const bool badUtf8 = invalid >= 0 && result.encoding == pugi::encoding_utf8;
    if (!result || badUtf8) {
        const QString description =
            badUtf8 ? QStringLiteral("invalid UTF-8 byte sequence") : QString::fromUtf8(result.description());
        const int line = badUtf8 ? invalidLine : d->lineOf(result.offset);
        // The tree goes before the buffer it points into. The path remains, so the message below
        // can still name the document, and hasDoc is still false from the reset.
        d->doc.reset();
        d->buffer = QByteArray();
        return d->fail(XML_ERR_PARSE, {},
                       QStringLiteral("line %1: not a well-formed XML document: %2").arg(line).arg(description));
    }
    d->hasDoc = true;
    // The root goes on the writing stack as well, so that a document that was read can be extended
    // with openNewNode and writeAttr.
    d->written.push_back(d->doc.document_element());
    return 0;
}

int XmlHelper::startTraversion(const QString& rootName)
{
    if (!d->hasDoc)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("no document is open"));
    const pugi::xml_node root = d->doc.document_element();
    // The root name is compared without regard to case. On a mismatch the walk is left as it was;
    // on success it starts over from the root, so one document can be traversed more than once.
    if (QString::fromUtf8(root.name()).compare(rootName, Qt::CaseInsensitive) != 0)
        return d->fail(XML_ERR_ROOT, root, QStringLiteral("the root element is not \"%1\"").arg(rootName));
    d->walk.clear();
    d->walk.push_back({root, pugi::xml_node()});
    d->writing = false;
    return 0;
}

int XmlHelper::getNextNode(QString& name, bool& end)
{
    if (d->walk.empty())
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("next element asked outside a traversal"));
    Impl::Frame& frame = d->walk.back();
    // An empty lastChild means that no child of this element was handed out yet. The loop after it
    // passes over text and other nodes that are no elements.
    pugi::xml_node next = frame.lastChild ? frame.lastChild.next_sibling() : frame.node.first_child();
    while (next && next.type() != pugi::node_element)
        next = next.next_sibling();
    if (!next) {
        // Nothing is pushed at the end, so the parent is still the open element and the caller
        // closes it next. Asking again gives the end again.
        end = true;
        name.clear();
        return 0;
    }
    // Set before the push, which may move the frames and leave the reference dangling. The child
    // is now the open element: each call that returns with end false needs its closeExistingNode,
    // or the next call would go down into the child instead of on to its sibling.
    frame.lastChild = next;
    d->walk.push_back({next, pugi::xml_node()});
    end = false;
    name = d->nameOf(next);
    return 0;
}

int XmlHelper::readAttr(const char* name, QString& value, bool mandatory)
{
    const pugi::xml_node node = d->current();
    if (!node)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("attribute read outside a traversal"));
    if (!name || !*name)
        return d->fail(XML_ERR_ARGS, node, QStringLiteral("attribute read without a name"));
    const pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        // A missing optional attribute is a success that leaves value untouched, so callers put
        // their default there before the call.
        if (mandatory)
            return d->fail(XML_ERR_NO_ATTR, node, QStringLiteral("mandatory attribute \"%1\" is missing").arg(name));
        return 0;
    }
    assignText(value, attr.value());
    return 0;
}

int XmlHelper::readAttr(const QString& name, QString& value, bool mandatory)
{
    return readAttr(name.toUtf8().constData(), value, mandatory);
}

pugi::xml_attribute XmlHelper::Impl::numberAttribute(const char* name, bool mandatory, int& status) const
{
    // An empty result has two meanings, told apart by status: 0 for an optional attribute that is
    // absent, an error otherwise. The numeric readers therefore return status whenever they get no
    // attribute, and their value keeps its default.
    status = 0;
    const pugi::xml_node node = current();
    if (!node) {
        status = fail(XML_ERR_STATE, {}, QStringLiteral("attribute read outside a traversal"));
        return {};
    }
    if (!name || !*name) {
        status = fail(XML_ERR_ARGS, node, QStringLiteral("attribute read without a name"));
        return {};
    }
    const pugi::xml_attribute attr = node.attribute(name);
    if (!attr && mandatory)
        status = fail(XML_ERR_NO_ATTR, node, QStringLiteral("mandatory attribute \"%1\" is missing").arg(name));
    return attr;
}

int XmlHelper::readAttr(const char* name, int& value, bool mandatory)
{
    int status = 0;
    const pugi::xml_attribute attr = d->numberAttribute(name, mandatory, status);
    if (!attr)
        return status;
    const QString text = textOf(attr.value());
    bool ok = false;
    // Blanks around the number are accepted, so " 12 " reads as 12. An empty text, "1.5" or a
    // number beyond the range of int is an error, and value is assigned only after the test.
    const int number = text.trimmed().toInt(&ok);
    if (!ok)
        return d->fail(XML_ERR_VALUE, d->current(),
                       QStringLiteral("attribute \"%1\" = \"%2\" is not an integer").arg(name, text));
    value = number;
    return 0;
}

int XmlHelper::readAttr(const char* name, double& value, bool mandatory)
{
    int status = 0;
    const pugi::xml_attribute attr = d->numberAttribute(name, mandatory, status);
    if (!attr)
        return status;
    double number = 0.0;
    // Parsed into a local first, so a bad text leaves the caller's value as it was.
    if (!parseDouble(attr.value(), number))
        return d->fail(XML_ERR_VALUE, d->current(),
                       QStringLiteral("attribute \"%1\" = \"%2\" is not a number").arg(name, textOf(attr.value())));
    value = number;
    return 0;
}

int XmlHelper::readAttr(const QString& name, int& value, bool mandatory)
{
    return readAttr(name.toUtf8().constData(), value, mandatory);
}

int XmlHelper::readAttr(const QString& name, double& value, bool mandatory)
{
    return readAttr(name.toUtf8().constData(), value, mandatory);
}

bool XmlHelper::hasAttr(const char* name) const { return name && d->current() && d->current().attribute(name); }

int XmlHelper::closeExistingNode(const char* name)
{
    // The first frame is the root, which is never closed this way; endTraversionAndCloseDoc ends
    // the walk.
    if (d->walk.size() < 2)
        return d->fail(XML_ERR_STATE, d->current(),
                       QStringLiteral("close of \"%1\" with no element open below the root").arg(name ? name : ""));
    const pugi::xml_node node = d->walk.back().node;
    // Names are ASCII nearly always; the local-encoding comparison is the slow path.
    const bool same =
        name && (equalsIgnoringAsciiCase(name, node.name()) ||
                 QString::fromLocal8Bit(name).compare(QString::fromUtf8(node.name()), Qt::CaseInsensitive) == 0);
    if (!same)
        return d->fail(XML_ERR_STATE, node,
                       QStringLiteral("close of \"%1\" while this element is open").arg(name ? name : ""));
    d->walk.pop_back();
    return 0;
}

int XmlHelper::closeExistingNode(const QString& name)
{
    // The usual case needs no conversion of the name. Everything else goes to the overload below,
    // which repeats the tests and words the error.
    if (d->walk.size() >= 2 && sameText(name, d->walk.back().node.name(), Qt::CaseInsensitive)) {
        d->walk.pop_back();
        return 0;
    }
    return closeExistingNode(name.toLocal8Bit().constData()); // reports the failure
}

int XmlHelper::endTraversionAndCloseDoc()
{
    d->reset();
    return 0;
}

// ---- XmlHelper: writing -----------------------------------------------------------------------

int XmlHelper::createNewDoc(const QString& rootName)
{
    // The old document is gone even when the name is then refused.
    d->reset();
    const QByteArray name = rootName.toUtf8();
    if (!isXmlName(name.constData()))
        return d->fail(XML_ERR_ARGS, {}, QStringLiteral("\"%1\" is no element name").arg(rootName));
    // The declaration must be the first node of the tree, because saving follows the order of the
    // nodes.
    pugi::xml_node declaration = d->doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value(kDeclarationEncoding);
    d->written.push_back(d->doc.append_child(name.constData()));
    d->hasDoc = true;
    d->writing = true;
    return 0;
}

int XmlHelper::openNewNode(const char* name)
{
    pugi::xml_node parent = d->writeTarget();
    if (!parent)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("element opened with no document"));
    if (!isXmlName(name))
        return d->fail(XML_ERR_ARGS, parent, QStringLiteral("\"%1\" is no element name").arg(name ? name : ""));
    // The new element becomes the target of the writes that follow, until closeNewNode takes it
    // off the stack.
    d->written.push_back(parent.append_child(name));
    d->writing = true;
    return 0;
}

int XmlHelper::openNewNode(const QString& name) { return openNewNode(name.toUtf8().constData()); }

int XmlHelper::writeAttr(const char* name, const char* value)
{
    pugi::xml_node node = d->writeTarget();
    if (!node)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("attribute written with no document"));
    if (!isXmlName(name))
        return d->fail(XML_ERR_ARGS, node, QStringLiteral("\"%1\" is no attribute name").arg(name ? name : ""));
    // An attribute already present is overwritten, because a second one of the same name would
    // make the document ill-formed.
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr)
        attr = node.append_attribute(name);
    attr.set_value(value ? value : "");
    return 0;
}

int XmlHelper::writeAttr(const char* name, const QString& value) { return writeAttr(name, value.toUtf8().constData()); }

int XmlHelper::writeAttr(const char* name, const QVariant& value)
{
    // An invalid variant is written as an empty text. Floating-point and bool values go through
    // the same formatters as the typed overloads, so a value looks the same whichever overload
    // wrote it.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return writeAttr(name, "");
    case QMetaType::Double:
    case QMetaType::Float:
        return writeAttr(name, doubleText(value.toDouble()));
    case QMetaType::Bool:
        return writeAttr(name, boolText(value.toBool()));
    default:
        return writeAttr(name, value.toString());
    }
}

int XmlHelper::writeAttr(const char* name, double value) { return writeAttr(name, doubleText(value)); }

int XmlHelper::writeAttr(const char* name, bool value) { return writeAttr(name, boolText(value)); }

int XmlHelper::writeAttr(const QString& name, const QString& value)
{
    return writeAttr(name.toUtf8().constData(), value.toUtf8().constData());
}

int XmlHelper::writeAttr(const QString& name, const char* value) { return writeAttr(name.toUtf8().constData(), value); }

int XmlHelper::writeAttr(const QString& name, const QVariant& value)
{
    return writeAttr(name.toUtf8().constData(), value);
}

int XmlHelper::closeNewNode()
{
    // The root stays at the bottom of the stack, so there is still a target for writes after the
    // last close.
    if (d->written.size() < 2)
        return d->fail(XML_ERR_STATE, d->writeTarget(), QStringLiteral("close with no element open below the root"));
    d->written.pop_back();
    return 0;
}

int XmlHelper::closeNewNode(const QString& name)
{
    const pugi::xml_node node = d->writeTarget();
    // The name is compared only when there is something to close; at the root the call goes on to
    // the unnamed version and its own error.
    if (d->written.size() >= 2 && QString::fromUtf8(node.name()).compare(name, Qt::CaseInsensitive) != 0)
        return d->fail(XML_ERR_STATE, node, QStringLiteral("close of \"%1\" while this element is open").arg(name));
    return closeNewNode();
}

int XmlHelper::setGlobalUnits(int units)
{
    d->globalUnits = units;
    return 0;
}

int XmlHelper::getGlobalUnits() const { return d->globalUnits; }

QByteArray XmlHelper::toBytes() const
{
    QByteArray bytes;
    if (!d->hasDoc)
        return bytes;
    ByteArrayWriter writer(bytes);
    // The output is UTF-8 whatever the encoding of the source. The default parse keeps no
    // declaration, and pugixml then writes one of its own.
    d->doc.save(writer, kIndent, pugi::format_indent, pugi::encoding_utf8);
    return bytes;
}

QStringList XmlHelper::leadingComments() const { return d->leadingComments; }

int XmlHelper::addLeadingComments(const QStringList& comments)
{
    if (!d->hasDoc)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("comments added with no document"));
    // Each comment goes directly before the root, so a list A, B ends up as A, B, root, after the
    // declaration and any comments added earlier.
    const pugi::xml_node root = d->doc.document_element();
    for (const QString& comment : comments) {
        // A comment cannot hold "--"; such a text is left out rather than written broken.
        if (comment.contains(QLatin1String("--")) || comment.endsWith(QLatin1Char('-')))
            continue;
        pugi::xml_node node =
            root ? d->doc.insert_child_before(pugi::node_comment, root) : d->doc.append_child(pugi::node_comment);
        node.set_value(comment.toUtf8().constData());
    }
    return 0;
}

QStringList XmlHelper::leadingCommentsOf(const QByteArray& document)
{
    // Only the prologue is looked at: declarations, processing instructions, blanks and
    // comments up to the first element.
    QStringList comments;
    qsizetype at = 0;
    const qsizetype size = document.size();
    if (document.startsWith("\xEF\xBB\xBF"))
        at = 3;
    while (at < size) {
        const char c = document.at(at);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
            continue;
        }
        if (document.mid(at, 4) == "<!--") {
            // The search starts behind the opening marker so that its dashes cannot serve as the
            // end. For "<!--hi-->" at offset 0 the end is 6, the text has 6 - 0 - 4 = 2
            // characters, and the scan goes on at 9. A comment without an end stops the scan, and
            // those found before it are kept.
            const qsizetype end = document.indexOf("-->", at + 4);
            if (end < 0)
                break;
            comments << QString::fromUtf8(document.mid(at + 4, end - at - 4));
            at = end + 3;
            continue;
        }
        if (document.mid(at, 2) == "<?" || document.mid(at, 9) == "<!DOCTYPE") {
            const qsizetype end = document.indexOf('>', at);
            if (end < 0)
                break;
            at = end + 1;
            continue;
        }
        break;
    }
    return comments;
}

int XmlHelper::saveDoc(const QString& path)
{
    const QString target = path.isEmpty() ? d->path : path;
    if (!d->hasDoc)
        return d->fail(XML_ERR_STATE, {}, QStringLiteral("save with no document"));
    if (target.isEmpty())
        return d->fail(XML_ERR_ARGS, {}, QStringLiteral("save with no file name"));
    const QByteArray bytes = toBytes();
    const int status =
        d->encryptor ? d->encryptor->write(QFile::encodeName(target).constData(), bytes) : savePlainFile(target, bytes);
    // Logged here and not through fail, which would name the old path instead of the target.
    if (status != 0) {
        gen__log_write("ERROR", "%s: the document could not be saved (status %d)\n",
                       QFile::encodeName(target).constData(), status);
        return status;
    }
    // Taken over only after a successful save; from then on it is the default target.
    d->path = target;
    return 0;
}

int XmlHelper::saveAndCloseDoc(const QString& path)
{
    const int status = saveDoc(path);
    // The document is dropped whether or not the save succeeded, so the returned status is the
    // only trace of a failure left to the caller.
    d->reset();
    return status;
}

// ---- Place and formats ------------------------------------------------------------------------

QString XmlHelper::currentPlace() const { return d->placeOf(d->writing ? d->writeTarget() : d->current()); }

QString XmlHelper::currentNodeName() const
{
    // The flag follows the last mode used: startTraversion switches to the reading position,
    // createNewDoc and openNewNode to the writing one.
    const pugi::xml_node node = d->writing ? d->writeTarget() : d->current();
    return QString::fromUtf8(node.name());
}

QString XmlHelper::filePath() const { return d->path; }

bool XmlHelper::hasDocument() const { return d->hasDoc; }

// Writes the fewest digits that read back as the same double, so 0.1 becomes "0.1", and with a
// decimal point in every locale.
QString XmlHelper::doubleText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString XmlHelper::boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool XmlHelper::parseDouble(const char* text, double& value)
{
    if (!text)
        return false;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    // from_chars takes no "+"; a sign before another sign stays an error.
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    if (begin == end)
        return false;
    double number = 0.0;
    // from_chars ignores the locale. It may stop early, so "1.5mm" would give 1.5 with stop at the
    // 'm'; comparing stop with end refuses it. Numbers out of range come back as an error.
    const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
    if (error != std::errc() || stop != end)
        return false;
    value = number;
    return true;
}

bool XmlHelper::parseDouble(const QString& text, double& value)
{
    return parseDouble(text.toUtf8().constData(), value);
}

bool XmlHelper::parseBool(const QString& text, bool& value)
{
    const QString t = text.trimmed();
    // Surrounding blanks and case do not matter, so " Yes " is true. A text in neither list
    // answers false and leaves value as it was, so the result has to be tested before value is
    // used.
    for (const char* yes : {"true", "yes", "on", "1"})
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) {
            value = true;
            return true;
        }
    for (const char* no : {"false", "no", "off", "0"})
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) {
            value = false;
            return true;
        }
    return false;
}

} // namespace UlmarGenerics
