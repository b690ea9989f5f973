#pragma once
// The object card window: the card of the current object as it will be printed, saved as PDF or
// printed. Secret values show only when the operator ticks them in, and the card is made again then.
#include "object_record.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

namespace Ui {
class TCardDialog;
}
namespace uoo7 {
class Clock;
class Prompt;
} // namespace uoo7

class TCardDialog : public QDialog {
    Q_OBJECT
public:
    TCardDialog(uoo7::Prompt& prompt, uoo7::Clock& clock, QWidget* parent = nullptr);
    ~TCardDialog() override;

    // The object the card is of: its record, its row in the table (1..9000) and its radio table (96
    // bytes), or null when it has none. The card is made at once, with the secrets left out.
    void setObject(const uoo7::ObjectRecord& rec, int row, const std::uint8_t* radioTable);
    // The card as shown.
    QString html() const { return html_; }

    Ui::TCardDialog* form() { return ui.get(); }

public slots:
    void SavePdfBtnClick();
    void PrintBtnClick();

private:
    void render();

    std::unique_ptr<Ui::TCardDialog> ui;
    uoo7::Prompt& prompt_;
    uoo7::Clock& clock_;
    uoo7::ObjectRecord rec_;
    int row_ = 0;
    std::array<std::uint8_t, 96> radio_{};
    bool hasRadio_ = false;
    QString html_;
};
