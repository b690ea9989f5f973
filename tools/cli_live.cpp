// A running device through the live channel, as the control window shows and switches it: its state,
// its outputs and its SIM card.
#include "cli_common.h"

#include <QJsonArray>
#include <QJsonObject>

#include "image.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace uoo7::cli {
namespace {

const QString kCountOption = QStringLiteral("count");
const QString kIntervalOption = QStringLiteral("interval");

// A zone's resistance as the control window shows it, without the unit: from 60000 up the window
// writes ">60 КОм", which is ">60000" here.
QString zoneValue(std::uint16_t value) {
    return value >= 60000 ? QStringLiteral(">60000") : QString::number(value);
}

// The state reply's body: output bits, status bits (0 power present, 1 battery present, 7 a code
// waits to be read), then the supplies as 16-bit values, low byte first. The zones are read where the
// control window reads them: consecutive 16-bit values from body byte 3, those past the nine bytes of
// the body as 0.
std::uint16_t stateWord(const t_ftdi_data& state, int at) {
    return at + 1 < 9 ? std::uint16_t(state.data[at] | state.data[at + 1] << 8) : std::uint16_t(0);
}

QStringList stateLines(const t_ftdi_data& state, std::uint8_t mask, const QString& code) {
    const std::uint8_t status = state.data[1];
    QStringList lines{
        QStringLiteral("code\t") + code,
        QStringLiteral("sim\t%1").arg((mask >> 7) + 1),
        QStringLiteral("battery\t%1").arg(stateWord(state, 5)),
        QStringLiteral("supply\t%1").arg(stateWord(state, 7)),
        QStringLiteral("power\t%1").arg(status & 1),
        QStringLiteral("battery_present\t%1").arg((status >> 1) & 1),
        QStringLiteral("outputs\t") + HexBytesText(&mask, 1).trimmed(),
    };
    for (int n = 0; n < 8; ++n)
        lines << QStringLiteral("zone%1\t").arg(n + 1) + zoneValue(stateWord(state, 3 + 2 * n));
    return lines;
}

int runState(Context& c) {
    if (!c.expectArgs({})) return kExitUsage;
    int count = 1, interval = 500;
    if (c.parser.isSet(kCountOption)) {
        const QString given = c.parser.value(kCountOption);
        const auto n = parseNumber(given, 1, std::numeric_limits<int>::max());
        if (!n) {
            err(badValueText(QStringLiteral("Неверное число опросов --count"), given,
                             QStringLiteral("целое число от 1")));
            return kExitUsage;
        }
        count = *n;
    }
    if (c.parser.isSet(kIntervalOption)) {
        const QString given = c.parser.value(kIntervalOption);
        const auto n = parseNumber(given, 0, std::numeric_limits<int>::max());
        if (!n) {
            err(badValueText(QStringLiteral("Неверная пауза --interval"), given,
                             QStringLiteral("целое число миллисекунд от 0")));
            return kExitUsage;
        }
        interval = *n;
    }
    const auto driver = driverFor(c);
    const auto ch = startLive(*driver, c);
    LiveRun run{*driver, *ch, 0, {}};
    t_ftdi_data state, codeReply;
    QJsonArray states;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Waited in short steps: Ctrl+C stops at once, not at the interval's end.
            QElapsedTimer waited;
            waited.start();
            while (!g_interrupted && waited.elapsed() < interval)
                QThread::msleep(unsigned(std::min<qint64>(20, interval - waited.elapsed())));
            if (g_interrupted) return liveFailure(kInterrupted);
            if (!c.json) out(QString()); // states apart
        }
        ch->RequestState();
        if (const QString why = run.waitFor(0x0C, state); !why.isEmpty()) return liveFailure(why);
        const std::uint8_t mask = ch->GetOutputMask();
        // A device code waits: fetched as the window fetches it for its "Код устройства" field.
        QString code;
        if (state.data[1] & 0x80) {
            ch->RequestDeviceCode();
            if (const QString why = run.waitFor(0x03, codeReply); !why.isEmpty()) return liveFailure(why);
            code = HexBytesText(codeReply.data, 4).trimmed();
        }
        if (c.json) {
            // Named as the text lines name them; the values as they print.
            QJsonObject o;
            for (const QString& line : stateLines(state, mask, code))
                o.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
            states.append(o);
            continue;
        }
        for (const QString& line : stateLines(state, mask, code))
            out(line);
        std::fflush(stdout); // each state as it comes, also to a script reading a pipe
    }
    // One document: a state, or with --count the list of them.
    if (c.json) outJson(c.parser.isSet(kCountOption) ? QJsonValue(states) : states.first());
    return kExitDone;
}

