// Every window on the usual field laptop: a 1366×768 screen less a 32-pixel panel, and less the window
// manager's title bar (about 30 pixels) for the window's inside. Each opens whole, nothing lies outside
// it or over another control, and no text is cut, with the default font and with a font one point
// larger. Set UOO7_SHOTS to a folder to keep a picture of each window.
#include "card_dialog.h"
#include "journal_form.h"
#include "settings_form.h"
#include "control_form.h"
#include "enter_key_dialog.h"
#include "form_fixture.h"
#include "ftdi_dialog.h"
#include "keys_form.h"
#include "manual_key_dialog.h"
#include "output_profiles.h"
#include "outs_settings_form.h"
#include "radio_form.h"
#include "read_form.h"
#include "sim_onewire.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QToolButton>

using namespace uoo7;
using namespace uoo7::test;

namespace {
constexpr QSize kWorkArea(1366, 736 - 30);

// The main window settles in a few rounds of events: the settings take their room from the list once
// their pages are laid out, and again when a text in them grows.
void settle() {
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}

bool interactive(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

// The part of a control the operator sees and clicks.
QRect onWindow(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

QString name(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// What the operator sees of the window as it stands: widgets outside it, controls over controls, texts
// wider than their room.
QStringList faults(QWidget* window) {
    QStringList found;
    const QRect whole = window->rect();
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        // Scroll-area contents and the views' own parts are drawn clipped by design.
        if (!qobject_cast<QHeaderView*>(w) && (qobject_cast<QAbstractItemView*>(w->parentWidget()) ||
                                                qobject_cast<QAbstractScrollArea*>(w->parentWidget())))
            continue;
        const QRect r = onWindow(w, window);
        if (!whole.contains(r))
            found << QStringLiteral("%1 lies outside the window").arg(name(w));
        if (interactive(w))
            controls << w;

        const QFontMetrics fm = w->fontMetrics();
        QString cut;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty() && l->textFormat() != Qt::RichText) {
            if (fm.horizontalAdvance(l->text()) > l->contentsRect().width())
                cut = l->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            if (b->sizeHint().width() > b->width())
                cut = b->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
            if (fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth() > g->width())
                cut = g->title();
        } else if (auto* h = qobject_cast<QHeaderView*>(w); h && h->orientation() == Qt::Horizontal) {
            for (int c = 0; c < h->count(); ++c) {
                const QString t = h->model()->headerData(c, Qt::Horizontal).toString();
                if (!h->isSectionHidden(c) && fm.horizontalAdvance(t) + 8 > h->sectionSize(c))
                    cut = t;
            }
        }
        if (!cut.isEmpty())
            found << QStringLiteral("%1: \"%2\" is cut").arg(name(w), cut);
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i], *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (onWindow(a, window).intersects(onWindow(b, window)))
                found << QStringLiteral("%1 overlaps %2").arg(name(a), name(b));
        }
    return found;
}

// Opens the window at the work area's size (or its own, when smaller), then looks at every page of
// every tab widget in turn.
QStringList checkWindow(QWidget* window, const QString& shot) {
    QStringList found;
    const QSize min = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (min.width() > kWorkArea.width() || min.height() > kWorkArea.height())
        found << QStringLiteral("needs at least %1×%2").arg(min.width()).arg(min.height());
    window->resize(window->sizeHint().boundedTo(kWorkArea).expandedTo(min));
    if (qobject_cast<TForm1*>(window) || qobject_cast<TForm2*>(window))
        window->resize(kWorkArea);
    window->show();
    QCoreApplication::processEvents();
    found += faults(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i) || !tabs->isVisible())
                continue;
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            for (const QString& f : faults(window))
                if (!found.contains(f))
                    found << f;
        }
        tabs->setCurrentIndex(was);
    }
    if (const QString dir = qEnvironmentVariable("UOO7_SHOTS"); !dir.isEmpty() && !shot.isEmpty()) {
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + shot + QStringLiteral(".png"));
    }
    window->hide();
    return found;
}

