#include "zelk_xmldocument.h"

#include <QByteArrayView>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "XmlEncryptor.h"
#include "XmlHelper.h"
#include "zelk_storedform.h"

namespace ZELK {

namespace {

// Hands the walk the bytes of a document read from memory, as a stored file's form would.
class BytesSource : public UlmarGenerics::XmlEncryptor {
public:
    explicit BytesSource(const QByteArray& bytes) : mBytes(bytes) {}
    int read(const char*, QByteArray& out) override
    {
        out = mBytes;
        return 0;
    }
    bool needDecryption() override { return true; }

private:
    QByteArray mBytes;
};

// A read that failed already, for the helper to report.
class FailedRead : public UlmarGenerics::XmlEncryptor {
public:
    explicit FailedRead(int status) : mStatus(status) {}
    int read(const char*, QByteArray& out) override
    {
        out.clear();
        return mStatus;
    }
    bool needDecryption() override { return true; }

private:
    int mStatus;
};

// How many bytes from data on are ASCII, up to size: 64 at a time with the processor's vector
// instructions where it has them (a large set's check took 2% of its reading 32 at a time), then
// 32 and one at a time.
qsizetype asciiRun(const char* data, qsizetype size)
{
    qsizetype at = 0;
#if defined(__SSE2__)
    for (; size - at >= 64; at += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(data + at);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
#endif
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; size - at >= 32; at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, data + at, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & kHigh) != 0)
            break;
    }
    while (at < size && static_cast<unsigned char>(data[at]) < 0x80)
        ++at;
    return at;
}

// Whether the bytes are UTF-8. Runs of ASCII, nearly all of a document, are passed over many
// bytes at a time (Qt's check of the whole costs three times as much); each run of other bytes,
// which an ASCII byte always ends, is checked by Qt.
bool isUtf8(const char* data, qsizetype size)
{
    qsizetype at = 0;
    while (at < size) {
        at += asciiRun(data + at, size - at);
        if (at == size)
            break;
        qsizetype end = at + 1;
        while (end < size && static_cast<unsigned char>(data[end]) >= 0x80)
            ++end;
        if (!QByteArrayView(data + at, end - at).isValidUtf8())
            return false;
        at = end;
    }
    return true;
}
bool isUtf8(const QByteArray& bytes) { return isUtf8(bytes.constData(), bytes.size()); }

// Where a piece of UTF-8 text may be cut: before the sequence its last bytes begin, when they
// may be an incomplete one, so that each piece is checked whole.
qsizetype completeUpTo(const char* data, qsizetype from, qsizetype to)
{
    qsizetype cut = to;
    for (int back = 0; back < 3 && cut > from && (static_cast<unsigned char>(data[cut - 1]) & 0xC0) == 0x80; ++back)
        --cut;
    if (cut > from && static_cast<unsigned char>(data[cut - 1]) >= 0xC0)
        --cut;
    return cut;
}

// Reads the whole file, checking it as UTF-8 piece by piece while each piece is still in the
// processor's cache: a pass of its own over a large document costs more. False when it cannot
// be read or is no UTF-8.
bool readUtf8File(const QString& path, QByteArray& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kPiece = qint64(128) * 1024;
    out = QByteArray();
    out.resize(qsizetype(std::max<qint64>(file.size(), 0)));
    qsizetype used = 0;
    qsizetype checked = 0;
    for (;;) {
        if (used == out.size())
            out.resize(used + qsizetype(kPiece)); // the file grew since it was opened
        const qint64 got = file.read(out.data() + used, std::min<qint64>(kPiece, out.size() - used));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += qsizetype(got);
        const qsizetype whole = completeUpTo(out.constData(), checked, used);
        if (!isUtf8(out.constData() + checked, whole - checked))
            return false;
        checked = whole;
    }
    out.resize(used);
    return isUtf8(out.constData() + checked, used - checked);
}

} // namespace

