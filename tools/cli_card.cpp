// The object card as a PDF, made without a window (the offscreen platform).
#include "cli_common.h"

#include "object_card.h"
#include "radio_store.h"

#include <QDir>
#include <QFileInfo>

namespace uoo7::cli {
namespace {

// One name shared by the option declaration and the isSet check in runCard.
const QString kSecretsOption = QStringLiteral("with-secrets");

int runCard(Context& c) {
    if (!c.expectArgs({QStringLiteral("ROW"), QStringLiteral("FILE")})) return kExitUsage;
    const auto row = c.row(0);
    if (!row) return kExitUsage;
    const auto db = loadDatabase(c);
    if (!db) return kExitFailed;
    // Rows are numbered from 1 and slots from 0, so row 1 reads slot 0.
    const ObjectRecord& rec = db->slot(*row - 1);
    if (!rec.isUsed()) return fail(emptyRecordText());
    // The radio tables beside the database; a missing or damaged file shows no radio devices.
    RadioStore radio;
    // Any load outcome other than Loaded passes a null table to objectCardHtml, so the card is
    // still made, only without radio devices.
    const bool radioLoaded =
        radio.load(QFileInfo(c.db).absoluteDir().filePath(kRadioFileName)).outcome == LoadOutcome::Loaded;
    CardOptions options;
    options.withSecrets = c.parser.isSet(kSecretsOption);
    // The card's made-at time comes from the same SystemClock the rest of the program uses.
    options.madeAt = SystemClock::instance().now();
    QString why;
    // The HTML is built first and then written as a PDF to the FILE argument; a write failure
    // returns its reason through fail.
    if (!writeCardPdf(objectCardHtml(rec, *row, radioLoaded ? radio.table(*row - 1) : nullptr, options), c.args[1],
                      &why))
        return fail(why);
    return kExitDone;
}
} // namespace

std::vector<Command> cardCommands() {
    return {
        {QStringLiteral("card"), QStringLiteral("ROW FILE"),
         QStringLiteral("карточка объекта в PDF (A4): все настройки, ключи, выходы, радиоустройства"), false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ROW"), QStringLiteral("номер строки в списке главного окна, 1..9000"));
             p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("файл PDF"));
             p.addOption({kSecretsOption, QStringLiteral("Включить секретные данные: PIN, PUK, пароли и коды ключей.")});
         },
         runCard},
    };
}

} // namespace uoo7::cli