class Layout : public FormFixture, public ::testing::WithParamInterface<int> {
protected:
    QFont original = QApplication::font();
    void SetUp() override {
        FormFixture::SetUp();
        QFont f = original;
        f.setPointSizeF(f.pointSizeF() + GetParam());
        QApplication::setFont(f);
    }
    void TearDown() override {
        QApplication::setFont(original);
        FormFixture::TearDown();
    }
    QString shot(const char* window) const {
        return GetParam() == 0 ? QString::fromLatin1(window) : QStringLiteral("%1-larger-font").arg(QLatin1String(window));
    }
};
} // namespace

TEST_P(Layout, EveryWindowOpensWholeOnAFieldLaptop) {
    ObjectRecord r = usedRecord(31999, QStringLiteral("К-10000001"), QStringLiteral("Магазин «Продукты 24 часа» у вокзала"));
    r.setProgrammedAt(r.changedAt() + 1);
    writeDatabase({{0, r}});
    open();
    EXPECT_EQ(checkWindow(form.get(), shot("main")), QStringList());
    form->BitBtn1Click();
    EXPECT_EQ(checkWindow(form.get(), shot("main-editing")), QStringList());

    sim::SimOneWireReader reader(clock);
    reader.script({sim::SimOneWireReader::blockUntilStopped()});
    auto card = std::make_unique<TCardDialog>(prompt, clock);
    card->setObject(r, 1, nullptr);
    QTemporaryDir settingsDir;
    QSettings settings(settingsDir.filePath(QStringLiteral("uoo7.ini")), QSettings::IniFormat);
    auto journal = std::make_unique<TJournalForm>();
    VirtualClock at(QDateTime(QDate(2026, 12, 12), QTime(18, 0)));
    std::vector<JournalEntry> lines;
    for (const QString& o : journalOperations()) {
        JournalEntry e = journalEntry(at, o);
        e.row = 1;
        e.deviceCode = 31999;
        e.cardName = QStringLiteral("К-10000001");
        e.cable = QStringLiteral("FT1AB2C3");
        e.message = QStringLiteral("Программирование произведено успешно, ID 82F7");
        lines.push_back(e);
    }
    journal->setEntries(lines);
    const std::pair<std::unique_ptr<QWidget>, const char*> windows[] = {
        {std::make_unique<TForm2>(), "viewer"},          {std::make_unique<TftdiDialog>(), "cable-chooser"},
        {std::make_unique<TForm4>(clock, cables, nullptr, FTDI_VardenCtrl::Threading::Stepped), "control"},         {std::make_unique<TRadioForm>(*ws, prompt, clock, cables, nullptr,
                                                                     FTDI_VardenCtrl::Threading::Stepped),
                                        "radio"},
        {std::make_unique<TkeysForm>(*ws, prompt, clock), "keys"},
        {std::make_unique<TmanualKeyDlg>(clock, prompt), "manual-key"},
        {std::make_unique<TenterKeyDialog>(reader, clock, prompt), "enter-key"},
        {std::make_unique<TOutsSettings>(*ws, prompt, clock), "outputs"},
        {std::move(card), "card"},
        {std::make_unique<TSettingsForm>(settings), "settings"},
        {std::move(journal), "journal"},
    };
    for (const auto& [window, name] : windows)
        EXPECT_EQ(checkWindow(window.get(), shot(name)), QStringList()) << name;
}

