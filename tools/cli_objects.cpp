// Objects in and out of the database without the window: the catalogue of fields, export and import,
// and making, changing and deleting an object with the window's checks.
#include "cli_common.h"

#include "backups.h"
#include "field_catalogue.h"
#include "object_transfer.h"
#include "save_checks.h"
#include "sealed_file.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace uoo7::cli {
namespace {

// These are the options the object commands declare: rows, passphrase-file and on-conflict take a
// value and so also stand in the tool's list of value options, which lets the command name be
// found after them; dry-run and no-checks are flags.
const QString kRowsOption = QStringLiteral("rows");
const QString kPassphraseFileOption = QStringLiteral("passphrase-file");
const QString kOnConflictOption = QStringLiteral("on-conflict");
const QString kDryRunOption = QStringLiteral("dry-run");
const QString kNoChecksOption = QStringLiteral("no-checks");

// The host is read through the settings kept under the uoo7 organisation and application names;
// defaultUpdateHost picks the value, which is given to newObjectRecord and planImport.
QString updateHost() { return defaultUpdateHost(QSettings(QStringLiteral("uoo7"), QStringLiteral("uoo7"))); }

// "1,5-9" as slots; nullopt after the reason was given.
std::optional<QList<int>> parseRows(const Context& c, const QString& text) {
    // Slots are counted from zero: row 1 is slot 0, row 9000 is slot 8999.
    QList<int> slots_;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A part is either one row or a from-to range: "5-9" splits into two ends, "7" into one,
        // and then `to` is the same as `from`.
        const QStringList ends = part.split(QLatin1Char('-'));
        const auto from = parseNumber(ends.value(0).trimmed(), 1, ObjectDatabase::SlotCount);
        const auto to = ends.size() == 2 ? parseNumber(ends[1].trimmed(), 1, ObjectDatabase::SlotCount) : from;
        // Parts such as "3-2", "1-2-3", "0" or "9001" are refused; the reason is written through
        // c.usage, so the caller only returns the usage exit code.
        if (ends.size() > 2 || !from || !to || *to < *from) {
            c.usage(badValueText(QStringLiteral("Неверные строки"), part, QStringLiteral("номера 1..9000 и диапазоны 5-9 через запятую")));
            return std::nullopt;
        }
        // Rows named twice are kept once: "1-3,2" gives slots 0, 1, 2.
        for (int r = *from; r <= *to; ++r)
            if (!slots_.contains(r - 1)) slots_ << r - 1;
    }
    // The result is ascending whatever order the parts came in: "9,1" gives 0, 8.
    std::sort(slots_.begin(), slots_.end());
    return slots_;
}

// The passphrase from its file (its first line); nullopt after the reason was given. Empty when none
// was asked for.
std::optional<QString> passphrase(const Context& c) {
    // With no option, the empty string means no sealing on export and no passphrase on import.
    if (!c.parser.isSet(kPassphraseFileOption))
        return QString();
    QFile f(c.parser.value(kPassphraseFileOption));
    if (!f.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Не удалось прочитать файл с паролем \"%1\": %2").arg(f.fileName(), f.errorString()));
        return std::nullopt;
    }
    // Only the first line counts, and every CR and LF is removed from it, so a file saved with
    // CRLF line ends gives the same passphrase.
    const QString p = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    // An empty first line is a failure (exit 1) and is not read as "no passphrase", so an empty
    // file cannot silently lead to an unsealed export.
    if (p.isEmpty()) {
        fail(QStringLiteral("Файл с паролем \"%1\" пуст").arg(f.fileName()));
        return std::nullopt;
    }
    return p;
}

