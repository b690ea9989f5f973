// A device in programming mode, as the main window programs and reads it, and the cables attached.
#include "cli_common.h"

#include "dates.h"
#include "image.h"
#include "image_compare.h"
#include "journal.h"
#include "prog.h"
#include "record_text.h"

#include <QFile>
#include <optional>
#include <QJsonArray>
#include <QJsonObject>

namespace uoo7::cli {
namespace {

// The option names are shared by the parser setup in deviceCommands and the lookups in runRead, so
// renaming one string without the other would make the lookup always come back unset.
const QString kImageOption = QStringLiteral("image");
const QString kCompareOption = QStringLiteral("compare");

// The differences between the image read and the one the record would program; kExitDone when there
// are none, kExitPartly when there are.
int printComparison(const Context& c, const ImageComparison& cmp, int row) {
    // The JSON document is written even when nothing differs: equal is then true and differences
    // is an empty array.
    if (c.json) {
        QJsonArray diffs;
        for (const ImageDifference& d : cmp.differences)
            diffs.append(QJsonObject{{QStringLiteral("label"), d.label},
                                     {QStringLiteral("device"), d.device},
                                     {QStringLiteral("database"), d.database},
                                     {QStringLiteral("offset"), d.offset}});
        outJson(QJsonObject{{QStringLiteral("row"), row},
                            {QStringLiteral("equal"), cmp.equal()},
                            {QStringLiteral("layout_note"), cmp.layoutNote},
                            {QStringLiteral("differences"), diffs}});
    } else if (cmp.equal()) {
        // An equal comparison prints a single line and skips the layout note.
        out(sameSettingsText(row));
    } else {
        // A value is one column whatever bytes the device holds: tabs and line ends escaped as show does.
        if (!cmp.layoutNote.isEmpty())
            out(cmp.layoutNote);
        for (const ImageDifference& d : cmp.differences)
            out(d.label + QLatin1Char('\t') + escapedText(d.device) + QLatin1Char('\t') + escapedText(d.database));
    }
    return cmp.equal() ? kExitDone : kExitPartly;
}

// Runs an opened (or not) exchange to its end. kExitDone when it ran through; otherwise the reason was
// given, in the window's words, and journalled, and the exit code is returned.
int runJournalled(const Context& c, FTDI_Controller& ctrl, int open, const SerialFtdiDriver& driver,
                  JournalEntry& entry, bool programming, bool lockHeld) {
    // Each failure path fills the same entry and journals it before printing. lockHeld is passed
    // through unchanged: runProgram gives true after taking the database for change, runRead gives
    // false.
    const auto failed = [&](int result, const QString& why) {
        entry.result = result;
        entry.message = why;
        journal(c, entry, lockHeld);
    };
    // This frame prefixes the reason for an open failure and a run failure. A stop gets its own
    // wording without it.
    const QString frame = programming ? QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n")
                                      : QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n");
    // The caller calls OpenCable to produce this argument, so a cable that failed to open is
    // reported and journalled here, before any exchange is attempted.
    if (open != kOpened) {
        failed(kJournalFailed, openFailureText(open));
        return failToOpen(frame + openFailureText(open), driver);
    }
    // runExchange has three outcomes here: done, stopped, or any other code, which runFailureText
    // turns into the window's reason.
    const int r = runExchange(ctrl);
    if (r == kRunStopped) {
        failed(kJournalStopped, programming ? QStringLiteral("Программирование остановлено")
                                            : QStringLiteral("Считывание остановлено"));
        return fail(programming
                        ? QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным.")
                        : QStringLiteral("Считывание ОСТАНОВЛЕНО!"));
    }
    if (r != kRunDone) {
        failed(kJournalFailed, runFailureText(r, programming));
        return fail(frame + runFailureText(r, programming));
    }
    return kExitDone;
}

// The database is updated only after the exchange has run through. A failed or stopped programming
// leaves the record as it was and only journals the attempt.
int runProgram(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    // locked stays alive until the function returns, so db, taken from it, stays valid through the
    // save at the end.
    const LockedDatabase locked = loadDatabaseToChange(c);
    if (!locked.db) return kExitFailed;
    ObjectDatabase* const db = locked.db.get();

    // Rows are counted from 1 and slots from 0, so row 1 is slot 0.
    ObjectRecord& rec = db->slot(*row - 1);
    if (!rec.isUsed()) return fail(emptyRecordText());
    Clock& clock = SystemClock::instance();
    // The random bytes are seeded from the clock's tick, so every image built gets a different
    // seed.
    SeededRandomBytes random(clock.tick());
    // The buffer is sized for the largest image. n is how many of its bytes BuildDeviceImage
    // filled for the record's layout, and 0 means the layout is not one it knows.
    std::uint8_t image[kImageExtendedSize];
    std::uint16_t crc = 0;
    const int n = BuildDeviceImage(&rec, image, &crc, rec.layout(), clock, random);
    if (n == 0) return fail(unknownLayoutText());

    const auto driver = driverFor(c);
    FTDI_Controller ctrl(*driver, clock);
    ctrl.SetCableSerial(c.serial);
    JournalEntry entry = journalEntry(clock, op::Program);
    describeObject(entry, *row - 1, rec);
    entry.cable = cableName(c);
    // This call programs and holds the lock, so both flags are true.
    if (const int ran = runJournalled(c, ctrl, ctrl.OpenCable(image, n), *driver, entry, true, true); ran != kExitDone)
        return ran;

    // setPrevProgId must run before setProgId, or the ID the device carried before would be
    // overwritten before it is kept.
    rec.setProgrammedAt(toDayCount(clock.now()));
    rec.setPrevProgId(rec.progId());
    rec.setProgId(crc);
    entry.message = programmedText(crc);
    journal(c, entry, true);
    if (const int saved = saveDatabase(c, *db); saved != kExitDone) return saved;
    out(QStringLiteral("Программирование произведено успешно!\nID %1").arg(idText(crc)));
    return kExitDone;
}

// A --compare row is checked and its record loaded before the cable is touched. A bad or empty row
// therefore fails without reading the device.
int runRead(Context& c) {
    if (!c.expectArgs({})) return kExitUsage;
    std::optional<int> compareRow;
    std::unique_ptr<ObjectDatabase> db;
    if (c.parser.isSet(kCompareOption)) {
        const QString given = c.parser.value(kCompareOption);
        // Out-of-range or non-numeric text, such as 0 or "x", yields no value and ends in a usage
        // error.
        compareRow = parseNumber(given, 1, ObjectDatabase::SlotCount);
        if (!compareRow)
            return c.usage(badValueText(QStringLiteral("Неверная строка"), given, QStringLiteral("1..9000")));
        // The database is loaded only for a comparison, and without the lock that runProgram
        // takes.
        if (!(db = loadDatabase(c))) return kExitFailed;
        if (!db->slot(*compareRow - 1).isUsed()) return fail(emptyRecordText());
    }
    const auto driver = driverFor(c);
    FTDI_ReadCtrl ctrl(*driver, SystemClock::instance());
    ctrl.SetCableSerial(c.serial);
    JournalEntry entry = journalEntry(SystemClock::instance(), op::Read);
    entry.cable = cableName(c);
    if (const int ran = runJournalled(c, ctrl, ctrl.OpenCable(), *driver, entry, false, false); ran != kExitDone)
        return ran; // a read takes no lock
    std::uint8_t image[kImageExtendedSize];
    int layout = 0;
    // acceptReadImage checks the raw bytes the controller received and fills image and layout. A
    // non-empty result is the reason the read is rejected, and it is journalled with the standard
    // frame.
    if (const QString bad = acceptReadImage(ctrl.data(), ctrl.dataLength(), image, &layout); !bad.isEmpty()) {
        entry.result = kJournalFailed;
        entry.message = bad;
        journal(c, entry, false);
        return fail(QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n") + bad);
    }
    // Row 0 marks a read that was not compared with any record.
    entry.row = compareRow.value_or(0);
    describeRead(entry, image, ctrl.version());
    entry.message = QStringLiteral("Считывание произведено");

    std::optional<ImageComparison> cmp;
    if (compareRow) {
        // db is set here, because compareRow is only assigned on the path that loads the database.
        cmp = compareWithRecord(image, layout, db->slot(*compareRow - 1));
        // The journal message becomes the comparison's summary instead of the plain success text.
        entry.message = cmp->summary(*compareRow);
    }
    journal(c, entry, false);

    int result = kExitDone;
    if (cmp) {
        result = printComparison(c, *cmp, *compareRow);
    } else if (c.json) {
        outJson(imageSettingsJson(image, layout, ctrl.version()));
    } else {
        out(QStringLiteral("version\t") + ctrl.version());
        out(QStringLiteral("programmed\t") + imageStampText(image));
        // The image CRC is kept low byte first in the last two bytes of the 682-byte image. For
        // example, 0x34 at byte 680 and 0x12 at byte 681 give 0x1234.
        out(QStringLiteral("image_crc\t") + idText(std::uint16_t(image[680] | image[681] << 8)));
        out(QStringLiteral("layout\t%1").arg(layout));
        for (const QString& line : imageSettingLines(image, layout))
            out(line);
    }
    // The file is written after the settings are printed, so the output appears even when the
    // write fails. A failed or short write replaces the comparison's exit code with a failure.
    if (const QString file = c.parser.value(kImageOption); !file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(reinterpret_cast<const char*>(image), kImageExtendedSize) != kImageExtendedSize)
            return fail(diskWriteText());
    }
    return result;
}

int runPorts(Context& c) {
    if (!c.expectArgs({})) return kExitUsage;
    // The cable list needs no database and no open cable. Each cable is printed as its serial and
    // port, separated by a tab.
    for (const SerialCable& cable : SerialFtdiDriver().cables())
        out(cable.serial + QLatin1Char('\t') + cable.port);
    return kExitDone;
}
} // namespace

// ports registers no options or arguments, so its setup function is nullptr.
std::vector<Command> deviceCommands() {
    return {
        {QStringLiteral("program"), QStringLiteral("ROW"),
         QStringLiteral("запрограммировать УО (перемычка программирования установлена) данными строки"), true,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"),
                                     QStringLiteral("номер строки в списке главного окна, 1..9000"));
         },
         runProgram},
        {QStringLiteral("read"), QString(), QStringLiteral("считать настройки из УО: имя<TAB>значение"), true,
         [](QCommandLineParser& p) {
             p.addOption({kImageOption, QStringLiteral("Сохранить считанный образ (682 байта) в файл FILE."),
                          QStringLiteral("FILE")});
             p.addOption({kCompareOption,
                          QStringLiteral("Сравнить считанное с записью строки ROW: поле<TAB>в устройстве<TAB>в базе; "
                                         "код выхода 0, если отличий нет, 3, если есть."),
                          QStringLiteral("ROW")});
         },
         runRead},
        {QStringLiteral("ports"), QString(), QStringLiteral("подключённые кабели: серийный номер и порт"),
         false, nullptr, runPorts},
    };
}

} // namespace uoo7::cli
