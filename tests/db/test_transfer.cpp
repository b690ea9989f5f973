// Objects out of the database and back: every byte through JSON, a spreadsheet's edit through CSV,
// the window's checks on every object, the conflicts, and sealed exports.
#include "field_catalogue.h"
#include "object_transfer.h"
#include "save_checks.h"
#include "sealed_file.h"
#include "text1251.h"
#include "varied_objects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace uoo7;

namespace {
// The fixed moment given to every export and plan, so stamps never depend on the clock; the CSV
// edit test expects a replaced record's changed-at to equal it in ISO form.
const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 0));
// Handed unchanged to every planImport call in these tests.
const QString kHost = QStringLiteral("upd.example.ru");

// Export, planning and the byte comparisons all take the database and its radio store together, so
// the tests carry them as one pair.
struct Objects {
    ObjectDatabase db;
    RadioStore radio;
};

// The seed is always 7, so two calls with the same count build the same objects; objects need not
// sit in consecutive slots (two objects land in slots 0 and 7).
Objects varied(int count = 300) {
    Objects o;
    test::fillVariedObjects(o.db, o.radio, count, 7);
    return o;
}

// The file must parse without error; EXPECT rather than ASSERT lets planning still run on what was
// read, so the parse message and the plan's failures are both reported. The plan carries its own
// db and radio, leaving `into` as it was, which the tests rely on when they compare plan.db with
// the original.
ImportPlan importInto(const Objects& into, const QByteArray& data, TransferFormat format,
                      OnConflict onConflict = OnConflict::Skip, bool checks = true) {
    const IncomingFile file = readTransferFile(data, format);
    EXPECT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    return planImport(into.db, into.radio, file, onConflict, checks, kNow, kHost);
}

// Where two records differ: "offset: was -> now" for each byte.
std::string differences(const ObjectRecord& now, const ObjectRecord& was) {
    // Walks all ObjectRecord::Size bytes and lists only those that differ, e.g. a byte at offset 3
    // going from 0 to 65 reads "3: 0 -> 65; "; equal records give an empty string.
    std::string out;
    for (int i = 0; i < ObjectRecord::Size; ++i)
        if (now.bytes[std::size_t(i)] != was.bytes[std::size_t(i)])
            out += std::to_string(i) + ": " + std::to_string(was.bytes[std::size_t(i)]) + " -> " +
                   std::to_string(now.bytes[std::size_t(i)]) + "; ";
    return out;
}

// Only outcomes with a message are listed, each as "where: message" on its own line; the result
// serves only as failure text.
QString messages(const ImportPlan& plan) {
    QStringList m;
    for (const ImportOutcome& o : plan.outcomes)
        if (!o.message.isEmpty())
            m << o.where + QStringLiteral(": ") + o.message;
    return m.join(QLatin1Char('\n'));
}
} // namespace

TEST(Transfer, JsonGivesBackEverySlotByteForByte) {
    const Objects from = varied();
    // An empty selection exports every object, as the 300 Added outcomes below show.
    const QByteArray json = exportJson(from.db, from.radio, {}, kNow);
    const Objects empty;
    const ImportPlan plan = importInto(empty, json, TransferFormat::Json);
    EXPECT_EQ(plan.count(ImportOutcome::Added), 300) << messages(plan).toStdString();
    EXPECT_EQ(plan.outcomes.size(), 300u);
    // Every slot is compared, not just the used ones, so an import that wrote into a wrong slot is
    // caught too.
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        // ASSERT stops at the first differing slot instead of flooding the output with one failure
        // per slot.
        ASSERT_EQ(plan.db.slot(i), from.db.slot(i)) << "slot " << i;
        // Radio tables have no equality operator here, so they are compared raw over TableSize
        // bytes.
        ASSERT_EQ(std::memcmp(plan.radio.table(i), from.radio.table(i), RadioStore::TableSize), 0) << "radio " << i;
    }
    // Imported again, nothing changes.
    Objects same{plan.db, plan.radio};
    // Planning the same file against its own result reports all 300 objects unchanged: a second
    // import changes nothing.
    EXPECT_EQ(importInto(same, json, TransferFormat::Json).count(ImportOutcome::Unchanged), 300);
}

