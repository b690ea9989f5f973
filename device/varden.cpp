#include "varden.h"

#include "image.h"
#include "text1251.h"

#include <algorithm>
#include <cstring>

namespace uoo7 {
namespace {
t_ftdi_data command(std::uint8_t cmd, std::uint32_t timeout, std::uint8_t retries) {
    t_ftdi_data e;
    e.cmd = cmd;
    e.timeout = timeout;
    e.retries = retries;
    return e;
}

void putCode(t_ftdi_data& e, std::uint32_t code) {
    for (int i = 0; i < 4; ++i)
        e.data[e.len++] = std::uint8_t(code >> (8 * i));
}

QString hex(const std::uint8_t* bytes, int count) { return HexBytesText(bytes, count); }

// The text of a modem log line: from body byte 2 to its zero, without leading and trailing blanks and
// control characters.
QString modemText(const t_ftdi_data& e) {
    const QString t = decode1251(e.data + 2, std::max(0, e.len - 2));
    qsizetype b = 0, end = t.size();
    while (b < end && t.at(b).unicode() <= 0x20)
        ++b;
    while (end > b && t.at(end - 1).unicode() <= 0x20)
        --end;
    return t.mid(b, end - b);
}
} // namespace

int replyPacketLength(const std::uint8_t* b, int count) {
    auto at = [&](int i) { return i < count ? int(b[i]) : 0; };
    switch (at(1)) {
    case 0x0C:
        return 12;
    case 0x03:
    case 0x13:
        return 7;
    case 0x11:
        return at(2) + 4;
    case 0xD2:
        return at(3) + 6;
    case 0x12:
        return 10;
    case 0xFF:
        return 4;
    default:
        return 3;
    }
}

QString deviceErrorText(std::uint8_t code) {
    switch (code % 4) {
    case 0:
        return QStringLiteral("Неверный заголовок, ошибка контрольной суммы, неверная длина командного пакета");
    case 1:
        return QStringLiteral("Нет такого кода команды");
    case 2:
        return QStringLiteral("Не допустимый параметр команды");
    default:
        return QStringLiteral("Код устройства уже есть в таблице");
    }
}

QString radioTypeName(int type) {
    static const char* const names[] = {"Не установлен",
                                        "Тревожная кнопка",
                                        "Тревожная кнопка (брелок)",
                                        "Радиоключ (брелок)",
                                        "Тревожная кнопка + ключ (брелок)",
                                        "Пожарный датчик",
                                        "Охранный датчик",
                                        "Проходной охранный датчик"};
    return type >= 0 && type < int(std::size(names)) ? QString::fromUtf8(names[type])
                                                      : QStringLiteral("Тип %1").arg(type);
}

QString zoneValueText(std::uint16_t value) {
    return value >= 60000 ? QStringLiteral(">60 КОм") : QString::number(value) + QStringLiteral(" Ом");
}

FTDI_VardenCtrl::FTDI_VardenCtrl(FtdiDriver& driver, Clock& clock, Threading threading)
    : driver_(driver), clock_(clock), threading_(threading) {
    if (threading_ == Threading::Own)
        start();
}

FTDI_VardenCtrl::~FTDI_VardenCtrl() {
    Stop();
    if (threading_ == Threading::Own) {
        requestInterruption();
        {
            std::lock_guard<std::mutex> g(wakeLock_);
            quit_.store(true);
        }
        wake_.notify_all();
        lineWake_.raise();
        wait();
        // The thread's last acts are ordered before its destruction through the locks it released.
        std::lock_guard<std::mutex> ended(wakeLock_);
        std::lock_guard<std::mutex> g(lock_);
        outQueue_.clear();
        replyQueue_.clear();
    } else {
        step(); // closes the cable
    }
}

void FTDI_VardenCtrl::SetCableSerial(const QString& serial) {
    std::lock_guard<std::mutex> g(lock_);
    serial_ = serial;
}

void FTDI_VardenCtrl::Start() {
    Reset();
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        running_.store(true);
    }
    wake_.notify_all();
}

void FTDI_VardenCtrl::Stop() {
    running_.store(false);
    lineWake_.raise(); // the cable is closed at once, not after the idle wait
}

void FTDI_VardenCtrl::RequireHandshake() {
    ready_.store(0);
    lineWake_.raise();
}

