#include "zelk_storedform.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gen_base_low.h"
#include "zelk_errors.h"

namespace ZELK {

namespace {

constexpr int StatusNoMemory = 876002;
constexpr int StatusFileProblem = 876003;
constexpr int StatusStoredOpenForRead = 876011;
constexpr int StatusStoredOpenForWrite = 876012;

// The stored form never holds more than the uncompressed cap plus the cipher's frame.
constexpr qint64 kMaxStoredFileSize = qint64(GEN_COMPRESS_MAX_SIZE) + 4096;

// A zero-filled buffer from calloc: large buffers come as untouched zero pages, so only the
// part a call writes is ever paid for.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(int size) : mData(static_cast<char*>(std::calloc(static_cast<size_t>(size), 1))) {}
    ~ZeroedBuffer() { std::free(mData); }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    char* data() const { return mData; }
    bool isNull() const { return mData == nullptr; }

private:
    char* mData;
};

} // namespace

int DatabaseDecryptor::read(const char* fileName, QByteArray& out)
{
    out.clear();
    QFile file(QFile::decodeName(fileName));
    ZELK_CHECK_OR(file.exists() == true, StatusFileProblem);
    ZELK_CHECK_OR(file.open(QFile::ReadOnly) == true, StatusStoredOpenForRead);
    // The whole file is read into memory: refuse one no writer of this form can have made.
    ZELK_CHECK_OR(file.size() <= kMaxStoredFileSize, StatusFileProblem);
    const QByteArray stored = file.readAll();
    file.close();
    if (stored.isEmpty())
        return 0;

    // Ten spare zero bytes keep gen__compress_test_buffer inside the buffer.
    const int decipheredCapacity = static_cast<int>(stored.size()) + 10;
    const ZeroedBuffer deciphered(decipheredCapacity);
    ZELK_CHECK_OR(deciphered.isNull() == false, StatusNoMemory);
    int plainLength = 0;
    ZELK_STATUS(gen__crypt_decrypt_buffer(GEN_CRYPT_MODE_ANY, stored.constData(), static_cast<int>(stored.size()),
                                          decipheredCapacity, deciphered.data(), &plainLength));
    bool compressed = false;
    int uncompressedSize = 0;
    ZELK_STATUS(gen__compress_test_buffer(deciphered.data(), &compressed, &uncompressedSize));
    if (!compressed) {
        out = QByteArray(deciphered.data(), plainLength);
        return 0;
    }
    const int inflatedCapacity = uncompressedSize + 2048;
    // Inflated straight into the output, which is zero-filled like the buffer it stands for.
    QByteArray inflated(inflatedCapacity, '\0');
    int inflatedLength = 0;
    ZELK_STATUS(gen__compress_gunzip_buffer(deciphered.data(), plainLength, inflatedCapacity, inflated.data(),
                                            &inflatedLength));
    inflated.truncate(inflatedLength);
    out = std::move(inflated);
    return 0;
}

bool DatabaseDecryptor::needDecryption() { return true; }

int DatabaseEncryptor::write(const char* fileName, const QByteArray& document)
{
    if (document.isEmpty())
        return 0;
    // A file larger than the reader accepts would be a file that can never be read back.
    ZELK_CHECK_OR(document.size() <= GEN_COMPRESS_MAX_SIZE, StatusFileProblem);
    const int size = static_cast<int>(document.size());
    const int capacity = std::max(2048, static_cast<int>(size * 1.2));
    const ZeroedBuffer gzipped(capacity);
    ZELK_CHECK_OR(gzipped.isNull() == false, StatusNoMemory);
    int gzipLength = 0;
    const bool compressed =
        gen__compress_gzip_buffer(-1, 1, document.constData(), size, capacity, gzipped.data(), &gzipLength) == 0;

    int maxLength = 0;
    std::vector<char> output;
    int written = 0;
    if (compressed) {
        ZELK_STATUS(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_GZIP, gzipLength, &maxLength));
        output.resize(static_cast<size_t>(maxLength));
        ZELK_STATUS(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_GZIP, gzipped.data(), gzipLength, maxLength, output.data(),
                                              &written));
    } else {
        ZELK_STATUS(gen__crypt_encrypt_max_len(GEN_CRYPT_MODE_ANY, size, &maxLength));
        output.resize(static_cast<size_t>(maxLength));
        ZELK_STATUS(gen__crypt_encrypt_buffer(GEN_CRYPT_MODE_TEXT, document.constData(), size, maxLength, output.data(),
                                              &written));
    }
    // Replaced atomically: a failed write leaves the previous ".adm" file whole.
    const int status = gen__fs_save_file(fileName, output.data(), written);
    if (status == GEN_FS_ERR_OPEN)
        logFailedCheck("file.open(QFile::WriteOnly) == true", __FILE__, __LINE__);
    if (status != 0) {
        ZELK_RECORD(status);
        return StatusStoredOpenForWrite;
    }
    return 0;
}

bool DatabaseEncryptor::needEncryption() { return true; }

} // namespace ZELK
