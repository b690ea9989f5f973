// uoo7-cli against uoo7-sim, both as the installer runs them: the simulated device on its
// pseudo-terminal, the tool on a database file, the real serial driver between them.
#include "file_bytes.h"
#include "backdated_file.h"
#include "dates.h"
#include "key_slots.h"
#include "object_database.h"
#include "varied_objects.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace uoo7;
using uoo7::test::fileBytes;
using uoo7::test::writeBackdated;

namespace {
// Result of one run of the tool: its exit code (-1 when the process did not end normally, e.g. it
// crashed or was killed by a signal) and its whole standard output and error decoded as UTF-8.
// Across these tests exit 2 marks a refused command line, exit 1 a failed operation and exit 3 a
// partial result or a found difference.
struct CliRun {
    int exit;
    QString out, err;
};

// Runs the tool at the build-time path UOO7_CLI with the given arguments, waits up to 60 s for it
// to end, then reads both streams in full. The static folder is made once per test process and
// shared by every call, so all commands in all tests see the same data home and none of them
// touches the user's.
CliRun cli(const QStringList& args) {
    // The user's own data folder stays out of the tests.
    static QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only this variable is overridden; the rest of the caller's environment is passed through
    // unchanged.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(UOO7_CLI), args);
    // The output is read only after the wait, so a command that fills its pipes is still collected
    // whole from QProcess's buffers.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Each test gets a fresh temporary folder, a database whose row 1 holds a known object, and a
// running simulator whose first output line is the path of its pseudo-terminal. The database is
// written before the simulator starts, and TearDown stops the simulator so no process outlives its
// test.
class CliAgainstSim : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, which is declared just above and so is already constructed; swapping
    // the two members would call filePath on an unbuilt object.
    QString db = dir.filePath(kDatabaseFileName);
    QProcess sim;
    QString port;

    void SetUp() override {
        ObjectDatabase d;
        // Slot 0 is row 1 in the tool's numbering: list prints it with a leading 1.
        ObjectRecord& r = d.slot(0);
        r.setDeviceCode(1234);
        r.setText(fld::CardName, QStringLiteral("Карта-1"));
        r.setText(fld::ObjectName, QStringLiteral("Аптека на Ленина"));
        r.setText(fld::ServerAddr1, u"gsm1.example.ru");
        r.setText(fld::ServerPort1, u"5001");
        // Written straight into the record's bytes; read later reports zone1_type 4 and zone2_type
        // 0, so this first byte is zone 1 and the next one stays 0.
        r.bytes[fld::ZoneTypes.offset] = 4;
        r.setLayout(1);
        // Becomes prevProgId once programmed; list and show print it as the four uppercase hex
        // digits 00A5.
        r.setProgId(0x00A5);
        // list prints this stamp back in its fifth column in ISO form, seconds included.
        r.setChangedAt(toDayCount(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));
        ASSERT_TRUE(SaveDatabase(db, d));

        // The version given here is what read later reports on its version line.
        sim.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--version"), QStringLiteral("20.26.7")});
        // The simulator prints its port as its first line; without it within 10 s the test stops
        // before any command runs.
        ASSERT_TRUE(sim.waitForReadyRead(10000));
        port = QString::fromUtf8(sim.readLine()).trimmed();
        // A port path is expected under /dev/, which also rules out an error message read in its
        // place.
        ASSERT_TRUE(port.startsWith(QLatin1String("/dev/")));
    }
    void TearDown() override {
        // terminate sends SIGTERM; the 5 s wait keeps the next test from starting with this
        // simulator still holding its terminal.
        sim.terminate();
        sim.waitForFinished(5000);
    }
};
} // namespace

TEST_F(CliAgainstSim, ProgramStampsTheRowAndReadGivesTheSettingsBack) {
    // list before programming: row, device code, card name, object name, change stamp, an empty
    // column and the current prog id.
    const CliRun before = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    ASSERT_EQ(before.exit, 0) << before.err.toStdString();
    EXPECT_EQ(before.out, QStringLiteral("1\t1234\tКарта-1\tАптека на Ленина\t2026-01-02T03:04:05\t\t00A5\n"));

    // Programming row 1 over the simulator's port through the real serial driver.
    const CliRun prog = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("1"),
                          QStringLiteral("--port"), port});
    ASSERT_EQ(prog.exit, 0) << prog.err.toStdString();
    ObjectDatabase after;
    ASSERT_TRUE(LoadDatabase(db, after));
    // After a successful program the record is marked programmed and the earlier id 0x00A5 moves
    // into prevProgId; the new progId is what the device then reports as image_crc.
    EXPECT_TRUE(after.slot(0).isProgrammed());
    EXPECT_EQ(after.slot(0).prevProgId(), 0x00A5);
    // Formats the new id as program and read print it: e.g. 0x1F gives "1f", padded to "001f",
    // then "001F".
    const QString id = QString::number(after.slot(0).progId(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(prog.out.contains(id));

    const QString imageFile = dir.filePath(QStringLiteral("read.bin"));
    // read needs no database, only the port; --image also writes the raw image it read to the
    // file.
    const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--image"), imageFile});
    ASSERT_EQ(read.exit, 0) << read.err.toStdString();
    // Splitting on newline lets each expected name<TAB>value line be matched whole, not as a
    // substring of a longer value.
    const QStringList lines = read.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("version\t20.26.7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("card_name\tКарта-1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("device_code\t1234")));
    EXPECT_TRUE(lines.contains(QStringLiteral("server_address1\tgsm1.example.ru")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zone1_type\t4")));
    EXPECT_TRUE(lines.contains(QStringLiteral("zone2_type\t0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("image_crc\t") + id));
    // The image read back from the device has the same size the image command writes from the
    // database below.
    EXPECT_EQ(QFile(imageFile).size(), 682);
    // The JSON form uses the same names as the text lines, with numbers as JSON numbers and
    // image_crc as its hex string.
    const CliRun readJson = cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--json")});
    ASSERT_EQ(readJson.exit, 0) << readJson.err.toStdString();
    const QJsonObject read1 = QJsonDocument::fromJson(readJson.out.toUtf8()).object();
    EXPECT_EQ(read1.value(QStringLiteral("device_code")).toInt(), 1234);
    EXPECT_EQ(read1.value(QStringLiteral("card_name")).toString(), QStringLiteral("Карта-1"));
    EXPECT_EQ(read1.value(QStringLiteral("zone1_type")).toInt(), 4);
    EXPECT_EQ(read1.value(QStringLiteral("image_crc")).toString(), id);

    // The device's time stamp in the form show gives the record's: the two are taken moments apart.
    const auto field = [](const QString& text, const QString& name) {
        // With MultilineOption, ^ and $ match at each line, so the pattern finds the named line
        // anywhere in the output; a missing name yields an empty string, which the stamp and
        // validity checks below then reject.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^") + name + QStringLiteral("\t(.*)$"), QRegularExpression::MultilineOption)
                .match(text);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    const QString stamp = field(read.out, QStringLiteral("programmed"));
    // The device stamp must be a full ISO date and time to the second, no zone and no fraction.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")).match(stamp).hasMatch())
        << stamp.toStdString();
    const CliRun show = cli({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("1")});
    // show names the record's stamp programmed_at, while read names the device's programmed.
    const QDateTime programmed = QDateTime::fromString(field(show.out, QStringLiteral("programmed_at")), Qt::ISODate);
    ASSERT_TRUE(programmed.isValid()) << show.out.toStdString();
    // Up to 120 s apart is accepted, since program and read run as separate commands a moment
    // apart.
    EXPECT_LE(std::abs(QDateTime::fromString(stamp, Qt::ISODate).secsTo(programmed)), 120) << stamp.toStdString();
}

TEST_F(CliAgainstSim, FailuresAndUsage) {
    // Row 2 was never filled by SetUp, so program refuses it with the window's empty-record
    // message and exit 1.
    const CliRun empty = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("2"),
                           QStringLiteral("--port"), port});
    EXPECT_EQ(empty.exit, 1);
    EXPECT_TRUE(empty.err.startsWith(QStringLiteral("Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!")));

    // A path inside the temporary folder that does not exist stands for an unplugged cable.
    const CliRun noPort = cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("1"),
                            QStringLiteral("--port"), dir.filePath(QStringLiteral("nothing"))});
    EXPECT_EQ(noPort.exit, 1);
    // The window's words, then the port and the system's reason.
    EXPECT_TRUE(noPort.err.startsWith(QStringLiteral("Программирование НЕ проведено!\n\nПричина:\nДрайвер FTDI не "
                                                     "отвечает.\nПроверьте наличие драйвера и перезапустите программу.\n") +
                                      dir.filePath(QStringLiteral("nothing")) + QStringLiteral(": ")))
        << noPort.err.toStdString();

    // Row 9001 is outside 1..9000, a usage error (exit 2) caught without any database.
    EXPECT_EQ(cli({QStringLiteral("show"), QStringLiteral("9001")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("frobnicate")}).exit, 2);
    // Giving both --port and --serial is refused as a usage error before the port is opened.
    EXPECT_EQ(cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--serial"), QStringLiteral("X")}).exit, 2);

    // show prints name<TAB>value lines ending in a newline; texts and the prog id appear as list
    // shows them.
    const CliRun show = cli({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("1")});
    ASSERT_EQ(show.exit, 0);
    EXPECT_TRUE(show.out.contains(QStringLiteral("object_name\tАптека на Ленина\n")));
    EXPECT_TRUE(show.out.contains(QStringLiteral("prog_id\t00A5\n")));

    const QString imageFile = dir.filePath(QStringLiteral("img.bin"));
    // image writes row 1's device image from the database alone, with no device; 682 bytes like
    // the one read from the device.
    ASSERT_EQ(cli({QStringLiteral("--db"), db, QStringLiteral("image"), QStringLiteral("1"), imageFile}).exit, 0);
    EXPECT_EQ(QFile(imageFile).size(), 682);
}

TEST(Cli, CtrlCStopsAnExchangeCleanly) {
    // A port where no device answers: the exchange stays in its first phase until stopped.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt below must run before the slave named by ptsname can be opened by the
    // tool.
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    QProcess p;
    p.start(QStringLiteral(UOO7_CLI), {QStringLiteral("read"), QStringLiteral("--port"), QString::fromLocal8Bit(::ptsname(master))});
    ASSERT_TRUE(p.waitForStarted());
    // Readable master means the tool has written its first request to the slave, so the exchange
    // has begun before the signal is sent.
    pollfd fd{master, POLLIN, 0};
    // poll returns 1 for the one descriptor once data arrives; 0 would mean 20 s passed with
    // nothing sent.
    ASSERT_EQ(::poll(&fd, 1, 20000), 1) << "the first PROG_V7 arrives";
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    // A normal exit with code 1 shows the tool handled SIGINT itself instead of being killed by
    // it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    // Standard error must hold exactly this one line, nothing else.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("Считывание ОСТАНОВЛЕНО!\n"));
    ::close(master);
}

TEST_F(CliAgainstSim, TextsKeepTheirColumnsAndReadShowsWhatTheViewerShows) {
    // Row 2 is made from row 1 with texts that would break a tab-separated line if printed raw.
    ObjectDatabase d;
    ASSERT_TRUE(LoadDatabase(db, d));
    ObjectRecord& r = d.slot(1);
    // Copies the whole record, so row 2 starts with row 1's device code, settings and prog ids
    // before the edits below.
    r = d.slot(0);
    r.setText(fld::ObjectName, QStringLiteral("a\tb\nc\\d\re"));
    const char card[] = "ABCDEFGHIJK"; // all 11 bytes, no terminator
    // Written into the bytes directly, bypassing setText, so the field ends at its last byte with
    // no terminator; read must still print all 11 characters.
    std::copy(card, card + 11, r.bytes.begin() + fld::CardName.offset);
    // 0x80000001 stored as a signed 32-bit value is -2147483647; read prints it as the unsigned
    // 2147483649.
    r.setDeviceCode(std::int32_t(0x80000001u));
    ASSERT_TRUE(SaveDatabase(db, d));

    const CliRun list = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    ASSERT_EQ(list.exit, 0);
    // Only rows 1 and 2 are used, so list gives exactly two lines.
    const QStringList rows = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    // Seven columns as in row 1: escaping keeps the tab and newline in the name from adding
    // columns or rows.
    EXPECT_EQ(rows[1].split(QLatin1Char('\t')).size(), 7);
    EXPECT_EQ(rows[1].split(QLatin1Char('\t')).at(3), QStringLiteral("a\\tb\\nc\\\\d\\re"));
    const CliRun show = cli({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("2")});
    // show escapes the same way, so its object_name line is a single line too.
    EXPECT_TRUE(show.out.contains(QStringLiteral("\nobject_name\ta\\tb\\nc\\\\d\\re\n")));

    // Programming row 2 puts its card name and device code on the simulator for the read below.
    ASSERT_EQ(cli({QStringLiteral("--db"), db, QStringLiteral("program"), QStringLiteral("2"), QStringLiteral("--port"), port}).exit, 0);
    const CliRun read = cli({QStringLiteral("read"), QStringLiteral("--port"), port});
    ASSERT_EQ(read.exit, 0) << read.err.toStdString();
    const QStringList lines = read.out.split(QLatin1Char('\n'));
    // All 11 bytes come back as text, none cut off for lack of a terminator.
    EXPECT_TRUE(lines.contains(QStringLiteral("card_name\tABCDEFGHIJK"))) << read.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("device_code\t2147483649")));
}

TEST(Cli, ADatabaseFileThatCannotBeLoadedIsNeitherListedNorReplaced) {
    // This test needs no simulator: every command here fails on the database before any port is
    // used.
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    {
        ObjectDatabase d;
        // Gives slot 0 a change stamp before saving; the file is then cut one byte short of its
        // full size.
        d.slot(0).setChangedAt(46000);
        ASSERT_TRUE(SaveDatabase(db, d));
        QFile f(db);
        // FileSize - 1 bytes is a size the loader must reject rather than read as a short
        // database.
        ASSERT_TRUE(f.resize(ObjectDatabase::FileSize - 1));
    }
    // Reading and programming commands alike must refuse the short file with exit 1 and name its
    // size in the message.
    for (const QStringList& args : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("show"), QStringLiteral("1")},
                                    QStringList{QStringLiteral("program"), QStringLiteral("1"), QStringLiteral("--port"), QStringLiteral("/dev/null")}}) {
        const CliRun r = cli(QStringList{QStringLiteral("--db"), db} + args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::number(ObjectDatabase::FileSize - 1))) << r.err.toStdString();
    }
    // The size is unchanged, so no command rewrote or padded the file it could not load.
    EXPECT_EQ(QFile(db).size(), ObjectDatabase::FileSize - 1);

    // A FIFO in its place would block every command inside the open.
    ASSERT_TRUE(QFile::remove(db));
    // mkfifo makes a named pipe at the database path; opening it for reading would wait for a
    // writer that never comes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(db).constData(), 0600), 0);
    const CliRun fifo = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    EXPECT_EQ(fifo.exit, 1);
    // The failure must come with a message, not silently.
    EXPECT_FALSE(fifo.err.isEmpty());
    // A named database that does not exist fails with exit 1 instead of being treated as an empty
    // one.
    EXPECT_EQ(cli({QStringLiteral("--db"), dir.filePath(QStringLiteral("none.V7")), QStringLiteral("list")}).exit, 1)
        << "a database named and missing is no empty one";
}