void FTDI_VardenCtrl::Reset() {
    {
        std::lock_guard<std::mutex> g(lock_);
        ++generation_;
        current_ = t_ftdi_data();
        sentAt_.store(0);
        pairing_.store(false);
        outQueue_.clear();
        replyQueue_.clear();
    }
    lineWake_.raise();
    notifyActivity();
}

int FTDI_VardenCtrl::PendingCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(outQueue_.size()) + (sentAt_.load() != 0 ? 1 : 0);
}

bool FTDI_VardenCtrl::IsQuiet() const {
    std::lock_guard<std::mutex> g(lock_);
    return replyQueue_.empty() && outQueue_.empty() && sentAt_.load() == 0 && immediate_.cmd == 0 &&
           linkState_.load() == 0;
}

void FTDI_VardenCtrl::notifyActivity() {
    if (!activityPending_.exchange(true))
        emit activity();
}

void FTDI_VardenCtrl::setLinkState(std::int32_t state) {
    linkState_.store(state);
    notifyActivity();
}

void FTDI_VardenCtrl::enqueue(t_ftdi_data e) {
    {
        std::lock_guard<std::mutex> g(lock_);
        outQueue_.push_back(std::move(e));
    }
    lineWake_.raise();
    notifyActivity();
}

void FTDI_VardenCtrl::queueReply(const t_ftdi_data& e) {
    {
        std::lock_guard<std::mutex> g(lock_);
        replyQueue_.push_back(e);
    }
    notifyActivity();
}

void FTDI_VardenCtrl::RequestDeviceCode() { enqueue(command(0x03, 200, 3)); }
void FTDI_VardenCtrl::RequestState() { enqueue(command(0x0C, 200, 3)); }

void FTDI_VardenCtrl::SetOutput(int bit, bool on) {
    const std::uint8_t mask = std::uint8_t(1u << bit);
    std::uint8_t m = outputMask_.load();
    m = on ? std::uint8_t(m | mask) : std::uint8_t(m & ~mask);
    outputMask_.store(m);
    t_ftdi_data e = command(0x0D, 200, 0);
    e.data[0] = m;
    e.len = 1;
    enqueue(std::move(e));
}

void FTDI_VardenCtrl::WriteRadioTable(std::uint32_t deviceCode, const std::uint8_t* table, int n) {
    t_ftdi_data e = command(0x10, 3000, 0);
    putCode(e, deviceCode);
    e.data[e.len++] = std::uint8_t(n + 2);
    std::memcpy(e.data + e.len, table, std::size_t(n));
    e.len += n;
    const std::uint16_t crc = Crc16Kermit(table, n);
    e.data[e.len++] = std::uint8_t(crc & 0xFF);
    e.data[e.len++] = std::uint8_t(crc >> 8);
    enqueue(std::move(e));
}

void FTDI_VardenCtrl::ReadRadioTable(std::uint32_t deviceCode) {
    t_ftdi_data e = command(0x11, 3000, 3);
    putCode(e, deviceCode);
    enqueue(std::move(e));
}

void FTDI_VardenCtrl::StartPairing(std::uint32_t deviceCode, int slot, int type, int partition) {
    t_ftdi_data e = command(0x12, 30000, 0);
    putCode(e, deviceCode);
    for (int v : {1, slot, type, partition})
        e.data[e.len++] = std::uint8_t(v);
    pairing_.store(true);
    enqueue(std::move(e));
}

void FTDI_VardenCtrl::CancelPairing(std::uint32_t deviceCode) {
    t_ftdi_data e = command(0x12, 0, 0);
    putCode(e, deviceCode);
    e.len += 4; // 0, 0, 0, 0
    {
        std::lock_guard<std::mutex> g(lock_);
        immediate_ = e;
    }
    lineWake_.raise();
    notifyActivity();
}

int FTDI_VardenCtrl::buildPacket(const t_ftdi_data& e, std::uint8_t* out) {
    out[0] = kCmdHeader;
    out[1] = e.cmd;
    std::memcpy(out + 2, e.data, std::size_t(e.len));
    out[2 + e.len] = BlockChecksum(out, 2 + e.len);
    return e.len + 3;
}

