// Gzip of the stored form. The stream is a standard gzip stream (any gzip tool reads it) whose
// header carries one extra subfield, "ZS" with the uncompressed size as 8 little-endian bytes,
// so that gen__compress_test_buffer can answer the size from the header alone.
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"

namespace {

constexpr unsigned char kSizeFieldId1 = 'Z';
constexpr unsigned char kSizeFieldId2 = 'S';
constexpr int kSizeFieldLength = 8;
constexpr int kExtraLength = 4 + kSizeFieldLength; // subfield id, length, value
constexpr int kGzipWindowBits = 15 + 16;           // gzip wrapper, not zlib
constexpr unsigned char kFlagExtra = 0x04;

void putLittleEndian(unsigned char* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLittleEndian(const unsigned char* in, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// The size subfield of an extra field, or false when it has none of the right length.
bool sizeFromExtra(const unsigned char* extra, unsigned length, uint64_t& size)
{
    unsigned pos = 0;
    while (pos + 4 <= length) {
        const unsigned fieldLength = static_cast<unsigned>(getLittleEndian(extra + pos + 2, 2));
        if (pos + 4 + fieldLength > length)
            return false;
        if (extra[pos] == kSizeFieldId1 && extra[pos + 1] == kSizeFieldId2 && fieldLength == kSizeFieldLength) {
            size = getLittleEndian(extra + pos + 4, kSizeFieldLength);
            return true;
        }
        pos += 4 + fieldLength;
    }
    return false;
}

} // namespace

extern "C" int gen__compress_gzip_buffer(int level, int kind, const char* in, int in_len, int cap, char* out,
                                         int* out_len)
{
    if (!out_len)
        return GEN_COMPRESS_ERR_ARGS;
    *out_len = 0;
    if (kind != 1 || level < -1 || level > 9 || in_len < 0 || cap < 0 || (!in && in_len > 0) || !out)
        return GEN_COMPRESS_ERR_ARGS;
    if (in_len > GEN_COMPRESS_MAX_SIZE)
        return GEN_COMPRESS_ERR_TOO_LARGE;
    if (baselow::shouldFail("compress"))
        return GEN_COMPRESS_ERR_FAILED;

    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return GEN_COMPRESS_ERR_FAILED;
    unsigned char extra[kExtraLength] = {kSizeFieldId1, kSizeFieldId2};
    putLittleEndian(extra + 2, kSizeFieldLength, 2);
    putLittleEndian(extra + 4, static_cast<uint64_t>(in_len), kSizeFieldLength);
    gz_header header{};
    header.extra = extra;
    header.extra_len = kExtraLength;
    header.os = 3; // Unix; the time stays 0 so equal input gives equal output
    if (deflateSetHeader(&zs, &header) != Z_OK) {
        deflateEnd(&zs);
        return GEN_COMPRESS_ERR_FAILED;
    }

    // A stream that is not shorter than its input is no gain: stop as soon as it reaches that.
    const bool limitedByGain = in_len - 1 < cap;
    const int limit = limitedByGain ? in_len - 1 : cap;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(in_len);
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(limit < 0 ? 0 : limit);
    const int rc = deflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    deflateEnd(&zs);
    if (rc == Z_STREAM_END) {
        *out_len = static_cast<int>(produced);
        return 0;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR)
        return limitedByGain ? GEN_COMPRESS_ERR_NO_GAIN : GEN_COMPRESS_ERR_SPACE;
    return GEN_COMPRESS_ERR_FAILED;
}

extern "C" int gen__compress_test_buffer(const char* buf, bool* compressed, int* uncompressed_size)
{
    if (!buf || !compressed || !uncompressed_size)
        return GEN_COMPRESS_ERR_ARGS;
    *compressed = false;
    *uncompressed_size = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(buf);
    // The fixed header this library writes; compared byte by byte, so that reading stops at the
    // first byte that differs. Positions 4 to 9 (time, flags, system) may hold anything.
    static const struct {
        int pos;
        unsigned char value;
    } signature[] = {
        {0, 0x1f}, {1, 0x8b},           {2, Z_DEFLATED},     {3, kFlagExtra},        {10, kExtraLength},
        {11, 0},   {12, kSizeFieldId1}, {13, kSizeFieldId2}, {14, kSizeFieldLength}, {15, 0},
    };
    for (const auto& s : signature)
        if (b[s.pos] != s.value)
            return 0; // not our gzip stream: the bytes are taken as they are
    const uint64_t size = getLittleEndian(b + 16, kSizeFieldLength);
    static_assert(16 + kSizeFieldLength == GEN_COMPRESS_HEADER_SIZE, "header size");
    if (size > static_cast<uint64_t>(GEN_COMPRESS_MAX_SIZE))
        return GEN_COMPRESS_ERR_TOO_LARGE;
    *compressed = true;
    *uncompressed_size = static_cast<int>(size);
    return 0;
}

extern "C" int gen__compress_gunzip_buffer(const char* in, int in_len, int cap, char* out, int* out_len)
{
    if (!out_len)
        return GEN_COMPRESS_ERR_ARGS;
    *out_len = 0;
    if (!in || in_len < 0 || cap < 0 || !out)
        return GEN_COMPRESS_ERR_ARGS;
    if (baselow::shouldFail("compress"))
        return GEN_COMPRESS_ERR_FAILED;

    z_stream zs{};
    if (inflateInit2(&zs, kGzipWindowBits) != Z_OK)
        return GEN_COMPRESS_ERR_FAILED;
    unsigned char extra[64] = {};
    gz_header header{};
    header.extra = extra;
    header.extra_max = sizeof extra;
    inflateGetHeader(&zs, &header);

    const bool cappedBySize = cap > GEN_COMPRESS_MAX_SIZE;
    const int limit = cappedBySize ? GEN_COMPRESS_MAX_SIZE : cap;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(in_len);
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(limit);
    const int rc = inflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    const uInt leftOut = zs.avail_out;
    const uInt leftIn = zs.avail_in;
    inflateEnd(&zs);

    if (rc == Z_STREAM_END) {
        uint64_t statedSize = 0;
        const bool hasSize = header.done == 1 && header.extra_len <= header.extra_max &&
                             sizeFromExtra(extra, header.extra_len, statedSize);
        // Bytes after the stream, or a size field that disagrees, mean a damaged buffer.
        if (leftIn != 0 || (hasSize && statedSize != produced))
            return GEN_COMPRESS_ERR_DATA;
        *out_len = static_cast<int>(produced);
        return 0;
    }
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && leftOut == 0)
        return cappedBySize ? GEN_COMPRESS_ERR_TOO_LARGE : GEN_COMPRESS_ERR_SPACE;
    if (rc == Z_MEM_ERROR)
        return GEN_COMPRESS_ERR_FAILED;
    return GEN_COMPRESS_ERR_DATA;
}
