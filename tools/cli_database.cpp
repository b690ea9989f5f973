// The object database as the main window and the output settings window show it: the list, a record's
// fields, its device image, the zone extender's outputs.
#include "cli_common.h"

#include "dates.h"
#include "ext_outputs.h"
#include "journal.h"
#include "field_catalogue.h"
#include "object_transfer.h"
#include "image.h"
#include "prog.h"
#include "record_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace uoo7::cli {
namespace {

// Help text shared by every command that takes ROW.
const QString kRowHelp = QStringLiteral("номер строки в списке главного окна, 1..9000");

// Shared declaration of ROW for show, outputs and image.
void declareRow(QCommandLineParser& p) {
    p.addPositionalArgument(QStringLiteral("ROW"), kRowHelp);
}

const QString kNeedsOption = QStringLiteral("needs-programming");

// Walks all slots and skips unused ones; with --needs-programming it reads the journal once and
// keeps only the records whose programming need is set.
int runList(Context& c) {
    if (!c.expectArgs({})) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    // Only the objects whose device is behind their record: the record's dates and the journal's key
    // and output changes say which.
    const bool onlyNeeding = c.parser.isSet(kNeedsOption);
    const std::map<int, JournalChanges> changes =
        onlyNeeding ? changesByRow(readJournal(c.db)) : std::map<int, JournalChanges>{};
    QJsonArray rows;
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        const ObjectRecord& r = db->slot(i);
        if (!r.isUsed()) continue;
        ProgrammingNeed need;
        if (onlyNeeding) {
            // The journal changes are keyed by 0-based slot index, not by the 1-based row.
            const auto it = changes.find(i);
            need = programmingNeed(r, it != changes.end() ? &it->second : nullptr);
            if (!need.needed()) continue;
        }
        if (c.json) {
            QJsonObject o{{QStringLiteral("row"), i + 1}};
            // Each of these names must exist in the catalogue, since the lookup result is
            // dereferenced without a check.
            for (const char* name : {"device_code", "card_name", "object_name", "changed_at", "programmed_at", "prog_id"})
                o.insert(QLatin1String(name), fieldValue(r, *catalogueField(QString::fromLatin1(name))));
            if (onlyNeeding) {
                // A date of zero or less means nothing changed and becomes JSON null.
                const auto date = [](double d) { return d > 0 ? QJsonValue(dateIsoText(d)) : QJsonValue(); };
                o.insert(QStringLiteral("needs_programming"),
                         QJsonObject{{QStringLiteral("never"), need.never},
                                     {QStringLiteral("settings"), date(need.settings)},
                                     {QStringLiteral("keys"), date(need.keys)},
                                     {QStringLiteral("outputs"), date(need.outputs)}});
            }
            rows.append(o);
            continue;
        }
        // Columns are row, device code, the escaped card and object names, the change date, the
        // programming date (empty when never programmed) and the ID.
        QStringList line{
            QString::number(i + 1), QString::number(r.deviceCode()), escapedText(r.text(fld::CardName)),
            escapedText(r.text(fld::ObjectName)), isoDateText(fromDayCount(r.changedAt())),
            r.isProgrammed() ? isoDateText(fromDayCount(r.programmedAt())) : QString(), idText(r.progId())};
        // The extra column appears only with the option, so plain output keeps seven columns.
        if (onlyNeeding) line << programmingNeedText(need);
        out(line.join(QLatin1Char('\t')));
    }
    // One array is printed after the loop, so a database with no used rows still prints an empty
    // array.
    if (c.json) outJson(rows);
    return kExitDone;
}

// JSON output adds the radio table beside the database; the radio load result is ignored, and the
// text output shows only the record's lines.
int runShow(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    if (c.json) {
        // With its radio table, as the export holds it.
        RadioStore radio;
        radio.load(QFileInfo(c.db).dir().filePath(kRadioFileName));
        outJson(objectToJson(db->slot(*row - 1), *row, radio.table(*row - 1)));
        return kExitDone;
    }
    for (const QString& line : recordLines(db->slot(*row - 1)))
        out(line);
    return kExitDone;
}

