// uoo7-cli against uoo7-sim, both as the installer runs them: the simulated device on its
// pseudo-terminal, the tool on a database file, the real serial driver between them.
#include "dates.h"
#include "object_database.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace uoo7;

namespace {
struct CliRun {
    int exit;
    QString out, err;
};

CliRun cli(const QStringList& args) {
    // The user's own data folder stays out of the tests.
    static QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(UOO7_CLI), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class CliAgainstSim : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString db = dir.filePath(kDatabaseFileName);
    QProcess sim;
    QString port;

    void SetUp() override {
        ObjectDatabase d;
        ObjectRecord& r = d.slot(0);
        r.setDeviceCode(1234);
        r.setText(fld::CardName, QStringLiteral("Карта-1"));
        r.setText(fld::ObjectName, QStringLiteral("Аптека на Ленина"));
        r.setText(fld::ServerAddr1, u"gsm1.example.ru");
        r.setText(fld::ServerPort1, u"5001");
        r.bytes[fld::ZoneTypes.offset] = 4;
        r.setLayout(1);
        r.setProgId(0x00A5);
        r.setChangedAt(toDayCount(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
        ASSERT_TRUE(SaveDatabase(db, d));

        sim.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--version"), QStringLiteral("20.26.7")});
        ASSERT_TRUE(sim.waitForReadyRead(10000));
        port = QString::fromUtf8(sim.readLine()).trimmed();
        ASSERT_TRUE(port.startsWith(QLatin1String("/dev/")));
    }
    void TearDown() override {
        sim.terminate();
        sim.waitForFinished(5000);
    }
};
} // namespace

TEST_F(CliAgainstSim, ProgramStampsTheRowAndReadGivesTheSettingsBack) {
    const CliRun before = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    ASSERT_EQ(before.exit, 0) << before.err.toStdString();
    EXPECT_EQ(before.out, QStringLiteral("1\t1234\tКарта-1\tАптека на Ленина\t2026-01-02T03:04:05\t\t00A5\n"));

    const CliRun prog = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("1"),
                          QStringLiteral("--port"), port});
    ASSERT_EQ(prog.exit, 0) << prog.err.toStdString();
    ObjectDatabase after;
    ASSERT_TRUE(LoadDatabase(db, after));
    EXPECT_TRUE(after.slot(0).isProgrammed());
    EXPECT_EQ(after.slot(0).prevProgId(), 0x00A5);
    const QString id = QString::number(after.slot(0).progId(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(prog.out.contains(id));

    const QString imageFile = dir.filePath(QStringLiteral("read.bin"));
    const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--image"), imageFile});
    ASSERT_EQ(read.exit, 0) << read.err.toStdString();
    const QStringList lines = read.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("version\t20.26.7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("card_name\tКарта-1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("device_code\t1234")));
    EXPECT_TRUE(lines.contains(QStringLiteral("server_address1\tgsm1.example.ru")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zone_types\t4,0,0,0,0,0,0,0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("image_crc\t") + id));
    EXPECT_EQ(QFile(imageFile).size(), 682);
}

TEST_F(CliAgainstSim, FailuresAndUsage) {
    const CliRun empty = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("2"),
                           QStringLiteral("--port"), port});
    EXPECT_EQ(empty.exit, 1);
    EXPECT_TRUE(empty.err.startsWith(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!")));

    const CliRun noPort = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("1"),
                            QStringLiteral("--port"), dir.filePath(QStringLiteral("nothing"))});
    EXPECT_EQ(noPort.exit, 1);
    // The window's words, then the port and the system's reason.
    EXPECT_TRUE(noPort.err.startsWith(QStringLiteral("Программирование НЕ проведено!\n\nПричина:\nДрайвер FTDI не "
                                                     "отвечает.\nПроверьте наличие драйвера и перезапустите программу.\n") +
                                      dir.filePath(QStringLiteral("nothing")) + QStringLiteral(": ")))
        << noPort.err.toStdString();

    EXPECT_EQ(cli({QStringLiteral("show"), QStringLiteral("9001")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("frobnicate")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--serial"), QStringLiteral("X")}).exit, 2);

    const CliRun show = cli({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("1")});
    ASSERT_EQ(show.exit, 0);
    EXPECT_TRUE(show.out.contains(QStringLiteral("object_name\tАптека на Ленина\n")));
    EXPECT_TRUE(show.out.contains(QStringLiteral("prog_id\t00A5\n")));

    const QString imageFile = dir.filePath(QStringLiteral("img.bin"));
    ASSERT_EQ(cli({QStringLiteral("--db"), db, QStringLiteral("image"), QStringLiteral("1"), imageFile}).exit, 0);
    EXPECT_EQ(QFile(imageFile).size(), 682);
}

TEST(Cli, CtrlCStopsAnExchangeCleanly) {
    // A port where no device answers: the exchange stays in its first phase until stopped.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    QProcess p;
    p.start(QStringLiteral(UOO7_CLI), {QStringLiteral("read"), QStringLiteral("--port"), QString::fromLocal8Bit(::ptsname(master))});
    ASSERT_TRUE(p.waitForStarted());
    pollfd fd{master, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 20000), 1) << "the first PROG_V7 arrives";
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("Считывание ОСТАНОВЛЕНО!\n"));
    ::close(master);
}