void FTDI_VardenCtrl::run() {
    while (!quit_.load()) {
        if (!running_.load() && handle_ == 0) {
            // Stopped with the cable closed: nothing to do until Start or destruction.
            std::unique_lock<std::mutex> lk(wakeLock_);
            wake_.wait(lk, [this] { return running_.load() || quit_.load(); });
            continue;
        }
        step();
        if (!running_.load() && handle_ == 0)
            clock_.sleep(10);
    }
    closeCable();
    // Everything this thread did is ordered before whoever takes this lock after QThread::wait.
    std::lock_guard<std::mutex> g(wakeLock_);
}

void FTDI_VardenCtrl::lineFailed(FtStatus status) {
    // The cable was pulled out or the driver failed: hold the exchange with the driver's status as
    // always, and give the handle up, so that the next turn opens the cable afresh (a cable plugged in
    // again, or another device, is taken up without closing the window).
    setLinkState(std::int32_t(status));
    closeCable();
}

void FTDI_VardenCtrl::closeCable() {
    if (handle_ != 0)
        driver_.close(handle_);
    handle_ = 0;
    holding_.store(false);
    ready_.store(0);
}

void FTDI_VardenCtrl::step() {
    if (!running_.load()) {
        closeCable();
        return;
    }
    if (handle_ == 0) {
        QString serial;
        {
            std::lock_guard<std::mutex> g(lock_);
            serial = serial_;
        }
        const int r = OpenFtdiCable(driver_, serial, deviceList_, &handle_, LineSetup::Timeouts);
        if (r == kOpened) {
            holding_.store(true);
            return;
        }
        handle_ = 0;
        setLinkState(r);
        // Another attempt in 3 s, unless the window closes meanwhile.
        for (int i = 0; i < 30 && running_.load(); ++i)
            clock_.sleep(100);
        return;
    }
    pass();
}

void FTDI_VardenCtrl::writeRecord(std::uint8_t code, const std::uint8_t* bytes, int count) {
    t_ftdi_data r;
    r.cmd = code;
    r.len = count;
    std::memcpy(r.data, bytes, std::size_t(std::clamp(count, 0, int(sizeof r.data))));
    queueReply(r);
}

bool FTDI_VardenCtrl::handshake() {
    while (running_.load()) {
        // A line that fails holds the exchange until the window has told the operator, as in the
        // exchange itself, rather than trying again at full speed.
        std::uint32_t written = 0;
        if (const FtStatus st = driver_.write(handle_, kSetupHandshake, sizeof kSetupHandshake, &written); st != kFtOk) {
            lineFailed(st);
            return false;
        }
        clock_.sleep(200);
        int count = 0;
        if (const FtStatus st = receive(handshakeReply_, 100, &count); st != kFtOk) {
            lineFailed(st);
            return false;
        }
        const char* reply = reinterpret_cast<const char*>(handshakeReply_);
        if (std::strcmp(reply, "ERROR") == 0)
            return false;
        if (std::strcmp(reply, "READY") == 0) {
            ready_.store(1);
            return true;
        }
    }
    return false;
}

FtStatus FTDI_VardenCtrl::receive(std::uint8_t* buffer, int capacity, int* count) {
    std::memset(buffer, 0, std::size_t(capacity));
    *count = 0;
    std::uint32_t rx = 0, tx = 0, events = 0;
    if (const FtStatus s = driver_.getStatus(handle_, &rx, &tx, &events); s != kFtOk)
        return s;
    if (rx == 0)
        return kFtOk;
    // One byte per call, so the packet ends exactly where its code says; during the handshake the
    // answer is text and runs until the line falls quiet.
    const bool text = setupMode_.load() && ready_.load() != 1 && sentAt_.load() == 0;
    int n = 0;
    FtStatus status = kFtOk;
    while (running_.load() && n < int(sizeof rx_)) {
        std::uint32_t got = 0;
        status = driver_.read(handle_, rx_ + n, 1, &got);
        if (status != kFtOk || got == 0)
            break;
        ++n;
        if (n >= 3 && !text && n >= replyPacketLength(rx_, n))
            break;
    }
    if (n >= 1 && n < capacity)
        std::memcpy(buffer, rx_, std::size_t(n));
    *count = n;
    return status;
}

