// Touch Memory keys of a record, as the keys window shows and sets them, and a key read from the 1-Wire
// reader as the reading dialog takes it.
#include "cli_common.h"

#include "journal.h"

#include "dates.h"
#include "image.h"
#include "key_slots.h"
#include "object_transfer.h"
#include "onewire.h"
#include "onewire_choice.h"
#include "owfs_reader.h"

#include <QSettings>
#include "record_text.h"

#include <algorithm>

namespace uoo7::cli {
namespace {

const QString kSubscriberOption = QStringLiteral("subscriber");
const QString kDeleteOption = QStringLiteral("delete");
const QString kForceOption = QStringLiteral("force");

// A key code as the operator has it: the station's card (twelve hexadecimal digits, "6a171b270c67") or
// what read-key printed ("6a 17 1b 27 0c 67", six blank-separated groups, a trailing blank allowed).
// Both name the most significant group first. False when the text is neither.
bool parseKeyText(const QString& text, std::uint8_t code[6]) {
    if (parseStationKeyText(text, code)) return true;
    QString groups = text;
    while (groups.endsWith(QLatin1Char(' ')))
        groups.chop(1);
    const QStringList parts = groups.split(QLatin1Char(' '));
    if (parts.size() != 6 ||
        std::any_of(parts.begin(), parts.end(), [](const QString& g) { return g.size() != 2; }))
        return false;
    return parseStationKeyText(parts.join(QString()), code);
}

void listKeys(const ObjectRecord& rec) {
    for (int p = 1; p <= kKeyPartitions; ++p)
        for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
            const KeySlotView v{rec.bytes.data() + keySlotOffset(p, s)};
            if (!v.isSet()) continue;
            out(QStringList{QString::number(p), QString::number(s), subscriberGridText(v.subscriber()),
                            keyCodeText(v.code()).trimmed(),
                            v.enteredAt() > 0.1 ? isoDateText(fromDayCount(v.enteredAt())) : QString()}
                    .join(QLatin1Char('\t')));
        }
}

int runKeys(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    if (c.json) {
        outJson(keysToJson(db->slot(*row - 1)));
        return kExitDone;
    }
    listKeys(db->slot(*row - 1));
    return kExitDone;
}

int runKey(Context& c) {
    const bool remove = c.parser.isSet(kDeleteOption);
    const bool force = c.parser.isSet(kForceOption);
    if (remove && (force || c.parser.isSet(kSubscriberOption)))
        return c.usage(QStringLiteral("С --delete нельзя указывать --subscriber и --force"));
    QStringList names{QStringLiteral("ROW"), QStringLiteral("PARTITION"), QStringLiteral("SLOT")};
    if (!remove) names << QStringLiteral("CODE");
    if (!c.expectArgs(names)) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto partition = c.number(1, QStringLiteral("Неверный раздел"), 1, kKeyPartitions);
    if (!partition) return kExitUsage;
    const auto slotNumber = c.number(2, QStringLiteral("Неверная ячейка"), 1, kKeySlotsPerPartition);
    if (!slotNumber) return kExitUsage;
    int subscriber = 0; // 0: the first one free
    if (c.parser.isSet(kSubscriberOption)) {
        const QString given = c.parser.value(kSubscriberOption);
        const auto n = parseNumber(given, 1, 32);
        if (!n) {
            err(badValueText(QStringLiteral("Неверный номер абонента --subscriber"), given,
                             QStringLiteral("1..32")));
            return kExitUsage;
        }
        subscriber = *n;
    }

    const LockedDatabase locked = loadDatabaseToChange(c);
    if (!locked.db) return kExitFailed;
    ObjectDatabase* const db = locked.db.get();
    ObjectRecord& rec = db->slot(*row - 1);
    if (!rec.isUsed()) return fail(emptyRecordText());
    if (!rec.option(opt::Partitions))
        return fail(
            QStringLiteral("У объекта не включена поддержка разделов: ключи к разделам не привязываются"));
    const int p = *partition, s = *slotNumber;
    std::uint8_t* partitionSlots = rec.bytes.data() + keySlotOffset(p, 1);
    std::uint8_t* slot = rec.bytes.data() + keySlotOffset(p, s);
    const bool wasSet = KeySlotView{slot}.isSet();
    if (remove) {
        std::fill_n(slot, kKeySlotSize, 0);
    } else {
        std::uint8_t code[6];
        if (!parseKeyText(c.args[3], code)) return fail(QStringLiteral("Введен неверный код ключа!"));
        // The window asks before the same key is bound twice in one partition; without the operator to
        // answer, the command refuses unless told to go on.
        if (const int other = findKeyInPartition(partitionSlots, code, s); other != 0 && !force) {
            const KeySlotView existing{partitionSlots + (other - 1) * kKeySlotSize};
            return fail(duplicateKeyQuestion(p, other, existing.subscriber()) +
                        QStringLiteral("\nЧтобы привязать его ещё раз, добавьте --force."));
        }
        // The subscribers the dialog would offer: those of the partition's other keys are taken.
        const QStringList offered = subscriberList(partitionSlots);
        if (subscriber == 0 && !offered.isEmpty()) subscriber = subscriberNumber(offered.first());
        const bool free = std::any_of(offered.begin(), offered.end(), [&](const QString& item) {
            return subscriberNumber(item) == subscriber;
        });
        if (!free)
            return fail(QStringLiteral("Абонент %1 уже привязан к ключу этого раздела").arg(subscriber));
        setKeySlot(slot, subscriber, code, toDayCount(SystemClock::instance().now()));
    }
    if (const int saved = saveDatabase(c, *db); saved != kExitDone) return saved;
    // Taking a key out leaves no date in the record: the journal is what shows the device is behind.
    if (!remove || wasSet) {
        JournalEntry e = journalEntry(SystemClock::instance(), op::Keys);
        describeObject(e, *row - 1, rec);
        e.message = keyChangeText(remove, p, s);
        journal(c, e, true);
    }
    listKeys(rec);
    return kExitDone;
}

int runReadKey(Context& c) {
    if (!c.expectArgs({})) return kExitUsage;
    OwfsReader reader;
    // The reader the settings window chose (UOO7_ONEWIRE, when set, wins), named in a failure.
    reader.setReader(readerInForce(QSettings(QStringLiteral("uoo7"), QStringLiteral("uoo7"))));
    catchInterrupt();
    // The window's words, then what the reader knows of the cause (an owserver that cannot be reached,
    // an adapter another program holds, a bus that went away).
    const auto failure = [&reader] {
        const QString reason = reader.failureReason();
        return QStringLiteral(
                   "Ошибка устройства чтения ключа. Проверьте подключение считывателя и наличие драйверов 1Wire") +
               (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    };
    const bool ports = reader.Enum1WirePorts() >= 1;
    const int handle = ports ? reader.Open1WirePort(0) : -1;
    if (!ports || handle < 0) return fail(failure());
    // As the dialog does: the same key four times, the last two each more than 300 ms after the count
    // before.
    KeyConfirmer confirm;
    std::uint8_t rom[8] = {};
    bool failed = false;
    while (!g_interrupted && !confirm.done())
        if (!confirm.feed(reader.Read1WireBlocking(handle, rom), rom, SystemClock::instance().tick())) {
            failed = true;
            break;
        }
    reader.Close1WirePort(handle);
    if (failed) return fail(failure());
    if (!confirm.done()) return fail(QStringLiteral("Считывание ключа прервано"));
    std::uint8_t code[6];
    PackKeyCode(confirm.candidate() + 1, code);
    out(keyCodeText(code).trimmed());
    return kExitDone;
}

const QString kRowHelp = QStringLiteral("номер строки в списке главного окна, 1..9000");
} // namespace

std::vector<Command> keyCommands() {
    return {
        {QStringLiteral("keys"), QStringLiteral("ROW"),
         QStringLiteral("привязанные ключи ТМ: раздел, ячейка, абонент, код, дата ввода"), false,
         [](QCommandLineParser& p) { p.addPositionalArgument(QStringLiteral("ROW"), kRowHelp); }, runKeys},
        {QStringLiteral("key"),
         QStringLiteral("ROW PARTITION SLOT (CODE [--subscriber N] [--force] | --delete)"),
         QStringLiteral("привязать ключ ТМ к ячейке раздела или удалить его"), false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"), kRowHelp);
             p.addPositionalArgument(QStringLiteral("PARTITION"), QStringLiteral("раздел, 1..7"));
             p.addPositionalArgument(QStringLiteral("SLOT"), QStringLiteral("ячейка раздела, 1..6"));
             p.addPositionalArgument(
                 QStringLiteral("CODE"),
                 QStringLiteral("код ключа: 12 шестнадцатеричных цифр, как в карточке ПЦН "
                                "(6a171b270c67), или шесть групп, как его выводит read-key "
                                "(\"6a 17 1b 27 0c 67\")"),
                 QStringLiteral("[CODE]"));
             p.addOption({kSubscriberOption,
                          QStringLiteral("Абонент N (1..32), за которым закреплён ключ; по умолчанию первый "
                                         "свободный в разделе."),
                          QStringLiteral("N")});
             p.addOption({kForceOption, QStringLiteral("Привязать ключ, даже если он уже привязан к другой "
                                                       "ячейке этого раздела.")});
             p.addOption({kDeleteOption, QStringLiteral("Удалить ключ из ячейки вместо привязки.")});
         },
         runKey},
        {QStringLiteral("read-key"), QString(),
         QStringLiteral(
             "дождаться ключа ТМ на считывателе 1-Wire, подтвердить его четыре раза и вывести код"),
         false, nullptr, runReadKey},
    };
}

} // namespace uoo7::cli
