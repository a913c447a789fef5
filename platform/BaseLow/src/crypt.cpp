// Buffer cipher of the stored form: XChaCha20-Poly1305 (libsodium) under the installation's key.
//
// Output layout: "ADM1" | mode (4 bytes, little endian) | nonce (24 bytes) | ciphertext | tag (16).
// The first 32 bytes are authenticated with the text, so a changed mode or nonce fails like a
// changed byte of the text. The key is the configuration value "adm_cipher_key", 64 hex digits.
#include <sodium.h>

#include <QString>

#include <cstdint>
#include <cstring>

#include "gen_base_low.h"
#include "gen_base_low_setup.h"
#include "state.h"

namespace {

// Encrypts and decrypts buffers in memory. A caller gets the needed room from
// gen__crypt_encrypt_max_len, passes at least that much to gen__crypt_encrypt_buffer, and gets the
// text back with gen__crypt_decrypt_buffer, which reads the same layout. Encryption and decryption
// each build a CipherKey for the one call, after sodiumReady has succeeded. The output length is
// set to 0 before the other checks, so it stays 0 on each failure after that.
constexpr char kMagic[4] = {'A', 'D', 'M', '1'};
constexpr int kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kHeaderSize = 4 + 4 + kNonceSize;
constexpr int kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// 32 bytes of header and 16 of tag make 48, so a text of 100 bytes is stored as 148.
constexpr int kOverhead = kHeaderSize + kTagSize;
constexpr int kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr const char* kKeySetting = "adm_cipher_key";

// GEN_CRYPT_MODE_ANY is not accepted here: it may be asked for in some calls but is not a mode to
// store.
bool isCipherMode(int mode) { return mode == GEN_CRYPT_MODE_TEXT || mode == GEN_CRYPT_MODE_GZIP; }

bool sodiumReady()
{
    // Runs once per process, and a failure is remembered. sodium_init answers 1 when the library
    // was already initialised, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key lives only for one call and is wiped afterwards.
class CipherKey {
public:
    CipherKey()
    {
        const QByteArray hex = baselow::configText(kKeySetting).toLatin1();
        size_t length = 0;
        // Without an end pointer, sodium_hex2bin fails on the first character that is not a hex
        // digit, so separators are refused as well.
        mValid = hex.size() == 2LL * kKeySize &&
                 sodium_hex2bin(mKey, sizeof mKey, hex.constData(), static_cast<size_t>(hex.size()), nullptr, &length,
                                nullptr) == 0 &&
                 length == sizeof mKey;
        if (!mValid)
            gen__log_write("ERROR",
                           "The cipher key setting \"%s\" of %s/all/host.cfg is missing or is not %d hex digits\n",
                           kKeySetting, baselow::state().installation.toUtf8().constData(), 2 * kKeySize);
    }
    // Unlike a plain memset, sodium_memzero is not optimised away just before the object dies.
    ~CipherKey() { sodium_memzero(mKey, sizeof mKey); }
    CipherKey(const CipherKey&) = delete;
    CipherKey& operator=(const CipherKey&) = delete;

    // Must be asked before bytes() is used: after a failed parse the array is not a usable key.
    bool valid() const { return mValid; }
    const unsigned char* bytes() const { return mKey; }

private:
    unsigned char mKey[kKeySize] = {};
    bool mValid = false;
};

// The byte order is fixed by the shifts, not by the machine: 258 is written as 2, 1, 0, 0.
void putMode(unsigned char* out, int mode)
{
    const auto value = static_cast<uint32_t>(mode);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reverses putMode from the highest byte down. The input may hold any value, so the caller tests
// the result with isCipherMode.
int getMode(const unsigned char* in)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return static_cast<int>(value);
}

} // namespace

// The result is the exact stored size, the same for each mode, which is why GEN_CRYPT_MODE_ANY is
// accepted.
extern "C" int gen__crypt_encrypt_max_len(int mode, int in_len, int* max)
{
    if (!max)
        return GEN_CRYPT_ERR_ARGS;
    *max = 0;
    if (mode != GEN_CRYPT_MODE_ANY && !isCipherMode(mode))
        return GEN_CRYPT_ERR_MODE;
    // The upper bound keeps the addition below from overflowing an int.
    if (in_len < 0 || in_len > INT32_MAX - kOverhead)
        return GEN_CRYPT_ERR_ARGS;
    *max = in_len + kOverhead;
    return 0;
}

// An empty text is allowed and gives 48 bytes, which still authenticate the mode.
extern "C" int gen__crypt_encrypt_buffer(int mode, const char* in, int in_len, int max, char* out, int* out_len)
{
    if (!out_len)
        return GEN_CRYPT_ERR_ARGS;
    *out_len = 0;
    if (!isCipherMode(mode))
        return GEN_CRYPT_ERR_MODE;
    if (in_len < 0 || in_len > INT32_MAX - kOverhead || (!in && in_len > 0) || !out || max < 0)
        return GEN_CRYPT_ERR_ARGS;
    if (max < in_len + kOverhead)
        return GEN_CRYPT_ERR_SPACE;
    if (baselow::shouldFail("cipher") || !sodiumReady())
        return GEN_CRYPT_ERR_FAILED;
    const CipherKey key;
    if (!key.valid())
        return GEN_CRYPT_ERR_KEY;

    auto* o = reinterpret_cast<unsigned char*>(out);
    std::memcpy(o, kMagic, sizeof kMagic);
    putMode(o + 4, mode);
    // A fresh nonce per call means equal texts give different output; 24 random bytes make a
    // repeat under one key practically impossible.
    randombytes_buf(o + 8, kNonceSize);
    unsigned long long written = 0;
    // The header at o is passed as the additional data, so magic, mode and nonce must be written
    // before this call. The count returned includes the tag.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            o + kHeaderSize, &written, reinterpret_cast<const unsigned char*>(in),
            static_cast<unsigned long long>(in_len), o, kHeaderSize, nullptr, o + 8, key.bytes()) != 0)
        return GEN_CRYPT_ERR_FAILED;
    *out_len = kHeaderSize + static_cast<int>(written);
    return 0;
}

