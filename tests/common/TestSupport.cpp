/*
 * Supplies what the test suites share: the application object, values published for the running
 * test services, one ODBC configuration folder per process, fixture paths, a database command-line
 * client runner, and two ways to run work in a forked child. Service values come from the
 * environment first and then from a file that is parsed once and cached. The ODBC folder is built
 * lazily on first use and records the run's two ODBC files while ODBCSYSINI still names the run's
 * folder, so useOdbcSystemFolder must run before anything redirects that variable. Both child
 * runners go through runInChild, which carries the child's text result back over a pipe.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {

namespace {

using AppFactory = QCoreApplication *(*)(int &, char **);

// The widget suites link Qt Widgets; the core suites must not. Widget suites
// register a factory (common/widgets/WidgetApp.cpp), so this file stays
// headless.
AppFactory &widgetFactory()
{
    // A function-local static, so a registration made from another translation unit's static
    // initializer finds it ready whatever order those initializers run in.
    static AppFactory factory = nullptr;
    return factory;
}

// Reads shell-style NAME=value lines from the file named by LUMIVANE_SERVICES_ENV. With no such
// variable, or an unreadable file, the table is empty and every lookup misses.
QHash<QString, QString> loadServiceValues()
{
    QHash<QString, QString> values;
    QString file = qEnvironmentVariable("LUMIVANE_SERVICES_ENV");
    if (file.isEmpty())
        return values;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QString l = line;
        // "export " is 7 characters, so "export PG_PORT=5432" becomes "PG_PORT=5432".
        if (l.startsWith("export "))
            l = l.mid(7);
        const int eq = l.indexOf('=');
        // Skips lines without '=' and lines that start with '=', which would give an empty name.
        if (eq <= 0)
            continue;
        QString value = l.mid(eq + 1);
        // Strips one pair of surrounding single quotes only, so 'a b' becomes a b; double quotes
        // and escapes stay as written. The size check keeps a lone quote from counting as both
        // ends.
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        // A later line with the same name replaces the earlier one.
        values.insert(l.left(eq), value);
    }
    return values;
}

} // namespace

namespace {

// The only names writeOdbcSystemFile accepts, because the keys of original come from this list.
const char *const kOdbcFiles[] = {"odbcinst.ini", "odbc.ini"};

struct OdbcSystemFolder {
    // The temporary folder is deleted when the static instance is destroyed at process exit.
    QTemporaryDir dir;
    QHash<QString, QByteArray> original;

    // serviceValue prefers the environment, so this must run while ODBCSYSINI still names the
    // run's folder; useOdbcSystemFolder guarantees that by building the instance before it sets
    // the variable.
    OdbcSystemFolder()
    {
        // The run's files, read before ODBCSYSINI points here.
        const std::optional<QString> run = serviceValue("ODBCSYSINI");
        for (const char *name : kOdbcFiles) {
            QByteArray text;
            // With no known ODBCSYSINI, or a file that cannot be read, the recorded text is empty,
            // and restoring then writes an empty file.
            if (run) {
                QFile f(QDir(*run).filePath(QString::fromLatin1(name)));
                if (f.open(QIODevice::ReadOnly))
                    text = f.readAll();
            }
            original.insert(QString::fromLatin1(name), text);
        }
    }
};

OdbcSystemFolder &odbcFolder()
{
    // Built on first use and kept for the rest of the process.
    static OdbcSystemFolder folder;
    return folder;
}

} // namespace

QString odbcSystemFolder()
{
    return odbcFolder().dir.path();
}

void writeOdbcSystemFile(const QString &name, const QByteArray &text)
{
    if (!odbcFolder().original.contains(name))
        throw std::invalid_argument("not an ODBC system file: " + name.toStdString());
    QFile f(QDir(odbcSystemFolder()).filePath(name));
    // Truncating first means a shorter text leaves no tail of the old file. A failed open, a short
    // write or a failed flush throws.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() ||
        !f.flush())
        throw std::runtime_error("cannot write " + f.fileName().toStdString());
}

void useOdbcSystemFolder()
{
    // Restoring first builds the folder, recording the run's files before ODBCSYSINI changes, and
    // copies those files into the still-empty temporary folder.
    restoreOdbcSystemFiles();
    const QString dir = odbcSystemFolder();
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    qputenv("ODBCINI", QFile::encodeName(QDir(dir).filePath(QStringLiteral("odbc.ini"))));
}

void restoreOdbcSystemFiles()
{
    const OdbcSystemFolder &folder = odbcFolder();
    // Rewrites only the files whose content differs from the recording; a missing file fails to
    // open and is written again.
    for (auto it = folder.original.cbegin(); it != folder.original.cend(); ++it) {
        QFile f(QDir(folder.dir.path()).filePath(it.key()));
        if (f.open(QIODevice::ReadOnly) && f.readAll() == it.value())
            continue;
        // The file may still be open for reading from the comparison, so it is closed before being
        // written.
        f.close();
        writeOdbcSystemFile(it.key(), it.value());
    }
}

void registerWidgetApplicationFactory(AppFactory factory)
{
    widgetFactory() = factory;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (widgetFactory())
        return std::unique_ptr<QCoreApplication>(widgetFactory()(argc, argv));
    return std::make_unique<QCoreApplication>(argc, argv);
}

std::optional<QString> serviceValue(const char *name)
{
    // The environment is checked on every call and wins over the file; an empty variable counts as
    // unset.
    const QString env = qEnvironmentVariable(name);
    if (!env.isEmpty())
        return env;
    // The file is read once per process, on the first lookup the environment does not answer;
    // later edits to it are not seen.
    static const QHash<QString, QString> values = loadServiceValues();
    const auto it = values.constFind(QString::fromLatin1(name));
    // An empty value in the file also counts as missing, so LV_REQUIRE_SERVICE skips or fails on
    // it.
    if (it == values.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

bool servicesRequired()
{
    // Only the exact text "true" counts.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString fixturePath(const QString &relative)
{
    // LUMIVANE_TEST_FIXTURES is a compile-time definition naming the fixtures folder.
    return QDir(QStringLiteral(LUMIVANE_TEST_FIXTURES)).filePath(relative);
}

namespace {

// Runs `work` in a forked child after `setUp` (which gives an error text, or
// nothing when all is ready) and hands back what it returned.
QString runInChild(const std::function<QString()> &setUp, const std::function<QString()> &work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        // A non-empty setUp result is the error text, and work is not run at all.
        QString result = setUp();
        if (result.isEmpty()) {
            try {
                result = work();
            } catch (const std::exception &e) {
                result = QStringLiteral("thrown: ") + QString::fromUtf8(e.what());
            }
        }
        const QByteArray bytes = result.toUtf8();
        qsizetype done = 0;
        // write may take only part of the bytes, so it loops; on an error it stops and the parent
        // gets what arrived.
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(0); // no exit handlers, no test framework teardown in the child
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    for (;;) {
        // The parent reads until end of file before waiting, so a result larger than the pipe
        // buffer cannot leave the child blocked; EINTR is retried.
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported as text; otherwise the output is returned as read, since the
    // child always exits with 0.
    if (!WIFEXITED(status))
        return QStringLiteral("child ended by signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(out);
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A single write; a partial write counts as failure.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

} // namespace

QString runWithFileSizeLimit(qint64 maxFileSize, const std::function<QString()> &work)
{
    return runInChild(
        [maxFileSize] {
            // Without this the first write past the limit kills the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are both set, so work cannot raise the limit again.
            const rlimit limit{rlim_t(maxFileSize), rlim_t(maxFileSize)};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? QString()
                                                          : QStringLiteral("setrlimit failed");
        },
        work);
}

QStringList serverClientRows(bool postgres, const QString &sql)
{
    // Looks up the service value under the chosen prefix, for example "PG_HOST"; a missing value
    // becomes an empty argument.
    const auto value = [postgres](const char *name) {
        return serviceValue((QByteArray(postgres ? "PG_" : "MARIADB_") + name).constData())
            .value_or(QString());
    };
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the client's environment variable rather than the command line.
    env.insert(postgres ? QStringLiteral("PGPASSWORD") : QStringLiteral("MYSQL_PWD"),
               value("PASSWORD"));
    client.setProcessEnvironment(env);
    if (postgres)
        client.start(QStringLiteral("psql"),
                     {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                      QStringLiteral("-F"), QStringLiteral("\t"), QStringLiteral("-h"),
                      value("HOST"), QStringLiteral("-p"), value("PORT"), QStringLiteral("-U"),
                      value("USER"), QStringLiteral("-d"), value("DATABASE"), QStringLiteral("-c"),
                      sql});
    else
        client.start(QStringLiteral("mariadb"),
                     {QStringLiteral("-h"), value("HOST"), QStringLiteral("-P"), value("PORT"),
                      QStringLiteral("-u"), value("USER"), QStringLiteral("-N"),
                      QStringLiteral("-B"), value("DATABASE"), QStringLiteral("-e"), sql});
    // Waits at most 30 seconds; a time-out or a non-zero exit code logs the client's standard
    // error and gives an empty list.
    if (!client.waitForFinished(30000) || client.exitCode() != 0) {
        qWarning("%s", client.readAllStandardError().constData());
        return {};
    }
    // SkipEmptyParts drops the piece after the final newline, and also any row that prints as an
    // empty line.
    return QString::fromUtf8(client.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString runOnFullDisk(const QString &folder, qint64 bytes, const std::function<QString()> &work)
{
    return runInChild(
        [&folder, bytes] {
            // A mount namespace of the child's own: the file system goes
            // with the child. Without root, a user namespace maps us to it.
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (uid == 0) {
                if (::unshare(CLONE_NEWNS) != 0)
                    return QStringLiteral("%1unshare: %2")
                        .arg(FullDiskUnavailable, QString::fromLocal8Bit(std::strerror(errno)));
            } else {
                // Without root, a new user namespace gives the rights needed to make a mount
                // namespace of our own.
                if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                    return QStringLiteral("%1unshare: %2")
                        .arg(FullDiskUnavailable, QString::fromLocal8Bit(std::strerror(errno)));
                // Its result is not checked; writing gid_map fails on its own if this step was
                // needed and did not happen.
                writeProcFile("/proc/self/setgroups", "deny");
                // Maps our uid and gid to themselves, one id each, so files in the tmpfs belong to
                // the same user as outside.
                if (!writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + " " +
                                                             QByteArray::number(uid) + " 1") ||
                    !writeProcFile("/proc/self/gid_map",
                                   QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1"))
                    return QStringLiteral("%1no id map").arg(FullDiskUnavailable);
            }
            // Makes every mount private, recursively, so the tmpfs mounted next does not propagate
            // into the parent's namespace.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("%1private mounts: %2")
                    .arg(FullDiskUnavailable, QString::fromLocal8Bit(std::strerror(errno)));
            // For example bytes = 65536 gives "size=65536,mode=0700".
            const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
            // folder is captured by reference; that is sound because runInChild runs setUp before
            // it returns.
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                        options.constData()) != 0)
                return QStringLiteral("%1tmpfs: %2")
                    .arg(FullDiskUnavailable, QString::fromLocal8Bit(std::strerror(errno)));
            // An empty text tells runInChild the setup is ready and work may run.
            return QString();
        },
        work);
}

} // namespace lv::test
