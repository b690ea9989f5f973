/*
 * Lays out each cell text once and keeps it in a hash keyed by text and width, so repaints draw
 * ready glyphs. The kept texts are thrown away whenever the item font changes, and all at once
 * when 4000 are kept. paint lets the style draw the background, selection and focus frame with the
 * text blanked, then draws the kept text clipped to the text rectangle. Right-to-left,
 * non-left-aligned, wrapped, decorated or checkable cells go to the standard delegate instead.
 */
#include "kept_text_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace uoo7 {
namespace {
// Enough for several screens of a list; beyond that the kept texts start afresh.
constexpr qsizetype kMostKept = 4000;
} // namespace

// A layout holds glyph places for one font, so a new font key drops every kept text.
const QStaticText& KeptTextDelegate::laidOut(const QString& text, int width, const QStyleOptionViewItem& option) const {
    if (const QString font = option.font.key(); font != fontKey_) {
        kept_.clear();
        fontKey_ = font;
    }
    const Key key{text, width};
    if (const auto it = kept_.constFind(key); it != kept_.constEnd())
        return *it;
    // When full, the hash is emptied whole rather than one entry at a time.
    if (kept_.size() >= kMostKept)
        kept_.clear();
    const auto make = [&](const QString& t) {
        QStaticText s(t);
        s.setTextFormat(Qt::PlainText);
        s.prepare(QTransform(), option.font);
        return s;
    };
    QStaticText whole = make(text);
    // The key stays the full text and width, so the next paint finds the elided version without
    // measuring again.
    if (whole.size().width() > width)
        whole = make(option.fontMetrics.elidedText(text, option.textElideMode, width));
    // The returned reference is used by paint at once, before any further call can insert into or
    // clear the hash.
    return *kept_.insert(key, whole);
}

void KeptTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Left-to-right text on its own, left-aligned on one line: what the lists show. Anything else is
    // painted as the standard delegate paints it.
    const Qt::Alignment horizontal = opt.displayAlignment & Qt::AlignHorizontal_Mask;
    const auto extras = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasDecoration |
                        QStyleOptionViewItem::HasCheckIndicator;
    if (opt.direction != Qt::LeftToRight || (horizontal != Qt::AlignLeft && horizontal != Qt::AlignLeading) ||
        (opt.features & extras)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = opt.text;
    // Blanking the text makes drawControl paint everything but the text, which would otherwise be
    // drawn twice.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus frame as always; the text is drawn here.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;
    QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // Keeps the text clear of the focus frame: its margin plus one pixel, on both sides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    area.adjust(margin, 0, -margin, 0);
    if (area.width() <= 0)
        return;
    const QStaticText& t = laidOut(text, area.width(), opt);
    // Disabled cells use the disabled colours; enabled cells in a window that is not active use
    // the inactive ones.
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(area, Qt::IntersectClip);
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
    painter->setFont(opt.font);
    // The item's own alignment still places the text vertically within the area, for example
    // centred in a taller row.
    const QRect place = QStyle::alignedRect(opt.direction, opt.displayAlignment, t.size().toSize(), area);
    painter->drawStaticText(place.topLeft(), t);
    painter->restore();
}

} // namespace uoo7