TEST(CliRadio, PairsDeletesAndKeepsTheTableOverATerminal) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    // Two rows with radio support and different device codes: 32032 for row 1, 4321 for row 2.
    for (int slot : {0, 1}) {
        ObjectRecord& r = d.slot(slot);
        r.setDeviceCode(slot == 0 ? 32032 : 4321);
        r.setText(fld::CardName, QStringLiteral("К-%1").arg(slot));
        r.setLayout(1);
        r.bytes[fld::RadioSupport.offset] = 1;
        r.setChangedAt(46000.5);
    }
    // Only row 1 is programmed into the simulator below, so the device carries 32032.
    ASSERT_TRUE(SaveDatabase(db, d));
    QProcess sim;
    sim.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--pairing-ms"), QStringLiteral("100")});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QString port = QString::fromUtf8(sim.readLine()).trimmed();
    // Options may stand before the command; this common prefix is reused by every radio call.
    const QStringList at = {QStringLiteral("--db"), db, QStringLiteral("--port"), port};
    // Programming row 1 first is needed: radio works only against the device programmed with that
    // row's code.
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("program"), QStringLiteral("1")}).exit, 0);

    // radio with no action prints the table; 16 lines for cells 17 to 32, the first one empty: no
    // code, "Не установлен", partition 0.
    const CliRun empty = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1")});
    ASSERT_EQ(empty.exit, 0) << empty.err.toStdString();
    QStringList lines = empty.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("17\t\tНе установлен\t0"));

    // pair arguments are cell, device type and partition: cell 18, type 5, partition 2.
    const CliRun pair = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                             QStringLiteral("18"), QStringLiteral("5"), QStringLiteral("2")});
    ASSERT_EQ(pair.exit, 0) << pair.err.toStdString();
    // The prompt goes to standard error, so standard output stays the table alone.
    EXPECT_TRUE(pair.err.startsWith(QStringLiteral("Ожидание сигнала от радиоустройства"))) << pair.err.toStdString();
    EXPECT_TRUE(pair.err.contains(QStringLiteral("не более 30 с"))) << pair.err.toStdString();
    lines = pair.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One announcement line plus the 16 table lines; lines[2] is cell 18 because lines[1] is cell
    // 17.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], QStringLiteral("Привязано новое радио-устройство N18 тип 5 код C1 B2 A1 00"));
    EXPECT_EQ(lines[2], QStringLiteral("18\tC1 B2 A1 00\tПожарный датчик\t2"));
    // A second device in cell 20, type 1, partition 0, gets its own code from the simulator.
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                   QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")})
                  .exit,
              0);

    // delete prints only the table, so lines[1] is cell 18 (now empty) and lines[3] is cell 20.
    const CliRun del = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("delete"),
                                            QStringLiteral("18")});
    ASSERT_EQ(del.exit, 0) << del.err.toStdString();
    lines = del.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines[1], QStringLiteral("18\t\tНе установлен\t0"));
    EXPECT_EQ(lines[3], QStringLiteral("20\tC2 B2 A1 00\tТревожная кнопка\t0"));

    // The table is kept for the object, at its slot of the radio file beside the database.
    QFile radio(dir.filePath(QStringLiteral("RadioSensors.V7")));
    // The radio file beside the database is opened and checked at its full fixed size.
    ASSERT_TRUE(radio.open(QIODevice::ReadOnly));
    const QByteArray all = radio.readAll();
    ASSERT_EQ(all.size(), 864000);
    // Bytes 18 to 23 must hold C2 B2 A1 00, cell 20's code as the table prints it, followed by 01
    // 00.
    EXPECT_EQ(all.mid(18, 6).toHex(), QByteArray("c2b2a1000100"));

    const CliRun used = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                             QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("0")});
    // Cell 20 holds a device, so pairing it again fails with exit 1 rather than overwriting.
    EXPECT_EQ(used.exit, 1) << "a used cell is not paired over";
    EXPECT_TRUE(used.err.startsWith(QStringLiteral("Ячейка 20 занята")));

    // Row 2's code 4321 differs from the 32032 the device holds, so radio on row 2 is refused with
    // exit 1.
    const CliRun other = cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("2")});
    EXPECT_EQ(other.exit, 1);
    EXPECT_EQ(other.err, QStringLiteral("Ошибка: несоответствие кода УОО\n"));
    // Cell 33 lies outside 17..32, a usage error with exit 2.
    EXPECT_EQ(cli(at + QStringList{QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("pair"),
                                   QStringLiteral("33"), QStringLiteral("1"), QStringLiteral("0")})
                  .exit,
              2);
    // The first simulator is stopped before a second one starts on a new terminal.
    sim.terminate();
    sim.waitForFinished(5000);

    // A device whose table fails its CRC: the line, and nothing stored.
    QProcess bad;
    // A simulator started with --bad-table-crc; row 1 is programmed into it first so only the
    // table check can fail.
    bad.start(QStringLiteral(UOO7_SIM), {QStringLiteral("--bad-table-crc")});
    ASSERT_TRUE(bad.waitForReadyRead(10000));
    const QStringList badAt = {QStringLiteral("--db"), db, QStringLiteral("--port"), QString::fromUtf8(bad.readLine()).trimmed()};
    ASSERT_EQ(cli(badAt + QStringList{QStringLiteral("program"), QStringLiteral("1")}).exit, 0);
    const CliRun crc = cli(badAt + QStringList{QStringLiteral("radio"), QStringLiteral("1")});
    EXPECT_EQ(crc.exit, 1);
    // The table checksum failure is the only line on standard error and the exit is 1.
    EXPECT_EQ(crc.err, QStringLiteral("Ошибка: неверная контрольная сумма таблицы\n"));
    bad.terminate();
    bad.waitForFinished(5000);
}