TEST(Transfer, AValueEditedByHandInJsonTakesEffect) {
    const Objects from = varied(5);
    QJsonObject doc = QJsonDocument::fromJson(exportJson(from.db, from.radio, {}, kNow)).object();
    QJsonArray objects = doc.value(QStringLiteral("objects")).toArray();
    QJsonObject first = objects[0].toObject();
    first.insert(QStringLiteral("object_name"), QStringLiteral("Склад"));
    first.insert(QStringLiteral("changed_at"), QStringLiteral("2025-01-02T03:04:05")); // its exact value disagrees now
    first.insert(QStringLiteral("remark"), QStringLiteral("новое")); // a text whose exact bytes had more after its end
    objects[0] = first;
    doc.insert(QStringLiteral("objects"), objects);
    const ImportPlan plan =
        importInto(Objects{}, QJsonDocument(doc).toJson(), TransferFormat::Json);
    const ObjectRecord& r = plan.db.slot(0);
    EXPECT_EQ(r.text(fld::ObjectName), QStringLiteral("Склад"));
    EXPECT_EQ(r.text(fld::Remark), QStringLiteral("новое"));
    EXPECT_EQ(dateIsoText(r.changedAt()), QStringLiteral("2025-01-02T03:04:05"));
    // Copying the three edited fields back from the original makes `rest` equal to it exactly when
    // no other byte moved during the import.
    ObjectRecord rest = r, was = from.db.slot(0);
    for (const char* name : {"object_name", "changed_at", "remark"})
        copyField(rest, was, *catalogueField(QString::fromLatin1(name)));
    EXPECT_TRUE(rest == was) << "nothing else changed: " << differences(rest, was);
}

TEST(Transfer, CsvIsWhatASpreadsheetReadsAndAnEditedLineChangesExactlyThatObject) {
    const Objects from = varied(40);
    const QByteArray csv = exportCsv(from.db, {});
    // The file opens with the UTF-8 byte order mark and a header starting with row;card_name;.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBFrow;card_name;"));
    EXPECT_TRUE(csv.contains("\r\n"));
    EXPECT_FALSE(csv.contains(";\n")) << "lines end with CRLF";
    // A value holding a semicolon or quotes is wrapped in quotes with its inner quotes doubled.
    EXPECT_TRUE(csv.contains(QStringLiteral("\"Объект «0»; \"\"кв.\"\" ").toUtf8())) << "a ; and quotes are quoted";
    // Holds trivially when no generated object has a "подъезд" text.
    EXPECT_TRUE(csv.contains(QStringLiteral("\"ул. Ленина").toUtf8()) || !csv.contains("подъезд"));

    // Row 8 (slot 7): a new name and a new SIM phone number, as a spreadsheet saves it.
    QString text = QString::fromUtf8(csv);
    const ObjectRecord& was = from.db.slot(7);
    const QString before = was.text(fld::ObjectName);
    // Picks the line whose row column is 8; value(0) yields an empty string when none matches,
    // which the ASSERT below catches.
    const QString line = text.split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral("^8;"))).value(0);
    ASSERT_FALSE(line.isEmpty());
    QString edited = line;
    edited.replace(was.text(fld::SimNumber1), QStringLiteral("89160000001"));
    // The name is found in its quoted CSV form (inner quotes doubled, wrapped in quotes) and
    // replaced by a bare name, which reads back fine because it holds no semicolon or quote.
    edited.replace(QStringLiteral("\"") + QString(before).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                       QStringLiteral("\""),
                   QStringLiteral("Новое имя"));
    // Guards against both replacements finding nothing, which would make the rest of the test
    // vacuous.
    ASSERT_NE(edited, line);
    text.replace(line, edited);
    // Replace lets row 8 overwrite its own slot; the other 39 lines are identical and come out
    // Unchanged.
    const ImportPlan plan = importInto(from, text.toUtf8(), TransferFormat::Csv, OnConflict::Replace);
    EXPECT_EQ(plan.count(ImportOutcome::Replaced), 1) << messages(plan).toStdString();
    EXPECT_EQ(plan.count(ImportOutcome::Unchanged), 39);
    const ObjectRecord& now = plan.db.slot(7);
    EXPECT_EQ(now.text(fld::ObjectName), QStringLiteral("Новое имя"));
    EXPECT_EQ(now.text(fld::SimNumber1), QStringLiteral("89160000001"));
    EXPECT_EQ(dateIsoText(now.changedAt()), kNow.toString(Qt::ISODate)) << "stamped as a save stamps it";
    ObjectRecord rest = now;
    for (const char* name : {"object_name", "sim_number1", "changed_at"})
        copyField(rest, was, *catalogueField(QString::fromLatin1(name)));
    EXPECT_TRUE(rest == was) << differences(rest, was);
    // Every other slot must stay byte-identical to the source database.
    for (int i = 0; i < ObjectDatabase::SlotCount; ++i) {
        if (i != 7) {
            ASSERT_EQ(plan.db.slot(i), from.db.slot(i)) << i;
        }
    }
}