bool FTDI_VardenCtrl::parse(const std::uint8_t* b, int k, t_ftdi_data& out) {
    out = t_ftdi_data();
    if (k < 3 || b[0] != kReplyHeader || b[k - 1] != BlockChecksum(b, k - 1))
        return false;
    const std::uint8_t code = b[1];
    auto body = [&](int from, int n) {
        n = std::clamp(n, 0, int(sizeof out.data) - 1);
        std::memcpy(out.data, b + from, std::size_t(std::min(n, std::max(0, 4096 - from))));
        out.len = n;
    };
    switch (code) {
    case 0x00:
    case 0x0D:
    case 0x10:
    case 0xD1:
    case 0xE1:
        break;
    case 0x03:
    case 0x13:
        body(2, 4);
        break;
    case 0x0C:
        body(2, 9);
        outputMask_.store(out.data[0]);
        break;
    case 0x11:
        body(3, b[2]);
        break;
    case 0x12:
        body(2, 7);
        pairing_.store(false);
        break;
    case 0xD2:
        body(2, k - 3);
        break;
    case 0xFF:
        body(2, 1);
        break;
    default:
        return false;
    }
    out.cmd = code;
    return true;
}

void FTDI_VardenCtrl::idle() {
    // Until the awaited reply's time runs out (its resend or timeout is due then).
    std::uint32_t ms = kIdleWaitMs;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (const std::uint32_t awaited = sentAt_.load(); awaited != 0) {
            const std::uint32_t waited = clock_.tick() - awaited;
            ms = waited > current_.timeout ? 0 : std::min(ms, current_.timeout + 1 - waited);
        }
    }
    // A driver that cannot wait on its line (a simulated one on a virtual clock) has the line looked at
    // every millisecond instead, not in a busy loop.
    if (driver_.waitForInput(handle_, ms, lineWake_) == kFtNotSupported)
        clock_.sleep(1);
}

void FTDI_VardenCtrl::pass() {
    clock_.sleep(0); // give up the rest of the time slice
    lineWake_.take(); // a command queued from here on ends this pass's wait
    if (linkState_.load() != 0) {
        clock_.sleep(100); // held until the window has reported the fault
        return;
    }
    // A handshake asked for while a reply is awaited (a SIM switch: the command, then the handshake)
    // waits for that reply: the handshake would read it as its own text and lose it.
    if (setupMode_.load() && ready_.load() == 0 && sentAt_.load() == 0) {
        handshake();
        if (ready_.load() == 0)
            return;
    }

    std::uint8_t packet[4096 + 3];
    // The immediate slot goes out at once and awaits nothing.
    t_ftdi_data now;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (immediate_.cmd != 0) {
            now = immediate_;
            immediate_ = t_ftdi_data();
        }
    }
    bool active = false;
    if (now.cmd != 0) {
        active = true;
        const int size = buildPacket(now, packet);
        std::uint32_t written = 0;
        driver_.write(handle_, packet, std::uint32_t(size), &written);
        writeRecord(kTxRecord, packet, int(written));
    }

    // Stop and wait: the next queued command goes once the awaited reply came or its time ran out. The
    // window may Reset the channel at any moment; a command taken before a reset is never stamped as
    // awaited after it (the generation tells).
    const std::uint32_t tick = clock_.tick();
    t_ftdi_data out;
    bool have = false, timedOut = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        const std::uint32_t awaited = sentAt_.load();
        // Nothing awaited counts as long expired: the tick may still be small (a clock that starts
        // with the program, or a virtual one).
        if (awaited == 0 || tick - awaited > current_.timeout) {
            if (awaited != 0) {
                if (current_.retries > 0) {
                    outQueue_.push_front(current_);
                } else {
                    sentAt_.store(0);
                    linkState_.store(kLinkTimeout);
                    timedOut = true;
                }
            }
            if (!timedOut && !outQueue_.empty()) {
                current_ = outQueue_.front();
                outQueue_.pop_front();
                if (current_.retries > 0)
                    --current_.retries;
                out = current_;
                have = true;
                generation = generation_;
            }
        }
    }
    if (timedOut) {
        notifyActivity();
        return;
    }
    if (have) {
        active = true;
        const int size = buildPacket(out, packet);
        std::uint32_t written = 0;
        if (const FtStatus s = driver_.write(handle_, packet, std::uint32_t(size), &written); s != kFtOk) {
            lineFailed(s);
            return;
        }
        writeRecord(kTxRecord, packet, int(written));
        std::lock_guard<std::mutex> g(lock_);
        // 0 means "nothing awaited": a command sent at tick 0 is stamped 1 ms later.
        if (generation == generation_)
            sentAt_.store(std::max<std::uint32_t>(clock_.tick(), 1));
    }

    int count = 0;
    std::uint8_t in[4096];
    if (const FtStatus s = receive(in, sizeof in, &count); s != kFtOk) {
        lineFailed(s);
        return;
    }
    if (count > 0)
        writeRecord(kRxRecord, rx_, count);
    else if (!active)
        idle();
    t_ftdi_data reply;
    if (count > 0 && parse(in, count, reply)) {
        // The reply and the end of the wait for it together: a window that takes the reply sees
        // nothing pending any more.
        {
            std::lock_guard<std::mutex> g(lock_);
            replyQueue_.push_back(reply);
            if (reply.cmd == current_.cmd || reply.cmd == 0xFF)
                sentAt_.store(0);
        }
        notifyActivity();
    }
}

