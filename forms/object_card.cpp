#include "object_card.h"

#include "dates.h"
#include "ext_outputs.h"
#include "field_catalogue.h"
#include "image.h"
#include "key_slots.h"
#include "varden.h"

#include <QBuffer>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>

#include <cmath>

namespace uoo7 {
namespace {

const QString kHidden = QStringLiteral("скрыто");
const QString kNone = QStringLiteral("—");
constexpr int kRadioDevices = 16;
constexpr int kRadioEntrySize = 6;
constexpr int kFirstRadioNumber = 17; // the device numbers radio devices from 17, as its radio window does

// A text as HTML: escaped, its line breaks kept (an address may take two lines).
QString esc(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('\r'));
    return t.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
}

// What a card that is handed on must not carry: the SIM cards' PINs and PUKs and the access points'
// passwords.
bool isSecret(const CatalogueField& f) {
    if (f.type != FieldType::Text)
        return false;
    for (const Field& secret : {fld::Pin1, fld::Pin2, fld::Puk1, fld::Puk2, fld::Password1, fld::Password2})
        if (f.field.offset == secret.offset)
            return true;
    return false;
}

// A field's value as the window shows it: a choice by its list text, a flag as «да» or «нет».
QString valueText(const ObjectRecord& rec, const CatalogueField& f) {
    switch (f.type) {
    case FieldType::Flag:
        return rec.bit(f.field.offset, f.bit) ? QStringLiteral("да") : QStringLiteral("нет");
    case FieldType::Choice: {
        const int v = rec.bytes[std::size_t(f.field.offset)];
        // A value the list has no text for is shown as its number, as the outputs window shows one.
        return v < f.choices.size() && !f.choices[v].isEmpty() ? f.choices[v] : QStringLiteral("(%1)").arg(v);
    }
    case FieldType::Date: {
        const double days = rec.f64(f.field.offset);
        return std::abs(days) > 0.001 ? formatDayCount(days) : QStringLiteral("нет");
    }
    default:
        return fieldText(rec, f);
    }
}

QString row(const QString& label, const QString& valueHtml) {
    return QStringLiteral("<tr><td width=\"50%\">%1</td><td>%2</td></tr>").arg(esc(label), valueHtml);
}

// A table's column titles, with the columns' widths in percent of the page where given.
QString headerRow(const QStringList& titles, const QList<int>& widths = {}) {
    QString r = QStringLiteral("<tr>");
    for (qsizetype i = 0; i < titles.size(); ++i)
        r += (i < widths.size() ? QStringLiteral("<th width=\"%1%\">").arg(widths[i]) : QStringLiteral("<th>")) +
             esc(titles[i]) + QStringLiteral("</th>");
    return r + QStringLiteral("</tr>");
}

QString cellsRow(const QStringList& cells) {
    QString r = QStringLiteral("<tr>");
    for (const QString& c : cells)
        r += QStringLiteral("<td>%1</td>").arg(esc(c));
    return r + QStringLiteral("</tr>");
}

const QString kTable = QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\">");
const QString kEnd = QStringLiteral("</table>");

// The settings, group by group as the main window has them. The programming results the window shows
// among them are listed apart, with the dates.
QString settingsHtml(const ObjectRecord& rec, bool withSecrets) {
    QHash<QString, const CatalogueField*> byControl;
    for (const CatalogueField& f : fieldCatalogue())
        if (!f.control.isEmpty())
            byControl.insert(f.control, &f);
    QString html;
    QString heading;
    for (const WindowGroup& g : windowGroups()) {
        QString rows;
        for (const QString& control : g.controls) {
            const CatalogueField* f = byControl.value(control);
            if (!f || f->type == FieldType::Date || f->type == FieldType::Id)
                continue;
            rows += row(f->label, !withSecrets && isSecret(*f) ? esc(kHidden) : esc(valueText(rec, *f)));
        }
        if (rows.isEmpty())
            continue;
        // The outermost group box or tab page heads a part of the card; the boxes and pages inside it
        // head their rows.
        if (g.titles.front() != heading) {
            if (!heading.isEmpty())
                html += kEnd;
            heading = g.titles.front();
            html += QStringLiteral("<h2>%1</h2>").arg(esc(heading)) + kTable;
        }
        if (g.titles.size() > 1)
            html += QStringLiteral("<tr><td class=\"sub\" colspan=\"2\">%1</td></tr>")
                        .arg(esc(g.titles.mid(1).join(QStringLiteral(" — "))));
        html += rows;
    }
    return heading.isEmpty() ? html : html + kEnd;
}

QString keysHtml(const ObjectRecord& rec, bool withSecrets) {
    QString rows;
    for (int p = 1; p <= kKeyPartitions; ++p)
        for (int s = 1; s <= kKeySlotsPerPartition; ++s) {
            const KeySlotView v{rec.bytes.data() + keySlotOffset(p, s)};
            if (!v.isSet())
                continue;
            rows += cellsRow({QString::number(p), QString::number(s), subscriberGridText(v.subscriber()),
                              withSecrets ? keyCodeText(v.code()).trimmed() : kHidden,
                              v.enteredAt() > 0.1 ? formatDayCount(v.enteredAt()) : kNone});
        }
    QString html = QStringLiteral("<h2>Ключи ТМ</h2>");
    if (rows.isEmpty())
        return html + QStringLiteral("<p>Ключи не привязаны.</p>");
    return html + kTable +
           headerRow({QStringLiteral("Раздел"), QStringLiteral("Ячейка"), QStringLiteral("Абонент"),
                      QStringLiteral("Код ключа"), QStringLiteral("Дата привязки")}) +
           rows + kEnd;
}