TEST(Transfer, ACsvLineWithoutARowIsANewObjectFromTheTemplate) {
    Objects o = varied(3);
    // An empty row column asks for a new object; the quoted name carries a semicolon, doubled
    // quotes and a line break inside one field.
    const QByteArray csv = "\xEF\xBB\xBFrow;card_name;device_code;pin1;pin2;object_name\r\n"
                           ";Н-1;777;1111;2222;\"Новый; \"\"объект\"\"\nвторая строка\"\r\n";
    const ImportPlan plan = importInto(o, csv, TransferFormat::Csv);
    ASSERT_EQ(plan.count(ImportOutcome::Added), 1) << messages(plan).toStdString();
    // Rows are one-based: row 1 is slot 0.
    const int slot = plan.outcomes[0].row - 1;
    // The row the planner chose was free in `o`, and `o` itself is left untouched.
    EXPECT_FALSE(o.db.slot(slot).isUsed());
    const ObjectRecord& r = plan.db.slot(slot);
    EXPECT_EQ(r.text(fld::ObjectName), QStringLiteral("Новый; \"объект\"\nвторая строка"));
    EXPECT_EQ(r.deviceCode(), 777);
    // Columns absent from the file take their values from the database's template.
    EXPECT_EQ(r.text(fld::ServerAddr1), o.db.templ().text(fld::ServerAddr1)) << "the rest from the template";
    EXPECT_EQ(r.layout(), 1);
}

TEST(Transfer, EveryObjectPassesTheWindowsChecksAndTheRestIsImported) {
    Objects o = varied(3);
    const Objects from = varied(6);
    QJsonObject doc = QJsonDocument::fromJson(exportJson(from.db, from.radio, {}, kNow)).object();
    QJsonArray objects = doc.value(QStringLiteral("objects")).toArray();
    QJsonObject bad = objects[4].toObject();
    // Slot 0's code from `o` makes this a duplicate; row 100 is slot 99.
    bad.insert(QStringLiteral("device_code"), o.db.slot(0).deviceCode()); // another object's code
    bad.insert(QStringLiteral("row"), 100);
    objects[4] = bad;
    QJsonObject unencodable = objects[5].toObject();
    // The cup sign is outside Windows-1251, so the name cannot be stored.
    unencodable.insert(QStringLiteral("object_name"), QStringLiteral("Кафе ☕"));
    unencodable.insert(QStringLiteral("row"), 101);
    objects[5] = unencodable;
    doc.insert(QStringLiteral("objects"), objects);
    const QByteArray json = QJsonDocument(doc).toJson();

    // With FreeRow, rows already in use in `o` do not refuse objects; only the two bad ones are
    // refused.
    const ImportPlan plan = importInto(o, json, TransferFormat::Json, OnConflict::FreeRow);
    EXPECT_EQ(plan.count(ImportOutcome::Refused), 2);
    EXPECT_EQ(plan.outcomes[4].message, QStringLiteral("Такой код УО уже есть в базе"));
    EXPECT_TRUE(plan.outcomes[5].message.contains(QStringLiteral("Windows-1251")));
    // A refused object leaves its row 100 (slot 99) empty.
    EXPECT_FALSE(plan.db.slot(99).isUsed());
    EXPECT_EQ(plan.count(ImportOutcome::Added) + plan.count(ImportOutcome::Unchanged), 4);

    // Without the checks the object comes in, still reported; a text the code page cannot hold never.
    const ImportPlan unchecked = importInto(o, json, TransferFormat::Json, OnConflict::FreeRow, false);
    EXPECT_TRUE(unchecked.db.slot(99).isUsed());
    EXPECT_EQ(unchecked.outcomes[4].kind, ImportOutcome::Added);
    EXPECT_EQ(unchecked.outcomes[4].message, QStringLiteral("Такой код УО уже есть в базе"));
    EXPECT_EQ(unchecked.outcomes[5].kind, ImportOutcome::Refused);
}