// Usage checks come first (exit 2), then the passphrase (exit 1). After that the database and the
// radio tables are only read: no lock is taken and nothing is saved.
int runExport(Context& c) {
    if (!c.expectArgs({QStringLiteral("FILE")})) return kExitUsage;
    // The format comes from the file's extension alone, not from its contents.
    const auto format = formatOfFile(c.args[0]);
    if (!format) return c.usage(QStringLiteral("Формат выгрузки определяется расширением файла: .json или .csv"));
    QList<int> chosen;
    if (c.parser.isSet(kRowsOption)) {
        const auto rows = parseRows(c, c.parser.value(kRowsOption));
        if (!rows) return kExitUsage;
        chosen = *rows;
    }
    const auto secret = passphrase(c);
    if (!secret) return kExitFailed;
    Workspace ws;
    ws.databasePath = c.db;
    // A database named by --db or --data that is not there stops the export here, with exit 1.
    if (namedDatabaseMissing(c)) return kExitFailed;
    if (const QString why = loadFailureText(c.db, loadWorkspaceDatabase(ws)); !why.isEmpty()) return fail(why);
    if (const QString why = radioLoadFailureText(kRadioFileName, loadWorkspaceRadio(ws)); !why.isEmpty())
        return fail(why);
    // Only used slots are counted. With --rows 1-3, where only row 2 holds an object, the count is
    // 1; with no --rows, every used object is counted.
    const int count = int(chosen.isEmpty() ? usedCount(ws.db)
                                           : std::count_if(chosen.begin(), chosen.end(),
                                                           [&](int i) { return ws.db.slot(i).isUsed(); }));
    // The count is checked before anything is exported, so an export of nothing writes no file.
    if (count == 0) return fail(QStringLiteral("Нет объектов для выгрузки: выбранные строки пусты"));
    // CSV gets only the objects; JSON also gets the radio tables and the current time.
    QByteArray data = *format == TransferFormat::Json
                          ? exportJson(ws.db, ws.radio, chosen, QDateTime::currentDateTime())
                          : exportCsv(ws.db, chosen);
    if (!secret->isEmpty()) data = sealWithPassphrase(data, *secret);
    QString why;
    // The file is written only after the whole content, sealed or not, has been built; on failure
    // the reason follows the disk-write text.
    if (!replaceFileWhole(c.args[0], {QByteArrayView(data)}, &why))
        return fail(diskWriteText() + QStringLiteral(": ") + why);
    out(QStringLiteral("Выгружено объектов: %1").arg(count));
    return kExitDone;
}

// The database to change, its lock held; a database that is not there is made (for new and import).
bool openToChange(const Context& c, Workspace& ws, bool create) {
    // Only new and import pass create=true. A missing database has its folder made first, then it
    // is loaded as an empty workspace.
    if (create && !QFileInfo::exists(c.db)) {
        if (!QDir().mkpath(QFileInfo(c.db).absolutePath())) {
            fail(QStringLiteral("Не удалось создать папку \"%1\"").arg(QFileInfo(c.db).absolutePath()));
            return false;
        }
        Context made = c;
        // The copy with dbNamed cleared lets a --db or --data path that does not exist yet load as
        // empty instead of being refused; c itself is left unchanged.
        made.dbNamed = false; // a database that is not there yet is an empty one
        return loadWorkspace(made, ws);
    }
    return loadWorkspace(c, ws);
}

int runImport(Context& c) {
    if (!c.expectArgs({QStringLiteral("FILE")})) return kExitUsage;
    const auto format = formatOfFile(c.args[0]);
    if (!format) return c.usage(QStringLiteral("Формат файла определяется расширением: .json или .csv"));
    // An empty option and "skip" both mean Skip; any other word is a usage error that lists the
    // three modes.
    OnConflict onConflict = OnConflict::Skip;
    const QString conflict = c.parser.value(kOnConflictOption);
    if (conflict == QLatin1String("replace"))
        onConflict = OnConflict::Replace;
    else if (conflict == QLatin1String("free-row"))
        onConflict = OnConflict::FreeRow;
    else if (!conflict.isEmpty() && conflict != QLatin1String("skip"))
        return c.usage(badValueText(QStringLiteral("Неверное значение --on-conflict"), conflict,
                                    QStringLiteral("skip, replace, free-row")));
    const auto secret = passphrase(c);
    if (!secret) return kExitFailed;
    QFile f(c.args[0]);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(c.args[0], f.errorString()));
    QByteArray data = f.readAll();
    // A sealed file needs the passphrase. An unsealed one is read as it is, even when a passphrase
    // was given.
    if (isSealed(data)) {
        if (secret->isEmpty())
            return fail(QStringLiteral("Файл зашифрован: укажите пароль (--passphrase-file)"));
        QString why;
        const auto opened = openWithPassphrase(data, *secret, &why);
        if (!opened) return fail(why);
        data = *opened;
    }
    // The file is parsed before the database is opened, so a broken file fails without taking the
    // lock or creating a database.
    const IncomingFile incoming = readTransferFile(data, *format);
    if (!incoming.error.isEmpty()) return fail(incoming.error);

    const bool dryRun = c.parser.isSet(kDryRunOption);
    Workspace ws;
    if (dryRun) {
        // Only looked at: no lock, and a database that is not there is an empty one.
        ws.databasePath = c.db;
        // A database that is missing stays an empty workspace here. The result of the radio load
        // is not checked on this path.
        if (QFileInfo::exists(c.db)) {
            if (const QString why = loadFailureText(c.db, loadWorkspaceDatabase(ws)); !why.isEmpty()) return fail(why);
            loadWorkspaceRadio(ws);
        }
    } else if (!openToChange(c, ws, true)) {
        return kExitFailed;
    }
    // The plan carries the resulting database and radio tables; ws stays untouched until they are
    // copied in below. The window's checks are on unless --no-checks is given.
    const ImportPlan plan = planImport(ws.db, ws.radio, incoming, onConflict, !c.parser.isSet(kNoChecksOption),
                                       QDateTime::currentDateTime(), updateHost());
    // Each outcome with a message goes to standard error on one line: where it is, its kind, and
    // the message with line breaks turned into spaces and the spaces squeezed. Any kind other than
    // Refused or Skipped is labelled as imported without checks.
    for (const ImportOutcome& o : plan.outcomes)
        if (!o.message.isEmpty())
            err(o.where + QStringLiteral(": ") +
                (o.kind == ImportOutcome::Refused   ? QStringLiteral("отклонён: ")
                 : o.kind == ImportOutcome::Skipped ? QStringLiteral("пропущен: ")
                                                    : QStringLiteral("импортирован без проверки: ")) +
                QString(o.message).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified());
    out((dryRun ? QStringLiteral("Проверка без записи: ") : QStringLiteral("Импорт: ")) + plan.summary());
    // 3: some objects skipped or refused, the others in; 1: none came in at all.
    const bool partly = plan.count(ImportOutcome::Skipped) + plan.count(ImportOutcome::Refused) > 0;
    const bool someIn = plan.writes() || plan.count(ImportOutcome::Unchanged) > 0;
    const int result = !partly ? kExitDone : someIn ? kExitPartly : kExitFailed;
    // A dry run, or a plan with nothing to write, returns here and saves nothing.
    if (!plan.writes() || dryRun) return result;
    ws.db = plan.db;
    if (plan.radioChanged) ws.radio = plan.radio;
    // The radio file is saved only when the plan changed it. A failed save's exit code takes the
    // place of the import's result.
    if (const int r = saveChanges(c, ws, plan.radioChanged); r != kExitDone) return r;
    return result;
}

