// uoo7-cli: the object database and the device link without the window.
//
//   uoo7-cli [--db FILE] list
//   uoo7-cli [--db FILE] show ROW
//   uoo7-cli [--db FILE] image ROW FILE
//   uoo7-cli [--db FILE] program ROW [--port DEVICE | --serial SERIAL]
//   uoo7-cli read [--port DEVICE | --serial SERIAL] [--image FILE]
//   uoo7-cli ports
//
// Rows are numbered as in the main window's list, 1..9000. Exit status: 0 done, 1 failed (the reason on
// standard error, in the main window's words), 2 wrong usage. Ctrl+C stops a running exchange.
#include "dates.h"
#include "image.h"
#include "object_database.h"
#include "prog.h"
#include "record_text.h"
#include "serial_ftdi_driver.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

using namespace uoo7;

namespace {
FTDI_Controller* volatile g_running = nullptr;

extern "C" void onInterrupt(int) {
    if (FTDI_Controller* c = g_running)
        c->Stop(); // an atomic store: safe in a signal handler
}

void out(const QString& s) {
    const QByteArray b = s.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}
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
int usage() {
    std::fputs("usage: uoo7-cli [--db FILE] list | show ROW | image ROW FILE |\n"
               "                program ROW [--port DEVICE | --serial SERIAL] |\n"
               "                read [--port DEVICE | --serial SERIAL] [--image FILE] | ports\n",
               stderr);
    return 2;
}

struct Args {
    QString db = kDatabaseFileName;
    QString command;
    QStringList positional;
    QString port, serial, imageFile;
};

std::optional<Args> parse(const QStringList& argv) {
    Args a;
    for (int i = 1; i < argv.size(); ++i) {
        const QString& s = argv[i];
        auto value = [&](QString& into) {
            if (i + 1 >= argv.size())
                return false;
            into = argv[++i];
            return true;
        };
        if (s == QLatin1String("--db")) {
            if (!value(a.db))
                return std::nullopt;
        } else if (s == QLatin1String("--port")) {
            if (!value(a.port))
                return std::nullopt;
        } else if (s == QLatin1String("--serial")) {
            if (!value(a.serial))
                return std::nullopt;
        } else if (s == QLatin1String("--image")) {
            if (!value(a.imageFile))
                return std::nullopt;
        } else if (s.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else if (a.command.isEmpty()) {
            a.command = s;
        } else {
            a.positional << s;
        }
    }
    if (!a.port.isEmpty() && !a.serial.isEmpty())
        return std::nullopt;
    return a;
}

std::optional<int> rowArg(const Args& a, int index) {
    if (a.positional.size() <= index)
        return std::nullopt;
    bool ok = false;
    const int row = a.positional[index].toInt(&ok);
    if (!ok || row < 1 || row > ObjectDatabase::SlotCount)
        return std::nullopt;
    return row;
}

std::unique_ptr<SerialFtdiDriver> driverFor(const Args& a) {
    return a.port.isEmpty() ? std::make_unique<SerialFtdiDriver>() : std::make_unique<SerialFtdiDriver>(a.port);
}

// Runs an exchange with Ctrl+C wired to its stop.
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

int cmdList(const ObjectDatabase& db) {
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        const ObjectRecord& r = db.slot(i);
        if (!r.isUsed())
            continue;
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
    SeededRandomBytes random(SystemClock::instance().tick());
    const ObjectRecord& r = db.slot(row - 1);
    const int n = BuildDeviceImage(&r, image, nullptr, r.layout(), SystemClock::instance(), random);
    if (n == 0)
        return fail(unknownLayoutText());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(image), n) != n)
        return fail(QStringLiteral("Ошибка записи на диск"));
    return 0;
}

int cmdProgram(ObjectDatabase& db, const Args& a, int row) {
    ObjectRecord& rec = db.slot(row - 1);
    if (!rec.isUsed())
        return fail(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!\nВыберите запись с данными или создайте новую"));
    Clock& clock = SystemClock::instance();
    SeededRandomBytes random(clock.tick());
    std::uint8_t image[kImageExtendedSize];
    std::uint16_t crc = 0;
    const int n = BuildDeviceImage(&rec, image, &crc, rec.layout(), clock, random);
    if (n == 0)
        return fail(unknownLayoutText());

    const auto driver = driverFor(a);
    FTDI_Controller c(*driver, clock);
    c.SetCableSerial(a.serial);
    const QString frame = QStringLiteral("Программирование НЕ проведено!\n\nПричина:\n");
    if (const int open = c.OpenCable(image, n); open != kOpened)
        return failToOpen(frame + openFailureText(open), *driver);
    const int r = runExchange(c);
    if (r == kRunStopped)
        return fail(QStringLiteral("Программирование ОСТАНОВЛЕНО! УОО V7 остался не запрограммированным."));
    if (r != kRunDone)
        return fail(frame + runFailureText(r, true));

    rec.setProgrammedAt(toDayCount(clock.now()));
    rec.setPrevProgId(rec.progId());
    rec.setProgId(crc);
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
    if (const QString bad = acceptReadImage(c.data(), c.dataLength(), image, &layout); !bad.isEmpty())
        return fail(frame + bad);

    out(QStringLiteral("version\t") + c.version());
    out(QStringLiteral("programmed\t%1.%2.%3 %4:%5:%6")
            .arg(image[12]).arg(image[13]).arg(image[14]).arg(image[15]).arg(image[16]).arg(image[17]));
    out(QStringLiteral("image_crc\t") +
        idText(std::uint16_t(image[680] | image[681] << 8)));
    out(QStringLiteral("layout\t%1").arg(layout));
    for (const QString& line : imageSettingLines(image, layout))
        out(line);
    if (!a.imageFile.isEmpty()) {
        QFile f(a.imageFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(image), kImageExtendedSize) != kImageExtendedSize)
            return fail(QStringLiteral("Ошибка записи на диск"));
    }
    return 0;
}

int cmdPorts() {
    for (const SerialCable& c : SerialFtdiDriver().cables())
        out(c.serial + QLatin1Char('\t') + c.port);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto parsed = parse(app.arguments());
    if (!parsed || parsed->command.isEmpty())
        return usage();
    const Args& a = *parsed;

    if (a.command == QLatin1String("ports"))
        return a.positional.isEmpty() ? cmdPorts() : usage();
    if (a.command == QLatin1String("read"))
        return a.positional.isEmpty() ? cmdRead(a) : usage();

    // The commands on the database, checked before the file is touched.
    const auto row = rowArg(a, 0);
    const auto is = [&](const char* name, int args) {
        return a.command == QLatin1String(name) && a.positional.size() == args && (args == 0 || row);
    };
    if (!is("list", 0) && !is("show", 1) && !is("image", 2) && !is("program", 1))
        return usage();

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
    return cmdProgram(*db, a, *row);
}
