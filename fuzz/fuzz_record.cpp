// A record through the editing controls and back: whatever a record holds, once it has been shown and
// stored it stores back byte-identical apart from its date of change (the controls take nothing of
// their own into it, and the rules between them settle in one pass).
#include "main_form.h"
#include "sim_ftdi_driver.h"
#include "workspace.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstring>

namespace {
class Silent final : public uoo7::Prompt {
public:
    void message(const QString&, const QString&) override {}
    bool ask(const QString&, const QString&, Default) override { return false; }
    void systemMessage(const QString&, const QString&) override {}
    int choose(const QString&, const QString&, const QStringList&) override { return 0; }
};

struct World {
    QTemporaryDir dir;
    uoo7::Workspace ws;
    Silent prompt;
    uoo7::VirtualClock clock;
    uoo7::sim::SimFtdiDriver cables{clock};
    std::unique_ptr<TForm1> form;
    World() {
        ws.databasePath = dir.filePath(uoo7::kDatabaseFileName);
        form = std::make_unique<TForm1>(ws, prompt, clock, cables);
    }
};

QByteArray withoutDate(const uoo7::ObjectRecord& r) {
    QByteArray b(reinterpret_cast<const char*>(r.bytes.data()), uoo7::ObjectRecord::Size);
    b.replace(uoo7::fld::ChangedAt.offset, uoo7::fld::ChangedAt.width, QByteArray(uoo7::fld::ChangedAt.width, 0));
    return b;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    uoo7::ObjectRecord& slot = world.ws.db.slot(0);
    slot.clear();
    std::memcpy(slot.bytes.data(), data, std::min<std::size_t>(size, uoo7::ObjectRecord::Size));
    slot.setChangedAt(46000.5); // a used record
    world.ws.currentSlot = 0;
    world.form->ShowRecord();
    world.form->StoreRecord();
    const QByteArray once = withoutDate(slot);
    world.form->ShowRecord();
    world.form->StoreRecord();
    if (withoutDate(slot) != once)
        __builtin_trap();
    return 0;
}
