#include "object_database.h"

#include <QFile>
#include <QSaveFile>

namespace uoo7 {

bool ObjectDatabase::codeInUse(std::int32_t code, int except) const {
    for (int i = 0; i < SlotCount; ++i)
        if (i != except && slots_[std::size_t(i)].isUsed() && slots_[std::size_t(i)].deviceCode() == code)
            return true;
    return false;
}

bool LoadDatabase(const QString& fileName, ObjectRecord* table, int count, ObjectRecord& templ) {
    QFile f(fileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    constexpr qint64 rec = ObjectRecord::Size;
    if (size == 0 || (size - rec) % rec != 0)
        return false;
    const qint64 n = std::min<qint64>((size - rec) / rec, count);

    // One read for all slots: they sit contiguously in memory as in the file.
    const qint64 want = n * rec;
    qint64 got = 0;
    auto* dst = reinterpret_cast<char*>(table);
    while (got < want) {
        const qint64 r = f.read(dst + got, want - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < want) {
        // The slot the short read stopped in holds a torn record: leave it empty.
        const qint64 whole = got / rec;
        std::memset(dst + whole * rec, 0, std::size_t(rec));
        return false;
    }
    ObjectRecord t;
    if (f.read(reinterpret_cast<char*>(t.bytes.data()), rec) != rec)
        return false;
    templ = t;
    return true;
}

bool LoadDatabase(const QString& fileName, ObjectDatabase& db) {
    return LoadDatabase(fileName, db.data(), ObjectDatabase::SlotCount, db.templ());
}

bool SaveDatabase(const QString& fileName, const ObjectRecord* table, int count, const ObjectRecord& templ) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 body = qint64(count) * ObjectRecord::Size;
    if (f.write(reinterpret_cast<const char*>(table), body) != body ||
        f.write(reinterpret_cast<const char*>(templ.bytes.data()), ObjectRecord::Size) != ObjectRecord::Size) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool SaveDatabase(const QString& fileName, const ObjectDatabase& db) {
    return SaveDatabase(fileName, db.data(), ObjectDatabase::SlotCount, db.templ());
}

} // namespace uoo7
