#pragma once
// Objects out of the database and into it: JSON with everything an object has (its keys, extender
// outputs and radio table, every byte of it), CSV with its settings for a spreadsheet. An import is
// planned whole first, each object checked as the main window checks a save, and written once.
#include "object_database.h"
#include "radio_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QSettings;

#include <array>
#include <optional>
#include <vector>

namespace uoo7 {

enum class TransferFormat { Json, Csv };
// The format a file's name asks for (".json", ".csv", either with ".sealed" after it); nullopt for
// another name.
std::optional<TransferFormat> formatOfFile(const QString& fileName);

// The used slots among `chosen` (all used slots when empty) as a JSON document or a CSV table.
QByteArray exportJson(const ObjectDatabase& db, const RadioStore& radio, const QList<int>& chosen, const QDateTime& now);
QByteArray exportCsv(const ObjectDatabase& db, const QList<int>& chosen);
// One object as the JSON export holds it (without "radio" when `radio` is null); its keys; its extender
// outputs.
QJsonObject objectToJson(const ObjectRecord& r, int row, const std::uint8_t* radio);
QJsonArray keysToJson(const ObjectRecord& r);
QJsonArray outputsToJson(const ObjectRecord& r);

// One object a file brings.
struct IncomingObject {
    QString where; // how the report names it: "объект 3 (строка 12)", "строка файла 7"
    int row = 0;   // 1..9000; 0: the first free row
    // JSON: the whole record; CSV: the fields the line names, as text, over the row's object or a new one.
    std::optional<ObjectRecord> record;
    QMap<QString, QString> fields;
    std::optional<std::array<std::uint8_t, RadioStore::TableSize>> radio;
    QString problem; // the object cannot be taken as it is written (a value out of its field)
};
struct IncomingFile {
    TransferFormat format = TransferFormat::Json;
    std::vector<IncomingObject> objects;
    QString error; // the file as a whole cannot be read: nothing is imported
};
IncomingFile readTransferFile(const QByteArray& contents, TransferFormat format);

enum class OnConflict { Skip, Replace, FreeRow };

struct ImportOutcome {
    enum Kind { Added, Replaced, Unchanged, Skipped, Refused } kind = Refused;
    QString where;
    int row = 0;     // where it went (or would go)
    QString message; // why skipped or refused; with the checks off, what they said of an imported object
};

struct ImportPlan {
    std::vector<ImportOutcome> outcomes;
    ObjectDatabase db; // the database as it will be
    RadioStore radio;
    bool radioChanged = false;
    int count(ImportOutcome::Kind k) const;
    bool writes() const { return count(ImportOutcome::Added) + count(ImportOutcome::Replaced) > 0; }
    // "добавлено 3, заменено 1, без изменений 5, пропущено 0, отклонено 1".
    QString summary() const;
};

// Plans the import over the database and radio tables as they are. Each object passes the main
// window's save checks (off: `checks` false, still reported); the date of change of a CSV object that
// changes is `now`, as a save stamps it.
// A new CSV object starts from the template as an empty row shows it (`updateHost` its default update
// server).
ImportPlan planImport(const ObjectDatabase& db, const RadioStore& radio, const IncomingFile& file, OnConflict onConflict,
                      bool checks, const QDateTime& now, const QString& updateHost);

// The record a new object starts from: the template as an empty row shows it, version "20.25 и выше",
// every option off, and the default update settings when the template has none.
ObjectRecord newObjectRecord(const ObjectDatabase& db, const QString& updateHost);
void applyDefaultUpdateSettings(ObjectRecord& r, const QString& host);
// The update server a workstation offers by default: its own setting when it has one that fits the
// device's field, else the one the program was built with.
QString defaultUpdateHost(const QSettings& settings);
// Stores a record into a slot as the window's save does: the date of change `now`, the template derived.
void storeObject(ObjectDatabase& db, int slot, ObjectRecord rec, const QDateTime& now);
// The first empty slot, or -1.
int firstFreeSlot(const ObjectDatabase& db);

} // namespace uoo7
