#pragma once
// The main window built offscreen around a workspace whose database file lives in a temporary folder,
// with scripted message boxes and a virtual clock.
#include "dates.h"
#include "main_form.h"
#include "object_grid_model.h"
#include "scripted_prompt.h"
#include "sim_ftdi_driver.h"
#include "ui_main_form.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace uoo7::test {

// A live window as the program runs it: each 10 ms of virtual time the channel's thread takes a turn,
// the window's events are handled (the channel's activity starts its drain), the drain takes a turn
// only while its timer runs, and then `also` (another of the window's timers). Returns the drain's
// turns.
template <typename LiveWindow>
int runAsTheProgram(LiveWindow& window, VirtualClock& clock, int ticks, const std::function<void()>& also = {}) {
    QTimer* drain = window.template findChild<QTimer*>(QStringLiteral("Timer1"));
    int turns = 0;
    for (int i = 0; i < ticks; ++i) {
        window.channel().step();
        clock.advance(10);
        QCoreApplication::processEvents();
        if (drain && drain->isActive()) {
            window.Timer1Timer();
            ++turns;
        }
        if (also)
            also();
    }
    return turns;
}

inline ObjectRecord usedRecord(std::int32_t code, const QString& card, const QString& object) {
    ObjectRecord r;
    r.setDeviceCode(code);
    r.setText(fld::CardName, card);
    r.setText(fld::ObjectName, object);
    r.setChangedAt(toDayCount(QDateTime(QDate(2026, 1, 15), QTime(9, 30, 5))));
    return r;
}

class FormFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
    ScriptedPrompt prompt;
    VirtualClock clock{QDateTime(QDate(2026, 12, 12), QTime(18, 0))};
    sim::SimFtdiDriver cables{clock};
    std::unique_ptr<TForm1> form;
    Ui::TForm1* ui = nullptr;

    void SetUp() override { ws->databasePath = dir.filePath(kDatabaseFileName); }
    void TearDown() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // workers that ended
    }

    // Writes a database file holding `records` at their slots (and `templ`), before the window opens.
    void writeDatabase(const std::vector<std::pair<int, ObjectRecord>>& records, const ObjectRecord& templ = {}) {
        ObjectDatabase db;
        for (const auto& [slot, rec] : records)
            db.slot(slot) = rec;
        db.templ() = templ;
        ASSERT_TRUE(SaveDatabase(ws->databasePath, db));
    }

    void open() {
        form = std::make_unique<TForm1>(*ws, prompt, clock, cables);
        ui = form->form();
    }

    void selectRow(int row) { ui->SetsGrid->setCurrentIndex(form->gridModel()->index(row - 1, 0)); }

    // What an operator's choice in a list does: the selection changes and the list's handler runs.
    static void choose(QComboBox* c, int index) {
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    static void click(QCheckBox* c, bool checked) {
        c->setChecked(checked);
        emit c->clicked(checked);
    }
    QComboBox* combo(const QString& name) const { return form->findChild<QComboBox*>(name); }

    // Edit mode on, with every field filled so that the record passes all checks.
    void editValidRecord(const QString& code = QStringLiteral("1234")) {
        form->BitBtn1Click();
        ui->NCardEdit->setText(QStringLiteral("К-101"));
        ui->CodeUoo->setEditText(code);
        ui->Pin1Edit->setText(QStringLiteral("1111"));
        ui->Ip1GsmEdit->setText(QStringLiteral("10.0.0.1"));
        ui->Port1GsmEdit->setText(QStringLiteral("5000"));
        ui->APN1Edit->setText(QStringLiteral("internet"));
        ui->Pin2Edit->setText(QStringLiteral("2222"));
        ui->Ip2GsmEdit->setText(QStringLiteral("10.0.0.2"));
        ui->Port2GsmEdit->setText(QStringLiteral("65535"));
        ui->APN2Edit->setText(QStringLiteral("internet2"));
    }
};

} // namespace uoo7::test