bool sameNameIgnoringCase(const char* name, const QString& wanted)
{
    return QString::fromUtf8(name).compare(wanted, Qt::CaseInsensitive) == 0;
}

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() = default;

int XmlDocument::load(const QString& path, bool switched, const QString& rootName, bool& taken)
{
    taken = false;
    mPath = path;
    mSwitched = switched;
    if (switched) {
        DatabaseDecryptor decryptor;
        if (const int status = decryptor.read(QFile::encodeName(path).constData(), mBuffer)) {
            // Said as the helper says it, without deciphering the file once more.
            FailedRead failed(status);
            UlmarGenerics::XmlHelper xml(&failed, -1, nullptr);
            return xml.openExitingFile(path);
        }
        if (!isUtf8(mBuffer))
            return 0;
    } else if (!readUtf8File(path, mBuffer)) {
        return 0;
    }
    taken = parse(rootName);
    return 0;
}

bool XmlDocument::loadBytes(const QByteArray& bytes, const QString& name, const QString& rootName)
{
    mPath = name;
    mBytes = bytes;
    mBuffer = QByteArray(bytes.constData(), bytes.size()); // parsed in place: the bytes stay as given
    return isUtf8(mBuffer) && parse(rootName);
}

bool XmlDocument::parse(const QString& rootName)
{
    // Documents in another encoding (a byte-order mark of UTF-16, say) are left to the helper.
    const pugi::xml_parse_result result = mDocument.load_buffer_inplace(
        mBuffer.data(), static_cast<size_t>(mBuffer.size()), pugi::parse_default, pugi::encoding_auto);
    return result && result.encoding == pugi::encoding_utf8 && root() && sameNameIgnoringCase(root().name(), rootName);
}

bool XmlDocument::openWalk()
{
    if (!mBytes.isNull())
        mSource = std::make_unique<BytesSource>(mBytes);
    else if (mSwitched)
        mSource = std::make_unique<DatabaseDecryptor>();
    mWalk = std::make_unique<UlmarGenerics::XmlHelper>(mSource.get(), -1, nullptr);
    if (mWalk->openExitingFile(mPath) != 0 || mWalk->startTraversion(QString::fromUtf8(root().name())) != 0) {
        mWalk.reset();
        return false;
    }
    mEntered.clear();
    mEnteredNames.clear();
    mNext.assign(1, 0);
    return true;
}

UlmarGenerics::XmlHelper* XmlDocument::walkTo(const std::vector<int>& path)
{
    if (path.empty() || (!mWalk && !openWalk()))
        return nullptr;
    UlmarGenerics::XmlHelper& walk = *mWalk;
    // Leave the elements that are not on the way there.
    size_t common = 0;
    while (common < mEntered.size() && common + 1 < path.size() && mEntered[common] == path[common])
        ++common;
    while (mEntered.size() > common) {
        if (walk.closeExistingNode(mEnteredNames.takeLast()) != 0)
            return nullptr;
        mEntered.pop_back();
        mNext.pop_back();
    }
    const size_t first = mEntered.size();
    if (first < path.size() && path[first] < mNext[first]) {
        // Behind the walk: it starts again from the root.
        while (!mEntered.empty()) {
            if (walk.closeExistingNode(mEnteredNames.takeLast()) != 0)
                return nullptr;
            mEntered.pop_back();
        }
        if (walk.startTraversion(QString::fromUtf8(root().name())) != 0)
            return nullptr;
        mNext.assign(1, 0);
    }
    QString name;
    bool end = false;
    for (size_t level = mEntered.size(); level < path.size(); ++level) {
        const int target = path[level];
        for (; mNext[level] <= target; ++mNext[level]) {
            if (walk.getNextNode(name, end) != 0 || end)
                return nullptr;
            if (mNext[level] < target && walk.closeExistingNode(name) != 0)
                return nullptr;
        }
        if (level + 1 < path.size()) {
            mEntered.push_back(target);
            mEnteredNames.append(name);
            mNext.push_back(0);
        }
    }
    return &walk;
}

} // namespace ZELK