TEST(Transfer, ARowInUseIsSkippedReplacedOrMovedToTheFirstFreeRow) {
    const Objects from = varied(2); // slots 0 and 7
    Objects into;
    // A different object with its own code and name already sits in row 8 of `into`, the row the
    // exported slot 7 wants.
    ObjectRecord other = from.db.slot(0);
    other.setDeviceCode(5000);
    other.setText(fld::ObjectName, u"другой");
    into.db.slot(7) = other;
    // Only slot 7 is exported, so each plan has one outcome.
    const QByteArray json = exportJson(from.db, from.radio, {7}, kNow);
    struct Case {
        OnConflict mode;
        ImportOutcome::Kind kind;
        int row;
    };
    // Skip leaves row 8 as it is, Replace overwrites it, and FreeRow moves the object to row 1,
    // the first free row since `into` uses only slot 7.
    for (const Case& c : {Case{OnConflict::Skip, ImportOutcome::Skipped, 8}, Case{OnConflict::Replace, ImportOutcome::Replaced, 8},
                          Case{OnConflict::FreeRow, ImportOutcome::Added, 1}}) {
        const ImportPlan plan = importInto(into, json, TransferFormat::Json, c.mode);
        ASSERT_EQ(plan.outcomes.size(), 1u);
        EXPECT_EQ(plan.outcomes[0].kind, c.kind) << int(c.mode);
        EXPECT_EQ(plan.outcomes[0].row, c.row);
        // Slot 7 holds the exported object only under Replace; otherwise it keeps `other`.
        EXPECT_EQ(plan.db.slot(7), c.mode == OnConflict::Replace ? from.db.slot(7) : other);
        // The radio table at the outcome's row is `into`'s own when skipped and the exported one
        // otherwise.
        EXPECT_EQ(std::memcmp(plan.radio.table(c.row - 1), c.kind == ImportOutcome::Skipped ? into.radio.table(7)
                                                                                              : from.radio.table(7),
                              RadioStore::TableSize),
                  0);
    }
}

TEST(Transfer, AFileThatIsNotAnExportIsRefusedWhole) {
    // A wrong format tag, broken JSON, a CSV header with an unknown column and an unterminated
    // quote each give a non-empty error for the whole file.
    EXPECT_FALSE(readTransferFile("{\"format\": \"other\"}", TransferFormat::Json).error.isEmpty());
    EXPECT_FALSE(readTransferFile("{not json", TransferFormat::Json).error.isEmpty());
    EXPECT_FALSE(readTransferFile("row;colour\r\n1;red\r\n", TransferFormat::Csv).error.isEmpty());
    EXPECT_FALSE(readTransferFile("row;card_name\r\n1;\"open\r\n", TransferFormat::Csv).error.isEmpty());
}

TEST(SealedExport, OpensWithItsPassphraseOnlyAndWhole) {
    QByteArray plain(200000, 'a'); // more than one chunk
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31);
    const QByteArray sealed = sealWithPassphrase(plain, QStringLiteral("пароль"));
    ASSERT_TRUE(isSealed(sealed));
    // The sealed bytes must not contain even the first 64 plaintext bytes.
    EXPECT_FALSE(sealed.contains(plain.left(64)));
    QString why;
    EXPECT_EQ(openWithPassphrase(sealed, QStringLiteral("пароль"), &why).value_or(QByteArray()), plain);

    QByteArray flipped = sealed;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    QByteArray salted = sealed;
    // One bit flipped at offset 12, near the start, as well as the one flipped in the middle
    // above.
    salted[12] = char(salted[12] ^ 1);
    // A passphrase differing only in case, flipped bits, a truncated tail, one extra byte and a
    // 20-byte stub all fail with the same opening message, so the message never tells which
    // failure it was.
    for (const auto& [data, pass] : {std::pair{sealed, QStringLiteral("Пароль")}, std::pair{flipped, QStringLiteral("пароль")},
                                     std::pair{salted, QStringLiteral("пароль")},
                                     std::pair{sealed.left(sealed.size() - 100), QStringLiteral("пароль")},
                                     std::pair{sealed + "x", QStringLiteral("пароль")},
                                     std::pair{sealed.left(20), QStringLiteral("пароль")}}) {
        why.clear();
        EXPECT_FALSE(openWithPassphrase(data, pass, &why).has_value());
        EXPECT_TRUE(why.startsWith(QStringLiteral("Неверный пароль или файл выгрузки повреждён")));
    }
}