// BuildDeviceImage fills the buffer and returns the byte count, with 0 meaning the record's layout
// is unknown; exactly that many bytes are written, and a short write fails.
int runImage(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW"), QStringLiteral("FILE")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    std::uint8_t image[kImageExtendedSize];
    // The random source is seeded from the clock tick, so two runs can give different images.
    SeededRandomBytes random(SystemClock::instance().tick());
    const ObjectRecord& r = db->slot(*row - 1);
    const int n = BuildDeviceImage(&r, image, nullptr, r.layout(), SystemClock::instance(), random);
    if (n == 0) return fail(unknownLayoutText());
    QFile f(c.args[1]);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(image), n) != n)
        return fail(diskWriteText());
    return kExitDone;
}

// The zone extender's outputs as the output settings window shows them, one output a line.
int runOutputs(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    const ObjectRecord& rec = db->slot(*row - 1);
    if (c.json) {
        outJson(outputsToJson(rec));
        return kExitDone;
    }
    // Outputs are numbered from 1 to kExtOutputs, and that number is passed to the naming
    // functions.
    for (int n = 1; n <= kExtOutputs; ++n) {
        const ExtOutputView v = loadExtOutput(rec, n);
        out(QStringList{QString::number(n), extFunctionName(n, v.function), extEventName(n, v.event),
                        extPartitionName(v.partition), blinkModeName(v.mode), QString::number(v.repeat),
                        QString::number(v.onMs), QString::number(v.offMs)}
                .join(QLatin1Char('\t')));
    }
    return kExitDone;
}
// The catalogue of the record's fields: name, the main window's label, type and what it may hold.
int runFields(Context& c) {
    // Needs no database, so it works even when no database file exists.
    if (!c.expectArgs({})) return kExitUsage;
    if (c.json) {
        QJsonArray fields;
        for (const CatalogueField& f : fieldCatalogue())
            fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                      {QStringLiteral("label"), f.label},
                                      {QStringLiteral("type"), f.typeName()},
                                      {QStringLiteral("allowed"), f.allowed()}});
        outJson(fields);
        return kExitDone;
    }
    for (const CatalogueField& f : fieldCatalogue())
        out(QStringList{f.name, f.label, f.typeName(), f.allowed()}.join(QLatin1Char('\t')));
    return kExitDone;
}
} // namespace

// Only list adds an option, and image declares FILE after ROW; the others take ROW alone or
// nothing.
std::vector<Command> databaseCommands() {
    return {
        {QStringLiteral("fields"), QString(),
         QStringLiteral("поля записи: имя<TAB>название в окне<TAB>тип<TAB>допустимые значения"), false, nullptr,
         runFields},
        {QStringLiteral("list"), QString(),
         QStringLiteral("занятые строки: строка, код УО, карточка, объект, дата изменения, дата "
                        "программирования, ID"),
         false,
         [](QCommandLineParser& p) {
             p.addOption({kNeedsOption, QStringLiteral("Только объекты, которые нужно запрограммировать: изменённые "
                                                       "после программирования или не программировавшиеся; "
                                                       "последний столбец говорит, что изменено и когда.")});
         },
         runList},
        {QStringLiteral("show"), QStringLiteral("ROW"), QStringLiteral("все поля записи: имя<TAB>значение"),
         false, declareRow, runShow},
        {QStringLiteral("image"), QStringLiteral("ROW FILE"),
         QStringLiteral("записать образ УО для строки в файл"), false,
         [](QCommandLineParser& p) {
             declareRow(p);
             p.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("файл образа (682 или 637 байт)"));
         },
         runImage},
        {QStringLiteral("outputs"), QStringLiteral("ROW"),
         QStringLiteral("восемь выходов расширителя шлейфов: функция, событие, раздел, режим мигания, "
                        "повторы, время включения и выключения в мс"),
         false, declareRow, runOutputs},
    };
}

} // namespace uoo7::cli
