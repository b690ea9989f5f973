#pragma once
// A file's bytes, or none when it cannot be read.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace uoo7::test {
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace uoo7::test