TEST(CliKeys, SetListDeleteAndReadAKey) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    d.slot(0).setDeviceCode(32032);
    // Row 1 gets a device code, layout and stamp; row 2 is copied from it before the options are
    // set.
    d.slot(0).setLayout(1);
    d.slot(0).setChangedAt(46000.5);
    // The copy is taken before the partition option, so row 2 has none and binding a key there
    // fails with exit 1.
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
        // tryLock(0) takes the lock at once or fails; the tool is expected to find it held at the
        // database path plus ".lock".
        ASSERT_TRUE(windowHolds.tryLock(0));
        // key arguments are row, partition, slot and code; the write waits briefly, then fails
        // with exit 1.
        const CliRun busy = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"),
                                 QStringLiteral("0A1B2C3D4E5F")});
        EXPECT_EQ(busy.exit, 1);
        EXPECT_TRUE(busy.err.contains(QStringLiteral("занята"))) << busy.err.toStdString();
        // keys only reads the database and succeeds while the lock is held; QLockFile releases it
        // when the block ends.
        EXPECT_EQ(run({QStringLiteral("keys"), QStringLiteral("1")}).exit, 0) << "reading needs no lock";
    }

    // With no --subscriber the key gets subscriber 1, shown as "Абонент 1 (Ответственный)".
    const CliRun set = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"),
                            QStringLiteral("0A1B2C3D4E5F")});
    ASSERT_EQ(set.exit, 0) << set.err.toStdString();
    // The printed line shows the code lowercase, byte by byte, separated by spaces.
    EXPECT_TRUE(set.out.startsWith(QStringLiteral("3\t2\tАбонент 1 (Ответственный)\t0a 1b 2c 3d 4e 5f\t")));
    // Slot 3 of partition 3 gets subscriber 7; a second slot of that partition for subscriber 7 is
    // then refused with exit 1.
    EXPECT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3"),
                   QStringLiteral("000000000001"), QStringLiteral("--subscriber"), QStringLiteral("7")})
                  .exit,
              0);
    const CliRun taken = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("000000000002"), QStringLiteral("--subscriber"), QStringLiteral("7")});
    EXPECT_EQ(taken.exit, 1);
    // G is not a hex digit, so the code is refused with the window's message and exit 1.
    const CliRun bad = run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                            QStringLiteral("0A1B2C3D4E5G")});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_EQ(bad.err, QStringLiteral("Введен неверный код ключа!\n"));
    // Partition 8 lies outside 1..7, a usage error with exit 2.
    EXPECT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("1"),
                   QStringLiteral("0A1B2C3D4E5F")})
                  .exit,
              2)
        << "partitions 1..7";

    // Deleting slot 2 leaves slot 3 as the only key in row 1.
    ASSERT_EQ(run({QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"),
                   QStringLiteral("--delete")})
                  .exit,
              0);
    const CliRun list = run({QStringLiteral("keys"), QStringLiteral("1")});
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line remains: partition 3, slot 3, subscriber 7, code 00 00 00 00 00 01.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("3\t3\tАбонент 7\t00 00 00 00 00 01\t")));

    // The image carries the key code at its place in the key table: partition 3, slot 3.
    const QString image = dir.filePath(QStringLiteral("img.bin"));
    ASSERT_EQ(run({QStringLiteral("image"), QStringLiteral("1"), image}).exit, 0);
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // 426 + 72 + 12 is byte 510; the code entered as 000000000001 is stored with its bytes
    // reversed, 01 first.
    EXPECT_EQ(f.readAll().mid(426 + 2 * 36 + 2 * 6, 6).toHex(), QByteArray("010000000000"));

    // A key from owfs's own simulated bus, confirmed four times.
    QProcess reader;
    // The whole environment is kept and UOO7_ONEWIRE is added; read-key runs with no --db, since
    // it only reads a key.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("UOO7_ONEWIRE"), QStringLiteral("--fake=01"));
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral(UOO7_CLI), {QStringLiteral("read-key")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Six space-separated two-digit lowercase hex bytes, each first digit 0 to 7, then a newline,
    // and nothing else.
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
    // Byte 333 + array * 8 + n - 1 is output n's entry in table array: e.g. set(4, 3, 50) writes
    // byte 333 + 32 + 2 = 367. Tables 0 to 5 hold eight outputs each.
    auto set = [&](int array, int n, int v) { r.bytes[std::size_t(333 + array * 8 + n - 1)] = std::uint8_t(v); };
    set(0, 3, 3), set(1, 3, 2), set(2, 3, 3), set(3, 3, 255), set(4, 3, 50), set(5, 3, 25);
    set(0, 5, 2), set(3, 5, 0), set(4, 5, 9);
    set(0, 6, 3), set(3, 6, 250), set(4, 6, 1), set(5, 6, 2);
    set(1, 7, 5), set(1, 8, 5); // the sixth event: an empty item on output 7 only
    // Every output left untouched keeps zero in all six tables.
    ASSERT_TRUE(SaveDatabase(db, d));
    const CliRun run = cli({QStringLiteral("--db"), db, QStringLiteral("outputs"), QStringLiteral("1")});
    ASSERT_EQ(run.exit, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Eight lines, one per output, every one printed even when unset.
    ASSERT_EQ(lines.size(), 8);
    // Output 1 is all zeros: the line each untouched output shows.
    EXPECT_EQ(lines[0], QStringLiteral("1\tВыключен\tПостановка на охрану\tЛюбой\tВключен постоянно\t1\t0\t0"));
    // Tables 4 and 5 print times ten: 50 and 25 show as 500 and 250; table 0 value 3 shows as
    // "Пользовательский".
    EXPECT_EQ(lines[2], QStringLiteral("3\tПользовательский\tТревога\tРаздел 2\tБесконечное мигание\t1\t500\t250"));
    // Table 0 value 2 gives a named item, and table 3 value 0 prints with a 0 in the last two
    // columns although table 4 holds 9.
    EXPECT_EQ(lines[4], QStringLiteral("5\tКТС Свет (раздел 4)\tПостановка на охрану\tЛюбой\tВключен постоянно\t1\t0\t0"));
    // Table 3 value 250 prints "Пользовательский" and 244; tables 4 and 5 with 1 and 2 print 10
    // and 20.
    EXPECT_EQ(lines[5], QStringLiteral("6\tПользовательский\tПостановка на охрану\tЛюбой\tПользовательский\t244\t10\t20"));
    // Event value 5 prints as an empty item on output 7.
    EXPECT_EQ(lines[6], QStringLiteral("7\tВыключен\t\tЛюбой\tВключен постоянно\t1\t0\t0"));
    // The same event value 5 prints as "(5)" on output 8.
    EXPECT_EQ(lines[7], QStringLiteral("8\tВыключен\t(5)\tЛюбой\tВключен постоянно\t1\t0\t0"));
}

namespace {
// A state as `state` prints it: one name<TAB>value a line, the names in their fixed order.
QList<QPair<QString, QString>> stateFields(const QString& block) {
    // Splits each line at its first tab; a line with none keeps the whole line as its name
    // (left(-1) returns all of it) and "(no tab)" as value, so a name check fails visibly instead
    // of crashing.
    QList<QPair<QString, QString>> fields;
    for (const QString& line : block.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        fields.append({line.left(tab), tab < 0 ? QStringLiteral("(no tab)") : line.mid(tab + 1)});
    }
    return fields;
}
} // namespace

TEST(CliLive, StateOutputsAndSimOfARunningDevice) {
    QProcess sim;
    // A simulator with no options, used for the live commands state, output and sim.
    sim.start(QStringLiteral(UOO7_SIM), {});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    // The port option list is appended to each command below.
    const QStringList port = {QStringLiteral("--port"), QString::fromUtf8(sim.readLine()).trimmed()};

    // Three polls 100 ms apart; the blocks are separated by one empty line.
    const CliRun state = cli(QStringList{QStringLiteral("state"), QStringLiteral("--count"), QStringLiteral("3"),
                                         QStringLiteral("--interval"), QStringLiteral("100")} + port);
    ASSERT_EQ(state.exit, 0) << state.err.toStdString();
    const QStringList blocks = state.out.split(QStringLiteral("\n\n"));
    // Splitting at "\n\n" gives exactly three parts only if no empty line follows the last block.
    ASSERT_EQ(blocks.size(), 3) << "an empty line between states";
    const QStringList names = {QStringLiteral("code"),  QStringLiteral("sim"),   QStringLiteral("battery"),
                               QStringLiteral("supply"), QStringLiteral("power"), QStringLiteral("battery_present"),
                               QStringLiteral("outputs"), QStringLiteral("zone1"), QStringLiteral("zone2"),
                               QStringLiteral("zone3"), QStringLiteral("zone4"), QStringLiteral("zone5"),
                               QStringLiteral("zone6"), QStringLiteral("zone7"), QStringLiteral("zone8")};
    for (const QString& block : blocks) {
        const auto fields = stateFields(block);
        QStringList got;
        for (const auto& f : fields)
            got << f.first;
        // The names must come in this fixed order, so values can be looked up by position below.
        ASSERT_EQ(got, names) << block.toStdString();
        const auto value = [&](int i) { return fields[i].second; };
        // The simulated device: mains present, supplies of about 12.6 and 13.8 V, nothing switched yet.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(([0-9A-F]{2} ){3}[0-9A-F]{2})?$")).match(value(0)).hasMatch())
            << "a waiting code as the window shows it, or none: " << value(0).toStdString();
        // Field 1 is sim; the simulator starts on SIM 1.
        EXPECT_EQ(value(1), QStringLiteral("1"));
        // battery and supply ranges in millivolts, allowing for the simulator's small drift.
        EXPECT_TRUE(value(2).toInt() >= 12600 && value(2).toInt() <= 12660) << value(2).toStdString();
        EXPECT_TRUE(value(3).toInt() >= 13760 && value(3).toInt() <= 13800) << value(3).toStdString();
        // battery_present may be either 0 or 1 here, so only its form is checked.
        EXPECT_EQ(value(4), QStringLiteral("1")) << "power present";
        EXPECT_TRUE(value(5) == QLatin1String("0") || value(5) == QLatin1String("1")) << value(5).toStdString();
        // Output bits are printed as two hex digits: nothing switched is 00.
        EXPECT_EQ(value(6), QStringLiteral("00"));
        // The zones where the window reads them: zone 1 from body byte 3, zones 2 and 3 over the
        // supplies, the rest past the body.
        EXPECT_EQ(value(7), QStringLiteral("0"));
        // zone2 must equal the battery value and zone3 the supply value, the same readings shown
        // twice.
        EXPECT_EQ(value(8), value(2));
        EXPECT_EQ(value(9), value(3));
        // Zones 4 to 8 are fields 10 to 14 and must all read 0.
        for (int z = 10; z < 15; ++z)
            EXPECT_EQ(value(z), QStringLiteral("0")) << names[z].toStdString();
    }

    // One document for scripts: the state named as its lines name it.
    const CliRun json = cli(QStringList{QStringLiteral("state"), QStringLiteral("--json")} + port);
    // --json gives one object with one key per name; its values are strings, like sim as "1".
    ASSERT_EQ(json.exit, 0) << json.err.toStdString();
    const QJsonObject one = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(one.keys().size(), names.size());
    EXPECT_EQ(one.value(QStringLiteral("sim")).toString(), QStringLiteral("1"));

    // Output bit 0 on: the tool reports the whole output byte as 01.
    const CliRun buzzer = cli(QStringList{QStringLiteral("output"), QStringLiteral("0"), QStringLiteral("on")} + port);
    ASSERT_EQ(buzzer.exit, 0) << buzzer.err.toStdString();
    EXPECT_EQ(buzzer.out, QStringLiteral("Установлено значение выходов: 01 \n"));
    // Switching to SIM 2 reports 81: the 0x80 bit added to the 0x01 already set.
    const CliRun two = cli(QStringList{QStringLiteral("sim"), QStringLiteral("2")} + port);
    ASSERT_EQ(two.exit, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, QStringLiteral("Установлено значение выходов: 81 \nНомер текущей SIM\t2\n")) << "the buzzer kept";
    // SIM 3 is outside 1 or 2, a usage error with exit 2.
    EXPECT_EQ(cli(QStringList{QStringLiteral("sim"), QStringLiteral("3")} + port).exit, 2);

    // A single state, no --count: one block with no empty line after it.
    const CliRun after = cli(QStringList{QStringLiteral("state")} + port);
    ASSERT_EQ(after.exit, 0) << after.err.toStdString();
    EXPECT_FALSE(after.out.contains(QStringLiteral("\n\n"))) << "one state, no empty line";

    // Ctrl+C between two states a minute apart stops at once, not at the minute's end.
    QProcess watching;
    // Two states a minute apart: the signal arrives during the wait, after the first block is out.
    watching.start(QStringLiteral(UOO7_CLI), QStringList{QStringLiteral("state"), QStringLiteral("--count"), QStringLiteral("2"),
                                                         QStringLiteral("--interval"), QStringLiteral("60000")} + port);
    QByteArray first;
    // Reading until "zone8" ensures the whole first block was printed, so the tool is in its wait
    // when signalled.
    while (!first.contains("zone8") && watching.waitForReadyRead(10000))
        first += watching.readAllStandardOutput();
    ASSERT_TRUE(first.contains("zone8"));
    ::kill(pid_t(watching.processId()), SIGINT);
    // The process must end within 10 s, far short of the 60 s interval.
    EXPECT_TRUE(watching.waitForFinished(10000)) << "still waiting for the interval";
    EXPECT_EQ(watching.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(watching.readAllStandardError()).contains(QStringLiteral("прервана")));
    // The single state taken before the watch shows the SIM and output changes made above.
    const auto fields = stateFields(after.out);
    ASSERT_EQ(fields.size(), names.size());
    EXPECT_EQ(fields[1].second, QStringLiteral("2")) << "SIM 2 in use";
    // Field 6 is outputs, still 81 after the SIM change.
    EXPECT_EQ(fields[6].second, QStringLiteral("81"));
    sim.terminate();
    sim.waitForFinished(5000);
}

// ---------------------------------------------------------------------------------------------------
// The command line as scripts use it.

namespace {
// Every command name the top-level help must list and each of which has its own help.
const QStringList kCommands = {QStringLiteral("list"),    QStringLiteral("show"),     QStringLiteral("image"),
                               QStringLiteral("outputs"), QStringLiteral("program"),  QStringLiteral("read"),
                               QStringLiteral("ports"),   QStringLiteral("radio"),    QStringLiteral("keys"),
                               QStringLiteral("key"),     QStringLiteral("read-key"), QStringLiteral("state"),
                               QStringLiteral("output"),  QStringLiteral("sim"),      QStringLiteral("fields"),
                               QStringLiteral("export"),  QStringLiteral("import"),   QStringLiteral("set"),
                               QStringLiteral("new"),     QStringLiteral("delete"),   QStringLiteral("backups"),
                               QStringLiteral("restore")};

// Splits on single spaces, dropping empty pieces; no quoting, so an argument cannot hold a space.
QStringList words(const char* line) { return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
} // namespace

TEST(CliUsage, AWrongArgumentNamesItselfAndWhatItMayBe) {
    // Each is refused before any file or port is touched: nothing here exists.
    struct Case {
        // Space-separated command line passed to the tool.
        const char* args;
        const char* reason; // the first line on standard error
        bool hint;          // followed by where the help is
    };
    // None of these names an existing file or port, so each must fail in argument checking: exit
    // 2, empty standard output.
    const Case cases[] = {
        {"show 9001", "Неверный номер строки \"9001\": допустимо 1..9000", false},
        {"outputs 0", "Неверный номер строки \"0\": допустимо 1..9000", false},
        {"image x file.bin", "Неверный номер строки \"x\": допустимо 1..9000", false},
        {"key 1 9 1 0A1B2C3D4E5F", "Неверный раздел \"9\": допустимо 1..7", false},
        {"key 1 0 1 0A1B2C3D4E5F", "Неверный раздел \"0\": допустимо 1..7", false},
        {"key 1 3 7 0A1B2C3D4E5F", "Неверная ячейка \"7\": допустимо 1..6", false},
        {"key 1 3 2 0A1B2C3D4E5F --subscriber 33", "Неверный номер абонента --subscriber \"33\": допустимо 1..32", false},
        {"radio 1 pair 16 1 0", "Неверная ячейка \"16\": допустимо 17..32", false},
        {"radio 1 delete 33", "Неверная ячейка \"33\": допустимо 17..32", false},
        {"radio 1 pair 17 8 0", "Неверный тип устройства \"8\": допустимо 1..7", false},
        {"radio 1 pair 17 1 8", "Неверный раздел \"8\": допустимо 0..7", false},
        {"radio 1 unpair", "Неизвестное действие \"unpair\": допустимо pair, delete или delete-all", false},
        {"output 7 on", "Неверный бит выхода \"7\": допустимо 0..6", false},
        {"output -1 on", "Неверный бит выхода \"-1\": допустимо 0..6", false}, // a number, not an option
        {"output 1 yes", "Неверное состояние выхода \"yes\": допустимо on или off", false},
        {"sim 3", "Неверный номер SIM \"3\": допустимо 1 или 2", false},
        {"state --count 0", "Неверное число опросов --count \"0\": допустимо целое число от 1", false},
        {"state --interval soon", "Неверная пауза --interval \"soon\": допустимо целое число миллисекунд от 0", false},
        {"frobnicate", "Неизвестная команда \"frobnicate\"", true},
        {"--db x.V7", "Не указана команда", true},
        {"show", "Не указан аргумент ROW", true},
        {"key 1 3", "Не указан аргумент SLOT", true},
        {"radio 1 pair 17 1", "Не указан аргумент PARTITION", true},
        {"show 1 2", "Лишний аргумент \"2\"", true},
        {"key 1 3 2 0A1B2C3D4E5F --delete", "Лишний аргумент \"0A1B2C3D4E5F\"", true},
        {"list --port /dev/null", "Неизвестный параметр \"--port\"", true},
        {"read --port /dev/null --serial X", "Укажите либо --port, либо --serial, но не оба", true},
        {"list --db", "Не указано значение параметра --db", true},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(words(c.args));
        EXPECT_EQ(r.exit, 2) << c.args;
        EXPECT_TRUE(r.out.isEmpty()) << c.args;
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.args;
        // The first line on standard error must be exactly the case's reason.
        EXPECT_EQ(lines[0], QString::fromUtf8(c.reason)) << c.args;
        // Range errors print one line; unknown, missing and extra arguments add a second line
        // pointing to the help.
        EXPECT_EQ(lines.size(), c.hint ? 2 : 1) << c.args << "\n" << r.err.toStdString();
        if (c.hint && lines.size() > 1) {
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Справка: uoo7-cli "))) << lines[1].toStdString();
        }
    }
}

TEST(CliUsage, HelpForTheToolAndEveryCommandAndTheVersion) {
    // Top-level help goes to standard output with exit 0 and nothing on standard error.
    const CliRun tool = cli({QStringLiteral("--help")});
    ASSERT_EQ(tool.exit, 0);
    EXPECT_TRUE(tool.err.isEmpty());
    EXPECT_TRUE(tool.out.startsWith(QStringLiteral("Использование: uoo7-cli "))) << tool.out.toStdString();
    for (const QString& name : kCommands) {
        // A command is listed after a newline and two spaces, followed by a space (its arguments)
        // or by the line's end.
        EXPECT_TRUE(tool.out.contains(QStringLiteral("\n  ") + name + QLatin1Char(' ')) ||
                    tool.out.contains(QStringLiteral("\n  ") + name + QLatin1Char('\n')))
            << "listed: " << name.toStdString();
        // Help wherever it stands, before the command's arguments or after them.
        for (const QStringList& args : {QStringList{name, QStringLiteral("--help")}, QStringList{QStringLiteral("-h"), name}}) {
            // Both "name --help" and "-h name" must print that command's own usage, which starts
            // with its name.
            const CliRun r = cli(args);
            EXPECT_EQ(r.exit, 0) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Использование: uoo7-cli ") + name + QLatin1Char(' ')))
                << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("Параметры:"))) << r.out.toStdString();
        }
    }
    const CliRun key = cli({QStringLiteral("key"), QStringLiteral("--help")});
    // key's help names its own options and --db.
    for (const char* option : {"--subscriber", "--force", "--delete", "--db"})
        EXPECT_TRUE(key.out.contains(QLatin1String(option))) << option;
    // key works on the database alone, so its help must not offer --port.
    EXPECT_FALSE(key.out.contains(QLatin1String("--port"))) << "key talks to no device";
    EXPECT_TRUE(cli({QStringLiteral("state"), QStringLiteral("--help")}).out.contains(QLatin1String("--interval")));

    const CliRun version = cli({QStringLiteral("--version")});
    EXPECT_EQ(version.exit, 0);
    // UOO7_VERSION is a build-time string literal joined to the text here; the line is exactly the
    // name, version and a newline.
    EXPECT_EQ(version.out, QStringLiteral("uoo7-cli " UOO7_VERSION "\n"));
}

