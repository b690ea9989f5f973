#pragma once
// The two parts of a window divided by a splitter, a list above and a form below: the form asks for
// the room its whole contents need and the list only for its minimum, so the window opens with the whole form
// showing and the list taking the rest; the operator may then give the list more room, and the form
// scrolls. (Qt's own views and scroll areas ask for a fixed few hundred pixels whatever they hold, and
// a splitter short of room shares it out by what they ask.)
#include <QScrollArea>
#include <QTableView>

class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int f = 2 * frameWidth();
        // The least room in which the whole form shows without scrolling.
        return widget() ? widget()->minimumSizeHint().expandedTo(widget()->minimumSize()) + QSize(f, f)
                        : QScrollArea::sizeHint();
    }
};

class RoomTakingTableView : public QTableView {
public:
    using QTableView::QTableView;
    QSize sizeHint() const override { return {QTableView::sizeHint().width(), minimumHeight()}; }
};
