/*
 * Wraps the C heap and a few string helpers so that blocks handed out by the library can be
 * released through it.
 */
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gen_base_low.h"

// A size of 0 asks for one byte, since malloc(0) may return null and look like a failure.
extern "C" void* gen__mem_malloc(size_t size) { return std::malloc(size ? size : 1); }
extern "C" void* gen__mem_calloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
extern "C" void gen__mem_free(void* block) { std::free(block); }

extern "C" char* gen__str_dup_fn(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Frees the strings and then the array, so both must come from the C heap, as
// gen__ulmar_get_dc_list builds them.
extern "C" int gen__str_list_text_free(char** list, int count)
{
    if (!list)
        return 0;
    for (int i = 0; i < count; ++i)
        std::free(list[i]);
    std::free(list);
    return 0;
}

extern "C" void gen__str_ncpy(char* dst, const char* src, int n)
{
    if (!dst || n <= 0)
        return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    // strncpy pads with zeros up to its limit, so all n bytes of dst are written even for a short
    // text. It adds no terminator when the text fills the space, hence the next line.
    std::strncpy(dst, src, static_cast<size_t>(n) - 1);
    dst[n - 1] = '\0';
}

// A stable 32-bit value of the text: zlib's CRC-32 read as a signed int.
extern "C" int gen__str_checksum(const char* text, int* sum)
{
    if (!text || !sum)
        return 1;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(std::strlen(text)));
    *sum = static_cast<int>(static_cast<uint32_t>(crc));
    return 0;
}
