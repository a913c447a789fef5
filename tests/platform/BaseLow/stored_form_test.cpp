// Gzip framing, buffer cipher and atomic file save of the low-level stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "gen_base_low.h"
#include "gen_base_low_setup.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

const char* const kTestKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Differs from kTestKey in its first two digits only, so even a nearly equal key must be refused.
const char* const kOtherKey = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Guarded fills its buffers with this byte. A stray write of the same value would go unnoticed,
// which is why several bytes are checked and not one.
constexpr char kCanary = '\xAA';

// Builds repetitive text that compresses well and is the same on every call. Record 98, for
// example, has key 1 (98 % 97) and value 12.25 (98 * 0.125).
QByteArray xmlText(int records)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<ConstraintRefSet>\n";
    for (int i = 0; i < records; ++i)
        text += "  <Rule key=\"" + QByteArray::number(i % 97) + "\" value=\"" + QByteArray::number(i * 0.125) +
                "\" red=\"1\" green=\"0\"/>\n";
    return text + "</ConstraintRefSet>\n";
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed makes every run use the same bytes. They have no pattern, so gzip cannot make
    // them smaller.
    QRandomGenerator gen(4711);
    for (auto& b : bytes)
        b = static_cast<char>(gen.bounded(256));
    return bytes;
}

// An output buffer with canary bytes behind the part the callee may use.
struct Guarded {
    // The vector gets 16 bytes more than the callee is told about, all set to the canary. Inside
    // the initialiser, usable means the parameter and not the member, which is declared later and
    // not yet set at that point. The round brackets matter too: braces would make a list of two
    // elements.
    explicit Guarded(int usable) : bytes(usable + 16, kCanary), usable(usable) {}
    char* data() { return bytes.data(); }
    // Looks at the whole buffer, for calls that promise to write nothing when they fail.
    bool untouched() const
    {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == kCanary; });
    }
    // Looks only behind the usable part, so it also holds after a successful call that filled the
    // buffer.
    bool tailUntouched() const
    {
        return std::all_of(bytes.begin() + usable, bytes.end(), [](char c) { return c == kCanary; });
    }
    std::vector<char> bytes;
    int usable;
};

struct Gzipped {
    // Starts as -1 so that a status nobody set cannot pass for success.
    int status = -1;
    QByteArray stream;
};

// Compresses into a guarded buffer. Without a capacity it takes 1.2 times the input but at least
// 2048 bytes: 4 bytes get 2048, and 65536 bytes get 78643. Passing a small capacity is how a test
// provokes the lack of space.
Gzipped gzip(const QByteArray& in, int cap = -1)
{
    if (cap < 0)
        cap = std::max(2048, static_cast<int>(in.size() * 1.2));
    Guarded out(cap);
    Gzipped r;
    int length = -1;
    r.status = gen__compress_gzip_buffer(-1, 1, in.constData(), static_cast<int>(in.size()), cap, out.data(), &length);
    EXPECT_TRUE(out.tailUntouched());
    // The callee has to set the length on failure as well. QByteArray takes a negative size to
    // mean text up to a zero byte, so a length left at -1 would not give an empty stream.
    r.stream = QByteArray(out.data(), length);
    return r;
}