TEST(CliUsage, ANamedDatabaseThatIsNotThereIsAnError) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such.V7"));
    const QString reason = QStringLiteral("Файл базы данных \"%1\" не найден\n");
    // Every database command, reading or writing, with a path to a database that does not exist.
    const QStringList commands[] = {
        {QStringLiteral("list")},
        {QStringLiteral("show"), QStringLiteral("1")},
        {QStringLiteral("image"), QStringLiteral("1"), dir.filePath(QStringLiteral("img.bin"))},
        {QStringLiteral("outputs"), QStringLiteral("1")},
        {QStringLiteral("program"), QStringLiteral("1"), QStringLiteral("--port"), QStringLiteral("/dev/null")},
        {QStringLiteral("radio"), QStringLiteral("1"), QStringLiteral("--port"), QStringLiteral("/dev/null")},
        {QStringLiteral("keys"), QStringLiteral("1")},
        {QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("0A1B2C3D4E5F")},
        {QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("--delete")},
    };
    for (const QStringList& args : commands) {
        const CliRun r = cli(QStringList{QStringLiteral("--db"), missing} + args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        // Exit 1, standard error exactly the not-found message with the path, and nothing on
        // standard output.
        EXPECT_EQ(r.err, reason.arg(missing)) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    const QString folder = dir.filePath(QStringLiteral("nowhere"));
    // --data names a folder; the missing file reported is kDatabaseFileName inside it.
    const CliRun data = cli({QStringLiteral("--data"), folder, QStringLiteral("keys"), QStringLiteral("1")});
    EXPECT_EQ(data.exit, 1);
    EXPECT_EQ(data.err, reason.arg(QDir(folder).filePath(kDatabaseFileName)));
    // The temporary folder must still be empty: no failed command created the database, a lock, an
    // image or the named folder.
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "neither a database, nor a lock, nor an image was made";
}

namespace {
// A database whose row 1 is used and has partition support: keys can be bound to it.
ObjectDatabase partitionsDatabase() {
    // Row 1 with a device code, layout, stamp and the partition option; every other row stays
    // empty.
    ObjectDatabase d;
    d.slot(0).setDeviceCode(32032);
    d.slot(0).setLayout(1);
    d.slot(0).setChangedAt(46000.5);
    d.slot(0).setOptions(1u << opt::Partitions);
    return d;
}
} // namespace

TEST(CliKeys, ReadKeyFormAndStationFormAreTheSameKeyAndADuplicateIsRefused) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ASSERT_TRUE(SaveDatabase(db, partitionsDatabase()));
    // Each call prefixes --db and the key command, then the given row, partition, slot and code.
    auto key = [&](const QStringList& args) { return cli(QStringList{QStringLiteral("--db"), db, QStringLiteral("key")} + args); };
    // Reloads the file on each call so it reflects what the last command saved; a slot whose first
    // byte is 1 is set and its six code bytes start at offset 2, otherwise "unset".
    auto codeAt = [&](int partition, int slot) {
        ObjectDatabase now;
        EXPECT_TRUE(LoadDatabase(db, now));
        const std::uint8_t* s = now.slot(0).bytes.data() + keySlotOffset(partition, slot);
        return s[0] == 1 ? QByteArray(reinterpret_cast<const char*>(s + 2), 6).toHex() : QByteArray("unset");
    };

    // As read-key printed it (a trailing blank too), and as the station's card shows it: group 0 is
    // stored first either way.
    const QString printed = QStringLiteral("6a 17 1b 27 0c 67");
    // The printed form with spaces is accepted and shown back unchanged by keys.
    const CliRun fromReader = key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"), printed});
    ASSERT_EQ(fromReader.exit, 0) << fromReader.err.toStdString();
    EXPECT_TRUE(fromReader.out.startsWith(QStringLiteral("3\t1\tАбонент 1 (Ответственный)\t") + printed + QLatin1Char('\t')))
        << "keys shows it as read-key printed it";
    ASSERT_EQ(key({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("6A171B270C67")}).exit, 0);
    // A trailing blank after the six groups is accepted too.
    ASSERT_EQ(key({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("1"), printed + QLatin1Char(' ')}).exit, 0);
    // The stored bytes are the entered ones reversed: 6a 17 1b 27 0c 67 is stored as 67 0c 27 1b
    // 17 6a.
    EXPECT_EQ(codeAt(3, 1), QByteArray("670c271b176a"));
    EXPECT_EQ(codeAt(4, 1), codeAt(3, 1));
    // Partitions 3, 4 and 5 all hold the same stored code whichever form was entered.
    EXPECT_EQ(codeAt(5, 1), codeAt(3, 1));

    // Refused forms: five groups, a double space, a leading space, a non-hex digit, groups of
    // mixed width, seven groups.
    for (const char* bad : {"6a 17 1b 27 0c", "6a  17 1b 27 0c 67", " 6a 17 1b 27 0c 67", "6a 17 1b 27 0c 6g",
                            "6a17 1b 27 0c 67 00", "6a 17 1b 27 0c 67 00"}) {
        const CliRun r = key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3"), QString::fromLatin1(bad)});
        EXPECT_EQ(r.exit, 1) << bad;
        EXPECT_EQ(r.err, QStringLiteral("Введен неверный код ключа!\n")) << bad;
    }

    // The same key in another slot of the partition: refused with the window's question, unless forced;
    // in its own slot it is no duplicate.
    const CliRun twice = key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("6a171b270c67"),
                              QStringLiteral("--subscriber"), QStringLiteral("5")});
    // Same code as partition 3 slot 1, written as plain hex in slot 2 with subscriber 5: refused
    // with exit 1.
    EXPECT_EQ(twice.exit, 1);
    const QString forceHint = QStringLiteral("\nЧтобы привязать его ещё раз, добавьте --force.\n");
    // The message is the window's question for the slot already holding the key (partition 3, slot
    // 1, subscriber 1), then the hint to add --force.
    EXPECT_EQ(twice.err, duplicateKeyQuestion(3, 1, 1) + forceHint);
    // The refused slot stays unset.
    EXPECT_EQ(codeAt(3, 2), QByteArray("unset"));
    // Writing the code again into the slot that already holds it is not a duplicate.
    ASSERT_EQ(key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"), printed}).exit, 0) << "its own slot";
    const CliRun forced = key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), printed,
                               QStringLiteral("--subscriber"), QStringLiteral("5"), QStringLiteral("--force")});
    ASSERT_EQ(forced.exit, 0) << forced.err.toStdString();
    // With --force the key is written and nothing appears on standard error.
    EXPECT_TRUE(forced.err.isEmpty());
    EXPECT_EQ(codeAt(3, 2), codeAt(3, 1));
    // A third copy names the first slot that holds it.
    const CliRun third = key({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("6"), printed});
    // Slot 6 would be a third copy; the question names slot 1, the first slot holding it, not slot
    // 2.
    EXPECT_EQ(third.exit, 1);
    ObjectDatabase now;
    ASSERT_TRUE(LoadDatabase(db, now));
    const KeySlotView first{now.slot(0).bytes.data() + keySlotOffset(3, 1)};
    // The subscriber in the message is read back from slot 1's stored key.
    EXPECT_EQ(third.err, duplicateKeyQuestion(3, 1, first.subscriber()) + forceHint);
}