// The mode is what the caller expects; GEN_CRYPT_MODE_ANY takes either stored mode.
extern "C" int gen__crypt_decrypt_buffer(int mode, const char* in, int in_len, int cap, char* out, int* out_len)
{
    if (!out_len)
        return GEN_CRYPT_ERR_ARGS;
    *out_len = 0;
    if (mode != GEN_CRYPT_MODE_ANY && !isCipherMode(mode))
        return GEN_CRYPT_ERR_MODE;
    if (!in || in_len < 0 || !out || cap < 0)
        return GEN_CRYPT_ERR_ARGS;
    if (baselow::shouldFail("cipher") || !sodiumReady())
        return GEN_CRYPT_ERR_FAILED;

    const auto* i = reinterpret_cast<const unsigned char*>(in);
    // The length is tested first, so that the magic and mode bytes are read only when they are
    // there.
    if (in_len < kOverhead || std::memcmp(i, kMagic, sizeof kMagic) != 0 || !isCipherMode(getMode(i + 4)))
        return GEN_CRYPT_ERR_DAMAGED;
    if (mode != GEN_CRYPT_MODE_ANY && mode != getMode(i + 4))
        return GEN_CRYPT_ERR_MODE;
    const int plainLength = in_len - kOverhead;
    if (cap < plainLength)
        return GEN_CRYPT_ERR_SPACE;
    const CipherKey key;
    if (!key.valid())
        return GEN_CRYPT_ERR_KEY;

    const unsigned char* cipherText = i + kHeaderSize;
    const auto cipherLength = static_cast<unsigned long long>(plainLength);
    // In a buffer of 148 bytes the text starts at 32 and the tag at 132.
    const unsigned char* tag = cipherText + cipherLength;
    // Verify before anything reaches the caller's buffer (a null output only checks the tag).
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, cipherText, cipherLength, tag, i,
                                                            kHeaderSize, i + 8, key.bytes()) != 0)
        return GEN_CRYPT_ERR_DAMAGED;
    // The same check runs again, this time writing the text.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(reinterpret_cast<unsigned char*>(out), nullptr, cipherText,
                                                            cipherLength, tag, i, kHeaderSize, i + 8, key.bytes()) != 0)
        return GEN_CRYPT_ERR_DAMAGED;
    *out_len = plainLength;
    return 0;
}