// A gzip stream written by zlib alone, without the size field.
QByteArray foreignGzip(const QByteArray& in)
{
    z_stream zs{};
    // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip
    // header and trailer instead of its own.
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The bound can be asked only after the stream is set up. A buffer of that size lets the
    // single deflate call with Z_FINISH complete.
    QByteArray out(static_cast<int>(deflateBound(&zs, static_cast<uLong>(in.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(static_cast<int>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

struct Enciphered {
    int status = -1;
    QByteArray bytes;
};

// Follows the order a caller needs: ask for the largest output, provide that much, then encipher.
// The guard sits directly behind that size, so an answer that is too small shows up as a write
// into the canary or as a failure.
Enciphered encipher(int mode, const QByteArray& in)
{
    int max = 0;
    // This question must succeed without a usable key, because the bad-key checks come through
    // here too and expect only the encrypt call to fail.
    EXPECT_EQ(gen__crypt_encrypt_max_len(mode, static_cast<int>(in.size()), &max), 0);
    Guarded out(max);
    Enciphered r;
    int length = -1;
    r.status = gen__crypt_encrypt_buffer(mode, in.constData(), static_cast<int>(in.size()), max, out.data(), &length);
    EXPECT_TRUE(out.tailUntouched());
    r.bytes = QByteArray(out.data(), length);
    return r;
}

struct Deciphered {
    int status = -1;
    int length = -1;
    QByteArray text;
    // Set only on the failure path. After a success it stays true and says nothing.
    bool untouchedOnFailure = true;
};

// Deciphers into a guarded buffer, by default 10 bytes larger than the input. That is ample, since
// the plain text is shorter than its cipher text. After a failure the whole buffer is compared,
// not just its tail.
Deciphered decipher(int mode, const QByteArray& in, int cap = -1)
{
    if (cap < 0)
        cap = static_cast<int>(in.size()) + 10;
    Guarded out(cap);
    Deciphered r;
    // The length goes straight into the result, where the -1 start value lets a test see that a
    // failing call sets it to 0.
    r.status = gen__crypt_decrypt_buffer(mode, in.constData(), static_cast<int>(in.size()), cap, out.data(), &r.length);
    EXPECT_TRUE(out.tailUntouched());
    if (r.status == 0)
        r.text = QByteArray(out.data(), r.length);
    else
        r.untouchedOnFailure = out.untouched();
    return r;
}

class StoredForm : public ::testing::Test {
protected:
    // The failure switch and the configuration are shared by the whole process, so each test
    // starts with nothing armed and with the test key in place.
    void SetUp() override
    {
        baselow::resetFailures();
        baselow::setConfigValue("adm_cipher_key", kTestKey);
    }
    // A failure that was armed but not used up must not hit a later test.
    void TearDown() override { baselow::resetFailures(); }
};

} // namespace

// Compression is refused when it would not make the data smaller, as with 4 bytes or with random
// ones, and the caller then gets a status and an empty stream. When it succeeds, the original size
// can be read from the header, which lets a reader allocate before it inflates.
TEST_F(StoredForm, GzipRoundTripsAndAnswersItsSizeFromTheHeader)
{
    struct Row {
        const char* name;
        QByteArray text;
        int status;
    } rows[] = {
        {"xml", xmlText(5000), 0},
        {"one line", "<a b=\"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\"/>", 0},
        {"empty", "", GEN_COMPRESS_ERR_NO_GAIN},
        {"tiny", "<a/>", GEN_COMPRESS_ERR_NO_GAIN},
        {"random", randomBytes(64 * 1024), GEN_COMPRESS_ERR_NO_GAIN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Gzipped z = gzip(r.text);
        ASSERT_EQ(z.status, r.status);
        if (r.status != 0) {
            EXPECT_TRUE(z.stream.isEmpty());
            // There is no stream to test or inflate after a refusal.
            continue;
        }
        EXPECT_LT(z.stream.size(), r.text.size());
        bool compressed = false;
        int size = -1;
        // The call is given no length, so it can work only from the bytes at the front of the
        // buffer.
        ASSERT_EQ(gen__compress_test_buffer(z.stream.constData(), &compressed, &size), 0);
        EXPECT_TRUE(compressed);
        EXPECT_EQ(size, r.text.size());

        Guarded out(size + 2048);
        int length = -1;
        ASSERT_EQ(gen__compress_gunzip_buffer(z.stream.constData(), static_cast<int>(z.stream.size()), size + 2048,
                                              out.data(), &length),
                  0);
        EXPECT_EQ(QByteArray(out.data(), length), r.text);
        EXPECT_TRUE(out.tailUntouched());
    }
    // Equal input gives equal bytes (no time stamp in the header).
    EXPECT_EQ(gzip(xmlText(10)).stream, gzip(xmlText(10)).stream);
}

TEST_F(StoredForm, GzipStreamIsReadableByAnyGzipReader)
{
    const QByteArray text = xmlText(300);
    const Gzipped z = gzip(text);
    ASSERT_EQ(z.status, 0);
    QByteArray plain(text.size() + 100, '\0');
    z_stream zs{};
    // Window bits of 31 make zlib accept gzip framing only, so a stream in any other wrapping
    // would fail here.
    ASSERT_EQ(inflateInit2(&zs, 31), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.stream.constData()));
    zs.avail_in = static_cast<uInt>(z.stream.size());
    zs.next_out = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_out = static_cast<uInt>(plain.size());
    // In gzip mode zlib reports the end of the stream only after the checksum and length in the
    // trailer agree. The size field in the header must therefore be placed where an ordinary
    // reader skips it.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    plain.truncate(static_cast<int>(zs.total_out));
    inflateEnd(&zs);
    EXPECT_EQ(plain, text);

    // A foreign gzip stream inflates too, but carries no size, so it is not taken as ours.
    const QByteArray foreign = foreignGzip(text);
    // Starts as the opposite of the expected answer, so a call that set nothing would be noticed.
    bool compressed = true;
    int size = -1;
    ASSERT_EQ(gen__compress_test_buffer(foreign.constData(), &compressed, &size), 0);
    EXPECT_FALSE(compressed);
    // The capacity is exactly the text size, which shows that inflating needs no spare room.
    Guarded out(text.size());
    int length = 0;
    ASSERT_EQ(gen__compress_gunzip_buffer(foreign.constData(), static_cast<int>(foreign.size()),
                                          static_cast<int>(text.size()), out.data(), &length),
              0);
    EXPECT_EQ(QByteArray(out.data(), length), text);
}

TEST_F(StoredForm, TestBufferStopsAtTheFirstForeignByteAndCapsTheSize)
{
    const Gzipped z = gzip(xmlText(50));
    ASSERT_EQ(z.status, 0);
    QByteArray huge = z.stream;
    // The size field starts at offset 16 with its lowest byte, so offset 19 holds the highest:
    // 0x20 there adds 536870912 bytes. The cap must refuse this before anyone allocates by it.
    huge[16 + 3] = 0x20; // size 0x20000000 + ...: 512 MiB and more
    // The explicit length keeps exactly these four bytes. The zeros added after them give the
    // call, which knows no length, enough bytes to look at.
    QByteArray prefixOnly("\x1f\x8b\x08\x04", 4);
    prefixOnly += QByteArray(20, '\0');
    struct Row {
        const char* name;
        QByteArray buffer;
        int status;
        bool compressed;
    } rows[] = {
        {"xml text", "<?xml version=\"1.0\"?><a/>", 0, false},
        {"zero-filled", QByteArray(32, '\0'), 0, false},
        {"gzip prefix then zeros", prefixOnly, 0, false},
        {"size above the cap", huge, GEN_COMPRESS_ERR_TOO_LARGE, false},
        {"ours", z.stream, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bool compressed = !r.compressed;
        int size = -1;
        EXPECT_EQ(gen__compress_test_buffer(r.buffer.constData(), &compressed, &size), r.status);
        EXPECT_EQ(compressed, r.compressed);
        if (!r.compressed) {
            // The size is 0 for foreign data and for the refused size alike, so a caller that
            // ignores the status does not allocate by a bad number.
            EXPECT_EQ(size, 0);
        }
    }
}

// Each kind of damage must end in a status and a length of 0. Only the bytes behind the capacity
// have to stay untouched, since part of the text may already be written when the damage is found.
TEST_F(StoredForm, GunzipRefusesDamagedStreamsAndStaysInsideItsBuffer)
{
    const QByteArray text = xmlText(2000);
    const Gzipped z = gzip(text);
    ASSERT_EQ(z.status, 0);
    QByteArray flipped = z.stream;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    QByteArray badSize = z.stream;
    // The gzip data itself stays intact here and only the size in the header is off by one. The
    // call must therefore compare that field with what it really inflated.
    badSize[16] = static_cast<char>(badSize[16] ^ 1);
    // Ample room, so the damaged rows cannot fail for lack of space and must fail for their data.
    const int fits = static_cast<int>(text.size()) + 2048;
    struct Row {
        const char* name;
        QByteArray stream;
        int cap;
        // Cutting 9 bytes removes the 8-byte gzip trailer and one byte of the compressed data. The
        // last row leaves the stream whole and takes one byte of room away, which has to give a
        // different status from damage.
        int status;
    } rows[] = {
        {"flipped byte", flipped, fits, GEN_COMPRESS_ERR_DATA},
        {"truncated", z.stream.left(z.stream.size() - 9), fits, GEN_COMPRESS_ERR_DATA},
        {"trailing bytes", z.stream + "more", fits, GEN_COMPRESS_ERR_DATA},
        {"size field disagrees", badSize, fits, GEN_COMPRESS_ERR_DATA},
        {"not gzip", text, fits, GEN_COMPRESS_ERR_DATA},
        {"capacity one short", z.stream, static_cast<int>(text.size()) - 1, GEN_COMPRESS_ERR_SPACE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Guarded out(r.cap);
        int length = -1;
        EXPECT_EQ(gen__compress_gunzip_buffer(r.stream.constData(), static_cast<int>(r.stream.size()), r.cap,
                                              out.data(), &length),
                  r.status);
        EXPECT_EQ(length, 0);
        EXPECT_TRUE(out.tailUntouched());
    }
    // Compressing into too small a buffer fails without writing past it.
    EXPECT_EQ(gzip(text, 100).status, GEN_COMPRESS_ERR_SPACE);
}

// The mode is stored with the cipher text. A reader may ask for exactly that mode or for any,
// while asking for the other one is refused with its own status, distinct from damage.
TEST_F(StoredForm, CipherRoundTripsBothModesWithAFreshNonce)
{
    const QByteArray text = xmlText(100);
    for (const int mode : {GEN_CRYPT_MODE_TEXT, GEN_CRYPT_MODE_GZIP}) {
        SCOPED_TRACE(mode);
        const Enciphered e = encipher(mode, text);
        ASSERT_EQ(e.status, 0);
        int max = 0;
        ASSERT_EQ(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_ANY, static_cast<int>(text.size()), &max), 0);
        // The announced maximum is the exact size, and asking with GEN_CRYPT_MODE_ANY gives the
        // figure that holds for both modes.
        EXPECT_EQ(e.bytes.size(), max);
        EXPECT_FALSE(e.bytes.contains("ConstraintRefSet"));
        // The same text under the same key must give different bytes each time. With a repeated
        // nonce the two results would be equal.
        EXPECT_NE(encipher(mode, text).bytes, e.bytes);

        for (const int readMode : {GEN_CRYPT_MODE_ANY, mode}) {
            const Deciphered d = decipher(readMode, e.bytes);
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(d.text, text);
        }
        const int otherMode = mode == GEN_CRYPT_MODE_TEXT ? GEN_CRYPT_MODE_GZIP : GEN_CRYPT_MODE_TEXT;
        EXPECT_EQ(decipher(otherMode, e.bytes).status, GEN_CRYPT_ERR_MODE);
    }
    // An empty text is valid input: it still produces cipher text, which deciphers with status 0
    // and length 0.
    const Enciphered empty = encipher(GEN_CRYPT_MODE_TEXT, QByteArray());
    ASSERT_EQ(empty.status, 0);
    const Deciphered d = decipher(GEN_CRYPT_MODE_ANY, empty.bytes);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.length, 0);
}

// One changed bit in any of the tested places, header included, must give the same status as a
// wrong key or plain XML. A flipped mode byte thus counts as damage and not as a wrong mode. The
// output buffer stays wholly untouched, so unverified text does not reach the caller.
TEST_F(StoredForm, DamagedOrForeignCipherTextGivesAStatusAndNoOutput)
{
    const QByteArray text = xmlText(40);
    const Enciphered e = encipher(GEN_CRYPT_MODE_GZIP, text);
    ASSERT_EQ(e.status, 0);
    // Works on a copy, so every row starts from the intact bytes and differs in a single bit.
    auto flip = [&](int pos) {
        QByteArray b = e.bytes;
        b[pos] = static_cast<char>(b[pos] ^ 0x01);
        return b;
    };
    // The key is read from the configuration on use, so it is swapped for one call and put back
    // before the rows are deciphered.
    baselow::setConfigValue("adm_cipher_key", kOtherKey);
    const Enciphered otherKey = encipher(GEN_CRYPT_MODE_GZIP, text);
    baselow::setConfigValue("adm_cipher_key", kTestKey);
    const int size = static_cast<int>(e.bytes.size());
    struct Row {
        const char* name;
        QByteArray bytes;
        int status;
    } rows[] = {
        {"magic", flip(0), GEN_CRYPT_ERR_DAMAGED},
        {"mode", flip(5), GEN_CRYPT_ERR_DAMAGED},
        {"nonce", flip(12), GEN_CRYPT_ERR_DAMAGED},
        {"text", flip(40), GEN_CRYPT_ERR_DAMAGED},
        {"tag", flip(size - 1), GEN_CRYPT_ERR_DAMAGED},
        {"truncated", e.bytes.left(size - 1), GEN_CRYPT_ERR_DAMAGED},
        {"header only", e.bytes.left(32), GEN_CRYPT_ERR_DAMAGED},
        {"empty", QByteArray(), GEN_CRYPT_ERR_DAMAGED},
        {"plain xml", text, GEN_CRYPT_ERR_DAMAGED},
        {"another key", otherKey.bytes, GEN_CRYPT_ERR_DAMAGED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Deciphered d = decipher(GEN_CRYPT_MODE_ANY, r.bytes);
        EXPECT_EQ(d.status, r.status);
        EXPECT_EQ(d.length, 0);
        EXPECT_TRUE(d.untouchedOnFailure);
    }
}

TEST_F(StoredForm, CipherChecksItsKeyModesAndCapacities)
{
    const QByteArray text = xmlText(10);
    const Enciphered good = encipher(GEN_CRYPT_MODE_TEXT, text);
    ASSERT_EQ(good.status, 0);
    // The bad keys are an empty one, one that is too short, and one of full length whose first two
    // characters are no hex digits.
    for (const char* key : {"", "00", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
        SCOPED_TRACE(key);
        baselow::setConfigValue("adm_cipher_key", key);
        // The capture lives for one pass, so each bad key has to log its own message naming the
        // setting.
        LogCapture log;
        EXPECT_EQ(encipher(GEN_CRYPT_MODE_TEXT, text).status, GEN_CRYPT_ERR_KEY);
        // The bytes are intact here, so the status shows that a bad key in the configuration is
        // told apart from damaged data.
        EXPECT_EQ(decipher(GEN_CRYPT_MODE_ANY, good.bytes).status, GEN_CRYPT_ERR_KEY);
        EXPECT_TRUE(log.contains("ERROR", "adm_cipher_key"));
    }
    // With a good key back in place, the statuses below can only come from the mode and the
    // capacity.
    baselow::setConfigValue("adm_cipher_key", kTestKey);

    int max = 0;
    EXPECT_EQ(gen__crypt_encrypt_max_len(7, 10, &max), GEN_CRYPT_ERR_MODE);
    Guarded out(64);
    int length = -1;
    // GEN_CRYPT_MODE_ANY serves reading and the size question. Enciphering has to name a real
    // mode, because that mode is stored with the data.
    EXPECT_EQ(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_ANY, "x", 1, 64, out.data(), &length), GEN_CRYPT_ERR_MODE);
    ASSERT_EQ(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_TEXT, static_cast<int>(text.size()), &max), 0);
    // One byte less than announced must be refused before anything is written, so the whole buffer
    // is compared and not just its tail.
    Guarded small(max - 1);
    EXPECT_EQ(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_TEXT, text.constData(), static_cast<int>(text.size()), max - 1,
                                        small.data(), &length),
              GEN_CRYPT_ERR_SPACE);
    EXPECT_TRUE(small.untouched());
    // Deciphering has the same limit: room for one byte less than the text is an error and not a
    // shortened result.
    EXPECT_EQ(decipher(GEN_CRYPT_MODE_ANY, good.bytes, static_cast<int>(text.size()) - 1).status, GEN_CRYPT_ERR_SPACE);
}

TEST_F(StoredForm, FailureSwitchFailsCompressAndCipherCalls)
{
    const QByteArray text = xmlText(100);
    // Only the second compression fails. The third succeeds again without a reset.
    baselow::failNthCall("compress", 2);
    EXPECT_EQ(gzip(text).status, 0);
    EXPECT_EQ(gzip(text).status, GEN_COMPRESS_ERR_FAILED);
    EXPECT_EQ(gzip(text).status, 0);

    // The encipher helper asks for the maximum length first, and that question must not count as a
    // cipher call. Otherwise the failure would land there and the encrypt call would pass.
    baselow::failNthCall("cipher", 1);
    EXPECT_EQ(encipher(GEN_CRYPT_MODE_TEXT, text).status, GEN_CRYPT_ERR_FAILED);
    const Enciphered e = encipher(GEN_CRYPT_MODE_TEXT, text);
    ASSERT_EQ(e.status, 0);
    // The switch fired once and has to be armed again. Deciphering counts under the same kind as
    // enciphering.
    baselow::failNthCall("cipher", 1);
    const Deciphered d = decipher(GEN_CRYPT_MODE_ANY, e.bytes);
    EXPECT_EQ(d.status, GEN_CRYPT_ERR_FAILED);
    EXPECT_TRUE(d.untouchedOnFailure);
}

// Whichever step fails, the old content must still be in place, no extra file may remain in the
// folder, and the log must name the path. Only a complete run replaces the file.
TEST_F(StoredForm, SaveFileReplacesWhollyOrNotAtAll)
{
    TempDir dir;
    const QString path = dir.write("a.adm", "old content");
    // The encoded path is kept in a variable because its constData pointer is used in several
    // calls.
    const QByteArray pathBytes = QFile::encodeName(path);
    const QByteArray fresh = randomBytes(100000);

    struct Row {
        const char* kind;
        int status;
    } rows[] = {
        {"open", GEN_FS_ERR_OPEN},
        {"write", GEN_FS_ERR_WRITE},
        {"rename", GEN_FS_ERR_RENAME},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        baselow::failNthCall(r.kind, 1);
        LogCapture log;
        // The failure is armed anew for each row, so every step is made to fail on a save that
        // would otherwise succeed.
        EXPECT_EQ(gen__fs_save_file(pathBytes.constData(), fresh.constData(), fresh.size()), r.status);
        EXPECT_EQ(testsupport::readFile(path), "old content");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.adm"}) << "no temporary file is left";
        EXPECT_TRUE(log.contains("ERROR", path.toStdString()));
    }
    ASSERT_EQ(gen__fs_save_file(pathBytes.constData(), fresh.constData(), fresh.size()), 0);
    EXPECT_EQ(testsupport::readFile(path), fresh);
    // A null pointer is allowed together with length 0 and leaves an empty file.
    ASSERT_EQ(gen__fs_save_file(pathBytes.constData(), nullptr, 0), 0);
    EXPECT_EQ(testsupport::readFile(path), QByteArray());

    const QByteArray missingFolder = QFile::encodeName(dir.file("none/b.adm"));
    // The save does not create a missing folder. It fails like any file that cannot be opened.
    EXPECT_EQ(gen__fs_save_file(missingFolder.constData(), "x", 1), GEN_FS_ERR_OPEN);
    EXPECT_EQ(gen__fs_save_file("", "x", 1), GEN_FS_ERR_ARGS);
}

// Checks the demo's own settings and not the test key: the setting must exist, have 64 characters,
// and work for a full round trip.
TEST_F(StoredForm, DemoInstallationCarriesAUsableKey)
{
    // The demo folder of the source tree, fixed at build time.
    const QString demo = QStringLiteral(ZELK_DEMO_SOURCE_DIR);
    baselow::setInstallation((demo + "/install").toStdString());
    std::string key;
    ASSERT_TRUE(baselow::configValue("adm_cipher_key", key));
    EXPECT_EQ(key.size(), 64u);
    // The length alone does not prove that the key can be used, so a short text goes through both
    // directions.
    const Enciphered e = encipher(GEN_CRYPT_MODE_GZIP, "demo");
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(decipher(GEN_CRYPT_MODE_ANY, e.bytes).text, "demo");
    baselow::setInstallation("");
}
