#include "radio_store.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace uoo7 {

void RadioStore::setTable(int slot, const std::uint8_t* table) {
    std::memcpy(bytes_.data() + qsizetype(slot) * TableSize, table, TableSize);
}

LoadReport RadioStore::load(const QString& fileName) {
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
    if (report.size == 0)
        return report;
    if (report.size != FileSize) {
        report.outcome = LoadOutcome::WrongSize;
        return report;
    }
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
    switch (report.outcome) {
    case LoadOutcome::NotRegularFile:
        return QStringLiteral("Файл таблиц радиоустройств \"%1\" не загружен: это не обычный файл.").arg(fileName);
    case LoadOutcome::WrongSize:
        return QStringLiteral("Файл таблиц радиоустройств \"%1\" не загружен: его размер %2 байт, а должен быть "
                              "%3 байт.")
            .arg(fileName)
            .arg(report.size)
            .arg(RadioStore::FileSize);
    case LoadOutcome::ReadFailed:
        return QStringLiteral("Файл таблиц радиоустройств \"%1\" не загружен: ошибка чтения.").arg(fileName);
    case LoadOutcome::Loaded:
    case LoadOutcome::Missing:
        break;
    }
    return {};
}

bool RadioStore::save(const QString& fileName) const {
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return false;
    // Complete and on disk before it replaces the old file, or nothing changes; new, the owner's alone.
    return replaceFileWhole(fileName, {QByteArrayView(bytes_)});
}

} // namespace uoo7
