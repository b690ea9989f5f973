#pragma once
// The state the main window owns for the whole run and the other windows work on: the database and
// its template, the current slot, the edit mode, the modified flag, the search position and the
// chosen cable.
#include "object_database.h"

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

    ObjectRecord* current() { return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr; }
    const ObjectRecord* current() const {
        return ObjectDatabase::isValidSlot(currentSlot) ? &db.slot(currentSlot) : nullptr;
    }
};

} // namespace uoo7
