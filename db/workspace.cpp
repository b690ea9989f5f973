#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace uoo7 {

namespace {
void stamp(Workspace& ws) {
    const QFileInfo info(ws.databasePath);
    ws.stampSize = info.exists() ? info.size() : -1;
    ws.stampTime = info.exists() ? info.lastModified() : QDateTime();
}
} // namespace

std::unique_ptr<QLockFile> takeDatabaseLock(const QString& databasePath, int waitMs) {
    auto lock = std::make_unique<QLockFile>(databasePath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // stale only when its process is gone, however old
    return lock->tryLock(waitMs) ? std::move(lock) : nullptr;
}

bool lockDatabase(Workspace& ws, int waitMs) {
    if (ws.lock && ws.lock->isLocked())
        return true; // held already, by this program
    ws.lock = takeDatabaseLock(ws.databasePath, waitMs);
    ws.readOnly = !ws.lock;
    return !ws.readOnly;
}

int removeSaveLeftovers(const Workspace& ws) {
    if (!ws.lock)
        return 0;
    // A save writes "<name>.XXXXXX" and renames it: one killed in between leaves a whole copy behind.
    const QFileInfo db(ws.databasePath);
    const QDir dir = db.absoluteDir();
    int removed = 0;
    for (const QString& name : {db.fileName(), kRadioFileName})
        for (const QFileInfo& f : dir.entryInfoList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden)) {
            const QString tail = f.fileName().mid(name.size() + 1);
            const bool temporary = std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isLetterOrNumber(); });
            if (temporary && QFile::remove(f.absoluteFilePath()))
                ++removed;
        }
    return removed;
}

bool changedOnDisk(const Workspace& ws) {
    // A file that is gone has nothing to lose by being written again.
    const QFileInfo info(ws.databasePath);
    return info.exists() && (info.size() != ws.stampSize || info.lastModified() != ws.stampTime);
}

const LoadReport& loadWorkspaceDatabase(Workspace& ws) {
    ws.loaded = LoadDatabaseReport(ws.databasePath, ws.db.data(), ObjectDatabase::SlotCount, ws.db.templ());
    stamp(ws);
    return ws.loaded;
}

WorkspaceSave saveWorkspaceDatabase(Workspace& ws, const QDateTime& now) {
    WorkspaceSave result;
    if (ws.loaded.unloadedContent()) {
        // The objects in that file were never shown: keep them where the operator can find them.
        result.setAside = setAsideDatabase(ws.databasePath, now);
        if (result.setAside.isEmpty()) {
            result.setAsideFailed = true;
            return result;
        }
        ws.loaded.outcome = LoadOutcome::Missing;
    }
    result.saved = SaveDatabase(ws.databasePath, ws.db);
    if (result.saved)
        stamp(ws);
    return result;
}

QString userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/uoo7");
}

QString Workspace::radioPath() const { return QFileInfo(databasePath).dir().filePath(kRadioFileName); }

QString setAsideNotice(const QString& failure, const QString& aside, const QString& written) {
    return failure +
           QStringLiteral("\n\nЧтобы записи из него не были потеряны, он переименован в\n\"%1\".")
               .arg(QDir::toNativeSeparators(QFileInfo(aside).absoluteFilePath())) +
           (written.isEmpty() ? QString() : QStringLiteral("\n") + written);
}

const LoadReport& loadWorkspaceRadio(Workspace& ws) {
    ws.radioLoaded = ws.radio.load(ws.radioPath());
    return ws.radioLoaded;
}

RadioStoreOutcome storeRadioTable(Workspace& ws, const std::uint8_t* table, int length, const QDateTime& now) {
    RadioStoreOutcome out;
    const ObjectRecord* rec = ws.current();
    if (length != RadioStore::TableSize || !rec || !(rec->changedAt() > 0.001))
        return out;
    // The file as it is now, not as it was at start: a copy restored meanwhile keeps the other objects'
    // tables, and one that was damaged (at start or since) holds them too: it is renamed aside first.
    const QString path = ws.radioPath();
    RadioStore onDisk;
    const LoadReport found = onDisk.load(path);
    if (found.outcome == LoadOutcome::Loaded)
        ws.radio = onDisk;
    ws.radioLoaded = found;
    ws.radio.setTable(ws.currentSlot, table);
    if (found.unloadedContent()) {
        const QString aside = setAsideDatabase(path, now);
        if (aside.isEmpty()) {
            out.result = RadioStoreResult::SaveFailed;
            return out;
        }
        const bool saved = ws.radio.save(path);
        out.result = saved ? RadioStoreResult::Saved : RadioStoreResult::SaveFailed;
        out.notice = setAsideNotice(radioLoadFailureText(QFileInfo(path).fileName(), found), aside,
                                    saved ? QStringLiteral("Новые таблицы записаны в \"%1\".").arg(QFileInfo(path).fileName())
                                          : QString());
        return out;
    }
    out.result = ws.radio.save(path) ? RadioStoreResult::Saved : RadioStoreResult::SaveFailed;
    if (out.result == RadioStoreResult::Saved)
        ws.radioLoaded.outcome = LoadOutcome::Loaded;
    return out;
}

} // namespace uoo7