int FTDI_VardenCtrl::Poll(t_ftdi_data& reply, QString& text) {
    if (const std::int32_t fault = linkState_.load(); fault != 0) {
        switch (fault) {
        case kOpenNoCable:
            text = PendingCount() != 0 ? QStringLiteral("Кабель FTDI не найден.") : QString();
            break;
        case kOpenDriverFailure:
            text = QStringLiteral("Драйвер FTDI не отвечает. Проверьте наличие драйвера и перезапустите программу.");
            break;
        case kLinkTimeout: {
            std::uint8_t cmd = 0;
            {
                std::lock_guard<std::mutex> g(lock_);
                cmd = current_.cmd;
            }
            text = QStringLiteral("Таймаут ожидания ответа, cmd = %1").arg(int(cmd));
            if (setupMode_.load())
                ready_.store(0);
            break;
        }
        default:
            text.clear();
        }
        linkState_.store(0);
        return kPollFault;
    }
    t_ftdi_data e;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (replyQueue_.empty())
            return kPollNothing;
        e = replyQueue_.front();
        replyQueue_.pop_front();
    }
    int result = e.cmd;
    switch (e.cmd) {
    case 0x03:
        text = QStringLiteral("Получен код радиоустройства");
        break;
    case 0x0D:
        text = QStringLiteral("Установлено значение выходов: ") + [this] {
            const std::uint8_t m = outputMask_.load();
            return hex(&m, 1);
        }();
        break;
    case 0x10:
        text = QStringLiteral("Данные устройств записаны успешно");
        break;
    case 0x11:
        if (Crc16Kermit(e.data, e.len) != 0) {
            text = QStringLiteral("Ошибка: неверная контрольная сумма таблицы");
            result = kPollFault;
        } else {
            text = QStringLiteral("Получена таблица устройств");
        }
        break;
    case 0x12:
        if (e.data[1] == 0 && e.data[2] == 0 && e.data[3] == 0 && e.data[4] == 0)
            text = QStringLiteral("Процедура привязки прервана");
        else
            text = QStringLiteral("Привязано новое радио-устройство N%1 тип %2 код ")
                       .arg(int(e.data[0]) + 17)
                       .arg(int(e.data[5])) +
                   hex(e.data + 1, 4);
        break;
    case 0x13:
        text = QStringLiteral("Получены данные устройства: код ") + hex(e.data, 4);
        break;
    case 0xD1: {
        std::uint8_t mode = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            mode = current_.data[0];
        }
        text = mode == 1 ? QStringLiteral("Режим лога GSM включен") : QStringLiteral("Режим лога GSM выключен");
        break;
    }
    case 0xD2:
        text = (e.data[0] != 0 ? QStringLiteral("TX: ") : QStringLiteral("RX: ")) + modemText(e);
        break;
    case 0xE1:
        Reset();
        text = QStringLiteral("Ошибка: несоответствие кода УОО");
        break;
    case 0xFF:
        Reset();
        text = QStringLiteral("Ошибка: ") + deviceErrorText(e.data[0]);
        break;
    case kTxRecord:
        text = setupMode_.load() ? QStringLiteral("TX(%1): ").arg(std::uint32_t(e.len)) + hex(e.data, e.len) : QString();
        break;
    case kRxRecord:
        text = setupMode_.load() && !(e.len > 1 && e.data[1] == 0xD2)
                   ? QStringLiteral("RX(%1): ").arg(std::uint32_t(e.len)) + hex(e.data, e.len)
                   : QString();
        break;
    default:
        text.clear();
    }
    reply = e;
    return result;
}

} // namespace uoo7