// What a killed writer leaves stops no later command: an empty lock file older than a few seconds is
// taken over, a killed save's copy is removed by whoever takes the lock, and a lock another computer
// left goes with --break-lock only.
TEST(CliLock, WhatAKilledWriterLeftIsCleanedUp) {
    // The database and its lock file path in one temporary folder.
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName), lock = db + QStringLiteral(".lock");
    ASSERT_TRUE(SaveDatabase(db, partitionsDatabase()));
    // --force is passed on every run, so each result depends on the lock alone and never on a
    // duplicate key.
    const auto key = [&](const QStringList& more = {}) {
        return cli(QStringList{QStringLiteral("--db"), db, QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("1"),
                               QStringLiteral("1"), QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("--force")} +
                   more);
    };
    // An empty lock file dated back 30 units by the helper: a lock left with no owner recorded.
    ASSERT_TRUE(writeBackdated(lock, {}, 30));
    // A file named like the database plus a suffix stands for the copy a killed save left behind.
    QFile stray(db + QStringLiteral(".q7Zx2P"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    const CliRun first = key();
    EXPECT_EQ(first.exit, 0) << first.err.toStdString();
    // The first command that takes the lock removes that leftover copy.
    EXPECT_FALSE(stray.exists()) << "a killed save's copy is removed";

    // A lock naming process 4242 on another host; its age alone does not let it be taken over.
    ASSERT_TRUE(writeBackdated(lock, "4242\nuoo7\nother-pc\n", 60));
    const CliRun busy = key();
    EXPECT_EQ(busy.exit, 1);
    // The refusal names the process and host read from the lock.
    EXPECT_TRUE(busy.err.contains(QStringLiteral("процесс 4242 на компьютере \"other-pc\""))) << busy.err.toStdString();
    const CliRun broken = key({QStringLiteral("--break-lock")});
    // --break-lock removes the other host's lock and the write succeeds.
    EXPECT_EQ(broken.exit, 0) << broken.err.toStdString();

    // The database under another letter case is named in the missing-file error.
    QTemporaryDir other;
    // The database copied under a lower-case name into a fresh folder that has no file under the
    // expected name.
    ASSERT_TRUE(QFile::copy(db, other.filePath(QStringLiteral("proginfo_12.v7"))));
    const CliRun variant = cli({QStringLiteral("--data"), other.path(), QStringLiteral("list")});
    // list still fails with exit 1, naming the file it found under the other case.
    EXPECT_EQ(variant.exit, 1);
    EXPECT_TRUE(variant.err.contains(QStringLiteral("\"proginfo_12.v7\""))) << variant.err.toStdString();

    // What the tool makes (here a device image with the PIN codes) is the owner's alone.
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    ASSERT_EQ(cli({QStringLiteral("--db"), db, QStringLiteral("image"), QStringLiteral("1"), image}).exit, 0);
    struct stat st {};
    // stat reads the new file's mode bits.
    ASSERT_EQ(::stat(QFile::encodeName(image).constData(), &st), 0);
    // Only owner read and write are set: 0600, no group or other access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---------------------------------------------------------------------------------------------------
// Objects beyond one workstation: export and import, provisioning, backups.

namespace {

// A folder holding a database of a few hundred varied objects and their radio tables.
void writeVaried(const QString& folder, int count = 300) {
    // Fills a database and a radio store with count objects via the shared helper, then saves both
    // under their fixed file names in the folder.
    ObjectDatabase db;
    RadioStore radio;
    test::fillVariedObjects(db, radio, count, 11);
    ASSERT_TRUE(SaveDatabase(QDir(folder).filePath(kDatabaseFileName), db));
    ASSERT_TRUE(radio.save(QDir(folder).filePath(kRadioFileName)));
}

// Prefixes --data with the folder to any command's arguments.
QStringList data(const QString& folder, QStringList args) { return QStringList{QStringLiteral("--data"), folder} + args; }

// field=value pairs passed to new: names, codes, PINs, both servers and ports, both APNs.
const QStringList kNewObject = {QStringLiteral("card_name=Н-1"),       QStringLiteral("device_code=4321"),
                                QStringLiteral("pin1=1111"),           QStringLiteral("pin2=2222"),
                                QStringLiteral("server_address1=a.ru"), QStringLiteral("server_address2=b.ru"),
                                QStringLiteral("server_port1=5000"),   QStringLiteral("server_port2=5001"),
                                QStringLiteral("apn1=internet"),       QStringLiteral("apn2=internet"),
                                QStringLiteral("object_name=Аптека")};
} // namespace

TEST(CliObjects, AJsonExportImportedIntoAnEmptyFolderGivesTheSameFilesBack) {
    QTemporaryDir a, b;
    writeVaried(a.path());
    const QString json = a.filePath(QStringLiteral("objects.json"));
    // The export's file extension chooses its form here: .json in this test, .csv in the next.
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), json})).exit, 0);
    const CliRun in = cli(data(b.path(), {QStringLiteral("import"), json}));
    ASSERT_EQ(in.exit, 0) << in.err.toStdString();
    // Importing into an empty folder adds all 300 objects.
    EXPECT_TRUE(in.out.contains(QStringLiteral("добавлено 300"))) << in.out.toStdString();
    // Only the slot area is compared, SlotCount records of Size bytes each from the start of the
    // file.
    const qint64 slotBytes = qint64(ObjectDatabase::SlotCount) * ObjectRecord::Size;
    EXPECT_EQ(fileBytes(b.filePath(kDatabaseFileName)).left(slotBytes), fileBytes(a.filePath(kDatabaseFileName)).left(slotBytes));
    // The radio file must come back whole and identical.
    EXPECT_EQ(fileBytes(b.filePath(kRadioFileName)), fileBytes(a.filePath(kRadioFileName)));
    // Imported once more: nothing is written, not even a backup.
    const CliRun again = cli(data(b.path(), {QStringLiteral("import"), json}));
    // The second import finds every object equal and reports 300 unchanged.
    EXPECT_EQ(again.exit, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("без изменений 300")));
    // backups prints nothing: no backup was made by either import into this folder.
    EXPECT_EQ(cli(data(b.path(), {QStringLiteral("backups")})).out, QString());
}