QString extOutputsHtml(const ObjectRecord& rec) {
    QString html = QStringLiteral("<h2>Выходы расширителя</h2>") + kTable +
                   headerRow({QStringLiteral("Выход"), QStringLiteral("Функция"), QStringLiteral("Событие"),
                              QStringLiteral("Раздел"), QStringLiteral("Мигание"), QStringLiteral("Вкл. / выкл., мс")},
                             {9, 23, 19, 11, 22, 16});
    for (int n = 1; n <= kExtOutputs; ++n) {
        const ExtOutputView v = loadExtOutput(rec, n);
        // Only a user-defined output has an event, a partition and a blinking of its own; the window
        // shows the others' settings disabled.
        const bool user = v.function == kExtUser;
        QString blink = user ? blinkModeName(v.mode) : kNone;
        if (user && v.mode == kBlinkCount)
            blink += QStringLiteral(", повторов: %1").arg(v.repeat);
        const bool timed = user && v.mode != kBlinkSteady;
        html += cellsRow({QString::number(n), extFunctionName(n, v.function), user ? extEventName(n, v.event) : kNone,
                          user ? extPartitionName(v.partition) : kNone, blink,
                          timed ? QStringLiteral("%1 / %2").arg(v.onMs).arg(v.offMs) : kNone});
    }
    return html + kEnd;
}

QString radioHtml(const std::uint8_t* table) {
    QString rows;
    for (int i = 0; table && i < kRadioDevices; ++i) {
        const std::uint8_t* e = table + i * kRadioEntrySize;
        if (!(e[0] || e[1] || e[2] || e[3])) // no code: a free cell
            continue;
        rows += cellsRow({QString::number(i + kFirstRadioNumber), HexBytesText(e, 4).trimmed(), radioTypeName(e[4]),
                          QString::number(e[5])});
    }
    QString html = QStringLiteral("<h2>Радио-устройства</h2>");
    if (rows.isEmpty())
        return html + QStringLiteral("<p>Радио-устройства не привязаны.</p>");
    return html + kTable +
           headerRow({QStringLiteral("N"), QStringLiteral("Код"), QStringLiteral("Тип устройства"),
                      QStringLiteral("Раздел")}) +
           rows + kEnd;
}

QString programmingHtml(const ObjectRecord& rec) {
    QString rows;
    for (const CatalogueField& f : fieldCatalogue())
        if (f.type == FieldType::Date || f.type == FieldType::Id)
            rows += row(f.label, esc(valueText(rec, f)));
    return QStringLiteral("<h2>Программирование</h2>") + kTable + rows + kEnd;
}

void setUpDocument(QTextDocument& doc, const QString& html) {
    doc.setDefaultFont(cardFont());
    doc.setHtml(html);
}

} // namespace

QFont cardFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(9.5);
    return f;
}

QString objectCardHtml(const ObjectRecord& rec, int row, const std::uint8_t* radioTable, const CardOptions& options) {
    const QString name = rec.text(fld::ObjectName).trimmed();
    const QString title = name.isEmpty() ? QStringLiteral("Объект без названия") : name;
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"/><title>%1</title><style>"
                                  "h1 { font-size: 15pt; margin-bottom: 2px; }"
                                  "h2 { font-size: 11pt; margin-top: 12px; margin-bottom: 4px; }"
                                  "table { border-collapse: collapse; border-color: #b0b0b0; border-style: solid; }"
                                  "th { background-color: #e8e8e8; text-align: left; font-weight: bold; }"
                                  "td.sub { font-weight: bold; background-color: #f2f2f2; }"
                                  "p.note { color: #505050; }"
                                  "</style></head><body>")
                       .arg(esc(QStringLiteral("Карточка объекта: %1").arg(title)));
    html += QStringLiteral("<h1>%1</h1>").arg(esc(title));
    html += QStringLiteral("<p>Карточка объекта, строка %1 базы</p>").arg(row);
    if (!options.withSecrets)
        html += QStringLiteral("<p class=\"note\">PIN- и PUK-коды, пароли точек доступа и коды ключей скрыты.</p>");
    html += settingsHtml(rec, options.withSecrets);
    html += keysHtml(rec, options.withSecrets);
    html += extOutputsHtml(rec);
    html += radioHtml(radioTable);
    html += programmingHtml(rec);
    if (options.madeAt.isValid())
        html += QStringLiteral("<p class=\"note\">Карточка составлена %1</p>").arg(esc(formatDateTime(options.madeAt)));
    return html + QStringLiteral("</body></html>");
}

bool writeCardPdf(const QString& html, const QString& fileName, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл \"%1\":\n%2").arg(fileName, reason);
        return false;
    };
    // The file replaces one of the same name only once it is whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter); // the document keeps its own
        writer.setCreator(QStringLiteral("uoo7"));
        QTextDocument doc;
        setUpDocument(doc, html);
        writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
        // Not paginated beforehand: the document lays itself out on the pages, with margins of 2 cm and
        // the page numbers at the foot.
        doc.print(&writer);
    }
    if (file.write(pdf) != pdf.size() || !file.commit())
        return fail(file.errorString());
    return true;
}

void printCard(const QString& html, QPrinter& printer) {
    QTextDocument doc;
    setUpDocument(doc, html);
    printer.setDocName(doc.metaInformation(QTextDocument::DocumentTitle));
    doc.print(&printer);
}

} // namespace uoo7
