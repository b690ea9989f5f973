#pragma once
// The state the main window owns for the whole run and the other windows work on: the database and
// its template, the current slot, the edit mode, the modified flag, the search position and the
// chosen cable.
#include "object_database.h"
#include "radio_store.h"

#include <QString>

namespace uoo7 {

struct Workspace {
    QString databasePath = kDatabaseFileName;
    ObjectDatabase db;
    int currentSlot = -1; // slot shown in the editing controls; -1 before the first selection
    bool editMode = false;
    bool modified = false;  // a record was saved during this run
    int searchPosition = 1; // grid row after which the next search continues
    QString cableSerial;    // chosen FTDI cable, empty until chosen
    // How the database file loaded; while it holds content that was not loaded, the first save
    // renames that file aside instead of overwriting it.
    LoadReport loaded;
    // The radio table of every slot; kept in "RadioSensors.V7" beside the database file.
    RadioStore radio;

    QString radioPath() const;

    ObjectRecord* current() { return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr; }
    const ObjectRecord* current() const {
        return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr;
    }
};

// The per-user data folder (~/.local/share/uoo7): where the launcher keeps the database.
QString userDataFolder();

// Loads the workspace's database file into its table and template.
const LoadReport& loadWorkspaceDatabase(Workspace& ws);

struct WorkspaceSave {
    bool saved = false;
    QString setAside;         // where a file that was not loaded went before this save replaced it
    bool setAsideFailed = false; // it could not be moved: nothing was written
};
// Saves the whole database file, first moving aside a file whose content was not loaded.
WorkspaceSave saveWorkspaceDatabase(Workspace& ws, const QDateTime& now);

// Keeps a radio table read from a device for the current record: only a whole table (96 bytes) of a
// used slot is taken, and then the whole radio file is written.
enum class RadioStoreResult { NotStored, Saved, SaveFailed };
RadioStoreResult storeRadioTable(Workspace& ws, const std::uint8_t* table, int length);

} // namespace uoo7