TEST(FieldCatalogue, NamesEachFieldOnceAndEveryValueGoesBackAsItWasSet) {
    QStringList names;
    for (const CatalogueField& f : fieldCatalogue()) {
        // Names must be unique and every field needs a label.
        EXPECT_FALSE(names.contains(f.name)) << f.name.toStdString();
        names << f.name;
        EXPECT_FALSE(f.label.isEmpty()) << f.name.toStdString();
    }
    struct Case {
        const char* field;
        const char* text;
        bool taken;
    };
    // Each text is taken or refused by its field's range and width: entry_delay takes 255 but
    // refuses 256 instead of wrapping it, device_code refuses 2147483648 as past the int range,
    // and card_name takes 10 characters but not 11, one less than the 11 bytes it holds.
    const Case cases[] = {
        {"device_code", "-5", true},       {"device_code", "12a", false},   {"device_code", "2147483648", false},
        {"entry_delay", "255", true},      {"entry_delay", "256", false},   {"layout", "до 20.24", true},
        {"zone1_type", "7", true},         {"zone1_type", "256", false},    {"partitions", "да", true},
        {"partitions", "maybe", false},    {"card_name", "1234567890", true}, {"card_name", "12345678901", false},
        {"remark", "€ и ё", true},         {"remark", "日本", false},        {"prog_id", "00a5", true},
        {"prog_id", "10000", false},       {"programmed_at", "2026-01-02T03:04:05", true},
        {"programmed_at", "вчера", false},
    };
    for (const Case& c : cases) {
        ObjectRecord r;
        const CatalogueField& f = *catalogueField(QString::fromLatin1(c.field));
        const QString why = setFieldText(r, f, QString::fromUtf8(c.text));
        EXPECT_EQ(why.isEmpty(), c.taken) << c.field << " " << c.text << " " << why.toStdString();
        // Choice, flag and id fields may read back in another spelling than the text set (such as
        // "да" or "00a5"), so only the other types are compared as text.
        if (c.taken && f.type != FieldType::Choice && f.type != FieldType::Flag && f.type != FieldType::Id) {
            EXPECT_EQ(fieldText(r, f), QString::fromUtf8(c.text));
        }
    }
}

TEST(Transfer, WhatAnOlderProgramLeftComesBackExactlyAndValuesThatWouldBeCutAreRefused) {
    // A card name filling its whole field (no terminator), an extender output whose bytes no list holds.
    Objects o = varied(1);
    ObjectRecord& r = o.db.slot(0);
    // All 11 card-name bytes are filled, leaving no terminator, and output 1 gets a function byte
    // that no list holds.
    std::memcpy(r.bytes.data() + fld::CardName.offset, "ABCDEFGHIJK", 11);
    r.bytes[fld::ExtOutputs.offset] = 7; // output 1's function
    r.setOptions(r.options() | (1u << opt::Extender));
    const QByteArray json = exportJson(o.db, o.radio, {}, kNow);
    // Checks are off so these unusual values are kept; the import must then reproduce `r` byte for
    // byte.
    const ImportPlan plan = importInto(Objects{}, json, TransferFormat::Json, OnConflict::Skip, false);
    ASSERT_EQ(plan.count(ImportOutcome::Added), 1) << messages(plan).toStdString();
    EXPECT_TRUE(plan.db.slot(0) == r) << differences(plan.db.slot(0), r);

    // An output's values edited by hand beyond what the window offers are refused, not cut to a byte.
    QJsonObject doc = QJsonDocument::fromJson(json).object();
    QJsonArray objects = doc.value(QStringLiteral("objects")).toArray();
    QJsonObject first = objects[0].toObject();
    QJsonArray outs = first.value(QStringLiteral("ext_outputs")).toArray();
    // Each pass edits one key of output 2, starting from the unedited outputs, so every refusal
    // comes from a single out-of-range value rather than one cut to a byte.
    for (const auto& [key, value] : {std::pair{"repeat", 300}, std::pair{"on_ms", 15}, std::pair{"function", 1000000}}) {
        QJsonObject out = outs[1].toObject();
        out.insert(QLatin1String(key), value);
        QJsonArray edited = outs;
        edited[1] = out;
        first.insert(QStringLiteral("ext_outputs"), edited);
        objects[0] = first;
        doc.insert(QStringLiteral("objects"), objects);
        // Here the checks are on, the default.
        const ImportPlan bad = importInto(Objects{}, QJsonDocument(doc).toJson(), TransferFormat::Json);
        EXPECT_EQ(bad.count(ImportOutcome::Refused), 1) << key;
    }
}

