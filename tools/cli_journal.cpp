// The journal of device operations beside the database, as the journal window lists it.
#include "cli_common.h"

#include "journal.h"

#include <QJsonArray>

namespace uoo7::cli {
namespace {

// The option name is shared by the parser setup in journalCommands and the lookups in runJournal.
const QString kSinceOption = QStringLiteral("since");

// "2026-12-01" (from that day's start) or a whole date and time.
std::optional<QDateTime> parseSince(const QString& text) {
    // A plain date is tried first and maps to the start of that day. Only text that is not a plain
    // date is parsed as a full date and time.
    if (const QDate d = QDate::fromString(text, Qt::ISODate); d.isValid())
        return d.startOfDay();
    if (const QDateTime t = QDateTime::fromString(text, Qt::ISODate); t.isValid())
        return t;
    return std::nullopt;
}

// The time is taken from the entry's JSON form, so text and JSON output show it alike.
// simplified() folds tabs and line breaks in the message into single spaces, keeping one entry per
// line and its fields intact. A row of 0 or a negative device code is printed as an empty field.
QString entryLine(const JournalEntry& e) {
    return QStringList{e.toJson().value(QStringLiteral("time")).toString(),
                       e.operation,
                       e.row > 0 ? QString::number(e.row) : QString(),
                       e.deviceCode >= 0 ? QString::number(e.deviceCode) : QString(),
                       e.cardName,
                       e.cable,
                       e.firmware,
                       QString::number(e.result),
                       e.message.simplified(),
                       e.user + QLatin1Char('@') + e.host,
                       e.program}
        .join(QLatin1Char('\t'));
}

int runJournal(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW")}, 1)) return kExitUsage;
    std::optional<int> row;
    // The row is parsed only when an argument was given. Without one, entries of every row are
    // listed.
    if (!c.args.isEmpty() && !(row = c.row(0))) return kExitUsage;
    std::optional<QDateTime> since;
    if (c.parser.isSet(kSinceOption)) {
        const QString given = c.parser.value(kSinceOption);
        if (!(since = parseSince(given)))
            return c.usage(badValueText(QStringLiteral("Неверная дата --since"), given,
                                        QStringLiteral("ГГГГ-ММ-ДД или ГГГГ-ММ-ДДTчч:мм:сс")));
    }
    if (namedDatabaseMissing(c)) return kExitFailed;
    QJsonArray all;
    for (const JournalEntry& e : readJournal(c.db)) {
        // Read entries that were not compared carry row 0, so a row filter never selects them. An
        // entry stamped exactly at the --since time is kept, because only earlier ones are
        // skipped.
        if ((row && e.row != *row) || (since && e.time < *since))
            continue;
        if (c.json)
            all.append(e.toJson());
        else
            out(entryLine(e));
    }
    // JSON output is a single array written after the loop, and it is empty when nothing matches.
    // Text output then prints nothing.
    if (c.json) outJson(all);
    return kExitDone;
}
} // namespace

std::vector<Command> journalCommands() {
    return {
        {QStringLiteral("journal"), QStringLiteral("[ROW]"),
         QStringLiteral("журнал операций с устройствами, старые первыми: время, операция, строка, код УО, "
                        "карточка, кабель, версия, результат, сообщение, пользователь@компьютер, программа"),
         false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"), QStringLiteral("только операции с объектом этой строки"),
                                     QStringLiteral("[ROW]"));
             p.addOption({kSinceOption, QStringLiteral("Только операции начиная с даты DATE (ГГГГ-ММ-ДД)."),
                          QStringLiteral("DATE")});
         },
         runJournal},
    };
}

} // namespace uoo7::cli
