#include "workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace uoo7 {

const LoadReport& loadWorkspaceDatabase(Workspace& ws) {
    ws.loaded = LoadDatabaseReport(ws.databasePath, ws.db.data(), ObjectDatabase::SlotCount, ws.db.templ());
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
    return result;
}

QString userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/uoo7");
}

QString Workspace::radioPath() const { return QFileInfo(databasePath).dir().filePath(kRadioFileName); }

RadioStoreResult storeRadioTable(Workspace& ws, const std::uint8_t* table, int length) {
    const ObjectRecord* rec = ws.current();
    if (length != RadioStore::TableSize || !rec || !(rec->changedAt() > 0.001))
        return RadioStoreResult::NotStored;
    ws.radio.setTable(ws.currentSlot, table);
    return ws.radio.save(ws.radioPath()) ? RadioStoreResult::Saved : RadioStoreResult::SaveFailed;
}

} // namespace uoo7