// The record checks see an object as the window shows it: a dashed placeholder behind an entry zone 1
// is a position the window holds; without partition support every partition is 0.
TEST(Transfer, TheChecksOfARecordAreTheWindowsOnTheRecordAsShown) {
    const Objects o = varied(1);
    ObjectRecord r = o.db.slot(0);
    r.setDeviceCode(777);
    r.setOptions(r.options() & ~(1u << opt::Partitions));
    // Zone types 1 to 8 are cleared before the cases below set the ones they need.
    for (int z = 0; z < 8; ++z)
        r.bytes[std::size_t(fld::ZoneTypes.offset + z)] = 0;
    r.bytes[fld::ZoneTypes.offset] = 4;     // entry zone 1
    r.bytes[fld::EntryDelay.offset] = 30;
    r.bytes[fld::ZoneTypes.offset + 1] = 4; // zone 2 on its placeholder
    // A false result means the record passes; otherwise its message is printed.
    EXPECT_FALSE(checkRecord(r, o.db, 1)) << checkRecord(r, o.db, 1).message.toStdString();
    // Two control zones in partitions 1 and 2 are one partition (0) to the window without partitions.
    r.bytes[fld::ZoneTypes.offset + 2] = 6;
    r.bytes[fld::ZoneTypes.offset + 3] = 6;
    // Partitions 1 and 2 both count as partition 0 while partition support is off, so the two
    // control zones clash.
    r.bytes[fld::ZoneParts.offset + 2] = 1;
    r.bytes[fld::ZoneParts.offset + 3] = 2;
    EXPECT_TRUE(checkRecord(r, o.db, 1).message.startsWith(QStringLiteral("Разрешается использовать только один управляющий")));
    r.setOptions(r.options() | (1u << opt::Partitions));
    // With partitions on and a new code, the same zones pass.
    r.setDeviceCode(32032);
    EXPECT_FALSE(checkRecord(r, o.db, 1)) << checkRecord(r, o.db, 1).message.toStdString();
    // A new object whose code was never named fails as the empty code field does.
    EXPECT_TRUE(checkRecord(r, o.db, 1, false).message.startsWith(QStringLiteral("Заполните ВСЕ необходимые поля")));
}

TEST(Transfer, AnUneditedCsvImportsAsUnchangedWhateverTheConflictRule) {
    Objects o = varied(30);
    // Values a spreadsheet would read as numbers and write back changed go out as ="..." formulas.
    o.db.slot(0).setText(fld::Pin1, u"0123");
    o.db.slot(0).setText(fld::SimId1, u"89701012345678901234");
    o.db.slot(0).setText(fld::SimNumber1, u"+79161234567");
    const QByteArray csv = exportCsv(o.db, {});
    for (const char* kept : {"\"=\"\"0123\"\"\"", "\"=\"\"89701012345678901234\"\"\"", "\"=\"\"+79161234567\"\"\""})
        EXPECT_TRUE(csv.contains(kept)) << kept;
    {
        // A spreadsheet evaluates them and saves the texts themselves.
        QByteArray saved = csv;
        // One value is saved quoted and the other bare, the two ways a spreadsheet may write a
        // plain text back.
        saved.replace("\"=\"\"0123\"\"\"", "\"0123\"").replace("\"=\"\"89701012345678901234\"\"\"", "89701012345678901234");
        EXPECT_EQ(importInto(o, saved, TransferFormat::Csv).count(ImportOutcome::Unchanged), 30);
    }
    // Every row matches the database, so no conflict rule has anything to act on.
    for (OnConflict mode : {OnConflict::Skip, OnConflict::Replace, OnConflict::FreeRow}) {
        const ImportPlan plan = importInto(o, csv, TransferFormat::Csv, mode);
        EXPECT_EQ(plan.count(ImportOutcome::Unchanged), 30) << int(mode) << messages(plan).toStdString();
    }
    // A spreadsheet saving it back in the workstation's code page, flags as its own words, an empty line.
    QString text = QString::fromUtf8(csv.mid(3));
    text.replace(QStringLiteral(";false;"), QStringLiteral(";ЛОЖЬ;")).replace(QStringLiteral(";true;"), QStringLiteral(";ИСТИНА;"));
    text += QStringLiteral(";;;\r\n");
    // Re-encoded in Windows-1251 without a byte order mark, the file must still import as 30
    // unchanged objects.
    const ImportPlan again = importInto(o, toCp1251(text), TransferFormat::Csv);
    EXPECT_EQ(again.count(ImportOutcome::Unchanged), 30) << messages(again).toStdString();
}
