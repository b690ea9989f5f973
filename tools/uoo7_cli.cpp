// uoo7-cli: the object database and the device link without the window.
//
//   uoo7-cli [--db FILE] list
//   uoo7-cli [--db FILE] show ROW
//   uoo7-cli [--db FILE] image ROW FILE
//   uoo7-cli [--db FILE] program ROW [--port DEVICE | --serial SERIAL]
//   uoo7-cli read [--port DEVICE | --serial SERIAL] [--image FILE]
//   uoo7-cli ports
//   uoo7-cli [--db FILE] radio ROW [pair CELL TYPE PARTITION | delete CELL | delete-all]
//                                  [--port DEVICE | --serial SERIAL]
//   uoo7-cli [--db FILE] keys ROW
//   uoo7-cli [--db FILE] key ROW PARTITION SLOT CODE12 [--subscriber N]
//   uoo7-cli [--db FILE] key ROW PARTITION SLOT --delete
//   uoo7-cli read-key
//   uoo7-cli [--db FILE] outputs ROW
//   uoo7-cli state [--count N] [--interval MS] [--port DEVICE | --serial SERIAL]
//   uoo7-cli output BIT on|off [--port DEVICE | --serial SERIAL]
//   uoo7-cli sim 1|2 [--port DEVICE | --serial SERIAL]
//
// Rows are numbered as in the main window's list, 1..9000. Exit status: 0 done, 1 failed (the reason on
// standard error, in the main window's words), 2 wrong usage. Ctrl+C stops a running exchange.
#include "dates.h"
#include "ext_outputs.h"
#include "image.h"
#include "key_slots.h"
#include "onewire.h"
#include "owfs_reader.h"
#include "object_database.h"
#include "prog.h"
#include "record_text.h"
#include "serial_ftdi_driver.h"
#include "text1251.h"
#include "varden.h"
#include "workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QTextStream>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

using namespace uoo7;

namespace {
// The controller whose exchange is running, so the interrupt handler can stop it; it is set and
// cleared only around Start in runExchange.
FTDI_Controller* volatile g_running = nullptr;
// Set by the handler on Ctrl+C and polled by LiveRun::waitFor and the key reader loop; cmdRadio
// clears it so it can wait for a pairing cancel.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
    if (FTDI_Controller* c = g_running)
        c->Stop(); // an atomic store: safe in a signal handler
}

void out(const QString& s) {
    const QByteArray b = s.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}
// Reasons go to standard error; the 1 returned is the failure exit status, so callers can return
// fail(...) directly.
int fail(const QString& reason) {
    const QByteArray b = reason.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    return 1;
}
// The window's reason, then the port and what the system said of it.
int failToOpen(const QString& reason, const SerialFtdiDriver& driver) {
    fail(reason);
    if (!driver.openError().isEmpty())
        fail(driver.openError());
    return 1;
}
// Commands that change the database take its lock first, as the window holds it while open; a busy
// database is waited for briefly.
QString busyText(const QString& db) {
    return QStringLiteral("База данных \"%1\" занята: её открыла другая программа (uoo7 или uoo7-cli). "
                          "Повторите, когда она закроется.")
        .arg(db);
}

std::unique_ptr<QLockFile> lockFor(const QString& db) {
    // Waits up to 2000 ms for the lock; a null pointer means the database stayed busy, and the
    // reason is already printed.
    auto lock = takeDatabaseLock(db, 2000);
    if (!lock)
        fail(busyText(db));
    return lock;
}

int usage() {
    std::fputs("usage: uoo7-cli [--db FILE | --data DIR | --user-data] list | show ROW | image ROW FILE |\n"
               "                program ROW [--port DEVICE | --serial SERIAL] |\n"
               "                read [--port DEVICE | --serial SERIAL] [--image FILE] | ports |\n"
               "                radio ROW [pair CELL TYPE PARTITION | delete CELL | delete-all]\n"
               "                          [--port DEVICE | --serial SERIAL] |\n"
               "                keys ROW | key ROW PARTITION SLOT (CODE12 [--subscriber N] | --delete) |\n"
               "                read-key | outputs ROW |\n"
               "                state [--count N] [--interval MS] | output BIT on|off | sim 1|2\n"
               "                          [--port DEVICE | --serial SERIAL]\n",
               stderr);
    // Exit status 2 marks wrong usage, as opposed to 1 for a command that failed.
    return 2;
}

