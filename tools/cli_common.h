#pragma once
// What every uoo7-cli command shares: the output, the reasons and the exit codes, the arguments as one
// command's parser took them, the database, its lock, the cable, and Ctrl+C.
//
// Exit status: 0 done, 1 failed (the reason on standard error, in the main window's words), 2 wrong
// usage (the reason names the argument and what it may be).
#include "object_database.h"
#include "serial_ftdi_driver.h"
#include "varden.h"

#include <QCommandLineParser>
#include <QJsonValue>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace uoo7 {
class FTDI_Controller;
struct JournalEntry;
struct Workspace;
} // namespace uoo7

namespace uoo7::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartly = 3; // an import wrote some objects and skipped or refused others

// One line on standard output / standard error.
void out(const QString& line);
// One JSON document on standard output.
void outJson(const QJsonValue& v);
void err(const QString& line);
// The reason on standard error; kExitFailed.
int fail(const QString& reason);
// The window's reason, then the port and what the system said of it; kExitFailed.
int failToOpen(const QString& reason, const SerialFtdiDriver& driver);
// The reason the record is empty, as the window gives it.
QString emptyRecordText();
QString diskWriteText();

// The invocation of one command: its name, what its parser took, and the database it works on.
class Context {
  public:
    Context(QString command, QCommandLineParser& parser);

    const QString command;
    QCommandLineParser& parser;
    QStringList args;     // the positional arguments after the command
    QString db;           // the database file
    bool dbNamed = false; // --db or --data named it
    bool breakLock = false; // --break-lock: a lock left by another computer or an ended process goes
    bool json = false;      // --json: one JSON document on standard output
    bool noBackup = false;  // --no-backup: a save goes ahead when the pair it replaces cannot be kept
    QString port, serial; // the cable, for the commands that talk to a device

    // A usage error: the reason, then where the command's help is; kExitUsage.
    int usage(const QString& reason) const;
    // Checks the count of positional arguments against their names in `names` (the last `optional`
    // of them may be left out). False after the reason was given.
    bool expectArgs(const QStringList& names, int optional = 0) const;
    // The positional argument `index` as a number in from..to; nullopt after the reason was given
    // ("Неверный раздел "9": допустимо 1..7"); `what` begins the reason.
    std::optional<int> number(int index, const QString& what, int from, int to) const;
    // The row (1..9000) at `index`.
    std::optional<int> row(int index) const;
};

// The reason for a value out of its range, e.g. «Неверный раздел "9": допустимо 1..7».
QString badValueText(const QString& what, const QString& value, const QString& allowed);
// A decimal number in from..to, or nullopt.
std::optional<int> parseNumber(const QString& text, int from, int to);

// The database a command works on, loaded; null after the reason was given. A database that was
// named and is not there is an error: the command works on objects already in it. A file that is there
// and cannot be loaded is never worked on (a change would save over it).
std::unique_ptr<ObjectDatabase> loadDatabase(const Context& c);
// The named database is missing: the reason was given.
bool namedDatabaseMissing(const Context& c);
// The workspace's database and the radio table beside it, for the radio commands.
bool loadWorkspace(const Context& c, Workspace& ws);

// For a command that changes the database: its lock taken first, as the window holds it while open (a
// busy database is waited for briefly), then the database loaded; a named database that is not there
// is refused before any lock file is made. db is null after the reason was given (who holds the lock,
// or why the folder takes none).
struct LockedDatabase {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<ObjectDatabase> db;
};
LockedDatabase loadDatabaseToChange(const Context& c);
// The database's lock alone (a busy one waited for briefly); null after the reason was given.
std::unique_ptr<QLockFile> lockToChange(const Context& c);

// Saves the changed database (and, with `radioToo`, the radio tables) as the window's save does;
// kExitDone, or kExitFailed after the reason was given.
int saveChanges(const Context& c, Workspace& ws, bool radioToo);
// Saves the database file, the pair it replaces kept as a backup first (and compressed before the
// program ends); kExitDone, or kExitFailed after the reason was given.
int saveDatabase(const Context& c, const ObjectDatabase& db);
// Replaces the database's files by `replace` (false and why on failure), the pair it replaces kept as a
// backup first (unless --no-backup) and compressed after; `keptId` gets that backup's name.
int replaceKeepingBackup(const Context& c, const std::function<bool(QString*)>& replace, QString* keptId = nullptr);

// Journals a device operation beside the database (rotating the journal when `lockHeld`); a journal that
// cannot be written is said once on standard error and changes nothing else.
void journal(const Context& c, const JournalEntry& e, bool lockHeld);
// The cable an exchange goes through, as the journal names it: --serial, else --port, else the cable
// attached.
QString cableName(const Context& c);

// The cable: the port named with --port, else the FTDI cables (--serial picks one).
std::unique_ptr<SerialFtdiDriver> driverFor(const Context& c);

// Ctrl+C: set once the operator pressed it; stops the exchange that runs.
extern volatile std::sig_atomic_t g_interrupted;
void catchInterrupt();
// Runs a programming or read exchange with Ctrl+C wired to its stop.
int runExchange(FTDI_Controller& c);

// A running device through the live channel, as the radio devices window and the control window use
// it.
struct LiveRun {
    SerialFtdiDriver& driver;
    FTDI_VardenCtrl& ch;
    std::uint32_t code = 0; // the object's device code, for the radio table commands
    QString line;           // the log line of the reply waited for

    // Waits for the reply `wanted`; empty on success, else the line that tells why not ("interrupted"
    // after Ctrl+C). A device that never completes the handshake (not in programming mode, or no
    // device at all on a port) is given up after `limitMs`.
    QString waitFor(int wanted, t_ftdi_data& reply, int limitMs = 15000);
};
inline const QString kInterrupted = QStringLiteral("interrupted");
// The channel on the chosen cable, in setup mode, started, with Ctrl+C wired to stop the waits.
std::unique_ptr<FTDI_VardenCtrl> startLive(SerialFtdiDriver& driver, const Context& c);
// The reason a live exchange failed; kExitFailed.
int liveFailure(const QString& why);

// One command: its name, its arguments as the help shows them, a line for the tool's help, whether it
// talks to a device (--port, --serial), what else it takes, and what it does.
struct Command {
    QString name;
    QString syntax;
    QString summary;
    bool device = false;
    void (*declare)(QCommandLineParser&) = nullptr; // its own options and arguments
    int (*run)(Context&) = nullptr;
};

// The commands, by what they work on.
std::vector<Command> databaseCommands(); // list, show, image, outputs
std::vector<Command> deviceCommands();   // program, read, ports
std::vector<Command> radioCommands();    // radio
std::vector<Command> keyCommands();      // keys, key, read-key
std::vector<Command> liveCommands();     // state, output, sim
std::vector<Command> objectCommands();   // export, import, set, new, delete
std::vector<Command> backupCommands();   // backups, restore
std::vector<Command> journalCommands();  // journal
std::vector<Command> cardCommands();     // card

} // namespace uoo7::cli