TEST_F(CliAgainstSim, TextsKeepTheirColumnsAndReadShowsWhatTheViewerShows) {
    ObjectDatabase d;
    ASSERT_TRUE(LoadDatabase(db, d));
    ObjectRecord& r = d.slot(1);
    r = d.slot(0);
    r.setText(fld::ObjectName, QStringLiteral("a\tb\nc\\d\re"));
    const char card[] = "ABCDEFGHIJK"; // all 11 bytes, no terminator
    std::copy(card, card + 11, r.bytes.begin() + fld::CardName.offset);
    r.setDeviceCode(std::int32_t(0x80000001u));
    ASSERT_TRUE(SaveDatabase(db, d));

    const CliRun list = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    ASSERT_EQ(list.exit, 0);
    const QStringList rows = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].split(QLatin1Char('\t')).size(), 7);
    EXPECT_EQ(rows[1].split(QLatin1Char('\t')).at(3), QStringLiteral("a\\tb\\nc\\\\d\\re"));
    const CliRun show = cli({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("2")});
    EXPECT_TRUE(show.out.contains(QStringLiteral("\nobject_name\ta\\tb\\nc\\\\d\\re\n")));

    ASSERT_EQ(cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("2"), QStringLiteral("--port"), port}).exit, 0);
    const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--port"), port});
    ASSERT_EQ(read.exit, 0) << read.err.toStdString();
    const QStringList lines = read.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("card_name\tABCDEFGHIJK"))) << read.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("device_code\t2147483649")));
}

TEST(Cli, ADatabaseFileThatCannotBeLoadedIsNeitherListedNorReplaced) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    {
        ObjectDatabase d;
        d.slot(0).setChangedAt(46000);
        ASSERT_TRUE(SaveDatabase(db, d));
        QFile f(db);
        ASSERT_TRUE(f.resize(ObjectDatabase::FileSize - 1));
    }
    for (const QStringList& args : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("show"), QStringLiteral("1")},
                                    QStringList{QStringLiteral("program"), QStringLiteral("1"), QStringLiteral("--port"), QStringLiteral("/dev/null")}}) {
        const CliRun r = cli(QStringList{QStringLiteral("--db"), db} + args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::number(ObjectDatabase::FileSize - 1))) << r.err.toStdString();
    }
    EXPECT_EQ(QFile(db).size(), ObjectDatabase::FileSize - 1);

    // A FIFO in its place would block every command inside the open.
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_EQ(::mkfifo(QFile::encodeName(db).constData(), 0600), 0);
    const CliRun fifo = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    EXPECT_EQ(fifo.exit, 1);
    EXPECT_FALSE(fifo.err.isEmpty());
    EXPECT_EQ(cli({QStringLiteral("--db"), dir.filePath(QStringLiteral("none.V7")), QStringLiteral("list")}).exit, 0)
        << "a missing file is an empty database";
}

