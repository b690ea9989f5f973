#pragma once
// Files as an earlier moment left them: a lock or a save's leftover, dated back, without waiting.
#include <QDateTime>
#include <QFile>

namespace uoo7::test {

// Sets the file's time of change `msAgo` milliseconds back; its content stays.
inline bool backdate(const QString& path, qint64 msAgo) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTime().addMSecs(-msAgo), QFileDevice::FileModificationTime);
}

// Writes `content` as the whole file, dated `secondsAgo` back.
inline bool writeBackdated(const QString& path, const QByteArray& content, int secondsAgo) {
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            return false;
    }
    return backdate(path, qint64(secondsAgo) * 1000);
}

} // namespace uoo7::test