TEST(CliObjects, ACsvLineEditedInASpreadsheetChangesThatObjectOnly) {
    QTemporaryDir a;
    writeVaried(a.path(), 20);
    const QString csv = a.filePath(QStringLiteral("objects.csv"));
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), csv})).exit, 0);
    const QByteArray before = fileBytes(a.filePath(kDatabaseFileName));
    // As a spreadsheet saves it: the line of row 8 with another name and SIM number.
    QString text = QString::fromUtf8(fileBytes(csv));
    // The export's lines end in CR LF and its cells are separated by semicolons; the header names
    // the columns.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    const QStringList header = lines[0].split(QLatin1Char(';'));
    const qsizetype nameAt = header.indexOf(QStringLiteral("object_name")), simAt = header.indexOf(QStringLiteral("sim_number1"));
    for (QString& line : lines)
        if (line.startsWith(QStringLiteral("8;"))) {
            QStringList cells = line.split(QLatin1Char(';'));
            // The name holds a ";" and quotes: it spans cells; rebuild the line from the parts around it.
            const qsizetype extra = cells.size() - header.size();
            cells.erase(cells.begin() + nameAt, cells.begin() + nameAt + extra + 1);
            // A quoted cell with quotes doubled inside, as spreadsheets write it: the stored name
            // becomes Кафе "Уют".
            cells.insert(nameAt, QStringLiteral("\"Кафе \"\"Уют\"\"\""));
            // Done after the name is rebuilt, so simAt indexes a line aligned with the header
            // again.
            cells[simAt] = QStringLiteral("89990000000");
            line = cells.join(QLatin1Char(';'));
        }
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    f.close();
    // --on-conflict replace lets the edited row 8 overwrite the existing object.
    const CliRun in = cli(data(a.path(), {QStringLiteral("import"), csv, QStringLiteral("--on-conflict"), QStringLiteral("replace")}));
    ASSERT_EQ(in.exit, 0) << in.err.toStdString();
    // Of 20 objects, 1 replaced and 19 unchanged.
    EXPECT_TRUE(in.out.contains(QStringLiteral("заменено 1, без изменений 19"))) << in.out.toStdString();
    ObjectDatabase was, now;
    ASSERT_TRUE(LoadDatabase(a.filePath(kDatabaseFileName), now));
    // Restores the slot area of the file saved before the import into was, for comparison slot by
    // slot.
    std::memcpy(was.data(), before.constData(), std::size_t(ObjectDatabase::SlotCount) * ObjectRecord::Size);
    EXPECT_EQ(now.slot(7).text(fld::ObjectName), QStringLiteral("Кафе \"Уют\""));
    EXPECT_EQ(now.slot(7).text(fld::SimNumber1), QStringLiteral("89990000000"));
    // Every slot except 7 (row 8) must be equal, byte for byte.
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        if (i != 7) {
            ASSERT_EQ(now.slot(i), was.slot(i)) << i;
        }
    }
}

TEST(CliObjects, OneObjectThatFailsACheckIsReportedAndTheRestImported) {
    QTemporaryDir a, b;
    writeVaried(a.path(), 5);
    const QString json = a.filePath(QStringLiteral("objects.json"));
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), json})).exit, 0);
    // Object 2 takes object 1's device code.
    QJsonObject doc = QJsonDocument::fromJson(fileBytes(json)).object();
    // The export keeps its objects in an array under "objects".
    QJsonArray objects = doc.value(QStringLiteral("objects")).toArray();
    QJsonObject second = objects[1].toObject();
    // Object 2 takes object 1's device_code and partitions values.
    for (const char* name : {"device_code", "partitions"})
        second.insert(QLatin1String(name), objects[0].toObject().value(QLatin1String(name)));
    objects[1] = second;
    doc.insert(QStringLiteral("objects"), objects);
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
    f.close();
    const CliRun in = cli(data(b.path(), {QStringLiteral("import"), json}));
    // Exit 3: one object refused, the others imported.
    EXPECT_EQ(in.exit, 3);
    // The refusal names the object's place in the file, its row and the window's reason.
    EXPECT_TRUE(in.err.contains(QStringLiteral("объект 2 (строка 8): отклонён: Такой код УО уже есть в базе"))) << in.err.toStdString();
    EXPECT_TRUE(in.out.contains(QStringLiteral("добавлено 4"))) << in.out.toStdString();
    // A dry run says the same and writes nothing.
    QTemporaryDir c;
    // --dry-run gives the same exit 3 and creates no database in the fresh folder.
    EXPECT_EQ(cli(data(c.path(), {QStringLiteral("import"), json, QStringLiteral("--dry-run")})).exit, 3);
    EXPECT_FALSE(QFileInfo::exists(c.filePath(kDatabaseFileName)));
}

