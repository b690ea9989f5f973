#include "spin_edit.h"

#include <algorithm>

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) { setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue); }

int SpinEdit::committedValue() {
    interpretText();
    return value();
}

bool SpinEdit::typedNumber(const QString& text, qlonglong& number) const {
    QStringView t(text);
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t = t.mid(prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix()))
        t.chop(suffix().size());
    t = t.trimmed();
    // Digits only (a sign where the range has room for one), and few enough that no overflow is near.
    const qsizetype sign = (minimum() < 0 && t.startsWith(u'-')) ? 1 : 0;
    if (t.size() <= sign || t.size() - sign > 10)
        return false;
    for (qsizetype i = sign; i < t.size(); ++i)
        if (!t[i].isDigit() || t[i].unicode() > '9')
            return false;
    bool ok = false;
    number = t.toLongLong(&ok);
    return ok;
}

QValidator::State SpinEdit::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    qlonglong n = 0;
    if (state == QValidator::Invalid && typedNumber(text, n))
        return QValidator::Intermediate; // out of range: fixup brings it to the nearer bound
    return state;
}

void SpinEdit::fixup(QString& text) const {
    qlonglong n = 0;
    if (!typedNumber(text, n))
        return QSpinBox::fixup(text);
    const qlonglong bounded = std::clamp<qlonglong>(n, minimum(), maximum());
    if (bounded != n)
        text = prefix() + textFromValue(int(bounded)) + suffix();
}
