#pragma once
// An export sealed with a passphrase: a key derived from it by Argon2id, the contents encrypted and
// authenticated in chunks by libsodium's secret stream, so a wrong passphrase, a changed byte, a
// missing end or anything added after it is refused before a byte of it is used.
//
// Layout: "UOO7SEAL" 1 | salt (16) | ops limit (8, little-endian) | memory limit (8) | stream header (24)
// | chunks: up to 65536 bytes of text each, 17 bytes more sealed; the last one marked final.
#include <QByteArray>
#include <QString>

#include <optional>

namespace uoo7 {

// The file starts as a sealed export does.
bool isSealed(const QByteArray& data);
QByteArray sealWithPassphrase(const QByteArray& plain, const QString& passphrase);
// The contents, or nullopt and why not in the operator's words.
std::optional<QByteArray> openWithPassphrase(const QByteArray& sealed, const QString& passphrase, QString* why);

} // namespace uoo7