TEST(CliRadio, PairsDeletesAndKeepsTheTableOverATerminal) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    for (int slot : {0, 1}) {
        ObjectRecord& r = d.slot(slot);
        r.setDeviceCode(slot == 0 ? 32032 : 4321);
        r.setText(fld::CardName, QStringLiteral("К-%1").arg(slot));
        r.setLayout(1);
        r.bytes[fld::RadioSupport.offset] = 1;
        r.setChangedAt(46000.5);
    }
    ASSERT_TRUE(SaveDatabase(db, d));
    QProcess sim;
    sim.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--pairing-ms"), QStringLiteral("100")});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QString port = QString::fromUtf8(sim.readLine()).trimmed();
    const QStringList at = {QStringLiteral("--db"), db, QStringLiteral("--port"), port};
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("program"), QStringLiteral("1")}).exit, 0);

    const CliRun empty = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1")});
    ASSERT_EQ(empty.exit, 0) << empty.err.toStdString();
    QStringList lines = empty.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("17\t\tНе установлен\t0"));

    const CliRun pair = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                             QStringLiteral("18"), QStringLiteral("5"), QStringLiteral("2")});
    ASSERT_EQ(pair.exit, 0) << pair.err.toStdString();
    lines = pair.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], QStringLiteral("Привязано новое радио-устройство N18 тип 5 код C1 B2 A1 00"));
    EXPECT_EQ(lines[2], QStringLiteral("18\tC1 B2 A1 00\tПожарный датчик\t2"));
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                   QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")})
                  .exit,
              0);

    const CliRun del = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("delete"),
                                            QStringLiteral("18")});
    ASSERT_EQ(del.exit, 0) << del.err.toStdString();
    lines = del.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines[1], QStringLiteral("18\t\tНе установлен\t0"));
    EXPECT_EQ(lines[3], QStringLiteral("20\tC2 B2 A1 00\tТревожная кнопка\t0"));

    // The table is kept for the object, at its slot of the radio file beside the database.
    QFile radio(dir.filePath(QStringLiteral("RadioSensors.V7")));
    ASSERT_TRUE(radio.open(QIODevice::ReadOnly));
    const QByteArray all = radio.readAll();
    ASSERT_EQ(all.size(), 864000);
    EXPECT_EQ(all.mid(18, 6).toHex(), QByteArray("c2b2a1000100"));

    const CliRun used = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                             QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_EQ(used.exit, 1) << "a used cell is not paired over";
    EXPECT_TRUE(used.err.startsWith(QStringLiteral("Ячейка 20 занята")));

    const CliRun other = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("2")});
    EXPECT_EQ(other.exit, 1);
    EXPECT_EQ(other.err, QStringLiteral("Ошибка: несоответствие кода УОО\n"));
    EXPECT_EQ(cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                   QStringLiteral("33"), QStringLiteral("1"), QStringLiteral("0")})
                  .exit,
              2);
    sim.terminate();
    sim.waitForFinished(5000);

    // A device whose table fails its CRC: the line, and nothing stored.
    QProcess bad;
    bad.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--bad-table-crc")});
    ASSERT_TRUE(bad.waitForReadyRead(10000));
    const QStringList badAt = {QStringLiteral("--db"), db, QStringLiteral("--port"), QString::fromUtf8(bad.readLine()).trimmed()};
    ASSERT_EQ(cli(badAt + QStringList{QStringLiteral("program"), QStringLiteral("1")}).exit, 0);
    const CliRun crc = cli(badAt + QStringList{QStringLiteral("radio"), QStringLiteral("1")});
    EXPECT_EQ(crc.exit, 1);
    EXPECT_EQ(crc.err, QStringLiteral("Ошибка: неверная контрольная сумма таблицы\n"));
    bad.terminate();
    bad.waitForFinished(5000);
}

TEST(CliKeys, SetListDeleteAndReadAKey) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    d.slot(0).setDeviceCode(32032);
    d.slot(0).setLayout(1);
    d.slot(0).setChangedAt(46000.5);
    d.slot(1) = d.slot(0);
    d.slot(0).setOptions(1u << opt::Partitions);
    ASSERT_TRUE(SaveDatabase(db, d));
    const QStringList at = {QStringLiteral("--db"), db};
    auto run = [&](QStringList args) { return cli(at + args); };
    EXPECT_EQ(run({QStringLiteral("key"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"),
                   QStringLiteral("0A1B2C3D4E5F")})
                  .exit,
              1)
        << "no partitions, no keys to bind";
    {
        // The database open in the window: a change waits briefly, then gives up with the reason.
        QLockFile windowHolds(db + QStringLiteral(".lock"));
        ASSERT_TRUE(windowHolds.tryLock(0));
        const CliRun busy = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"),
                                 QStringLiteral("0A1B2C3D4E5F")});
        EXPECT_EQ(busy.exit, 1);
        EXPECT_TRUE(busy.err.contains(QStringLiteral("занята"))) << busy.err.toStdString();
        EXPECT_EQ(run({QStringLiteral("keys"), QStringLiteral("1")}).exit, 0) << "reading needs no lock";
    }

    const CliRun set = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"),
                            QStringLiteral("0A1B2C3D4E5F")});
    ASSERT_EQ(set.exit, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.startsWith(QStringLiteral("3\t2\tАбонент 1 (Ответственный)\t0a 1b 2c 3d 4e 5f\t")));
    EXPECT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3"),
                   QStringLiteral("000000000001"), QStringLiteral("--subscriber"), QStringLiteral("7")})
                  .exit,
              0);
    const CliRun taken = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("000000000002"), QStringLiteral("--subscriber"), QStringLiteral("7")});
    EXPECT_EQ(taken.exit, 1);
    const CliRun bad = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                            QStringLiteral("0A1B2C3D4E5G")});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_EQ(bad.err, QStringLiteral("Введен неверный код ключа!\n"));
    EXPECT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("1"),
                   QStringLiteral("0A1B2C3D4E5F")})
                  .exit,
              2)
        << "partitions 1..7";

    ASSERT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"),
                   QStringLiteral("--delete")})
                  .exit,
              0);
    const CliRun list = run({QStringLiteral("keys"), QStringLiteral("1")});
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("3\t3\tАбонент 7\t00 00 00 00 00 01\t")));

    // The image carries the key code at its place in the key table: partition 3, slot 3.
    const QString image = dir.filePath(QStringLiteral("img.bin"));
    ASSERT_EQ(run({QStringLiteral("image"), QStringLiteral("1"), image}).exit, 0);
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().mid(426 + 2 * 36 + 2 * 6, 6).toHex(), QByteArray("010000000000"));

    // A key from owfs's own simulated bus, confirmed four times.
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("UOO7_ONEWIRE"), QStringLiteral("--fake=01"));
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral(UOO7_CLI), {QStringLiteral("read-key")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-7][0-9a-f] ){5}[0-7][0-9a-f]\\n$"))
                    .match(QString::fromUtf8(reader.readAllStandardOutput()))
                    .hasMatch());
}