TEST(CliObjects, ASealedExportOpensWithItsPassphraseOnly) {
    QTemporaryDir a, b;
    writeVaried(a.path(), 3);
    const QString sealed = a.filePath(QStringLiteral("objects.json")), right = a.filePath(QStringLiteral("p")),
                  wrong = a.filePath(QStringLiteral("q"));
    // Each QFile closes when its loop pass ends, so both files are written in full before the
    // export reads one.
    for (const auto& [file, pass] : {std::pair{right, "секрет\n"}, std::pair{wrong, "секрет2\n"}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pass);
    }
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), sealed, QStringLiteral("--passphrase-file"), right})).exit, 0);
    // The plain name device_code does not appear in the sealed file.
    EXPECT_FALSE(fileBytes(sealed).contains("device_code"));
    // No passphrase, or the wrong one: exit 1, a message, and no database created.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--passphrase-file"), wrong}}) {
        const CliRun r = cli(data(b.path(), QStringList{QStringLiteral("import"), sealed} + extra));
        EXPECT_EQ(r.exit, 1);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(b.filePath(kDatabaseFileName)));
    }
    const CliRun r = cli(data(b.path(), {QStringLiteral("import"), sealed, QStringLiteral("--passphrase-file"), right}));
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // With the right passphrase all 3 objects are added.
    EXPECT_TRUE(r.out.contains(QStringLiteral("добавлено 3")));
}

TEST(CliObjects, NewSetAndDeleteRunTheWindowsChecksAndStampTheDate) {
    QTemporaryDir a;
    const CliRun made = cli(data(a.path(), QStringList{QStringLiteral("new")} + kNewObject));
    ASSERT_EQ(made.exit, 0) << made.err.toStdString();
    // new prints the row number it filled, 1 in an empty folder.
    EXPECT_EQ(made.out, QStringLiteral("1\n"));
    ObjectDatabase db;
    ASSERT_TRUE(LoadDatabase(a.filePath(kDatabaseFileName), db));
    EXPECT_TRUE(db.slot(0).isUsed());
    // new gives the object layout 1 and fills the update settings with their defaults.
    EXPECT_EQ(db.slot(0).layout(), 1) << "as an empty row shows a new object";
    EXPECT_FALSE(db.slot(0).text(fld::UpdateAddr).isEmpty()) << "the default update settings";
    // The template takes the saved settings, such as server address a.ru, while its device code
    // stays 0.
    EXPECT_EQ(db.templ().deviceCode(), 0) << "the template follows the save";
    EXPECT_EQ(db.templ().text(fld::ServerAddr1), QStringLiteral("a.ru"));

    const QByteArray before = fileBytes(a.filePath(kDatabaseFileName));
    struct Refused {
        QStringList args;
        int exit;
        const char* reason;
    };
    // Each refusal: arguments, exit code and the start of standard error. A second new with the
    // same code, a port the check rejects, an unknown field (exit 2), a character the remark
    // cannot hold and rows that are empty.
    const Refused refused[] = {
        {QStringList{QStringLiteral("new")} + kNewObject, 1, "Такой код УО уже есть в базе"},
        {{QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("server_port1=4999")}, 1, "Ошибочные данные в полях:"},
        {{QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("colour=red")}, 2, "Неизвестное поле \"colour\""},
        {{QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("remark=☕")}, 1, "Поле remark (Примечание)"},
        {{QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("remark=x")}, 1, "Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!"},
        {{QStringLiteral("delete"), QStringLiteral("2")}, 1, "Текущая запись НЕ СОДЕРЖИТ ДАННЫХ!"},
    };
    for (const Refused& r : refused) {
        const CliRun run = cli(data(a.path(), r.args));
        EXPECT_EQ(run.exit, r.exit) << r.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(r.reason))) << run.err.toStdString();
    }
    // After all the refusals the file is byte for byte what it was.
    EXPECT_EQ(fileBytes(a.filePath(kDatabaseFileName)), before) << "a refused change leaves the file as it was";

    // Several fields in one set: text, the partition option as true and a new device code.
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("object_name=Склад №2"),
                                  QStringLiteral("partitions=true"), QStringLiteral("device_code=32032")}))
                  .exit,
              0);
    ASSERT_TRUE(LoadDatabase(a.filePath(kDatabaseFileName), db));
    EXPECT_EQ(db.slot(0).text(fld::ObjectName), QStringLiteral("Склад №2"));
    EXPECT_EQ(db.slot(0).deviceCode(), 32032);
    EXPECT_TRUE(db.slot(0).option(opt::Partitions));
    // delete empties row 1; isUsed is then false.
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("delete"), QStringLiteral("1")})).exit, 0);
    ASSERT_TRUE(LoadDatabase(a.filePath(kDatabaseFileName), db));
    EXPECT_FALSE(db.slot(0).isUsed());
}

TEST(CliBackups, ThreeSavesAreListedAndTheFirstPairComesBackByteForByte) {
    QTemporaryDir a;
    writeVaried(a.path(), 10);
    // The files as written, before any change.
    const QByteArray first = fileBytes(a.filePath(kDatabaseFileName)), firstRadio = fileBytes(a.filePath(kRadioFileName));
    // Each set saves, and each save makes one backup of the pair it replaces.
    for (const char* name : {"object_name=A", "object_name=B", "object_name=C"})
        ASSERT_EQ(cli(data(a.path(), {QStringLiteral("set"), QStringLiteral("1"), QString::fromUtf8(name)})).exit, 0);
    const CliRun list = cli(data(a.path(), {QStringLiteral("backups")}));
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << list.out.toStdString();
    for (const QString& line : lines) {
        const QStringList cols = line.split(QLatin1Char('\t'));
        // Three columns per backup: the id, another column, and 10, the count passed to
        // writeVaried.
        ASSERT_EQ(cols.size(), 3);
        EXPECT_EQ(cols[2], QStringLiteral("10"));
        // gzip, so gunzip gives the file back.
        EXPECT_TRUE(QFileInfo::exists(a.filePath(QStringLiteral("backups/%1/ProgInfo_12.V7.gz").arg(cols[0]))));
    }
    // Ids compare as text in time order, so the second line's id being smaller means newest first.
    EXPECT_LT(lines[1].section(QLatin1Char('\t'), 0, 0), lines[0].section(QLatin1Char('\t'), 0, 0)) << "newest first";
    const QString oldest = lines[2].section(QLatin1Char('\t'), 0, 0);
    // Restoring the oldest backup brings back the files from before the first set.
    const CliRun restored = cli(data(a.path(), {QStringLiteral("restore"), oldest}));
    ASSERT_EQ(restored.exit, 0) << restored.err.toStdString();
    EXPECT_EQ(fileBytes(a.filePath(kDatabaseFileName)), first);
    EXPECT_EQ(fileBytes(a.filePath(kRadioFileName)), firstRadio);
    // The restore itself backs up the pair it replaced, so four backups are then listed.
    EXPECT_EQ(cli(data(a.path(), {QStringLiteral("backups")})).out.count(QLatin1Char('\n')), 4) << "the pair replaced is kept too";
    // An id with no backup fails with exit 1.
    EXPECT_EQ(cli(data(a.path(), {QStringLiteral("restore"), QStringLiteral("19990101-000000-000")})).exit, 1);
}

TEST(CliObjects, JsonOutputsAreOneDocumentNamedAsTheExportNamesThem) {
    QTemporaryDir a;
    writeVaried(a.path(), 6);
    const auto json = [&](const QStringList& args) {
        // Every JSON call must succeed; the output is parsed as one document.
        const CliRun r = cli(data(a.path(), args + QStringList{QStringLiteral("--json")}));
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8());
    };
    const QJsonArray list = json({QStringLiteral("list")}).array();
    ASSERT_EQ(list.size(), 6);
    // Rows are not contiguous: the second listed object is at row 8.
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("row")).toInt(), 8);
    const QString file = a.filePath(QStringLiteral("x.json"));
    // --rows 8 exports only that row; its single object is then compared to show --json.
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), file, QStringLiteral("--rows"), QStringLiteral("8")})).exit, 0);
    const QJsonObject exported = QJsonDocument::fromJson(fileBytes(file)).object().value(QStringLiteral("objects")).toArray()[0].toObject();
    const QJsonObject shown = json({QStringLiteral("show"), QStringLiteral("8")}).object();
    EXPECT_EQ(shown, exported) << "show --json is the object as the export holds it";
    // keys --json equals the keys array inside the exported object.
    EXPECT_EQ(json({QStringLiteral("keys"), QStringLiteral("8")}).array(), exported.value(QStringLiteral("keys")).toArray());
    EXPECT_EQ(json({QStringLiteral("outputs"), QStringLiteral("8")}).array().size(), 8);
    const QJsonArray fields = json({QStringLiteral("fields")}).array();
    // One JSON entry per line of plain fields output.
    EXPECT_EQ(fields.size(), cli({QStringLiteral("fields")}).out.count(QLatin1Char('\n')));
    EXPECT_EQ(fields[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("card_name"));
}

