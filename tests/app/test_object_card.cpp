// The object card: every setting where the main window has it and with its words, the keys, extender
// outputs and radio devices, no secret unless asked for, a PDF whose text can be searched, and the
// window that saves it.
#include "card_dialog.h"
#include "clock.h"
#include "dates.h"
#include "ext_outputs.h"
#include "field_catalogue.h"
#include "key_slots.h"
#include "object_card.h"
#include "radio_store.h"
#include "scripted_prompt.h"
#include "ui_card_dialog.h"
#include "ui_main_form.h"
#include "varied_objects.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>

using namespace uoo7;
using namespace uoo7::test;

namespace {

const QDateTime kMadeAt(QDate(2026, 12, 12), QTime(18, 0));

// The card's texts one cell or paragraph a line, as the operator reads them.
QStringList cardLines(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    QStringList lines;
    for (const QString& l : doc.toPlainText().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    return lines;
}

// The lines after the heading `from` up to the heading `to`.
QStringList section(const QStringList& lines, const QString& from, const QString& to) {
    const qsizetype a = lines.indexOf(from), b = lines.indexOf(to);
    return a < 0 || b < a ? QStringList{QStringLiteral("<no section %1>").arg(from)} : lines.mid(a + 1, b - a - 1);
}

// The value the card shows for a label (the line after it).
QString valueOf(const QStringList& lines, const QString& label) {
    const qsizetype at = lines.indexOf(label);
    return at < 0 || at + 1 >= lines.size() ? QStringLiteral("<no %1>").arg(label) : lines[at + 1];
}

const CatalogueField& field(const char* name) { return *catalogueField(QString::fromLatin1(name)); }

struct Secret {
    const char* what;
    QString value;
};

// An object with every secret set to a value found nowhere else on the card, a key, extender outputs
// of each kind and a radio table with one device.
struct CardObject {
    ObjectRecord rec;
    std::uint8_t radio[RadioStore::TableSize] = {};
    std::uint8_t keyCode[6] = {0x5e, 0x11, 0x7a, 0x03, 0x6c, 0x29};
    double keyDate = toDayCount(QDateTime(QDate(2026, 5, 4), QTime(11, 22, 33)));
    double programmed = toDayCount(QDateTime(QDate(2026, 6, 7), QTime(8, 9, 10)));

    CardObject() {
        rec.setDeviceCode(32032);
        rec.setText(fld::CardName, QStringLiteral("К-77"));
        rec.setText(fld::ObjectName, QStringLiteral("Склад <№1> & \"Ко\""));
        rec.setText(fld::Address, QStringLiteral("ул. Ленина, 5\nподъезд 2"));
        rec.setText(fld::Pin1, QStringLiteral("7394"));
        rec.setText(fld::Pin2, QStringLiteral("8265"));
        rec.setText(fld::Puk1, QStringLiteral("51730462"));
        rec.setText(fld::Puk2, QStringLiteral("62841573"));
        rec.setText(fld::Login1, QStringLiteral("mts"));
        rec.setText(fld::Password1, QStringLiteral("Жук-пароль"));
        rec.setText(fld::Password2, QStringLiteral("Ёж&<пароль>"));
        rec.setText(fld::SimNumber2, QStringLiteral("89031234567"));
        rec.setLayout(1);
        rec.bytes[fld::RadioSupport.offset] = 2;
        rec.bytes[fld::ZoneTypes.offset] = 4;       // an entry zone 1
        rec.bytes[fld::ZoneTypes.offset + 1] = 4;   // a code zone 2 has no text for
        rec.bytes[fld::ZoneParts.offset + 2] = 5;
        rec.bytes[fld::ExtZoneTypes.offset] = 6;
        rec.bytes[fld::OutputProfiles.offset + 3] = 2;
        rec.bytes[fld::EntryDelay.offset] = 45;
        rec.setOptions(1u << opt::Ds1961Keys | 1u << opt::Extender);
        rec.bytes[fld::SmsFlags.offset] = 1u << sms::Fire;
        rec.bytes[fld::BackupFlags.offset] = 1u << backup::Enabled | 1u << backup::GuardAlarms;
        setKeySlot(rec.bytes.data() + keySlotOffset(3, 2), 1, keyCode, keyDate);
        storeExtOutput(rec, 1, {kExtAlarmLight, 0, 0, kBlinkSteady, 1, 0, 0});
        storeExtOutput(rec, 2, {kExtUser, 3, 2, kBlinkCount, 5, 500, 300});
        storeExtOutput(rec, 7, {kExtUser, 0, 0, kBlinkEndless, 1, 120, 80});
        rec.setChangedAt(programmed);
        rec.setProgrammedAt(programmed);
        rec.setProgId(0x00A5);
        rec.setPrevProgId(0x1B2C);
        const std::uint8_t device[6] = {0x12, 0x34, 0x56, 0x78, 5, 2};
        std::copy_n(device, 6, radio + 3 * 6);
    }

    std::vector<Secret> secrets() const {
        return {{"PIN1", QStringLiteral("7394")},         {"PIN2", QStringLiteral("8265")},
                {"PUK1", QStringLiteral("51730462")},     {"PUK2", QStringLiteral("62841573")},
                {"password 1", QStringLiteral("Жук-пароль")}, {"password 2", QStringLiteral("Ёж&amp;&lt;пароль&gt;")},
                {"password 2's first letters", QStringLiteral("Ёж")},
                {"key code", keyCodeText(keyCode).trimmed()}};
    }
    QString html(bool withSecrets, const std::uint8_t* table) const {
        return objectCardHtml(rec, 12, table, {withSecrets, kMadeAt});
    }
};

// The titles of the group boxes and tab pages a control of the main window sits in, outermost first;
// true for a tab page's.
QList<std::pair<QString, bool>> placeOf(const QWidget* control) {
    QList<std::pair<QString, bool>> titles;
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (auto* box = qobject_cast<const QGroupBox*>(w); box && !box->title().trimmed().isEmpty())
            titles.prepend({box->title().trimmed(), false});
        auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        if (auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr)
            titles.prepend({tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w))), true});
    }
    return titles;
}

