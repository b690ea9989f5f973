// The backups kept beside the database before each save: listed, and put back.
#include "cli_common.h"

#include "backups.h"
#include "record_text.h"
#include "workspace.h"

namespace uoo7::cli {
namespace {

// Each backup is fully loaded into a throwaway database just to count its used records, so a
// damaged backup still gets its line, with "?" as the count and the load error on standard error.
int runBackups(Context& c) {
    // Takes no positional arguments.
    if (!c.expectArgs({})) return kExitUsage;
    // Backups are listed even when the database file itself is gone; the command fails only when
    // there are none and the named database is missing.
    const QList<BackupInfo> all = listBackups(c.db);
    // A database gone with its backups still there is what they are for.
    if (all.isEmpty() && namedDatabaseMissing(c)) return kExitFailed;
    for (const BackupInfo& b : all) {
        ObjectDatabase db;
        QString why;
        const bool ok = loadBackup(b, db, nullptr, &why);
        if (!ok) err(why);
        out(QStringList{b.id, isoDateText(b.time), ok ? QString::number(usedCount(db)) : QStringLiteral("?")}.join(
            QLatin1Char('\t')));
    }
    return kExitDone;
}

// The backup is matched by exact ID, the lock is taken, the backup is test-loaded, and only then
// are the files replaced, with the current pair kept as a new backup.
int runRestore(Context& c) {
    if (!c.expectArgs({QStringLiteral("ID")})) return kExitUsage;
    const QList<BackupInfo> all = listBackups(c.db);
    const auto b = std::find_if(all.begin(), all.end(), [&](const BackupInfo& i) { return i.id == c.args[0]; });
    if (b == all.end())
        return fail(QStringLiteral("Резервной копии \"%1\" нет (список: uoo7-cli backups)").arg(c.args[0]));
    // The lock lives until the function returns, so it covers both the check and the replacement.
    const auto lock = lockToChange(c);
    if (!lock) return kExitFailed;
    // Whole before anything is replaced.
    ObjectDatabase check;
    QString why;
    // If the backup cannot be loaded, the command fails here and the current database is not
    // touched.
    if (!loadBackup(*b, check, nullptr, &why)) return fail(why);
    QString kept;
    // kept receives the new backup's ID; when it stays empty, as with --no-backup, the message
    // leaves out the second clause.
    if (const int r = replaceKeepingBackup(c, [&](QString* why) { return restoreBackupFiles(c.db, *b, why); }, &kept);
        r != kExitDone)
        return r;
    out(QStringLiteral("Восстановлена резервная копия %1").arg(b->id) +
        (kept.isEmpty() ? QString() : QStringLiteral("; прежняя база сохранена как %1").arg(kept)));
    return kExitDone;
}
} // namespace

std::vector<Command> backupCommands() {
    return {
        {QStringLiteral("backups"), QString(),
         QStringLiteral("резервные копии базы, новые первыми: ID<TAB>время<TAB>объектов"), false, nullptr, runBackups},
        {QStringLiteral("restore"), QStringLiteral("ID"),
         QStringLiteral("вернуть базу и таблицы радио-устройств из резервной копии (текущие сохраняются как новая "
                        "копия)"),
         false,
         [](QCommandLineParser& p) {
             p.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("резервная копия (см. uoo7-cli backups)"));
         },
         runRestore},
    };
}

} // namespace uoo7::cli
