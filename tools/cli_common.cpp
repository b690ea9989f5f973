/*
 * Shared plumbing for every uoo7-cli command: UTF-8 lines and JSON written to standard output or
 * error, failure reasons turned into exit codes, and positional arguments checked on a Context.
 * The database helpers run in a fixed order: refuse a named file that is missing, take the lock,
 * load, then save through replaceKeepingBackup, which keeps the replaced files first and
 * compresses them after. Ctrl+C goes to one handler that sets g_interrupted and, while runExchange
 * holds a controller in g_running, stops that controller. LiveRun::waitFor polls the live channel
 * until the wanted reply, a fault, the time limit or that flag.
 */
#include "cli_common.h"

#include "journal.h"

#include "backups.h"
#include "prog.h"
#include "workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <functional>

namespace uoo7::cli {

namespace {
// Converts the line to UTF-8, appends one newline and writes the raw bytes with fwrite, without
// flushing.
void write(std::FILE* to, const QString& line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), to);
}

// Non-null only while runExchange runs, so the handler knows which controller to stop.
FTDI_Controller* volatile g_running = nullptr;

// Always raises g_interrupted, so a wait loop without a controller in g_running still sees Ctrl+C.
extern "C" void onInterrupt(int) {
    g_interrupted = 1;
    if (FTDI_Controller* c = g_running) c->Stop(); // an atomic store: safe in a signal handler
}
} // namespace

volatile std::sig_atomic_t g_interrupted = 0;

void out(const QString& line) {
    write(stdout, line);
}
// QJsonDocument holds only an array or an object, so any other value is wrapped: 5 is printed
// compactly as [5], while arrays and objects are indented.
void outJson(const QJsonValue& v) {
    const QByteArray b = v.isArray()    ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)
                         : v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented)
                                        : QJsonDocument(QJsonArray{v}).toJson();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

void err(const QString& line) {
    write(stderr, line);
}

int fail(const QString& reason) {
    err(reason);
    return kExitFailed;
}

// The driver's open error appears as a second line only when it is non-empty.
int failToOpen(const QString& reason, const SerialFtdiDriver& driver) {
    fail(reason);
    if (!driver.openError().isEmpty()) fail(driver.openError());
    return kExitFailed;
}

QString emptyRecordText() {
    return QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую");
}

QString diskWriteText() {
    return QStringLiteral("Ошибка записи на диск");
}

// ---------------------------------------------------------------------------------------------------

Context::Context(QString name, QCommandLineParser& p) : command(std::move(name)), parser(p) {}

// Both lines go to standard error, and the second names this command's --help.
int Context::usage(const QString& reason) const {
    err(reason);
    err(QStringLiteral("Справка: uoo7-cli %1 --help").arg(command));
    return kExitUsage;
}

// least = names.size() - optional; with names {ROW, FILE}: one argument reports FILE as missing
// (names[1]), three report args[2] as extra.
bool Context::expectArgs(const QStringList& names, int optional) const {
    const qsizetype least = names.size() - optional;
    if (args.size() < least) {
        usage(QStringLiteral("Не указан аргумент %1").arg(names[args.size()]));
        return false;
    }
    if (args.size() > names.size()) {
        usage(QStringLiteral("Лишний аргумент \"%1\"").arg(args[names.size()]));
        return false;
    }
    return true;
}

QString badValueText(const QString& what, const QString& value, const QString& allowed) {
    return QStringLiteral("%1 \"%2\": допустимо %3").arg(what, value, allowed);
}

// toInt rejects text that is not a whole number, and both ends of the range are inclusive, so "0"
// with from = 1 gives nullopt.
std::optional<int> parseNumber(const QString& text, int from, int to) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < from || v > to) return std::nullopt;
    return v;
}

// args.value returns an empty string for an index past the end, so a missing argument is reported
// as an empty value, not a crash.
std::optional<int> Context::number(int index, const QString& what, int from, int to) const {
    const auto v = parseNumber(args.value(index), from, to);
    if (!v) err(badValueText(what, args.value(index), QStringLiteral("%1..%2").arg(from).arg(to)));
    return v;
}

// Accepts 1..ObjectDatabase::SlotCount; callers subtract one to get the slot.
std::optional<int> Context::row(int index) const {
    return number(index, QStringLiteral("Неверный номер строки"), 1, ObjectDatabase::SlotCount);
}

// ---------------------------------------------------------------------------------------------------