// Where a control comes in the window, top to bottom: its place among its parent's children at each
// level, a tab page by its tab (the tab widget takes its pages after they are made).
QList<int> orderOf(const QWidget* control) {
    QList<int> order;
    for (const QWidget* w = control; w->parentWidget(); w = w->parentWidget()) {
        auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        order.prepend(tabs ? tabs->indexOf(const_cast<QWidget*>(w)) : int(w->parentWidget()->children().indexOf(w)));
    }
    return order;
}

} // namespace

// Each control the card names sits in the window under the group's titles (a tab page of one setting
// may be folded into its group), the controls of a group in the window's order, and every setting the
// window shows is in exactly one group.
TEST(ObjectCard, GroupsAreWhereTheMainWindowHasThem) {
    QWidget window;
    Ui::TForm1 ui;
    ui.setupUi(&window);
    QStringList placed;
    for (const WindowGroup& g : windowGroups()) {
        QList<int> last;
        for (const QString& name : g.controls) {
            placed << name;
            QWidget* control = window.findChild<QWidget*>(name);
            ASSERT_TRUE(control) << name.toStdString();
            const auto titles = placeOf(control);
            QStringList outer;
            for (qsizetype i = 0; i < titles.size(); ++i) {
                if (i < g.titles.size())
                    outer << titles[i].first;
                else
                    EXPECT_TRUE(titles[i].second) << name.toStdString() << " is in box " << titles[i].first.toStdString();
            }
            EXPECT_EQ(outer, g.titles) << name.toStdString();
            EXPECT_LT(last, orderOf(control)) << name.toStdString() << " out of the window's order";
            last = orderOf(control);
        }
    }
    for (const CatalogueField& f : fieldCatalogue()) {
        if (!f.control.isEmpty()) {
            EXPECT_EQ(placed.count(f.control), 1) << f.name.toStdString();
        }
    }
}

