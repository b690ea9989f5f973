// uoo7-cli: the object database and the device link without the window.
//
//   uoo7-cli [--db FILE | --data DIR | --user-data] COMMAND [ARGUMENTS] [OPTIONS]
//   uoo7-cli --help | --version | COMMAND --help
//
// The options that name the database may stand before or after the command; every command takes its
// own options and arguments with a parser of its own. Rows are numbered as in the main window's list,
// 1..9000. Exit status: 0 done, 1 failed (the reason on standard error, in the main window's words), 2
// wrong usage (the reason names the argument). Ctrl+C stops a running exchange.
#include "cli_common.h"

#include "workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

using namespace uoo7;
using namespace uoo7::cli;

namespace {

const QString kVersion = QStringLiteral(UOO7_VERSION);

const QString kDbOption = QStringLiteral("db");
const QString kDataOption = QStringLiteral("data");
const QString kUserDataOption = QStringLiteral("user-data");
const QString kBreakLockOption = QStringLiteral("break-lock");
const QString kNoBackupOption = QStringLiteral("no-backup");
const QString kPortOption = QStringLiteral("port");
const QString kSerialOption = QStringLiteral("serial");
const QString kHelpOption = QStringLiteral("help");
const QString kVersionOption = QStringLiteral("version");

// The options any command takes with a value: the command is the first argument that is neither an
// option nor such an option's value.
const QStringList kValueOptions = {QStringLiteral("db"),       QStringLiteral("data"),
                                   QStringLiteral("port"),     QStringLiteral("serial"),
                                   QStringLiteral("image"),    QStringLiteral("count"),
                                   QStringLiteral("interval"), QStringLiteral("subscriber"),
                                   QStringLiteral("rows"),     QStringLiteral("passphrase-file"),
                                   QStringLiteral("on-conflict")};

// The parser's own words in Russian, as the rest of the tool speaks.
class ParserTexts final : public QTranslator {
  public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "QCommandLineParser") != 0) return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Usage: %1", "Использование: %1"},
            {"[options]", "[параметры]"},
            {"Options:", "Параметры:"},
            {"Arguments:", "Аргументы:"},
            {"Missing value after '%1'.", "Не указано значение параметра %1"},
            {"Unexpected value after '%1'.", "Параметр %1 не принимает значения"},
        };
        for (const auto& [en, ru] : texts)
            if (qstrcmp(source, en) == 0) return QString::fromUtf8(ru);
        return {};
    }
};

std::vector<Command> allCommands() {
    std::vector<Command> all;
    for (auto&& group :
         {databaseCommands(), objectCommands(), backupCommands(), deviceCommands(), radioCommands(), keyCommands(), liveCommands(), journalCommands(), cardCommands()})
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

void addCommonOptions(QCommandLineParser& p) {
    p.addOption({kDbOption, QStringLiteral("Файл базы данных объектов."), QStringLiteral("FILE")});
    p.addOption({kDataOption,
                 QStringLiteral("Папка с базой данных ProgInfo_12.V7 и таблицей RadioSensors.V7."),
                 QStringLiteral("DIR")});
    p.addOption(
        {kUserDataOption, QStringLiteral("База данных из папки пользователя (~/.local/share/uoo7).")});
    p.addOption({kBreakLockOption,
                 QStringLiteral("Снять блокировку базы данных, оставленную программой на другом компьютере "
                                "или завершившимся процессом (блокировку работающей здесь программы не "
                                "снимает).")});
    p.addOption({kNoBackupOption, QStringLiteral("Сохранять базу и тогда, когда не удаётся сохранить резервную "
                                                 "копию заменяемых файлов (в папке backups рядом с базой).")});
    p.addOption({{QStringLiteral("h"), kHelpOption}, QStringLiteral("Показать эту справку.")});
}

QCommandLineOption versionOption(bool hidden) {
    QCommandLineOption o({QStringLiteral("v"), kVersionOption}, QStringLiteral("Показать версию программы."));
    if (hidden) o.setFlags(QCommandLineOption::HiddenFromHelp);
    return o;
}

// A text broken into lines of at most `width` characters, each indented.
QString wrapped(const QString& text, int indent, int width = 79) {
    QString result, line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            result += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) result += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    return result;
}

