// The database file loader and the radio file loader take any bytes of any length.
#include "object_database.h"
#include "radio_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.V7"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Small tables keep each run fast; the loader's arithmetic is the same for 9000 slots.
    static uoo7::ObjectRecord table[8];
    uoo7::ObjectRecord templ;
    const uoo7::LoadReport r = uoo7::LoadDatabaseReport(path, table, 8, templ);
    if (r.outcome == uoo7::LoadOutcome::Loaded && size < std::size_t(uoo7::ObjectRecord::Size))
        __builtin_trap(); // a file shorter than one record can never load
    (void)uoo7::loadFailureText(path, r);
    static uoo7::RadioStore radio;
    if (radio.load(path).outcome == uoo7::LoadOutcome::Loaded && size != std::size_t(uoo7::RadioStore::FileSize))
        __builtin_trap();
    (void)uoo7::radioLoadFailureText(path, radio.load(path));
    return 0;
}
