// The radio devices of a running device on behalf of an object, as the radio devices window reads,
// pairs and deletes them; the table read last is kept for the object in the radio file beside the
// database.
#include "cli_common.h"

#include "journal.h"

#include "image.h"
#include "workspace.h"

#include <algorithm>

namespace uoo7::cli {
namespace {

// The device listens for the radio device for 30 s (the channel's own time limit for the pairing
// command); the tool waits a little longer for the device's answer.
constexpr int kPairingListensS = 30;
// Ten seconds more than the device's 30 s of listening, so its final answer can still arrive.
constexpr int kPairingWaitMs = 40000;

// Entry i is six bytes at i*6. Bytes 0..3 are the code (the column is blank when all four are
// zero), byte 4 goes through radioTypeName, and byte 5 is printed as a number. Cells start at 17:
// entry 0 is cell 17 and entry 15 is cell 32.
QString radioLine(const std::uint8_t* table, int i) {
    const std::uint8_t* e = table + i * 6;
    const bool empty = !(e[0] || e[1] || e[2] || e[3]);
    return QStringList{QString::number(i + 17), empty ? QString() : HexBytesText(e, 4).trimmed(),
                       radioTypeName(e[4]), QString::number(e[5])}
        .join(QLatin1Char('\t'));
}

// Read is used when only ROW is given.
enum class Op { Read, Pair, Delete, DeleteAll };

int runRadio(Context& c) {
    const QStringList& p = c.args;
    if (p.isEmpty()) return c.usage(QStringLiteral("Не указан аргумент ROW"));
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    Op op = Op::Read;
    QStringList names{QStringLiteral("ROW")};
    // The action word at position 1 decides the argument names expected, so expectArgs checks the
    // count for each form.
    if (p.size() > 1) {
        if (p[1] == QLatin1String("pair")) {
            op = Op::Pair;
            names << QStringLiteral("pair") << QStringLiteral("CELL") << QStringLiteral("TYPE")
                  << QStringLiteral("PARTITION");
        } else if (p[1] == QLatin1String("delete")) {
            op = Op::Delete;
            names << QStringLiteral("delete") << QStringLiteral("CELL");
        } else if (p[1] == QLatin1String("delete-all")) {
            op = Op::DeleteAll;
            names << QStringLiteral("delete-all");
        } else {
            err(badValueText(QStringLiteral("Неизвестное действие"), p[1],
                             QStringLiteral("pair, delete или delete-all")));
            return kExitUsage;
        }
    }
    if (!c.expectArgs(names)) return kExitUsage;
    int cell = 0, type = 0, partition = 0;
    if (op == Op::Pair || op == Op::Delete) {
        // CELL, TYPE and PARTITION are positions 2, 3 and 4; a value outside its range is a usage
        // error.
        const auto v = c.number(2, QStringLiteral("Неверная ячейка"), 17, 32);
        if (!v) return kExitUsage;
        cell = *v;
    }
    if (op == Op::Pair) {
        const auto t = c.number(3, QStringLiteral("Неверный тип устройства"), 1, 7);
        if (!t) return kExitUsage;
        const auto part = c.number(4, QStringLiteral("Неверный раздел"), 0, 7);
        if (!part) return kExitUsage;
        type = *t;
        partition = *part;
    }

    auto ws = std::make_unique<Workspace>();
    if (!loadWorkspace(c, *ws)) return kExitFailed;
    ws->currentSlot = *row - 1;
    const ObjectRecord& rec = ws->db.slot(ws->currentSlot);
    if (!rec.isUsed()) return fail(emptyRecordText());

    const auto driver = driverFor(c);
    const auto ch = startLive(*driver, c);
    // Every exchange is addressed with the device code stored in the object's record.
    LiveRun run{*driver, *ch, rec.u32(fld::DeviceCode.offset), {}};
    t_ftdi_data reply;
    // Asks for the table and waits for the 0x11 answer. It returns the failure text, or an empty
    // string when the table is in reply.
    auto readTable = [&]() -> QString {
        ch->ReadRadioTable(run.code);
        return run.waitFor(0x11, reply);
    };

    QString failure, done;
    if (op == Op::Pair) {
        // As in the window, a device is paired into a free cell only.
        failure = readTable();
        // Cell 17 maps to offset 0 and cell 32 to 90. The pointer is read only when the table came
        // back without failure.
        const std::uint8_t* e = reply.data + (cell - 17) * 6;
        if (failure.isEmpty() && (e[0] || e[1] || e[2] || e[3]))
            failure = QStringLiteral("Ячейка %1 занята: сначала удалите устройство").arg(cell);
        if (failure.isEmpty()) {
            // The operator has to act now: the radio device is paired only while it sends.
            err(QStringLiteral("Ожидание сигнала от радиоустройства: переведите его в режим привязки "
                               "(не более %1 с)…")
                    .arg(kPairingListensS));
            ch->StartPairing(run.code, cell - 17, type, partition);
            failure = run.waitFor(0x12, reply, kPairingWaitMs);
        }
        // On Ctrl+C during pairing, the flag is cleared so the cancel answer can be awaited for up
        // to 3 s; that answer's result is ignored, and the failure becomes the interrupted text,
        // which the journal records as stopped.
        if (failure == kInterrupted && ch->IsPairing()) {
            g_interrupted = 0;
            ch->CancelPairing(run.code);
            run.waitFor(0x12, reply, 3000);
            failure = QStringLiteral("Процедура привязки прервана");
        }
        if (failure.isEmpty()) {
            // An answer whose four code bytes are all zero also counts as interrupted. data[0] is
            // the cell index, so 17 is added to it.
            if (!(reply.data[1] || reply.data[2] || reply.data[3] || reply.data[4]))
                failure = QStringLiteral("Процедура привязки прервана");
            else
                out(done = QStringLiteral("Привязано новое радио-устройство N%1 тип %2 код ")
                               .arg(int(reply.data[0]) + 17)
                               .arg(int(reply.data[5])) +
                           HexBytesText(reply.data + 1, 4).trimmed());
        }
    } else if (op == Op::Delete || op == Op::DeleteAll) {
        // The table starts as zeros. Delete-all writes it as it is; delete writes the read table
        // with one entry cleared, and nothing is written if the read failed.
        std::uint8_t table[RadioStore::TableSize] = {};
        if (op == Op::Delete) {
            failure = readTable();
            if (failure.isEmpty()) std::copy_n(reply.data, RadioStore::TableSize, table);
            std::fill_n(table + (cell - 17) * 6, 6, 0);
        }
        if (failure.isEmpty()) {
            ch->WriteRadioTable(run.code, table, RadioStore::TableSize);
            failure = run.waitFor(0x10, reply);
        }
    }
    // Each change is journaled, whether it succeeded, stopped or failed, before the final read.
    // The ops index is 0 for pair, 1 for delete and 2 for delete-all.
    if (op != Op::Read) {
        static const QString ops[] = {op::RadioPair, op::RadioDelete, op::RadioDeleteAll};
        JournalEntry e = journalEntry(SystemClock::instance(), ops[op == Op::Pair ? 0 : op == Op::Delete ? 1 : 2]);
        describeObject(e, ws->currentSlot, rec);
        e.cable = cableName(c);
        e.result = failure.isEmpty() ? kJournalDone
                   : failure == QStringLiteral("Процедура привязки прервана") ? kJournalStopped
                                                                               : kJournalFailed;
        e.message = !failure.isEmpty() ? failure
                    : !done.isEmpty()  ? done
                                       : QStringLiteral("Данные устройств записаны успешно");
        journal(c, e, ws->lock != nullptr);
    }
    // After a change that worked, or for a plain read, the table is read again, so what is printed
    // and stored is what the device now holds. An earlier failure is kept as it is.
    if (failure.isEmpty()) failure = readTable();
    ch->Stop();
    if (!failure.isEmpty()) return liveFailure(failure);
    // Only a 98-byte answer is accepted; then 16 six-byte entries, cells 17..32, are printed.
    if (reply.len != 98)
        return fail(QStringLiteral("Получена таблица устройств неверной длины (%1 байт)").arg(reply.len));
    for (int i = 0; i < 16; ++i)
        out(radioLine(reply.data, i));
    // The table is stored for ws->currentSlot, set from ROW above. A notice goes to standard
    // error, and only a failed save ends with exit 1.
    const RadioStoreOutcome stored =
        storeRadioTable(*ws, reply.data, RadioStore::TableSize, QDateTime::currentDateTime());
    if (!stored.notice.isEmpty()) err(stored.notice);
    if (stored.result == RadioStoreResult::SaveFailed)
        return fail(diskWriteText() + QLatin1Char('\n') + ws->radioPath());
    return kExitDone;
}
} // namespace

// The device flag is true, so --port and --serial are added. The positional arguments carry syntax
// texts that show the three actions as alternatives in the help.
std::vector<Command> radioCommands() {
    return {
        {QStringLiteral("radio"), QStringLiteral("ROW [pair CELL TYPE PARTITION | delete CELL | delete-all]"),
         QStringLiteral("радиоустройства УО для объекта строки: считать таблицу, привязать, удалить; "
                        "таблица сохраняется в RadioSensors.V7 рядом с базой"),
         true,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"),
                                     QStringLiteral("номер строки в списке главного окна, 1..9000"));
             p.addPositionalArgument(
                 QStringLiteral("pair"),
                 QStringLiteral("привязать новое радиоустройство к свободной ячейке CELL "
                                "(17..32) с типом TYPE (1..7) и разделом PARTITION (0..7)"),
                 QStringLiteral("[pair CELL TYPE PARTITION |"));
             p.addPositionalArgument(QStringLiteral("delete"),
                                     QStringLiteral("удалить устройство из ячейки CELL (17..32)"),
                                     QStringLiteral("delete CELL |"));
             p.addPositionalArgument(QStringLiteral("delete-all"), QStringLiteral("удалить все устройства"),
                                     QStringLiteral("delete-all]"));
         },
         runRadio},
    };
}

} // namespace uoo7::cli
