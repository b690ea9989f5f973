#pragma once
// What makes the windows a desktop program an installer can work in on a small laptop screen: Qt's
// own dialogs and menus in Russian, read-only values that stay readable, windows that come back where
// they were left and never off the screen.
#include <QObject>
#include <QRect>
#include <QString>

class QCoreApplication;
class QScrollArea;
class QSplitter;
class QTranslator;
class QWidget;

namespace uoo7 {

// Loads Qt's own Russian texts (standard buttons, edit menus) whatever the desktop's language. The
// translator, owned by the application; null when the translation is not installed.
QTranslator* installRussianTranslation(QCoreApplication& app);

// Draws the values of a disabled container (a read-only view) in the normal text colours instead of
// the pale disabled ones; the controls stay disabled. Off again, disabled controls look disabled (while
// editing, a greyed field tells the operator a rule has switched it off).
void keepReadableWhenDisabled(QWidget* container, bool on = true);
// The same in a lighter grey, still readable (over 4.5:1): values shown for reference, not stored ones.
void showLighterWhenDisabled(QWidget* container);

// For a tool window whose buttons act on the device or delete data: Enter presses none of them. A
// dialog otherwise makes its first button the default, and a stray Enter in a list or a log would switch
// the SIM, restart a pairing or empty a table.
void pressNoButtonOnEnter(QWidget* window);

// A widget that is shown and hidden as the operator works keeps its room while hidden, so nothing
// around it moves.
void keepRoomWhenHidden(QWidget* w);

// Divides a splitter between a list (index 0) and a scrolled form (index 1, its contents the scroll
// area's widget): when first shown the form gets the room its whole contents need and the list the
// rest, unless the operator's own division was restored (WindowPlacement). As the contents grow or
// shrink (a longer text, a page with more rows) the form follows, taking the room from the list or giving
// it back, until the operator moves the division: from then on it is theirs and stays as they left it.
class FormKeptWhole : public QObject {
public:
    FormKeptWhole(QSplitter* splitter, QScrollArea* form);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void follow();
    int needed() const;
    QSplitter* splitter_;
    QScrollArea* form_;
    QWidget* contents_;
    bool divided_ = false; // the first division is made
    int fitted_ = -1;      // the form's height as last fitted here; -1 once the operator moved it
};

// Where a window of `wanted` geometry goes on a screen whose free area is `available`: the same place
// when it fits, otherwise shrunk to fit and moved wholly onto the screen.
QRect placeOnScreen(const QRect& wanted, const QRect& available);

// Remembers a window's size and place under `key` in the user's settings: restored (and kept on
// screen) when it is first shown, saved whenever it is hidden or closed.
class WindowPlacement : public QObject {
public:
    WindowPlacement(QWidget* window, QString key);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restore();
    void save() const;

    QWidget* window_;
    QString key_;
    bool restored_ = false;
};

// The contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

} // namespace uoo7
