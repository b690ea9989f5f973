#include "desktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMargins>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTranslator>
#include <QWidget>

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

void keepReadableWhenDisabled(QWidget* container, bool on) {
    if (!on) {
        container->setPalette(QPalette()); // the window's own again
        return;
    }
    QPalette p = container->parentWidget() ? container->parentWidget()->palette() : container->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    container->setPalette(p);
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
}

void WindowPlacement::save() const {
    QSettings settings;
    settings.setValue(key_ + QStringLiteral("/geometry"), window_->saveGeometry());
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
