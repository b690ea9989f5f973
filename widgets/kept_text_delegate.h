#pragma once
// Paints a view's cells as the standard delegate does, but keeps each cell text laid out (its glyphs
// and their places): painting the same texts again (a repaint of the window, the selection moving, a
// scroll back) draws them without shaping them anew. For single-line, plain, left-aligned texts; other
// cells are painted by the standard delegate.
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace uoo7 {

class KeptTextDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The text as drawn in `width` pixels (elided where it is wider).
    const QStaticText& laidOut(const QString& text, int width, const QStyleOptionViewItem& option) const;

    struct Key {
        QString text;
        int width;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.text, k.width); }
    mutable QHash<Key, QStaticText> kept_;
    mutable QString fontKey_; // the texts kept are laid out in this font
};

} // namespace uoo7