// Switches an output or the SIM card as the window's buttons do, after one state request so that the
// other output bits the device reports are kept.
int switchOn(Context& c, bool sim, int value, bool on) {
    const auto driver = driverFor(c);
    const auto ch = startLive(*driver, c);
    LiveRun run{*driver, *ch, 0, {}};
    t_ftdi_data reply;
    ch->RequestState();
    if (const QString why = run.waitFor(0x0C, reply); !why.isEmpty()) return liveFailure(why);
    if (sim) {
        ch->SelectSim(value - 1);
        ch->RequireHandshake();
        ch->RequestState();
    } else {
        ch->SetOutput(value, on);
    }
    if (const QString why = run.waitFor(0x0D, reply); !why.isEmpty()) return liveFailure(why);
    out(run.line);
    if (sim) {
        if (const QString why = run.waitFor(0x0C, reply); !why.isEmpty()) return liveFailure(why);
        out(QStringLiteral("Номер текущей SIM\t%1").arg((ch->GetOutputMask() >> 7) + 1));
    }
    return kExitDone;
}

int runOutput(Context& c) {
    if (!c.expectArgs({QStringLiteral("BIT"), QStringLiteral("on|off")})) return kExitUsage;
    const auto bit = c.number(0, QStringLiteral("Неверный бит выхода"), 0, 6);
    if (!bit) return kExitUsage;
    const QString& state = c.args[1];
    if (state != QLatin1String("on") && state != QLatin1String("off")) {
        err(badValueText(QStringLiteral("Неверное состояние выхода"), state, QStringLiteral("on или off")));
        return kExitUsage;
    }
    return switchOn(c, false, *bit, state == QLatin1String("on"));
}

int runSim(Context& c) {
    if (!c.expectArgs({QStringLiteral("1|2")})) return kExitUsage;
    const auto n = parseNumber(c.args[0], 1, 2);
    if (!n) {
        err(badValueText(QStringLiteral("Неверный номер SIM"), c.args[0], QStringLiteral("1 или 2")));
        return kExitUsage;
    }
    return switchOn(c, true, *n, false);
}
} // namespace

std::vector<Command> liveCommands() {
    return {
        {QStringLiteral("state"), QString(),
         QStringLiteral(
             "состояние работающего УО, строки имя<TAB>значение: code, sim, battery, supply, power, "
             "battery_present, outputs, zone1..zone8"),
         true,
         [](QCommandLineParser& p) {
             p.addOption({kCountOption,
                          QStringLiteral("Опросить состояние N раз (по умолчанию 1); состояния разделяются "
                                         "пустой строкой."),
                          QStringLiteral("N")});
             p.addOption({kIntervalOption, QStringLiteral("Пауза между опросами в мс (по умолчанию 500)."),
                          QStringLiteral("MS")});
         },
         runState},
        {QStringLiteral("output"), QStringLiteral("BIT on|off"),
         QStringLiteral("включить или выключить выход работающего УО (0 зуммер, 1 индикатор КТС, ...)"), true,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("BIT"),
                                     QStringLiteral("бит выхода, 0..6: 0 зуммер, 1 индикатор КТС, 2 диод "
                                                    "«Охрана», 3 и 4 красный и зелёный диоды ЗУ"));
             p.addPositionalArgument(QStringLiteral("on|off"),
                                     QStringLiteral("включить (on) или выключить (off)"));
         },
         runOutput},
        {QStringLiteral("sim"), QStringLiteral("1|2"), QStringLiteral("переключить SIM-карту работающего УО"),
         true,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("1|2"), QStringLiteral("номер SIM-карты"));
         },
         runSim},
    };
}

} // namespace uoo7::cli
