#pragma once
// The object card: one object of the database on A4, as the installer takes it to the site or files
// it with the contract. Every setting with the main window's words and grouped as the window groups
// it, the keys, the extender outputs, the radio devices and the programming results. PINs, PUKs,
// access point passwords and key codes are left out unless asked for: a card is often printed and
// handed on.
#include "object_record.h"

#include <QDateTime>
#include <QFont>
#include <QString>

#include <cstdint>

class QPrinter;

namespace uoo7 {

struct CardOptions {
    bool withSecrets = false;
    QDateTime madeAt; // shown as the time the card was made
};

// The card as HTML for QTextDocument. `row` is the object's row in the table (1..9000); `radioTable`
// is the object's radio table (96 bytes), or null when there is none.
QString objectCardHtml(const ObjectRecord& rec, int row, const std::uint8_t* radioTable, const CardOptions& options);

// The card's font: DejaVu Sans, which has the Cyrillic letters on every workstation the program is
// installed on.
QFont cardFont();

// The card as an A4 PDF with real text (it can be searched and copied). False when the file cannot be
// written; `error` then says so in the operator's words, and a file that was there is untouched.
bool writeCardPdf(const QString& html, const QString& fileName, QString* error);

// The card on a printer the operator has chosen.
void printCard(const QString& html, QPrinter& printer);

} // namespace uoo7
