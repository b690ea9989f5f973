#pragma once

#include <QSpinBox>

// A numeric spin edit that keeps its value inside its range whatever the operator types: a number past
// either bound is taken while typing and brought to the nearer bound when editing ends (focus leaves,
// Enter, or the owner reads the value through value()). A plain QSpinBox refuses the last key of a
// number above its maximum and drops a number below its minimum back to the previous value, so what
// was stored was not what had been typed, nor its nearer bound.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // The value with any text still being typed taken in first.
    int committedValue();

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    // The number typed, without prefix and suffix; false when the text is not a number at all.
    bool typedNumber(const QString& text, qlonglong& number) const;
};