// What changes while the operator works (a long profile description, the busy bar of an exchange)
// moves neither the columns nor the device buttons. At the smallest screen the longest description
// may take a few pixels from the list, never a whole row.
TEST_P(Layout, AChangingDescriptionOrTheBusyBarMovesNothing) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    open();
    form->resize(kWorkArea);
    form->show();
    const auto at = [&](QWidget* w) {
        settle();
        return QRect(w->mapTo(form.get(), QPoint()), w->size());
    };
    const auto columns = [&] {
        QList<QRect> c;
        for (QWidget* w : std::initializer_list<QWidget*>{ui->GroupBox1, ui->GroupBox5, ui->GroupBox7})
            c << QRect(at(w).x(), 0, at(w).width(), 0);
        return c << at(ui->ProgBtn) << at(ui->SpeedButton1);
    };
    const QList<QRect> before = columns();
    const int listHeight = at(ui->SetsGrid).height();
    form->BitBtn1Click();
    int longest = 0;
    for (int code = 1; !outputProfileDescription(code).isEmpty(); ++code)
        if (outputProfileDescription(code).size() > outputProfileDescription(longest).size())
            longest = code;
    choose(ui->RelayComboBox1, longest);
    ASSERT_EQ(ui->Label40->text(), outputProfileDescription(longest));
    // The settings stay whole as long as the list has room to give. With the larger font the longest
    // description needs more than that on this screen: the list is then at its least and the settings
    // scroll (narrowed by their scroll bar), rather than cut their last lines.
    const auto unmoved = [&](const char* what) {
        const int list = at(ui->SetsGrid).height(); // settled first
        EXPECT_GT(list, listHeight - ui->SetsGrid->verticalHeader()->defaultSectionSize()) << what;
        if (ui->EditorScroll->verticalScrollBar()->isVisible()) {
            EXPECT_EQ(GetParam(), 1) << what << ": with the default font the settings stay whole";
            EXPECT_LE(list, ui->SetsGrid->minimumHeight()) << what;
        } else {
            EXPECT_EQ(columns(), before) << what;
        }
    };
    unmoved("a long description");
    ui->PageControl2->setCurrentIndex(3); // the buzzer's description
    unmoved("the buzzer");

    const QList<QRect> described = columns() << at(ui->SetsGrid);
    ui->Progress->setVisible(true);
    EXPECT_EQ(columns() << at(ui->SetsGrid), described) << "the busy bar";
}

// The list and the settings share the window through a splitter. At first the settings show whole and
// the list has the rest; the operator may give the list all the room the settings can spare (they then
// scroll) or take it back to its least.
TEST_P(Layout, TheListCanBeGivenMoreRoom) {
    writeDatabase({{0, usedRecord(1234, QStringLiteral("К-1"), QStringLiteral("Склад"))}});
    open();
    form->resize(kWorkArea);
    form->show();
    const auto rows = [&] { return ui->SetsGrid->viewport()->height() / ui->SetsGrid->verticalHeader()->defaultSectionSize(); };
    QSplitter* split = ui->ListSplitter;
    const auto drag = [&](QList<int> sizes) { // as the operator's drag of the handle ends
        split->setSizes(sizes);
        emit split->splitterMoved(split->sizes()[0], 1);
        settle();
    };
    settle();
    EXPECT_FALSE(ui->EditorScroll->verticalScrollBar()->isVisible()) << "the settings show whole";
    EXPECT_GE(rows(), 3);
    const int first = rows();

    drag({10000, 0}); // the list as large as it goes
    EXPECT_GE(rows(), first + 20);
    EXPECT_TRUE(ui->EditorScroll->verticalScrollBar()->isVisible()) << "the settings scroll, nothing is lost";
    ui->EditorScroll->ensureWidgetVisible(ui->ProgBtn);
    settle();
    EXPECT_TRUE(ui->EditorScroll->viewport()->rect().contains(
        QRect(ui->ProgBtn->mapTo(ui->EditorScroll->viewport(), QPoint()), ui->ProgBtn->size())));

    drag({0, 10000}); // the list at its least
    EXPECT_EQ(ui->SetsGrid->height(), ui->SetsGrid->minimumHeight());
    EXPECT_FALSE(ui->EditorScroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(faults(form.get()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Fonts, Layout, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("DefaultFont") : std::string("OnePointLarger"); });
