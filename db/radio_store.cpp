/*
 * Keeps every slot's radio table in one flat byte block of Count tables, TableSize bytes each, so
 * slot n's table starts at byte n × 96. Tables are read and written in place through that offset,
 * while load and save move the whole block to and from the file at once. A load failure clears the
 * block first, so later reads see empty tables, never part of an old or a bad file.
 */
#include "radio_store.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace uoo7 {

// The slot must be within 0..Count-1, since the copy is not bounded here; for slot 3 the 96 bytes
// land at 288..383.
void RadioStore::setTable(int slot, const std::uint8_t* table) {
    std::memcpy(bytes_.data() + qsizetype(slot) * TableSize, table, TableSize);
}

LoadReport RadioStore::load(const QString& fileName) {
    // Cleared before any check, so every early return below leaves all tables empty rather than
    // holding the previous file.
    clear();
    LoadReport report;
    const QFileInfo info(fileName);
    if (!info.exists())
        return report;
    if (!info.isFile()) {
        report.outcome = LoadOutcome::NotRegularFile;
        return report;
    }
    report.size = info.size();
    // An empty file counts as no tables at all and keeps the report's initial outcome, not
    // WrongSize.
    if (report.size == 0)
        return report;
    if (report.size != FileSize) {
        report.outcome = LoadOutcome::WrongSize;
        return report;
    }
    // Set before opening, so both an open failure and a short read return it.
    report.outcome = LoadOutcome::ReadFailed;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return report;
    const QByteArray all = f.read(FileSize);
    if (all.size() != FileSize)
        return report;
    bytes_ = all;
    report.outcome = LoadOutcome::Loaded;
    return report;
}

QString radioLoadFailureText(const QString& fileName, const LoadReport& report) {
    return fileLoadFailureText(QStringLiteral("Файл таблиц радиоустройств"), fileName, report,
                               QStringLiteral(", а должен быть %1 байт.").arg(RadioStore::FileSize));
}

bool RadioStore::save(const QString& fileName) const {
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return false;
    // Complete and on disk before it replaces the old file, or nothing changes; new, the owner's alone.
    return replaceFileWhole(fileName, {QByteArrayView(bytes_)});
}

} // namespace uoo7