// Each setting under its group with the window's label and list text, flags as «да»/«нет»; the keys,
// extender outputs, radio devices and programming results as they are stored; the time it was made.
TEST(ObjectCard, ShowsEachSettingAsTheWindowDoes) {
    const CardObject o;
    const QStringList lines = cardLines(o.html(true, o.radio));

    const std::pair<const char*, QString> values[] = {
        {"card_name", QStringLiteral("К-77")},
        {"device_code", QStringLiteral("32032")},
        {"layout", QStringLiteral("20.25 и выше")},
        {"radio_support", QStringLiteral("Тип 2")},
        {"ds1961_keys", QStringLiteral("да")},
        {"indication_off", QStringLiteral("нет")},
        {"zone1_type", QStringLiteral("Входной охранный шлейф")},
        {"zone2_type", QStringLiteral("(4)")},
        {"zone3_partition", QStringLiteral("5")},
        {"zone9_type", QStringLiteral("Управляющий шлейф")},
        {"entry_delay", QStringLiteral("45")},
        {"buzzer_profile", QStringLiteral("Вход/Выход (пульс)")},
        {"sim_number2", QStringLiteral("89031234567")},
        {"sms_fire", QStringLiteral("да")},
        {"sms_alarm", QStringLiteral("нет")},
        {"backup_guard_alarms", QStringLiteral("да")},
        {"backup_fire_alarms", QStringLiteral("нет")},
        {"programmed_at", formatDayCount(o.programmed)},
        {"prog_id", QStringLiteral("00A5")},
        {"prev_prog_id", QStringLiteral("1B2C")},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(valueOf(lines, field(name).label), value) << name;

    // The groups in the window's order, each setting under its own.
    const QStringList order = {
        QStringLiteral("Склад <№1> & \"Ко\""), QStringLiteral("Карточка объекта, строка 12 базы"),
        QStringLiteral("Текущие настройки"),   field("device_code").label,
        QStringLiteral("Режим работы"),        QStringLiteral("Дополнительная информация"),
        QStringLiteral("ул. Ленина, 5"),       QStringLiteral("подъезд 2"),
        QStringLiteral("Настройки сети"),      QStringLiteral("Основные — SIM 2"), field("pin2").label,
        QStringLiteral("Доп-но — SIM 1"),      field("puk1").label,
        QStringLiteral("SMS"),                 field("sms_keep").label,
        QStringLiteral("SMS — Типы событий"),  field("sms_fire").label,
        QStringLiteral("Дубл-е"),              field("backup_enabled").label,
        QStringLiteral("Дубл-е — Типы тревог, передаваемые на резервный ПЦН"), field("backup_guard_alarms").label,
        QStringLiteral("Основные шлейфы"),     field("zone8_partition").label, field("partitions").label,
        QStringLiteral("Расширитель"),         field("zone16_partition").label,
        QStringLiteral("Выходы УОО"),          field("output1_profile").label,
        QStringLiteral("Ключи ТМ"),            QStringLiteral("Выходы расширителя"),
        QStringLiteral("Радио-устройства"),    QStringLiteral("Программирование"),
        QStringLiteral("Карточка составлена %1").arg(formatDateTime(kMadeAt)),
    };
    qsizetype at = 0;
    for (const QString& line : order) {
        const qsizetype next = lines.indexOf(line, at);
        EXPECT_GE(next, at) << line.toStdString() << " missing or out of place";
        at = std::max(at, next);
    }

    EXPECT_EQ(section(lines, QStringLiteral("Ключи ТМ"), QStringLiteral("Выходы расширителя")),
              (QStringList{QStringLiteral("Раздел"), QStringLiteral("Ячейка"), QStringLiteral("Абонент"),
                           QStringLiteral("Код ключа"), QStringLiteral("Дата привязки"), QStringLiteral("3"),
                           QStringLiteral("2"), QStringLiteral("Абонент 1 (Ответственный)"),
                           QStringLiteral("29 6c 03 7a 11 5e"), formatDayCount(o.keyDate)}));
    const QStringList outputs = section(lines, QStringLiteral("Выходы расширителя"), QStringLiteral("Радио-устройства"));
    ASSERT_EQ(outputs.size(), 6 * 9);
    const QString none = QStringLiteral("—");
    EXPECT_EQ(outputs.mid(6, 6), (QStringList{QStringLiteral("1"), QStringLiteral("Тревога Свет (раздел 0)"), none,
                                              none, none, none}));
    EXPECT_EQ(outputs.mid(12, 6),
              (QStringList{QStringLiteral("2"), QStringLiteral("Пользовательский"), QStringLiteral("Пожар"),
                           QStringLiteral("Раздел 1"), QStringLiteral("Пользовательский, повторов: 5"),
                           QStringLiteral("500 / 300")}));
    EXPECT_EQ(outputs.mid(42, 6),
              (QStringList{QStringLiteral("7"), QStringLiteral("Пользовательский"), QStringLiteral("Постановка на охрану"),
                           QStringLiteral("Любой"), QStringLiteral("Бесконечное мигание"), QStringLiteral("120 / 80")}));
    EXPECT_EQ(section(lines, QStringLiteral("Радио-устройства"), QStringLiteral("Программирование")),
              (QStringList{QStringLiteral("N"), QStringLiteral("Код"), QStringLiteral("Тип устройства"),
                           QStringLiteral("Раздел"), QStringLiteral("20"), QStringLiteral("12 34 56 78"),
                           QStringLiteral("Пожарный датчик"), QStringLiteral("2")}));

    // An object without keys, radio table or programming says so.
    ObjectRecord bare;
    const QStringList bareLines = cardLines(objectCardHtml(bare, 1, nullptr, {}));
    EXPECT_TRUE(bareLines.contains(QStringLiteral("Ключи не привязаны.")));
    EXPECT_TRUE(bareLines.contains(QStringLiteral("Радио-устройства не привязаны.")));
    EXPECT_EQ(valueOf(bareLines, field("programmed_at").label), QStringLiteral("нет"));
}

// No PIN, PUK, access point password or key code unless asked for; a placeholder stands in each place.
// Every text is escaped.
TEST(ObjectCard, SecretsOnlyWhenAskedFor) {
    const CardObject o;
    const QString hidden = o.html(false, o.radio);
    const QString shown = o.html(true, o.radio);
    for (const Secret& s : o.secrets()) { // the password with markup characters escaped
        EXPECT_FALSE(hidden.contains(s.value)) << s.what;
        EXPECT_TRUE(shown.contains(s.value)) << s.what;
    }
    const QStringList lines = cardLines(hidden);
    for (const char* name : {"pin1", "pin2", "puk1", "puk2", "password1", "password2"})
        EXPECT_EQ(valueOf(lines, field(name).label), QStringLiteral("скрыто")) << name;
    EXPECT_EQ(valueOf(lines, field("login1").label), QStringLiteral("mts"));
    EXPECT_EQ(valueOf(lines, QStringLiteral("Абонент 1 (Ответственный)")), QStringLiteral("скрыто"));

    EXPECT_TRUE(shown.contains(QStringLiteral("Склад &lt;№1&gt; &amp; &quot;Ко&quot;")));
    EXPECT_FALSE(shown.contains(QStringLiteral("<№1>")));
}

// The PDF carries the card as text in a font with Cyrillic letters: the name, the code, the labels; the
// PIN only when asked for. A4.
TEST(ObjectCard, PdfHoldsRealText) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    ObjectDatabase db;
    RadioStore radio;
    fillVariedObjects(db, radio, 4, 7);
    ObjectRecord rec = db.slot(21);
    rec.setDeviceCode(27183);
    rec.setText(fld::Pin1, QStringLiteral("7394"));
    QTemporaryDir dir;
    const auto text = [&](bool withSecrets) {
        const QString file = dir.filePath(withSecrets ? QStringLiteral("with.pdf") : QStringLiteral("without.pdf"));
        QString error;
        EXPECT_TRUE(writeCardPdf(objectCardHtml(rec, 22, radio.table(21), {withSecrets, kMadeAt}), file, &error))
            << error.toStdString();
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                            QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(60000));
        // One blank between words, whatever the layout put there.
        return QString::fromUtf8(p.readAllStandardOutput()).simplified();
    };
    const QString without = text(false);
    const QString with = text(true);
    EXPECT_TRUE(without.contains(rec.text(fld::ObjectName))) << without.toStdString();
    EXPECT_TRUE(without.contains(QStringLiteral("Код УО 27183")));
    EXPECT_TRUE(without.contains(QStringLiteral("Имя карточки в базе ПЦН")));
    EXPECT_TRUE(without.contains(QStringLiteral("PIN1 скрыто")));
    EXPECT_FALSE(without.contains(QStringLiteral("7394")));
    EXPECT_TRUE(with.contains(QStringLiteral("PIN1 7394")));

    if (const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo")); !pdfinfo.isEmpty()) {
        QProcess p;
        p.start(pdfinfo, {dir.filePath(QStringLiteral("with.pdf"))});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("(A4)")));
    }
}

