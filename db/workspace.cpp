#include "workspace.h"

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

} // namespace uoo7
