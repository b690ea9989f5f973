#include "desktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMargins>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace uoo7 {

QTranslator* installRussianTranslation(QCoreApplication& app) {
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return nullptr;
    }
    QCoreApplication::installTranslator(qt);
    return qt;
}

void keepRoomWhenHidden(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

void pressNoButtonOnEnter(QWidget* window) {
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

namespace {
// The container's palette with the disabled texts drawn in `text`, or in the normal text colours.
void setDisabledText(QWidget* container, const QColor& text = {}) {
    QPalette p = container->parentWidget() ? container->parentWidget()->palette() : container->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, text.isValid() ? text : p.color(QPalette::Active, role));
    container->setPalette(p);
}
} // namespace

void keepReadableWhenDisabled(QWidget* container, bool on) {
    if (!on) {
        container->setPalette(QPalette()); // the window's own again
        return;
    }
    setDisabledText(container);
}

void showLighterWhenDisabled(QWidget* container) { setDisabledText(container, QColor(0x60, 0x60, 0x60)); }

namespace {
const char* const kRestoredSplitter = "uoo7RestoredDivision";
} // namespace

FormKeptWhole::FormKeptWhole(QSplitter* splitter, QScrollArea* form)
    : QObject(splitter), splitter_(splitter), form_(form), contents_(form->widget()) {
    contents_->installEventFilter(this);
    splitter_->installEventFilter(this);
    // Moved by the operator: the division is theirs, and the form scrolls where it has to.
    connect(splitter, &QSplitter::splitterMoved, this, [this] {
        fitted_ = -1;
        form_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    });
}

bool FormKeptWhole::eventFilter(QObject* watched, QEvent* e) {
    // Compared by address only: the scroll area may be half destroyed when its contents' last events come.
    if ((watched == contents_ && e->type() == QEvent::LayoutRequest) ||
        (watched == splitter_ && e->type() == QEvent::Show))
        QTimer::singleShot(0, this, [this] { follow(); }); // once the contents have their new size
    return QObject::eventFilter(watched, e);
}

int FormKeptWhole::needed() const {
    // A wrapped text needs more height the narrower it is: the contents' least height at the width they
    // have when whole (no scroll bar beside them).
    // The scroll area itself goes by the contents' height for width: below it, a scroll bar shows.
    int h = contents_->minimumSizeHint().expandedTo(contents_->minimumSize()).height();
    if (contents_->hasHeightForWidth())
        h = std::max(h, contents_->heightForWidth(form_->contentsRect().width()));
    return h + 2 * form_->frameWidth();
}

void FormKeptWhole::follow() {
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2 || !splitter_->isVisible())
        return;
    const int listMin = splitter_->widget(0)->minimumSizeHint().height();
    if (!divided_) {
        divided_ = true;
        if (splitter_->property(kRestoredSplitter).toBool())
            return; // the operator's own division
    } else {
        // Still the division made here (a smaller window only squeezes the form once the list is at its
        // least)? Otherwise the operator has moved it, and it is theirs.
        const bool ours = fitted_ >= 0 && (sizes[1] == fitted_ || (sizes[1] < fitted_ && sizes[0] <= listMin));
        if (!ours) {
            fitted_ = -1;
            form_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            return;
        }
    }
    const int total = sizes[0] + sizes[1], need = needed();
    sizes[1] = std::max(0, std::min(need, total - listMin));
    sizes[0] = total - sizes[1];
    splitter_->setSizes(sizes);
    fitted_ = splitter_->sizes()[1];
    // Whole, the form has no scroll bar. (Left to itself, a scroll area that once showed one keeps it:
    // the bar makes the contents narrower, and a wrapped text then taller than the room.)
    form_->setVerticalScrollBarPolicy(fitted_ >= need ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QRect placeOnScreen(const QRect& wanted, const QRect& available) {
    QRect r = wanted;
    r.setSize(r.size().boundedTo(available.size()));
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

WindowPlacement::WindowPlacement(QWidget* window, QString key)
    : QObject(window), window_(window), key_(std::move(key)) {
    window->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window_) {
        if (e->type() == QEvent::Show && !restored_) {
            restored_ = true;
            restore();
        } else if (e->type() == QEvent::Hide || e->type() == QEvent::Close) {
            save();
        }
    }
    return QObject::eventFilter(watched, e);
}

namespace {
// The window manager's frame around a window; before the window is first mapped it is not known yet,
// so room for a title bar and borders is kept.
QMargins frameMargins(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    if (f != g)
        return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
    return {4, 32, 4, 4};
}
} // namespace

void WindowPlacement::restore() {
    const QSettings settings;
    const QByteArray saved = settings.value(key_ + QStringLiteral("/geometry")).toByteArray();
    QScreen* screen = window_->screen();
    if (!screen)
        return;
    // A window is never larger than the free area of its screen, and never opens off it: the screen
    // it was left on may be gone, or smaller.
    const QRect available = screen->availableGeometry();
    QRect client = window_->geometry();
    if (saved.isEmpty() || !window_->restoreGeometry(saved)) {
        client.setSize(window_->size().expandedTo(window_->sizeHint()));
        client.moveCenter(available.center());
    } else {
        client = window_->geometry();
    }
    const QMargins m = frameMargins(window_);
    window_->setGeometry(placeOnScreen(client.marginsAdded(m), available).marginsRemoved(m));
    // The room the operator gave each part of a divided window.
    for (QSplitter* s : window_->findChildren<QSplitter*>())
        if (!s->objectName().isEmpty() &&
            s->restoreState(settings.value(key_ + QLatin1Char('/') + s->objectName()).toByteArray()))
            s->setProperty(kRestoredSplitter, true);
}

void WindowPlacement::save() const {
    QSettings settings;
    settings.setValue(key_ + QStringLiteral("/geometry"), window_->saveGeometry());
    for (QSplitter* s : window_->findChildren<QSplitter*>())
        if (!s->objectName().isEmpty())
            settings.setValue(key_ + QLatin1Char('/') + s->objectName(), s->saveState());
}

double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace uoo7
