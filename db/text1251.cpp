/*
 * Converts between Windows-1251 bytes and Qt text through tables built once from Qt's own decoder.
 * Decoding reads up to the first zero byte or the field's width. Encoding turns zero, surrogate
 * pairs and characters missing from the code page into '?'. encode1251 writes at most width - 1
 * bytes and zero-fills the rest, while toCp1251 has no limit. fits1251 checks against the same
 * reverse table without replacing anything.
 */
#include "text1251.h"

#include <QStringDecoder>
#include <array>
#include <cstring>

namespace uoo7 {
namespace {

// Both directions as 256-entry tables built once from Qt's own converter, so conversion of a whole
// database costs a table look-up per byte.
struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::array<char16_t, 256> toLowerUnicode{};
    std::array<std::uint8_t, 65536> fromUnicode{}; // 0 = not representable (except U+0000 itself)

    Tables() {
        QStringDecoder dec("windows-1251", QStringDecoder::Flag::Stateless);
        for (int i = 0; i < 256; ++i) {
            char c = char(i);
            // Bytes below 128 are taken as the same code point; each other byte is decoded alone.
            QString s = i < 128 ? QString(QChar(i)) : QString(dec(QByteArrayView(&c, 1)));
            // A byte that does not decode to exactly one UTF-16 unit becomes '?'.
            char16_t u = (dec.isValid() || i < 128) && s.size() == 1 ? s.at(0).unicode() : u'?';
            toUnicode[i] = u;
            const QString lower = QString(QChar(u)).toLower();
            toLowerUnicode[i] = lower.size() == 1 ? lower.at(0).unicode() : u;
            // Skipping i = 0 keeps 0 meaning "not representable". When two bytes give the same
            // character, the first byte keeps the entry, and U+FFFD never gets a reverse entry.
            if (i > 0 && u != 0xFFFD && fromUnicode[u] == 0)
                fromUnicode[u] = std::uint8_t(i);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Calls put(byte) for each encoded byte until put returns false.
template <typename Put> void encodeEach(QStringView text, Put put) {
    const auto& t = tables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t u = text[i].unicode();
        std::uint8_t b;
        // A whole surrogate pair becomes a single '?'; a lone half finds no table entry and also
        // becomes '?'.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            b = '?';
        } else if (u == 0) {
            b = '?'; // a zero would end the field early
        } else {
            b = t.fromUnicode[u];
            if (b == 0)
                b = '?';
        }
        if (!put(b))
            return;
    }
}

} // namespace

QString decode1251(const std::uint8_t* field, int width) {
    const auto& t = tables();
    int n = 0;
    // n counts the bytes before the first zero, capped by the width: with width 8 and "AB"
    // followed by zeros, n is 2.
    while (n < width && field[n] != 0)
        ++n;
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < n; ++i)
        out[i] = QChar(t.toUnicode[field[i]]);
    return s;
}

void appendLower1251(QString& out, const std::uint8_t* field, int width) {
    const auto& t = tables();
    int n = 0;
    while (n < width && field[n] != 0)
        ++n;
    const qsizetype at = out.size();
    out.resize(at + n);
    QChar* p = out.data() + at;
    for (int i = 0; i < n; ++i)
        p[i] = QChar(t.toLowerUnicode[field[i]]);
}

void encode1251(std::uint8_t* field, int width, QStringView text) {
    if (width <= 0)
        return;
    int n = 0;
    encodeEach(text, [&](std::uint8_t b) {
        // One byte is always left for the terminating zero: with width 4, "ABCDE" is stored as
        // "ABC" and a zero.
        if (n >= width - 1)
            return false;
        field[n++] = b;
        return true;
    });
    // The rest of the field is zero-filled, so no old text remains; since n is at most width - 1,
    // at least one zero is written.
    std::memset(field + n, 0, std::size_t(width - n));
}

bool fits1251(QStringView text) {
    const auto& t = tables();
    // The check runs per UTF-16 unit, so any surrogate makes the text unfit.
    for (const QChar c : text)
        if (c.unicode() == 0 || t.fromUnicode[c.unicode()] == 0)
            return false; // a surrogate half has no byte either
    return true;
}

QByteArray toCp1251(QStringView text) {
    QByteArray out;
    // Each UTF-16 unit yields at most one byte, and a surrogate pair yields one.
    out.reserve(text.size());
    encodeEach(text, [&](std::uint8_t b) {
        out.append(char(b));
        return true;
    });
    return out;
}

} // namespace uoo7