// The parser's help with our own first line: the tool's name rather than the path it was started by,
// and the command.
QString helpWithUsage(const QCommandLineParser& p, const QString& usage) {
    QString text = p.helpText();
    text.remove(0, text.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral("Использование: ") + usage + QLatin1Char('\n') + text;
}

QString toolHelp(const QCommandLineParser& p, const std::vector<Command>& commands) {
    QString text = helpWithUsage(
        p, QStringLiteral("uoo7-cli [--db FILE | --data DIR | --user-data] COMMAND [ARGUMENTS] [OPTIONS]"));
    text += QStringLiteral("\nКоманды:\n");
    for (const Command& c : commands) {
        text +=
            QStringLiteral("  ") + c.name + (c.syntax.isEmpty() ? QString() : QLatin1Char(' ') + c.syntax) +
            (c.device ? QStringLiteral(" [--port DEVICE | --serial SERIAL]") : QString()) + QLatin1Char('\n');
        text += wrapped(c.summary, 6);
    }
    text += QStringLiteral("\nСправка по команде: uoo7-cli COMMAND --help\n");
    text +=
        wrapped(QStringLiteral("Без --db и --data используется база в текущей папке, а если её там нет, — в "
                               "~/.local/share/uoo7. Строки нумеруются, как в списке главного окна: 1..9000. "
                               "Код выхода: 0 — выполнено, 1 — ошибка (причина в стандартном потоке "
                               "ошибок), 2 — неверный вызов, 3 — импорт пропустил или отклонил часть объектов. "
                               "Ctrl+C прерывает обмен с УО."),
                0);
    return text;
}

int toolUsage(const QString& reason) {
    err(reason);
    err(QStringLiteral("Справка: uoo7-cli --help"));
    return kExitUsage;
}

// The reason a parser refused the arguments.
QString parseErrorText(const QCommandLineParser& p) {
    const QStringList unknown = p.unknownOptionNames();
    if (unknown.isEmpty()) return p.errorText();
    const QString& name = unknown.first();
    return QStringLiteral("Неизвестный параметр \"%1%2\"")
        .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
}

// Where the command name stands among the arguments; -1 when there is none.
int commandIndex(const QStringList& args) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) return i + 1 < args.size() ? i + 1 : -1;
        if (a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            QString name = a;
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            if (!name.contains(QLatin1Char('=')) && kValueOptions.contains(name)) ++i;
            continue;
        }
        return i;
    }
    return -1;
}

// The database the options name; without one, the working directory's, or the one the launcher keeps
// in the user's data folder when there is none here.
bool resolveDatabase(const QCommandLineParser& p, Context& c) {
    const int named = int(p.isSet(kDbOption)) + int(p.isSet(kDataOption)) + int(p.isSet(kUserDataOption));
    if (named > 1) {
        c.usage(QStringLiteral("Укажите только одно из --db, --data и --user-data"));
        return false;
    }
    // A database named by file or folder must be there; the user's data folder is the launcher's, and
    // holds no database until the first save.
    c.dbNamed = p.isSet(kDbOption) || p.isSet(kDataOption);
    c.breakLock = p.isSet(kBreakLockOption);
    c.noBackup = p.isSet(kNoBackupOption);
    if (p.isSet(kDbOption))
        c.db = p.value(kDbOption);
    else if (p.isSet(kDataOption))
        c.db = QDir(p.value(kDataOption)).filePath(kDatabaseFileName);
    else if (p.isSet(kUserDataOption))
        c.db = QDir(userDataFolder()).filePath(kDatabaseFileName);
    else
        c.db = kDatabaseFileName;
    if (!c.dbNamed && !QFileInfo::exists(c.db)) {
        const QString user = QDir(userDataFolder()).filePath(kDatabaseFileName);
        if (QFileInfo::exists(user)) c.db = user;
    }
    return true;
}

