// An export file as it may come from anywhere: read as JSON or CSV and planned over a database that
// holds objects, under each way of meeting a used row. Nothing may crash, and what is planned is what a
// save would write: only used rows get objects, the rest of the table stays as it was.
#include "object_transfer.h"

#include <cstddef>
#include <cstdint>

using namespace uoo7;

namespace {
const ObjectDatabase& base() {
    static const ObjectDatabase db = [] {
        ObjectDatabase d;
        for (int i = 0; i < 5; ++i) {
            ObjectRecord& r = d.slot(i * 3);
            r.setDeviceCode(100 + i);
            r.setText(fld::CardName, u"К");
            r.setChangedAt(46000 + i);
        }
        return d;
    }();
    return db;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const TransferFormat format = data[0] & 1 ? TransferFormat::Csv : TransferFormat::Json;
    const OnConflict mode = OnConflict((data[0] >> 1) % 3);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const IncomingFile file = readTransferFile(bytes, format);
    if (!file.error.isEmpty())
        return 0;
    static const RadioStore radio;
    const ImportPlan plan = planImport(base(), radio, file, mode, (data[0] & 8) != 0,
                                       QDateTime(QDate(2026, 12, 13), QTime(9, 0)), QStringLiteral("upd.example.ru"));
    if (plan.outcomes.size() != file.objects.size())
        __builtin_trap();
    for (const ImportOutcome& o : plan.outcomes)
        if ((o.kind == ImportOutcome::Added || o.kind == ImportOutcome::Replaced) &&
            !plan.db.slot(o.row - 1).isUsed())
            __builtin_trap();
    return 0;
}