namespace {
// A busy database is waited for this long: a save of the window takes less.
constexpr int kLockWaitMs = 2000;

// The lock's reason, and for one left by another computer or an ended program, the way past it.
QString lockFailureText(const LockStatus& a) {
    // The --break-lock hint is added only for a busy lock whose holder has a non-zero pid and
    // reports itself breakable.
    return a.reason + (a.outcome == LockAttempt::Busy && a.holder.pid != 0 && a.holder.breakable()
                           ? QStringLiteral("\nЕсли та программа закрыта, снимите блокировку: --break-lock")
                           : QString());
}
} // namespace

// An unnamed missing database returns false and is left to load as empty; for a named one,
// caseVariantOf is used to point at a file whose name differs only in letter case.
bool namedDatabaseMissing(const Context& c) {
    if (!c.dbNamed || QFileInfo::exists(c.db)) return false;
    const QString variant = caseVariantOf(c.db);
    fail(QStringLiteral("Файл базы данных \"%1\" не найден").arg(c.db) +
         (variant.isEmpty() ? QString()
                            : QStringLiteral(" (есть \"%1\": имя отличается регистром букв; переименуйте его)")
                                  .arg(QFileInfo(variant).fileName())));
    return true;
}

// An empty text from loadFailureText means the load succeeded; any other text is given as the
// reason and no database is returned.
std::unique_ptr<ObjectDatabase> loadDatabase(const Context& c) {
    if (namedDatabaseMissing(c)) return nullptr;
    auto db = std::make_unique<ObjectDatabase>();
    // Without a database named, a missing file is an empty database, as in the window.
    const LoadReport loaded = LoadDatabaseReport(c.db, db->data(), ObjectDatabase::SlotCount, db->templ());
    if (const QString why = loadFailureText(c.db, loaded); !why.isEmpty()) {
        fail(why);
        return nullptr;
    }
    return db;
}

// The order is existence check, lock, database, radio; the radio load's result is not checked
// here.
bool loadWorkspace(const Context& c, Workspace& ws) {
    if (namedDatabaseMissing(c)) return false;
    ws.databasePath = c.db;
    if (!lockDatabase(ws, kLockWaitMs, c.breakLock)) { // the radio file beside it is written too
        fail(lockFailureText(ws.lockStatus));
        return false;
    }
    if (const QString why = loadFailureText(c.db, loadWorkspaceDatabase(ws)); !why.isEmpty()) {
        fail(why);
        return false;
    }
    loadWorkspaceRadio(ws);
    return true;
}

// On failure the reason is given here and the returned pointer is null.
std::unique_ptr<QLockFile> lockToChange(const Context& c) {
    LockAttempt a = takeDatabaseLock(c.db, kLockWaitMs, c.breakLock);
    if (!a.lock) fail(lockFailureText(a));
    return std::move(a.lock);
}

// The database is loaded only once the lock is held; if the lock fails, db stays null.
LockedDatabase loadDatabaseToChange(const Context& c) {
    LockedDatabase out;
    if (namedDatabaseMissing(c)) return out;
    out.lock = lockToChange(c);
    if (out.lock) out.db = loadDatabase(c);
    return out;
}