TEST(CliOutputs, EachOutputAsTheWindowShowsIt) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    ObjectRecord& r = d.slot(0);
    r.setChangedAt(46000.5);
    auto set = [&](int array, int n, int v) { r.bytes[std::size_t(333 + array * 8 + n - 1)] = std::uint8_t(v); };
    set(0, 3, 3), set(1, 3, 2), set(2, 3, 3), set(3, 3, 255), set(4, 3, 50), set(5, 3, 25);
    set(0, 5, 2), set(3, 5, 0), set(4, 5, 9);
    set(0, 6, 3), set(3, 6, 250), set(4, 6, 1), set(5, 6, 2);
    set(1, 7, 5), set(1, 8, 5); // the sixth event: an empty item on output 7 only
    ASSERT_TRUE(SaveDatabase(db, d));
    const CliRun run = cli({QStringLiteral("--db"), db, QStringLiteral("outputs"), QStringLiteral("1")});
    ASSERT_EQ(run.exit, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("1\tВыключен\tПостановка на охрану\tЛюбой\tВключен постоянно\t1\t0\t0"));
    EXPECT_EQ(lines[2], QStringLiteral("3\tПользовательский\tТревога\tРаздел 2\tБесконечное мигание\t1\t500\t250"));
    EXPECT_EQ(lines[4], QStringLiteral("5\tКТС Свет (раздел 4)\tПостановка на охрану\tЛюбой\tВключен постоянно\t1\t0\t0"));
    EXPECT_EQ(lines[5], QStringLiteral("6\tПользовательский\tПостановка на охрану\tЛюбой\tПользовательский\t244\t10\t20"));
    EXPECT_EQ(lines[6], QStringLiteral("7\tВыключен\t\tЛюбой\tВключен постоянно\t1\t0\t0"));
    EXPECT_EQ(lines[7], QStringLiteral("8\tВыключен\t(5)\tЛюбой\tВключен постоянно\t1\t0\t0"));
}

TEST(CliLive, StateOutputsAndSimOfARunningDevice) {
    QProcess sim;
    sim.start(QStringLiteral(UOO7_SIM), {});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QStringList port = {QStringLiteral("--port"), QString::fromUtf8(sim.readLine()).trimmed()};

    const CliRun state = cli(QStringList{QStringLiteral("state"), QStringLiteral("--count"), QStringLiteral("3"),
                                         QStringLiteral("--interval"), QStringLiteral("100")} + port);
    ASSERT_EQ(state.exit, 0) << state.err.toStdString();
    const QStringList lines = state.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QStringList columns = lines[0].split(QLatin1Char('\t'));
    ASSERT_EQ(columns.size(), 14);
    EXPECT_EQ(columns[0], QStringLiteral("1")) << "power present";
    EXPECT_EQ(columns[4], QStringLiteral("1")) << "SIM 1";
    EXPECT_EQ(columns[6], QStringLiteral("Шлейф 1: 0 Ом"));

    const CliRun buzzer = cli(QStringList{QStringLiteral("output"), QStringLiteral("0"), QStringLiteral("on")} + port);
    ASSERT_EQ(buzzer.exit, 0) << buzzer.err.toStdString();
    EXPECT_EQ(buzzer.out, QStringLiteral("Установлено значение выходов: 01 \n"));
    const CliRun two = cli(QStringList{QStringLiteral("sim"), QStringLiteral("2")} + port);
    ASSERT_EQ(two.exit, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, QStringLiteral("Установлено значение выходов: 81 \nНомер текущей SIM\t2\n")) << "the buzzer kept";
    EXPECT_EQ(cli(QStringList{QStringLiteral("sim"), QStringLiteral("3")} + port).exit, 2);
    sim.terminate();
    sim.waitForFinished(5000);
}