// NAME=VALUE arguments from `first` on, set into the record; false after the reason was given (exit 2
// for an unknown field, 1 for a value the field cannot take).
int setFields(const Context& c, int first, ObjectRecord& rec) {
    // Each argument from `first` on must be NAME=VALUE, split at its first '=': "X=a=b" gives
    // field X the value "a=b". An argument starting with '=' counts as having no name.
    for (int i = first; i < c.args.size(); ++i) {
        const QString& a = c.args[i];
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const CatalogueField* f = eq > 0 ? catalogueField(a.left(eq)) : nullptr;
        // Processing stops at the first bad argument. The record may already be partly changed,
        // but the callers store nothing after an error.
        if (!f)
            return c.usage(eq > 0 ? QStringLiteral("Неизвестное поле \"%1\" (см. uoo7-cli fields)").arg(a.left(eq))
                                  : QStringLiteral("Ожидалось ИМЯ=ЗНАЧЕНИЕ, а не \"%1\"").arg(a));
        if (const QString why = setFieldText(rec, *f, a.mid(eq + 1)); !why.isEmpty()) return fail(why);
    }
    return kExitDone;
}

// Stores the record into the slot as the window's save does: its lists' rules applied, after its
// checks. `codeGiven` false: a new object whose device code was never named.
int storeChecked(Context& c, Workspace& ws, int slot, ObjectRecord rec, bool codeGiven = true) {
    // The form rules are applied first, so the checks see the final record. The object is stored
    // only if the checks pass, and then the database is saved.
    applyFormRules(rec);
    if (const CheckRefusal r = checkRecord(rec, ws.db, slot, codeGiven)) return fail(r.message);
    storeObject(ws.db, slot, rec, QDateTime::currentDateTime());
    // false: only the database is saved, not the radio file.
    return saveChanges(c, ws, false);
}

int runSet(Context& c) {
    // At least ROW and one NAME=VALUE are needed; the message names the first one missing.
    if (c.args.size() < 2)
        return c.usage(QStringLiteral("Не указан аргумент %1").arg(c.args.isEmpty() ? QStringLiteral("ROW") : QStringLiteral("ИМЯ=ЗНАЧЕНИЕ")));
    // Rows are numbered from 1; the slot is the row minus 1.
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    Workspace ws;
    if (!openToChange(c, ws, false)) return kExitFailed;
    ObjectRecord rec = ws.db.slot(*row - 1);
    // Fields of an empty row cannot be set; new is the command that fills a row.
    if (!rec.isUsed()) return fail(emptyRecordText());
    if (const int r = setFields(c, 1, rec); r != kExitDone) return r;
    return storeChecked(c, ws, *row - 1, rec);
}

