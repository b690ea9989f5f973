#include "radio_store.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace uoo7 {

void RadioStore::setTable(int slot, const std::uint8_t* table) {
    std::memcpy(bytes_.data() + qsizetype(slot) * TableSize, table, TableSize);
}

bool RadioStore::load(const QString& fileName) {
    clear();
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() != FileSize)
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.read(FileSize);
    if (all.size() != FileSize)
        return false;
    bytes_ = all;
    return true;
}

bool RadioStore::save(const QString& fileName) const {
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return false;
    QSaveFile f(fileName); // complete and on disk before it replaces the old file, or nothing changes
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes_) != FileSize) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace uoo7