int runCommand(const Command& cmd, QStringList args) {
    QCommandLineParser p;
    p.setApplicationDescription(
        wrapped(cmd.summary.left(1).toUpper() + cmd.summary.mid(1) + QLatin1Char('.'), 0).chopped(1));
    addCommonOptions(p);
    p.addOption(versionOption(true));
    if (cmd.device) {
        p.addOption(
            {kPortOption,
             QStringLiteral("Порт, к которому подключён УО (например, /dev/ttyUSB0 или терминал uoo7-sim)."),
             QStringLiteral("DEVICE")});
        p.addOption({kSerialOption,
                     QStringLiteral("Кабель FTDI с этим серийным номером (см. uoo7-cli ports)."),
                     QStringLiteral("SERIAL")});
    }
    if (cmd.declare) cmd.declare(p);
    // The commands that print what scripts read take --json: one document, named as the export names.
    static const QStringList jsonCommands = {QStringLiteral("list"),    QStringLiteral("show"),  QStringLiteral("keys"),
                                             QStringLiteral("outputs"), QStringLiteral("state"), QStringLiteral("read"),
                                             QStringLiteral("fields"), QStringLiteral("journal")};
    const bool jsonOffered = jsonCommands.contains(cmd.name);
    if (jsonOffered)
        p.addOption({QStringLiteral("json"), QStringLiteral("Вывести один документ JSON (имена полей — как в выгрузке).")});

    Context c(cmd.name, p);
    // A negative number ("output -1 on") is a value out of its range, not an option: it is kept out of
    // the parser's way and comes back as the argument it was, to be named with its range.
    static const QRegularExpression negative(QStringLiteral("^-\\d+$"));
    const QString kept = QStringLiteral("\u0001");
    for (QString& a : args)
        if (negative.match(a).hasMatch()) a.prepend(kept);
    if (!p.parse(args)) return c.usage(parseErrorText(p));
    if (p.isSet(kHelpOption)) {
        out(helpWithUsage(
                p, QStringLiteral("uoo7-cli %1 [OPTIONS]%2%3")
                       .arg(cmd.name, cmd.syntax.isEmpty() ? QString() : QLatin1Char(' ') + cmd.syntax,
                            cmd.device ? QStringLiteral(" [--port DEVICE | --serial SERIAL]") : QString()))
                .chopped(1));
        return kExitDone;
    }
    if (p.isSet(kVersionOption)) {
        out(QStringLiteral("uoo7-cli ") + kVersion);
        return kExitDone;
    }
    c.json = jsonOffered && p.isSet(QStringLiteral("json"));
    c.args = p.positionalArguments();
    for (QString& a : c.args)
        if (a.startsWith(kept)) a.remove(0, kept.size());
    if (cmd.device) {
        c.port = p.value(kPortOption);
        c.serial = p.value(kSerialOption);
        if (p.isSet(kPortOption) && p.isSet(kSerialOption))
            return c.usage(QStringLiteral("Укажите либо --port, либо --serial, но не оба"));
    }
    if (!resolveDatabase(p, c)) return kExitUsage;
    return cmd.run(c);
}
} // namespace

int main(int argc, char** argv) {
    // Every file and folder this program makes (a database, the radio tables, an image) holds PIN codes
    // or passwords: the owner's alone. Files that are there keep their mode.
    ::umask(077);
    // The card is drawn with the fonts of the graphical library; a PDF needs no display, so the
    // platform without one is taken whatever the desktop session asks for.
    const bool drawing = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "card") == 0; });
    if (drawing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> application = drawing ? std::make_unique<QGuiApplication>(argc, argv)
                                                                  : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("uoo7-cli"));
    QCoreApplication::setApplicationVersion(kVersion);
    setJournalProgram(QStringLiteral("uoo7-cli"));
    ParserTexts texts;
    QCoreApplication::installTranslator(&texts);

    const std::vector<Command> commands = allCommands();
    QStringList args = app.arguments();
    const int at = commandIndex(args);
    if (at < 0) {
        QCommandLineParser p;
        p.setApplicationDescription(QStringLiteral("База объектов УОО V7 и связь с УО без окна программы."));
        addCommonOptions(p);
        p.addOption(versionOption(false));
        if (!p.parse(args)) return toolUsage(parseErrorText(p));
        if (p.isSet(kHelpOption)) {
            out(toolHelp(p, commands).chopped(1));
            return kExitDone;
        }
        if (p.isSet(kVersionOption)) {
            out(QStringLiteral("uoo7-cli ") + kVersion);
            return kExitDone;
        }
        return toolUsage(QStringLiteral("Не указана команда"));
    }
    const QString name = args.takeAt(at);
    const auto cmd =
        std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    if (cmd == commands.end()) return toolUsage(QStringLiteral("Неизвестная команда \"%1\"").arg(name));
    return runCommand(*cmd, args);
}