int runNew(Context& c) {
    Workspace ws;
    if (!openToChange(c, ws, true)) return kExitFailed;
    // The object starts from the template record. Fields are set before a slot is chosen, so a bad
    // field argument is reported even when the database is full.
    ObjectRecord rec = newObjectRecord(ws.db, updateHost());
    if (const int r = setFields(c, 0, rec); r != kExitDone) return r;
    // A negative result means there is no free row.
    const int slot = firstFreeSlot(ws.db);
    if (slot < 0) return fail(QStringLiteral("В базе нет свободных строк"));
    // Only the literal prefix device_code= counts. Without it, the checks treat the code as never
    // named.
    const bool codeGiven = std::any_of(c.args.begin(), c.args.end(),
                                       [](const QString& a) { return a.startsWith(QLatin1String("device_code=")); });
    if (const int r = storeChecked(c, ws, slot, rec, codeGiven); r != kExitDone) return r;
    // The row number is printed from 1 (slot 0 prints 1), so scripts can pass it straight to set
    // or delete.
    out(QString::number(slot + 1));
    return kExitDone;
}

int runDelete(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    Workspace ws;
    if (!openToChange(c, ws, false)) return kExitFailed;
    // Deleting an empty row is a failure, not a no-op.
    if (!ws.db.slot(*row - 1).isUsed()) return fail(emptyRecordText());
    ws.db.slot(*row - 1).clear();
    return saveChanges(c, ws, false);
}

// Shared by export and import: the positional FILE and the passphrase file option.
void declareFile(QCommandLineParser& p, const QString& what) {
    p.addPositionalArgument(QStringLiteral("FILE"), what);
    p.addOption({kPassphraseFileOption, QStringLiteral("Файл, первая строка которого — пароль выгрузки."),
                 QStringLiteral("F")});
}
} // namespace

// Each entry gives, in order: the name, the syntax for help, the summary, the device flag (false
// here, so no --port or --serial), the option declarations and the run function.
std::vector<Command> objectCommands() {
    return {
        {QStringLiteral("export"), QStringLiteral("FILE [--rows 1,5-9] [--passphrase-file F]"),
         QStringLiteral("выгрузить объекты в файл .json (всё, что есть у объекта) или .csv (настройки); с паролем "
                        "файл шифруется"),
         false,
         [](QCommandLineParser& p) {
             declareFile(p, QStringLiteral("файл выгрузки: .json или .csv"));
             p.addOption({kRowsOption, QStringLiteral("Только эти строки: 1,5-9."), QStringLiteral("ROWS")});
         },
         runExport},
        {QStringLiteral("import"), QStringLiteral("FILE [--on-conflict skip|replace|free-row] [--dry-run] [--no-checks]"),
         QStringLiteral("загрузить объекты из файла .json или .csv с проверками окна; код выхода 3 — часть объектов "
                        "пропущена или отклонена"),
         false,
         [](QCommandLineParser& p) {
             declareFile(p, QStringLiteral("файл выгрузки: .json или .csv"));
             p.addOption({kOnConflictOption,
                          QStringLiteral("Если строка занята: skip — пропустить (по умолчанию), replace — заменить, "
                                         "free-row — в первую свободную строку."),
                          QStringLiteral("MODE")});
             p.addOption({kDryRunOption, QStringLiteral("Только проверить и сообщить, ничего не записывать.")});
             p.addOption({kNoChecksOption,
                          QStringLiteral("Загружать и объекты, не прошедшие проверки (о них всё равно сообщается).")});
         },
         runImport},
        {QStringLiteral("set"), QStringLiteral("ROW NAME=VALUE..."),
         QStringLiteral("изменить поля объекта (имена: uoo7-cli fields) с проверками окна"), false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"), QStringLiteral("номер строки, 1..9000"));
             p.addPositionalArgument(QStringLiteral("NAME=VALUE"), QStringLiteral("поле и его новое значение"));
         },
         runSet},
        {QStringLiteral("new"), QStringLiteral("NAME=VALUE..."),
         QStringLiteral("создать объект в первой свободной строке из шаблона, как пустая строка окна; печатает "
                        "номер строки"),
         false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("NAME=VALUE"), QStringLiteral("поле и его значение"));
         },
         runNew},
        {QStringLiteral("delete"), QStringLiteral("ROW"), QStringLiteral("удалить объект"), false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"), QStringLiteral("номер строки, 1..9000"));
         },
         runDelete},
    };
}

} // namespace uoo7::cli
