#pragma once
// The output settings window: the eight outputs of the zone extender of the current record, each off,
// the alarm or panic-call light of its partition, or a user-defined profile (event, partition, blink
// mode, repetitions, on and off times). Saving writes the record's outputs block and the database.
#include <QDialog>

#include <memory>

class QComboBox;
class QSpinBox;

namespace Ui {
class TOutsSettings;
}
namespace uoo7 {
class Clock;
class Prompt;
struct Workspace;
struct ExtOutputView;
} // namespace uoo7

class TOutsSettings : public QDialog {
    Q_OBJECT
public:
    TOutsSettings(uoo7::Workspace& ws, uoo7::Prompt& prompt, uoo7::Clock& clock, QWidget* parent = nullptr);
    ~TOutsSettings() override;

    Ui::TOutsSettings* form() { return ui.get(); }
    // Page n's control of a kind ("ExitComboBox", "RepeatEdit", ...), found by name on that page.
    template <typename T> T* control(const char* prefix, int n) const {
        T* c = qobject_cast<T*>(findControl(prefix, n));
        if (!c)
            qFatal("control %s%d is missing from the output settings form", prefix, n);
        return c;
    }

public slots:
    void FormActivate();
    void PageControl2Change();
    void ExitComboBox1Change();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* findControl(const char* prefix, int n) const;
    uoo7::ExtOutputView pageView(int n) const;

    std::unique_ptr<Ui::TOutsSettings> ui;
    uoo7::Workspace& ws_;
    uoo7::Prompt& prompt_;
    uoo7::Clock& clock_;
};