// The same timestamp names the kept backup and its later compression; a backup that cannot be kept
// stops everything before replace runs.
int replaceKeepingBackup(const Context& c, const std::function<bool(QString*)>& replace, QString* keptId) {
    const QDateTime now = QDateTime::currentDateTime();
    KeptBackup kept;
    if (!c.noBackup) {
        kept = keepBackup(c.db, now);
        if (kept.failed())
            return fail(QStringLiteral("Не удалось сохранить резервную копию базы данных: %1\nБаза не изменена. "
                                       "Чтобы продолжить без резервной копии: --no-backup")
                            .arg(kept.error));
    }
    QString why;
    const bool replaced = replace(&why);
    // The kept files are compressed before the program ends; nothing replaced, nothing kept.
    if (!kept.folder.isEmpty() && !replaced)
        QDir(kept.folder).removeRecursively();
    else if (!kept.folder.isEmpty())
        if (QString how; !settleBackup(c.db, kept.folder, now, &how))
            err(QStringLiteral("Резервная копия %1 не сжата: %2").arg(kept.id, how));
    // The disk-write reason gets ": why" appended only when replace filled it in.
    if (!replaced) return fail(diskWriteText() + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    // keptId is written only after a successful replacement.
    if (keptId) *keptId = kept.id;
    return kExitDone;
}

// Delegates to replaceKeepingBackup, with SaveDatabase writing the new file.
int saveDatabase(const Context& c, const ObjectDatabase& db) {
    return replaceKeepingBackup(c, [&](QString* why) { return SaveDatabase(c.db, db, why); });
}

// The radio file on disk is read back before anything is written, so one that cannot be read
// refuses the whole save; if the database saves and the radio tables do not, the result is
// kExitPartly.
int saveChanges(const Context& c, Workspace& ws, bool radioToo) {
    if (radioToo) {
        // Radio tables that could not be read are never written over.
        RadioStore onDisk;
        if (const LoadReport r = onDisk.load(ws.radioPath()); r.unloadedContent())
            return fail(radioLoadFailureText(ws.radioPath(), r));
    }
    if (const int r = saveDatabase(c, ws.db); r != kExitDone) return r;
    if (radioToo && !ws.radio.save(ws.radioPath())) {
        fail(QStringLiteral("База данных сохранена, но таблицы радио-устройств не записаны (%1): %2")
                 .arg(diskWriteText(), ws.radioPath()));
        return kExitPartly;
    }
    return kExitDone;
}

// told is static, so it is shared by every call in the process; journalTelling uses it to decide
// what to say, and err runs only when the call returns false with a non-empty text.
void journal(const Context& c, const JournalEntry& e, bool lockHeld) {
    static bool told = false;
    QString tell;
    if (!journalTelling(c.db, e, lockHeld, told, tell) && !tell.isEmpty())
        err(tell);
}

// --serial comes first, then --port, then the serial of the first cable enumerated; with no cable
// attached the result is empty.
QString cableName(const Context& c) {
    if (!c.serial.isEmpty())
        return c.serial;
    if (!c.port.isEmpty())
        return c.port;
    const std::vector<SerialCable> cables = SerialFtdiDriver().cables();
    return cables.empty() ? QString() : cables.front().serial;
}

// A named port gets a driver bound to it; otherwise the default driver is used.
std::unique_ptr<SerialFtdiDriver> driverFor(const Context& c) {
    return c.port.isEmpty() ? std::make_unique<SerialFtdiDriver>()
                            : std::make_unique<SerialFtdiDriver>(c.port);
}

// ---------------------------------------------------------------------------------------------------

void catchInterrupt() {
    // Installed for good with no flags and an empty mask; the previous handler is not saved.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

// g_running is set before the handler is installed and cleared after the old handler is restored,
// so the handler never sees a controller outside this call.
int runExchange(FTDI_Controller& c) {
    g_running = &c;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    sigaction(SIGINT, &sa, &old);
    const int r = c.Start();
    sigaction(SIGINT, &old, nullptr);
    g_running = nullptr;
    return r;
}

// Each pass checks the time limit first, then Ctrl+C, then polls; an empty poll sleeps 10 ms, and
// replies that are neither the wanted one nor a fault are skipped.
QString LiveRun::waitFor(int wanted, t_ftdi_data& reply, int limitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (waited.elapsed() > limitMs)
            return QStringLiteral("Таймаут ожидания ответа, cmd = %1").arg(wanted);
        if (g_interrupted) return kInterrupted;
        QString text;
        const int r = ch.Poll(reply, text);
        if (r == kPollNothing) {
            QThread::msleep(10);
            continue;
        }
        // The matching reply's log text is kept in line for the caller.
        if (r == wanted) {
            line = text;
            return {};
        }
        // Both fault results end the wait; an empty text becomes the driver-failure text, and any
        // driver open error is appended on a new line.
        if (r == kPollFault || r == 0xE1) {
            if (text.isEmpty()) text = runFailureText(kRunDriverFailure, false);
            if (!driver.openError().isEmpty()) text += QLatin1Char('\n') + driver.openError();
            return text;
        }
    }
}

// catchInterrupt runs before Start so that waitFor sees Ctrl+C; g_running is not set here, so the
// handler only raises the flag.
std::unique_ptr<FTDI_VardenCtrl> startLive(SerialFtdiDriver& driver, const Context& c) {
    auto ch = std::make_unique<FTDI_VardenCtrl>(driver, SystemClock::instance());
    ch->setSetupMode(true);
    ch->SetCableSerial(c.serial);
    catchInterrupt();
    ch->Start();
    return ch;
}

// The kInterrupted marker becomes a user-facing message; any other reason passes through
// unchanged.
int liveFailure(const QString& why) {
    return fail(why == kInterrupted ? QStringLiteral("Операция прервана") : why);
}

} // namespace uoo7::cli
