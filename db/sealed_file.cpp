/*
 * Seals a byte array under a passphrase and opens it again. Sealing writes the magic, a random
 * salt and the Argon2id limits, derives a key from them, then pushes the text through a libsodium
 * secret stream in chunks of kChunk bytes, the last one tagged final. Opening reads the same
 * header back, rejects limits out of range, derives the same key and pulls chunks of kChunk plus
 * ABYTES bytes until the data ends. A failed pull, a missing final tag or bytes after it refuse
 * the whole file. The kHead header bytes are authenticated as additional data of the first chunk
 * only, on both sides.
 */
#include "sealed_file.h"

#include <sodium.h>

#include <cstring>

namespace uoo7 {
namespace {

constexpr char kMagic[9] = {'U', 'O', 'O', '7', 'S', 'E', 'A', 'L', 1};
constexpr int kChunk = 65536;
// kHead covers the magic, the salt and the two 8-byte limits; kPrefix adds the stream header,
// after which the chunks begin.
constexpr int kHead = int(sizeof kMagic) + crypto_pwhash_SALTBYTES + 16;
constexpr int kPrefix = kHead + crypto_secretstream_xchacha20poly1305_HEADERBYTES;

bool ready() {
    // sodium_init runs once, on the first call; its result is kept in the static, so every later
    // call gives the same answer.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Little-endian: byte i holds bits 8i to 8i+7, so 0x0102 is written as 02 01 followed by six
// zeros.
void putU64(char* at, quint64 v) {
    for (int i = 0; i < 8; ++i)
        at[i] = char((v >> (8 * i)) & 0xFF);
}
quint64 getU64(const char* at) {
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v |= quint64(quint8(at[i])) << (8 * i);
    return v;
}

// On opening, the salt and limits come from the file, so the same passphrase gives the same key
// only if the header is unchanged.
bool deriveKey(unsigned char* key, const QByteArray& pass, const unsigned char* salt, quint64 ops, quint64 mem) {
    return crypto_pwhash(key, crypto_secretstream_xchacha20poly1305_KEYBYTES, pass.constData(),
                         quint64(pass.size()), salt, ops, size_t(mem), crypto_pwhash_ALG_ARGON2ID13) == 0;
}
} // namespace

// Only the 9 magic bytes are compared; the length is checked by openWithPassphrase.
bool isSealed(const QByteArray& data) { return data.startsWith(QByteArray(kMagic, sizeof kMagic)); }

QByteArray sealWithPassphrase(const QByteArray& plain, const QString& passphrase) {
    if (!ready())
        qFatal("libsodium cannot start");
    // The output starts as the zeroed prefix; the salt, limits and stream header are filled in
    // place before any chunk is appended.
    QByteArray out(kPrefix, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    auto* salt = reinterpret_cast<unsigned char*>(out.data() + sizeof kMagic);
    randombytes_buf(salt, crypto_pwhash_SALTBYTES);
    const quint64 ops = crypto_pwhash_OPSLIMIT_INTERACTIVE, mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    putU64(out.data() + sizeof kMagic + crypto_pwhash_SALTBYTES, ops);
    putU64(out.data() + sizeof kMagic + crypto_pwhash_SALTBYTES + 8, mem);
    unsigned char key[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    if (!deriveKey(key, passphrase.toUtf8(), salt, ops, mem))
        qFatal("no memory to derive the export's key");
    crypto_secretstream_xchacha20poly1305_state st;
    // init_push writes the stream header at kHead, right after the bytes the first chunk
    // authenticates.
    crypto_secretstream_xchacha20poly1305_init_push(&st, reinterpret_cast<unsigned char*>(out.data() + kHead), key);
    sodium_memzero(key, sizeof key);
    qsizetype at = 0;
    // A do-while loop, so empty text still yields one final chunk of ABYTES bytes, which the
    // open's size check requires. For example, 150000 bytes give chunks of 65536, 65536 and 18928,
    // and only the third is marked final.
    do {
        const qsizetype n = std::min<qsizetype>(kChunk, plain.size() - at);
        const bool last = at + n == plain.size();
        const qsizetype start = out.size();
        out.resize(start + n + crypto_secretstream_xchacha20poly1305_ABYTES);
        // The first chunk also vouches for the header: its salt and limits cannot be changed unseen.
        crypto_secretstream_xchacha20poly1305_push(
            &st, reinterpret_cast<unsigned char*>(out.data() + start), nullptr,
            reinterpret_cast<const unsigned char*>(plain.constData() + at), quint64(n),
            at == 0 ? reinterpret_cast<const unsigned char*>(out.constData()) : nullptr, at == 0 ? kHead : 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
        at += n;
    } while (at < plain.size());
    return out;
}

std::optional<QByteArray> openWithPassphrase(const QByteArray& sealed, const QString& passphrase, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A wrong passphrase and a damaged file both show up as a failed pull, so they share one
    // message.
    const QString damaged = QStringLiteral("Неверный пароль или файл выгрузки повреждён: ничего не загружено");
    if (!ready())
        return refuse(QStringLiteral("Не удалось запустить библиотеку шифрования libsodium"));
    // The shortest valid file is the prefix plus one empty final chunk of ABYTES bytes.
    if (!isSealed(sealed) || sealed.size() < kPrefix + crypto_secretstream_xchacha20poly1305_ABYTES)
        return refuse(damaged);
    const auto* salt = reinterpret_cast<const unsigned char*>(sealed.constData() + sizeof kMagic);
    const quint64 ops = getU64(sealed.constData() + sizeof kMagic + crypto_pwhash_SALTBYTES);
    const quint64 mem = getU64(sealed.constData() + sizeof kMagic + crypto_pwhash_SALTBYTES + 8);
    // Limits beyond what any export of ours asks would only make a forged file hang the program.
    if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > crypto_pwhash_OPSLIMIT_SENSITIVE || mem < crypto_pwhash_MEMLIMIT_MIN ||
        mem > crypto_pwhash_MEMLIMIT_SENSITIVE)
        return refuse(damaged);
    unsigned char key[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    if (!deriveKey(key, passphrase.toUtf8(), salt, ops, mem))
        return refuse(QStringLiteral("Недостаточно памяти для проверки пароля"));
    crypto_secretstream_xchacha20poly1305_state st;
    const int init = crypto_secretstream_xchacha20poly1305_init_pull(
        &st, reinterpret_cast<const unsigned char*>(sealed.constData() + kHead), key);
    sodium_memzero(key, sizeof key);
    if (init != 0)
        return refuse(damaged);
    QByteArray plain;
    qsizetype at = kPrefix;
    bool final = false;
    while (at < sealed.size()) {
        if (final)
            return refuse(damaged); // bytes after the end
        // Each sealed chunk is at most kChunk plus ABYTES bytes, the size sealing produces. Only
        // the last chunk can be shorter, so the chunk boundaries line up.
        const qsizetype n = std::min<qsizetype>(kChunk + crypto_secretstream_xchacha20poly1305_ABYTES, sealed.size() - at);
        // A tail shorter than the authentication tag cannot be a chunk.
        if (n < crypto_secretstream_xchacha20poly1305_ABYTES)
            return refuse(damaged);
        const qsizetype start = plain.size();
        plain.resize(start + n - crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long got = 0;
        unsigned char tag = 0;
        // As in sealing, the header is passed as additional data only with the first chunk, at
        // kPrefix.
        if (crypto_secretstream_xchacha20poly1305_pull(
                &st, reinterpret_cast<unsigned char*>(plain.data() + start), &got, &tag,
                reinterpret_cast<const unsigned char*>(sealed.constData() + at), quint64(n),
                at == kPrefix ? reinterpret_cast<const unsigned char*>(sealed.constData()) : nullptr,
                at == kPrefix ? kHead : 0) != 0)
            return refuse(damaged);
        // A final tag ends the stream; any further bytes are refused on the next pass of the loop.
        final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        at += n;
    }
    // The data ended without a final chunk, for example when it was cut at a chunk boundary.
    if (!final)
        return refuse(damaged); // cut short
    return plain;
}

} // namespace uoo7