struct Args {
    // Defaults to the file name in the working directory; parse may redirect it to the user data
    // folder.
    QString db = kDatabaseFileName;
    QString command;
    QStringList positional;
    QString port, serial, imageFile;
    // Set by --db, --data or --user-data; only when it is unset does parse fall back to the user
    // data folder.
    bool dbGiven = false;
    int subscriber = 0; // 0: the first one free
    // Kept as text so that main can reject them for other commands before cmdState parses them.
    QString count, interval;
    // Set by --delete; main accepts it only with the key command.
    bool remove = false;
};

std::optional<Args> parse(const QStringList& argv) {
    Args a;
    for (int i = 1; i < argv.size(); ++i) {
        const QString& s = argv[i];
        // Takes the argument after an option and advances i past it; it returns false when the
        // option is last, which makes parse fail.
        auto value = [&](QString& into) {
            if (i + 1 >= argv.size())
                return false;
            into = argv[++i];
            return true;
        };
        if (s == QLatin1String("--db")) {
            if (!value(a.db))
                return std::nullopt;
            a.dbGiven = true;
        } else if (s == QLatin1String("--data")) {
            QString dir;
            if (!value(dir))
                return std::nullopt;
            a.db = QDir(dir).filePath(kDatabaseFileName);
            a.dbGiven = true;
        } else if (s == QLatin1String("--user-data")) {
            a.db = QDir(userDataFolder()).filePath(kDatabaseFileName);
            a.dbGiven = true;
        } else if (s == QLatin1String("--port")) {
            if (!value(a.port))
                return std::nullopt;
        } else if (s == QLatin1String("--serial")) {
            if (!value(a.serial))
                return std::nullopt;
        } else if (s == QLatin1String("--image")) {
            if (!value(a.imageFile))
                return std::nullopt;
        } else if (s == QLatin1String("--subscriber")) {
            QString n;
            bool ok = false;
            // The comma expression stores the number before ok is checked; anything outside 1..32
            // rejects the whole command line.
            if (!value(n) || (a.subscriber = n.toInt(&ok), !ok) || a.subscriber < 1 || a.subscriber > 32)
                return std::nullopt;
        } else if (s == QLatin1String("--count")) {
            if (!value(a.count))
                return std::nullopt;
        } else if (s == QLatin1String("--interval")) {
            if (!value(a.interval))
                return std::nullopt;
        } else if (s == QLatin1String("--delete")) {
            a.remove = true;
        } else if (s.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else if (a.command.isEmpty()) {
            a.command = s;
        } else {
            a.positional << s;
        }
    }
    // --port and --serial both choose the cable, so giving both is rejected.
    if (!a.port.isEmpty() && !a.serial.isEmpty())
        return std::nullopt;
    // No database named and none here: the one the launcher keeps in the user's data folder.
    if (!a.dbGiven && !QFileInfo::exists(a.db)) {
        const QString user = QDir(userDataFolder()).filePath(kDatabaseFileName);
        if (QFileInfo::exists(user))
            a.db = user;
    }
    return a;
}

std::optional<int> rowArg(const Args& a, int index) {
    // Rows are 1-based as shown to the user: "1" is slot 0, while text that is not a number or
    // lies outside 1..SlotCount gives no row.
    if (a.positional.size() <= index)
        return std::nullopt;
    bool ok = false;
    const int row = a.positional[index].toInt(&ok);
    if (!ok || row < 1 || row > ObjectDatabase::SlotCount)
        return std::nullopt;
    return row;
}

std::unique_ptr<SerialFtdiDriver> driverFor(const Args& a) {
    // Without --port the driver is built with its default constructor; --serial is applied later
    // through SetCableSerial on the controller.
    return a.port.isEmpty() ? std::make_unique<SerialFtdiDriver>() : std::make_unique<SerialFtdiDriver>(a.port);
}

// Runs an exchange with Ctrl+C wired to its stop.
int runExchange(FTDI_Controller& c) {
    // Published before the handler is installed, so that a Ctrl+C during Start finds the
    // controller to stop.
    g_running = &c;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    // The previous SIGINT action is kept and restored once Start returns, so Ctrl+C outside an
    // exchange behaves as it did before.
    sigaction(SIGINT, &sa, &old);
    const int r = c.Start();
    sigaction(SIGINT, &old, nullptr);
    g_running = nullptr;
    return r;
}

int cmdList(const ObjectDatabase& db) {
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        const ObjectRecord& r = db.slot(i);
        if (!r.isUsed())
            continue;
        // One tab-separated line per used slot: row, device code, card name, object name, change
        // date, programming date (empty when never programmed) and program ID.
        out(QStringList{QString::number(i + 1), QString::number(r.deviceCode()), escapedText(r.text(fld::CardName)),
                        escapedText(r.text(fld::ObjectName)), fromDayCount(r.changedAt()).toString(Qt::ISODate),
                        r.isProgrammed() ? fromDayCount(r.programmedAt()).toString(Qt::ISODate) : QString(),
                        idText(r.progId())}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

int cmdImage(const ObjectDatabase& db, int row, const QString& file) {
    std::uint8_t image[kImageExtendedSize];
    // The image builder takes random bytes seeded from the current clock tick.
    SeededRandomBytes random(SystemClock::instance().tick());
    const ObjectRecord& r = db.slot(row - 1);
    const int n = BuildDeviceImage(&r, image, nullptr, r.layout(), SystemClock::instance(), random);
    // A zero length means the image builder did not know the record's layout, and nothing is
    // written.
    if (n == 0)
        return fail(unknownLayoutText());
    QFile f(file);
    // Only the n bytes built are written; a short write counts as a disk error.
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(image), n) != n)
        return fail(QStringLiteral("Ошибка записи на диск"));
    return 0;
}

int cmdProgram(ObjectDatabase& db, const Args& a, int row) {
    ObjectRecord& rec = db.slot(row - 1);
    // Unused rows are refused before any image is built or any cable is opened.
    if (!rec.isUsed())
        return fail(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"));
    Clock& clock = SystemClock::instance();
    SeededRandomBytes random(clock.tick());
    std::uint8_t image[kImageExtendedSize];
    std::uint16_t crc = 0;
    // crc receives the image's check value, which becomes the record's program ID after a
    // successful run.
    const int n = BuildDeviceImage(&rec, image, &crc, rec.layout(), clock, random);
    if (n == 0)
        return fail(unknownLayoutText());

    const auto driver = driverFor(a);
    FTDI_Controller c(*driver, clock);
    c.SetCableSerial(a.serial);
    const QString frame = QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n");
    // When the cable does not open, the window's framed reason is printed, followed by the
    // system's message from the driver.
    if (const int open = c.OpenCable(image, n); open != kOpened)
        return failToOpen(frame + openFailureText(open), *driver);
    const int r = runExchange(c);
    // Ctrl+C during the exchange has its own message, separate from other run failures.
    if (r == kRunStopped)
        return fail(QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным."));
    if (r != kRunDone)
        return fail(frame + runFailureText(r, true));

    // The record changes only after a completed exchange. The old program ID moves to the previous
    // one before the new CRC replaces it, so the order of these calls matters.
    rec.setProgrammedAt(toDayCount(clock.now()));
    rec.setPrevProgId(rec.progId());
    rec.setProgId(crc);
    // The whole database is saved under the lock that main took; a failed save is reported even
    // though the device is already programmed.
    if (!SaveDatabase(a.db, db))
        return fail(QStringLiteral("Ошибка записи на диск"));
    out(QStringLiteral("Программирование произведено успешно!\nID %1")
            .arg(idText(crc)));
    return 0;
}

int cmdRead(const Args& a) {
    const auto driver = driverFor(a);
    FTDI_ReadCtrl c(*driver, SystemClock::instance());
    c.SetCableSerial(a.serial);
    const QString frame = QStringLiteral("СЧИТЫВАНИЕ НЕ ПРОИЗВЕДЕНО\n\nПричина:\n");
    if (const int open = c.OpenCable(); open != kOpened)
        return failToOpen(frame + openFailureText(open), *driver);
    const int r = runExchange(c);
    if (r == kRunStopped)
        return fail(QStringLiteral("Считывание ОСТАНОВЛЕНО!"));
    if (r != kRunDone)
        return fail(frame + runFailureText(r, false));
    std::uint8_t image[kImageExtendedSize];
    int layout = 0;
    // The bytes read are checked and copied into image along with their layout; a non-empty text
    // is the reason they were refused.
    if (const QString bad = acceptReadImage(c.data(), c.dataLength(), image, &layout); !bad.isEmpty())
        return fail(frame + bad);

    out(QStringLiteral("version\t") + c.version());
    // Bytes 12..17 are printed raw and unpadded as day.month.year-byte hour:minute:second, so
    // 2.1.26 3:4:5 rather than the ISO form that imageStampText gives.
    out(QStringLiteral("programmed\t%1.%2.%3 %4:%5:%6")
            .arg(image[12]).arg(image[13]).arg(image[14]).arg(image[15]).arg(image[16]).arg(image[17]));
    out(QStringLiteral("image_crc\t") +
        idText(std::uint16_t(image[680] | image[681] << 8)));
    out(QStringLiteral("layout\t%1").arg(layout));
    for (const QString& line : imageSettingLines(image, layout))
        out(line);
    if (!a.imageFile.isEmpty()) {
        QFile f(a.imageFile);
        // The file always gets the full extended image size, whatever length was read.
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(image), kImageExtendedSize) != kImageExtendedSize)
            return fail(QStringLiteral("Ошибка записи на диск"));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// A running device through the live channel, as the radio devices window and the control window use
// it: the radio table of an object, the state, the outputs and the SIM card.

struct LiveRun {
    SerialFtdiDriver& driver;
    FTDI_VardenCtrl& ch;
    // The object's device code, passed to the radio table requests; the state and switch commands
    // leave it at zero.
    std::uint32_t code = 0;
    QString line; // the log line of the reply waited for

    // Waits for the reply `wanted`; the reply, or the line that tells why not (empty on success). A
    // device that never completes the handshake (not in programming mode, or no device at all on a
    // port) is given up after `limitMs`.
    QString waitFor(int wanted, t_ftdi_data& reply, int limitMs = 15000) {
        // The timer covers the whole wait, so replies of other kinds do not extend the limit.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (waited.elapsed() > limitMs)
                return QStringLiteral("Таймаут ожидания ответа, cmd = %1").arg(wanted);
            // Checked on every pass, so Ctrl+C ends a wait within about one poll; callers map the
            // sentinel text "interrupted" to a message.
            if (g_interrupted)
                return QStringLiteral("interrupted");
            QString text;
            const int r = ch.Poll(reply, text);
            if (r == kPollNothing) {
                QThread::msleep(10);
                continue;
            }
            // On the wanted reply, its log text is kept in line for callers to print; replies of
            // other kinds are skipped.
            if (r == wanted) {
                line = text;
                return {};
            }
            // A fault ends the wait with the channel's text, or the generic driver failure text
            // when the channel gave none, with the driver's open error appended when there is one.
            if (r == kPollFault || r == 0xE1) {
                if (text.isEmpty())
                    text = runFailureText(kRunDriverFailure, false);
                if (!driver.openError().isEmpty())
                    text += QLatin1Char('\n') + driver.openError();
                return text;
            }
        }
    }
};

// The channel on the chosen cable, started, with Ctrl+C wired to stop the waits.
std::unique_ptr<FTDI_VardenCtrl> startLive(SerialFtdiDriver& driver, const Args& a) {
    auto ch = std::make_unique<FTDI_VardenCtrl>(driver, SystemClock::instance());
    ch->setSetupMode(true);
    ch->SetCableSerial(a.serial);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // This handler stays installed for the rest of the process. Since g_running is not set for the
    // live channel, it only raises g_interrupted here.
    sigaction(SIGINT, &sa, nullptr);
    ch->Start();
    return ch;
}

int liveFailure(const QString& why) {
    // Maps the waitFor sentinel to the window's interruption message and prints any other reason
    // as it is.
    return fail(why == QLatin1String("interrupted") ? QStringLiteral("Операция прервана") : why);
}

// A state reply as one line: power, battery, battery supply, external supply, SIM, output bits, and
// the eight zones as the control window writes them.
QString stateLine(const t_ftdi_data& state, std::uint8_t mask) {
    const auto u16 = [&](int at) { return at + 1 < 9 ? unsigned(state.data[at] | state.data[at + 1] << 8) : 0u; };
    // Power and battery are bits 0 and 1 of byte 1. The SIM number is bit 7 of the output mask
    // plus one, so a mask of 0x85 gives SIM 2, with the mask itself also printed in hex.
    QStringList columns{QString::number(state.data[1] & 1), QString::number((state.data[1] >> 1) & 1),
                        QString::number(u16(5)), QString::number(u16(7)), QString::number((mask >> 7) + 1),
                        HexBytesText(&mask, 1).trimmed()};
    for (int n = 0; n < 8; ++n)
        columns << QStringLiteral("Шлейф %1: ").arg(n + 1) + zoneValueText(std::uint16_t(u16(3 + 2 * n)));
    return columns.join(QLatin1Char('\t'));
}

int cmdState(const Args& a) {
    bool ok = true;
    // The defaults are one request every 500 ms. A count that fails to parse leaves ok false and
    // skips the interval, so "--count x" ends in usage.
    const int count = a.count.isEmpty() ? 1 : a.count.toInt(&ok);
    const int interval = a.interval.isEmpty() ? 500 : (ok ? a.interval.toInt(&ok) : 0);
    if (!ok || count < 1 || interval < 0)
        return usage();
    const auto driver = driverFor(a);
    const auto ch = startLive(*driver, a);
    LiveRun run{*driver, *ch, 0, {}};
    t_ftdi_data reply;
    for (int i = 0; i < count; ++i) {
        // The pause comes only between requests, so N requests take about (N - 1) x interval plus
        // the reply times.
        if (i > 0)
            QThread::msleep(unsigned(interval));
        ch->RequestState();
        if (const QString why = run.waitFor(0x0C, reply); !why.isEmpty())
            return liveFailure(why);
        out(stateLine(reply, ch->GetOutputMask()));
    }
    return 0;
}

// Switches an output or the SIM card as the window's buttons do, after one state request so that the
// other output bits the device reports are kept.
int cmdSwitch(const Args& a) {
    const QStringList& p = a.positional;
    bool ok = false;
    const bool sim = a.command == QLatin1String("sim");
    // value is -1 when there are no arguments, which fails both range checks.
    const int value = p.isEmpty() ? -1 : p[0].toInt(&ok);
    const bool on = p.size() == 2 && p[1] == QLatin1String("on");
    // sim takes exactly 1 or 2; output takes a bit from 0 to 6 followed by exactly on or off.
    if (sim ? (p.size() != 1 || !ok || value < 1 || value > 2)
            : (p.size() != 2 || !ok || value < 0 || value > 6 || (!on && p[1] != QLatin1String("off"))))
        return usage();
    const auto driver = driverFor(a);
    const auto ch = startLive(*driver, a);
    LiveRun run{*driver, *ch, 0, {}};
    t_ftdi_data reply;
    ch->RequestState();
    // When this first wait fails, nothing has been switched yet.
    if (const QString why = run.waitFor(0x0C, reply); !why.isEmpty())
        return liveFailure(why);
    if (sim) {
        // SIM numbers 1 and 2 are passed zero-based; the handshake is required again, and a state
        // request is queued before any reply is awaited.
        ch->SelectSim(value - 1);
        ch->RequireHandshake();
        ch->RequestState();
    } else {
        ch->SetOutput(value, on);
    }
    // Both paths wait for reply 0x0D, whose log line is printed as the outcome.
    if (const QString why = run.waitFor(0x0D, reply); !why.isEmpty())
        return liveFailure(why);
    out(run.line);
    if (sim) {
        // After a SIM change, one more state reply is awaited so that the mask, and with it the
        // SIM number, is current.
        if (const QString why = run.waitFor(0x0C, reply); !why.isEmpty())
            return liveFailure(why);
        out(QStringLiteral("Номер текущей SIM\t%1").arg((ch->GetOutputMask() >> 7) + 1));
    }
    return 0;
}

QString radioLine(const std::uint8_t* table, int i) {
    // Each of the 16 entries is 6 bytes: a 4-byte code, the type, then the partition, with index 0
    // being cell 17. An all-zero code leaves the code column empty.
    const std::uint8_t* e = table + i * 6;
    const bool empty = !(e[0] || e[1] || e[2] || e[3]);
    return QStringList{QString::number(i + 17), empty ? QString() : HexBytesText(e, 4).trimmed(), radioTypeName(e[4]),
                       QString::number(e[5])}
        .join(QLatin1Char('\t'));
}

int cmdRadio(const Args& a) {
    const auto row = rowArg(a, 0);
    const QStringList& p = a.positional;
    const QString op = p.size() > 1 ? p[1] : QString();
    // Parses positional word i within from..to; a missing, non-numeric or out-of-range word gives
    // -1, which the check below turns into usage.
    auto number = [&](int i, int from, int to) {
        bool ok = false;
        const int v = p.size() > i ? p[i].toInt(&ok) : -1;
        return ok && v >= from && v <= to ? v : -1;
    };
    // Each operation needs an exact word count: ROW pair CELL TYPE PARTITION is 5 words, ROW
    // delete CELL is 3, ROW delete-all is 2, and ROW alone only reads the table.
    const bool pair = op == QLatin1String("pair") && p.size() == 5;
    const bool del = op == QLatin1String("delete") && p.size() == 3;
    const bool delAll = op == QLatin1String("delete-all") && p.size() == 2;
    if (!row || !(p.size() == 1 || pair || del || delAll))
        return usage();
    // Cells are numbered 17..32 as the window shows them; 0 stands for not given and passes the
    // check.
    const int cell = pair || del ? number(2, 17, 32) : 0;
    const int type = pair ? number(3, 1, 7) : 0;
    const int partition = pair ? number(4, 0, 7) : 0;
    if (cell < 0 || type < 0 || partition < 0)
        return usage();

    auto ws = std::make_unique<Workspace>();
    ws->databasePath = a.db;
    // Waits up to 2000 ms, and the device is never contacted when the lock cannot be had.
    if (!lockDatabase(*ws, 2000)) // the radio file beside it is written too
        return fail(busyText(a.db));
    if (const QString why = loadFailureText(a.db, loadWorkspaceDatabase(*ws)); !why.isEmpty())
        return fail(why);
    loadWorkspaceRadio(*ws);
    // currentSlot selects the object that storeRadioTable files the table under at the end.
    ws->currentSlot = *row - 1;
    const ObjectRecord& rec = ws->db.slot(ws->currentSlot);
    if (!rec.isUsed())
        return fail(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"));

    const auto driver = driverFor(a);
    FTDI_VardenCtrl ch(*driver, SystemClock::instance());
    ch.setSetupMode(true);
    ch.SetCableSerial(a.serial);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    ch.Start();
    // The record's device code addresses every radio table request.
    LiveRun run{*driver, ch, rec.u32(fld::DeviceCode.offset), {}};
    t_ftdi_data reply;
    auto readTable = [&]() -> QString {
        ch.ReadRadioTable(run.code);
        return run.waitFor(0x11, reply);
    };

    QString failure;
    if (pair) {
        // As in the window, a device is paired into a free cell only.
        failure = readTable();
        // Cell 17 is entry 0, so cell 20 starts at byte (20 - 17) x 6 = 18 of the reply.
        const std::uint8_t* e = reply.data + (cell - 17) * 6;
        if (failure.isEmpty() && (e[0] || e[1] || e[2] || e[3]))
            failure = QStringLiteral("Ячейка %1 занята: сначала удалите устройство").arg(cell);
        if (failure.isEmpty()) {
            ch.StartPairing(run.code, cell - 17, type, partition);
            // Pairing gets a 40 s limit instead of the default 15 s.
            failure = run.waitFor(0x12, reply, 40000);
        }
        // The flag is cleared first, because otherwise the wait for the cancel's reply would
        // return at once. That wait's result is ignored, and the run reports the interruption.
        if (failure == QLatin1String("interrupted") && ch.IsPairing()) {
            g_interrupted = 0;
            ch.CancelPairing(run.code);
            run.waitFor(0x12, reply, 3000);
            failure = QStringLiteral("Процедура привязки прервана");
        }
        if (failure.isEmpty()) {
            // A reply whose code bytes 1..4 are all zero is reported the same way as an
            // interrupted pairing.
            if (!(reply.data[1] || reply.data[2] || reply.data[3] || reply.data[4]))
                failure = QStringLiteral("Процедура привязки прервана");
            else
                out(QStringLiteral("Привязано новое радио-устройство N%1 тип %2 код ")
                        .arg(int(reply.data[0]) + 17)
                        .arg(int(reply.data[5])) +
                    HexBytesText(reply.data + 1, 4).trimmed());
        }
    } else if (del || delAll) {
        // Zero-filled, so delete-all writes an empty table.
        std::uint8_t table[RadioStore::TableSize] = {};
        if (del) {
            failure = readTable();
            if (failure.isEmpty())
                std::copy_n(reply.data, RadioStore::TableSize, table);
            // Only the chosen cell's 6 bytes are cleared, and the rest of the table read is
            // written back unchanged. When the read failed, the write below is skipped.
            std::fill_n(table + (cell - 17) * 6, 6, 0);
        }
        if (failure.isEmpty()) {
            ch.WriteRadioTable(run.code, table, RadioStore::TableSize);
            failure = run.waitFor(0x10, reply);
        }
    }
    // Every path that has not failed ends by reading the table back, so the output shows what the
    // device now holds.
    if (failure.isEmpty())
        failure = readTable();
    // The channel is stopped before any result is printed or stored.
    ch.Stop();
    if (failure == QLatin1String("interrupted"))
        return fail(QStringLiteral("Операция прервана"));
    if (!failure.isEmpty())
        return fail(failure);
    // Only a table of the expected length is printed and stored.
    if (reply.len != 98)
        return fail(QStringLiteral("Получена таблица устройств неверной длины (%1 байт)").arg(reply.len));
    for (int i = 0; i < 16; ++i)
        out(radioLine(reply.data, i));
    // Stored with the current time. A notice goes to standard error, and only a failed save
    // changes the exit status.
    const RadioStoreOutcome stored = storeRadioTable(*ws, reply.data, RadioStore::TableSize, QDateTime::currentDateTime());
    if (!stored.notice.isEmpty())
        std::fprintf(stderr, "%s\n", stored.notice.toUtf8().constData());
    if (stored.result == RadioStoreResult::SaveFailed)
        return fail(QStringLiteral("Ошибка записи на диск\n") + ws->radioPath());
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Touch Memory keys of a record, as the keys window shows and sets them.

int cmdKeys(const ObjectDatabase& db, int row) {
    const ObjectRecord& rec = db.slot(row - 1);
    // Partitions and slots are walked 1-based and unset slots are skipped, so a record without
    // keys prints nothing.
    for (int p = 1; p <= kKeyPartitions; ++p)
        for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
            const KeySlotView v{rec.bytes.data() + keySlotOffset(p, s)};
            if (!v.isSet())
                continue;
            out(QStringList{QString::number(p), QString::number(s), subscriberGridText(v.subscriber()),
                            keyCodeText(v.code()).trimmed(),
                            v.enteredAt() > 0.1 ? fromDayCount(v.enteredAt()).toString(Qt::ISODate) : QString()}
                    .join(QLatin1Char('\t')));
        }
    return 0;
}

int cmdKey(ObjectDatabase& db, const Args& a, int row) {
    bool okP = false, okS = false;
    // main has already checked for 3 positional words with --delete and 4 otherwise, so these
    // indexes exist.
    const int p = a.positional[1].toInt(&okP), s = a.positional[2].toInt(&okS);
    if (!okP || !okS || p < 1 || p > kKeyPartitions || s < 1 || s > kKeySlotsPerPartition)
        return usage();
    ObjectRecord& rec = db.slot(row - 1);
    if (!rec.isUsed())
        return fail(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"));
    // Keys are bound to partitions, so a record without the partitions option is refused before
    // anything changes.
    if (!rec.option(opt::Partitions))
        return fail(QStringLiteral("У объекта не включена поддержка разделов: ключи к разделам не привязываются"));
    std::uint8_t* slot = rec.bytes.data() + keySlotOffset(p, s);
    if (a.remove) {
        // Deleting zero-fills the whole slot.
        std::fill_n(slot, kKeySlotSize, 0);
    } else {
        std::uint8_t code[6];
        // Code text that does not parse as a station key changes nothing.
        if (!parseStationKeyText(a.positional[3], code))
            return fail(QStringLiteral("Введен неверный код ключа!"));
        // The subscribers the dialog would offer: those of the partition's other keys are taken.
        const QStringList offered = subscriberList(rec.bytes.data() + keySlotOffset(p, 1));
        int subscriber = a.subscriber;
        // Without --subscriber the first offered one is taken, and an explicit number must also be
        // among those offered; an empty offer list refuses every request.
        if (subscriber == 0 && !offered.isEmpty())
            subscriber = subscriberNumber(offered.first());
        bool free = false;
        for (const QString& item : offered)
            free = free || subscriberNumber(item) == subscriber;
        if (!free)
            return fail(QStringLiteral("Абонент %1 уже привязан к ключу этого раздела").arg(subscriber));
        // The entry date is today's day count from the system clock.
        setKeySlot(slot, subscriber, code, toDayCount(SystemClock::instance().now()));
    }
    if (!SaveDatabase(a.db, db))
        return fail(QStringLiteral("Ошибка записи на диск"));
    // The saved result is shown by printing all keys of the row.
    return cmdKeys(db, row);
}

int cmdReadKey() {
    OwfsReader reader;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    const QString failure = QStringLiteral(
        "Ошибка устройства чтения ключа. Проверьте подключение считывателя и наличие драйверов 1Wire");
    // At least one 1-Wire port must exist and port 0 must open; otherwise the reader error is
    // reported.
    const bool ports = reader.Enum1WirePorts() >= 1;
    const int handle = reader.Open1WirePort(0);
    if (!ports || handle < 0)
        return fail(failure);
    // As the dialog does: the same key four times, the last two each more than 300 ms after the count
    // before.
    KeyConfirmer confirm;
    std::uint8_t rom[8] = {};
    bool failed = false;
    // Reads until the confirmer has its key, a read fails, or Ctrl+C raises the flag; the port is
    // closed after any of these.
    while (!g_interrupted && !confirm.done())
        if (!confirm.feed(reader.Read1WireBlocking(handle, rom), rom, SystemClock::instance().tick())) {
            failed = true;
            break;
        }
    reader.Close1WirePort(handle);
    if (failed)
        return fail(failure);
    if (!confirm.done())
        return fail(QStringLiteral("Считывание ключа прервано"));
    std::uint8_t code[6];
    // The key code is packed from the candidate's bytes, starting at the second.
    PackKeyCode(confirm.candidate() + 1, code);
    out(keyCodeText(code).trimmed());
    return 0;
}

// The zone extender's outputs as the output settings window shows them, one output a line.
int cmdOutputs(const ObjectDatabase& db, int row) {
    const ObjectRecord& rec = db.slot(row - 1);
    for (int n = 1; n <= kExtOutputs; ++n) {
        const ExtOutputView v = loadExtOutput(rec, n);
        // Function, event, partition and blink mode are printed by name, followed by the repeat
        // count and the on and off times.
        out(QStringList{QString::number(n), extFunctionName(n, v.function), extEventName(n, v.event),
                        extPartitionName(v.partition), blinkModeName(v.mode), QString::number(v.repeat),
                        QString::number(v.onMs), QString::number(v.offMs)}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

int cmdPorts() {
    // A default-constructed driver lists the cables; each line gives the serial and then the port,
    // the forms that --serial and --port take.
    for (const SerialCable& c : SerialFtdiDriver().cables())
        out(c.serial + QLatin1Char('\t') + c.port);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // parse receives the full argument list, including the program name, which it skips.
    const auto parsed = parse(app.arguments());
    if (!parsed || parsed->command.isEmpty())
        return usage();
    const Args& a = *parsed;
    // Options used by only some commands are refused with any other command instead of being
    // ignored.
    if ((a.remove || a.subscriber != 0) && a.command != QLatin1String("key"))
        return usage();
    if ((!a.count.isEmpty() || !a.interval.isEmpty()) && a.command != QLatin1String("state"))
        return usage();

    // The device commands come first. None of them reads the database here, and only radio takes a
    // lock, which it handles itself.
    if (a.command == QLatin1String("ports"))
        return a.positional.isEmpty() ? cmdPorts() : usage();
    if (a.command == QLatin1String("read"))
        return a.positional.isEmpty() ? cmdRead(a) : usage();
    if (a.command == QLatin1String("radio"))
        return cmdRadio(a);
    if (a.command == QLatin1String("state"))
        return a.positional.isEmpty() ? cmdState(a) : usage();
    if (a.command == QLatin1String("output") || a.command == QLatin1String("sim"))
        return cmdSwitch(a);
    if (a.command == QLatin1String("read-key"))
        return a.positional.isEmpty() ? cmdReadKey() : usage();

    // The commands on the database, checked before the file is touched.
    const auto row = rowArg(a, 0);
    // Matches a database command with its exact count of positional words; a command with a row
    // also needs that row to be valid.
    const auto is = [&](const char* name, int args) {
        return a.command == QLatin1String(name) && a.positional.size() == args && (args == 0 || row);
    };
    const bool key = a.command == QLatin1String("key") && row &&
                     (a.remove ? a.positional.size() == 3 : a.positional.size() == 4);
    if (!is("list", 0) && !is("show", 1) && !is("image", 2) && !is("program", 1) && !is("keys", 1) && !key &&
        !is("outputs", 1))
        return usage();

    std::unique_ptr<QLockFile> lock;
    // Only program and key write the database, so only they take the lock, and they take it before
    // loading so no other program can change the file between load and save.
    if (is("program", 1) || key) {
        lock = lockFor(a.db);
        if (!lock)
            return 1;
    }
    auto db = std::make_unique<ObjectDatabase>();
    // A missing file is an empty database, as in the window; a file that is there and could not be
    // loaded is never worked on (a program command would save over it).
    const LoadReport loaded = LoadDatabaseReport(a.db, db->data(), ObjectDatabase::SlotCount, db->templ());
    if (const QString why = loadFailureText(a.db, loaded); !why.isEmpty())
        return fail(why);
    if (is("list", 0))
        return cmdList(*db);
    if (is("show", 1)) {
        for (const QString& line : recordLines(db->slot(*row - 1)))
            out(line);
        return 0;
    }
    if (is("image", 2))
        return cmdImage(*db, *row, a.positional[1]);
    if (is("keys", 1))
        return cmdKeys(*db, *row);
    if (is("outputs", 1))
        return cmdOutputs(*db, *row);
    if (key)
        return cmdKey(*db, a, *row);
    // Every other case has been ruled out above, so what remains is program.
    return cmdProgram(*db, a, *row);
}