TEST(ObjectCard, AFileThatCannotBeWrittenIsReported) {
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString file = dir.filePath(QStringLiteral("plain/card.pdf")); // its folder is a file
    QString error;
    EXPECT_FALSE(writeCardPdf(CardObject().html(false, nullptr), file, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать файл \"%1\"").arg(file))) << error.toStdString();
}

// The window shows the card without secrets, shows them once ticked, and saves the card as shown to
// the file the operator picks; a file it cannot write is told, a cancelled choice writes nothing.
TEST(ObjectCard, DialogSavesThePickedFile) {
    const CardObject o;
    ScriptedPrompt prompt;
    VirtualClock clock(kMadeAt);
    TCardDialog dialog(prompt, clock);
    dialog.setObject(o.rec, 12, o.radio);
    Ui::TCardDialog* ui = dialog.form();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Карточка объекта"));
    EXPECT_TRUE(ui->CardPreview->isReadOnly());
    EXPECT_FALSE(ui->CardPreview->toPlainText().contains(QStringLiteral("7394")));
    ui->SecretsCheck->click();
    EXPECT_TRUE(ui->CardPreview->toPlainText().contains(QStringLiteral("7394")));
    EXPECT_EQ(dialog.html(), o.html(true, o.radio));

    QTemporaryDir dir;
    prompt.files = {dir.filePath(QStringLiteral("card")), dir.filePath(QStringLiteral("none/card.pdf"))};
    ui->SavePdfBtn->click();
    QFile saved(dir.filePath(QStringLiteral("card.pdf"))); // the extension the name lacked
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(5) == "%PDF-");
    ASSERT_EQ(prompt.shown.size(), 1u);

    ui->SavePdfBtn->click();
    ASSERT_EQ(prompt.shown.size(), 3u);
    EXPECT_EQ(prompt.shown[2].kind, Box::Message);
    EXPECT_TRUE(prompt.shown[2].text.startsWith(QStringLiteral("Не удалось записать файл"))) << prompt.shown[2].text.toStdString();

    ui->SavePdfBtn->click(); // cancelled
    EXPECT_EQ(prompt.shown.size(), 4u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("card.pdf")});

    // The next object's card starts without the secrets again.
    dialog.setObject(o.rec, 12, o.radio);
    EXPECT_FALSE(ui->SecretsCheck->isChecked());
    EXPECT_FALSE(dialog.html().contains(QStringLiteral("7394")));
}