// An import or a restore killed at any moment leaves the database whole: the old file or the new one.
TEST(CliBackups, AKilledImportOrRestoreLeavesTheOldFileOrTheNew) {
    // 200 objects are exported once; folder b then moves between two known states.
    QTemporaryDir a;
    writeVaried(a.path(), 200);
    const QString json = a.filePath(QStringLiteral("objects.json"));
    ASSERT_EQ(cli(data(a.path(), {QStringLiteral("export"), json})).exit, 0);
    QTemporaryDir b;
    // The folder's two states: one new object; the export imported over it. Every import and restore
    // below goes from one to the other (or leaves it as it is).
    ASSERT_EQ(cli(data(b.path(), QStringList{QStringLiteral("new")} + kNewObject)).exit, 0);
    // Import with replace turns the small state into the big one; run once here so both states and
    // a backup exist.
    const QStringList importing = data(b.path(), {QStringLiteral("import"), json, QStringLiteral("--on-conflict"), QStringLiteral("replace")});
    const QByteArray small = fileBytes(b.filePath(kDatabaseFileName));
    ASSERT_EQ(cli(importing).exit, 0);
    const QByteArray big = fileBytes(b.filePath(kDatabaseFileName));
    ASSERT_NE(small, big);
    // Fixed seed: the same backup picks and kill delays on every run.
    QRandomGenerator random(2026);
    int torn = 0;
    // Even rounds import, odd rounds restore a randomly chosen backup; each is killed if still
    // running after up to 1.5 s.
    for (int round = 0; round < 24; ++round) {
        const QStringList ids = cli(data(b.path(), {QStringLiteral("backups")})).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(ids.isEmpty());
        // A backup id from the first column of a random backups line.
        const QString id = ids[int(random.bounded(int(ids.size())))].section(QLatin1Char('\t'), 0, 0);
        QProcess p;
        p.start(QStringLiteral(UOO7_CLI), round % 2 ? data(b.path(), {QStringLiteral("restore"), id}) : importing);
        ASSERT_TRUE(p.waitForStarted());
        const pid_t pid = pid_t(p.processId());
        // waitForFinished returns false if the process is still running after the wait, and only
        // then is it killed.
        if (!p.waitForFinished(int(random.bounded(1500))) && pid > 0)
            ::kill(pid, SIGKILL); // never pid 0: that would be this test's whole process group
        // Waits for the killed process to be reaped before reading the file.
        p.waitForFinished();
        const QByteArray now = fileBytes(b.filePath(kDatabaseFileName));
        // Any state other than the two known ones is a file torn by the kill.
        if (now != small && now != big)
            ++torn;
    }
    EXPECT_EQ(torn, 0);
    // The next writer finds the database whole and takes it.
    EXPECT_EQ(cli(data(b.path(), {QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("remark=после")})).exit, 0);
}

TEST_F(CliAgainstSim, AChangedObjectIsListedComparedAndJournalledUntilProgrammedAgain) {
    {
        ObjectDatabase d;
        // Row 1 is filled with code 32032, partitions (needed to bind keys), PINs, second server,
        // APNs and parameters port.
        ASSERT_TRUE(LoadDatabase(db, d));
        d.slot(0).setDeviceCode(32032);
        d.slot(0).setOptions(1u << opt::Partitions);
        d.slot(0).setText(fld::Pin1, u"7394");
        d.slot(0).setText(fld::Pin2, u"1234");
        d.slot(0).setText(fld::ServerAddr2, u"gsm2.example.ru");
        d.slot(0).setText(fld::ServerPort2, u"5002");
        d.slot(0).setText(fld::Apn1, u"internet");
        d.slot(0).setText(fld::Apn2, u"internet");
        d.slot(0).setText(fld::ParamsPort, u"8080");
        ASSERT_TRUE(SaveDatabase(db, d));
    }
    const QStringList at{QStringLiteral("--db"), db};
    const QStringList onPort{QStringLiteral("--port"), port};
    // list --needs-programming prints only rows whose settings or keys differ from what was last
    // programmed.
    const auto needing = [&] {
        const CliRun r = cli(at + QStringList{QStringLiteral("list"), QStringLiteral("--needs-programming")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return r.out;
    };
    // A row never programmed is listed with that reason.
    EXPECT_TRUE(needing().contains(QStringLiteral("ещё не программировался")));
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("program"), QStringLiteral("1")} + onPort).exit, 0);
    // Right after programming nothing is listed.
    EXPECT_EQ(needing(), QString());

    const CliRun set = cli(at + QStringList{QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("zone2_type=1")});
    ASSERT_EQ(set.exit, 0) << set.err.toStdString();
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("0A1B2C3D4E5F")})
                  .exit,
              0);
    // A settings change and a new key since programming: row 1 is listed with both reasons.
    const QString listed = needing();
    EXPECT_TRUE(listed.startsWith(QStringLiteral("1\t32032\t"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("настройки")) && listed.contains(QStringLiteral("ключи")))
        << listed.toStdString();

    // read --compare 1 compares the device with row 1 and exits 3 when they differ.
    const CliRun differ = cli(at + QStringList{QStringLiteral("read"), QStringLiteral("--compare"), QStringLiteral("1")} + onPort);
    EXPECT_EQ(differ.exit, 3) << differ.err.toStdString();
    const QStringList lines = differ.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << differ.out.toStdString();
    // Each difference: the item, the device's value, the record's value, tab-separated.
    EXPECT_EQ(lines[0], QStringLiteral("Шлейф 2: тип\tОтключен\tОхранный шлейф"));
    // The new key is absent on the device, shown as "нет".
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ключ: раздел 2, ячейка 3\tнет\t"))) << lines[1].toStdString();

    ASSERT_EQ(cli(at + QStringList{QStringLiteral("program"), QStringLiteral("1")} + onPort).exit, 0);
    const CliRun same = cli(at + QStringList{QStringLiteral("read"), QStringLiteral("--compare"), QStringLiteral("1")} + onPort);
    EXPECT_EQ(same.exit, 0) << same.err.toStdString();
    // After programming again the compare exits 0 with one line.
    EXPECT_EQ(same.out, QStringLiteral("Настройки устройства совпадают с записью 1\n"));
    EXPECT_EQ(needing(), QString());
    // A key taken out leaves no date in the record: the journal marks the object.
    ASSERT_EQ(cli(at + QStringList{QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("--delete")})
                  .exit,
              0);
    // Deleting a key changes nothing dated in the record, yet the object is listed for keys again.
    EXPECT_TRUE(needing().contains(QStringLiteral("ключи")));

    const CliRun journal = cli(at + QStringList{QStringLiteral("journal"), QStringLiteral("1"), QStringLiteral("--json")});
    ASSERT_EQ(journal.exit, 0) << journal.err.toStdString();
    QStringList ops;
    // Each journal entry names the operation, row, code, program and result, plus a time with
    // milliseconds and zone.
    for (const QJsonValue& v : QJsonDocument::fromJson(journal.out.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        ops << o.value(QStringLiteral("operation")).toString();
        EXPECT_EQ(o.value(QStringLiteral("row")).toInt(), 1);
        EXPECT_EQ(o.value(QStringLiteral("device_code")).toInt(), 32032);
        EXPECT_EQ(o.value(QStringLiteral("program")).toString(), QStringLiteral("uoo7-cli"));
        EXPECT_EQ(o.value(QStringLiteral("result")).toInt(), 0);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                        .match(o.value(QStringLiteral("time")).toString())
                        .hasMatch());
        // Key changes touch no device, so only device operations record the cable port.
        if (o.value(QStringLiteral("operation")).toString() != QStringLiteral("keys"))
            EXPECT_EQ(o.value(QStringLiteral("cable")).toString(), port);
        // Reads also record the firmware version the device reported.
        if (o.value(QStringLiteral("operation")).toString() == QStringLiteral("read"))
            EXPECT_EQ(o.value(QStringLiteral("firmware")).toString(), QStringLiteral("20.26.7"));
    }
    // Program, key bind, compare, program, compare, key delete, in order; set does not appear.
    EXPECT_EQ(ops, (QStringList{QStringLiteral("program"), QStringLiteral("keys"), QStringLiteral("read"),
                                QStringLiteral("program"), QStringLiteral("read"), QStringLiteral("keys")}));

    // The card, without a display: the object's name and code as text, and no PIN.
    const QString pdf = dir.filePath(QStringLiteral("card.pdf"));
    // card writes a PDF without a display; pdftotext then gives its text.
    const CliRun card = cli(at + QStringList{QStringLiteral("card"), QStringLiteral("1"), pdf});
    ASSERT_EQ(card.exit, 0) << card.err.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Without pdftotext the rest is skipped; checks above still count.
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    const QString cardText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(cardText.contains(QStringLiteral("Аптека на Ленина")));
    EXPECT_TRUE(cardText.contains(QStringLiteral("32032")));
    // PIN 1 set above must not appear on the card.
    EXPECT_FALSE(cardText.contains(QStringLiteral("7394")));
}

TEST(CliJournal, AJournalThatCannotBeWrittenIsSaidOnceAndTheOperationStillDone) {
    QTemporaryDir dir;
    const QString db = dir.filePath(kDatabaseFileName);
    ObjectDatabase d;
    d.slot(0).setDeviceCode(32032);
    d.slot(0).setLayout(1);
    d.slot(0).setOptions(1u << opt::Partitions);
    d.slot(0).setChangedAt(46000.5);
    ASSERT_TRUE(SaveDatabase(db, d));
    // A folder takes the journal's file name, so the journal cannot be opened for writing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("journal.jsonl"))); // a folder has the journal's name
    const CliRun r = cli({QStringLiteral("--db"), db, QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("1"),
                          QStringLiteral("1"), QStringLiteral("0A1B2C3D4E5F")});
    // The key is still bound: exit 0 despite the journal.
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // The journal problem is reported exactly once.
    EXPECT_EQ(r.err.count(QStringLiteral("Журнал операций не ведётся")), 1) << r.err.toStdString();
    ObjectDatabase after;
    ASSERT_TRUE(LoadDatabase(db, after));
    // The key is set in partition 1, slot 1 of the saved file.
    EXPECT_TRUE(KeySlotView{after.slot(0).bytes.data() + keySlotOffset(1, 1)}.isSet());
}
