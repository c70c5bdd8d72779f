/*
 * Builds the environment a test window runs in and captures console output. A test sets the
 * TestEnv fields, calls env() to turn them into a PenwickEnv, and later checks the same TestEnv
 * for what happened. File helpers resolve relative names against the temporary directory.
 * ConsoleCapture swaps the global console sink on construction and puts the former one back on
 * destruction.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

TestEnv::TestEnv()
{
    write_file(QStringLiteral("penwick-test-executable"), QByteArray());
}

PenwickEnv TestEnv::env()
{
    PenwickEnv e;
    e.app_dir = dir.path();
    e.resource_dir = dir.path();
    e.executable_path = path(QStringLiteral("penwick-test-executable"));
    e.prompts = prompts;
    e.credentials = credentials;
    e.preview_capture = preview_capture;
    e.startup_connection_check = startup_connection_check;
    e.gemini_api_root = gemini_api_root;
    e.translation_wait = translation_wait;
    e.recovery_idle = recovery_idle;
    e.recovery_interval = recovery_interval;
    e.preview_limits = preview_limits;
    e.document_limits = document_limits;
    // Captures this, so the TestEnv must outlive every use of the launcher and stay at the same
    // address. open_url_succeeds is read at each call, so a test can change it after env().
    e.open_url = [this](const QUrl &url) {
        opened_urls.append(url);
        return open_url_succeeds;
    };
    return e;
}

QString TestEnv::path(const QString &relative) const
{
    return QDir(dir.path()).filePath(relative);
}

QString TestEnv::write_file(const QString &relative, const QByteArray &bytes) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return QFileInfo(p).absoluteFilePath();
}

QByteArray TestEnv::read_file(const QString &relative) const
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestEnv::make_fifo(const QString &relative) const
{
#ifdef Q_OS_UNIX
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (mkfifo(QFile::encodeName(target).constData(), 0600) == 0)
        return target;
#else
    Q_UNUSED(relative);
#endif
    return QString();
}

bool TestEnv::set_executable_date(const QDate &date) const
{
    QFile exe(path(QStringLiteral("penwick-test-executable")));
    if (!exe.open(QIODevice::ReadWrite))
        return false;
    // Noon keeps the same calendar day in UTC for local offsets under twelve hours.
    return exe.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime);
}

// Held by both the capture and its sink, so a copy of the sink still running during destruction
// writes to live memory.
struct ConsoleCapture::Shared
{
    QMutex mutex;
    QStringList lines;
};

ConsoleCapture::ConsoleCapture() : shared_(std::make_shared<Shared>())
{
    auto shared = shared_;
    previous_ = console::set_sink([shared](const QString &line) {
        QMutexLocker lock(&shared->mutex);
        shared->lines.append(line);
    });
}

ConsoleCapture::~ConsoleCapture()
{
    // Nested captures must end in reverse order, or an older sink replaces one still in use.
    console::set_sink(previous_);
}

QStringList ConsoleCapture::lines() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->lines;
}

bool ConsoleCapture::contains(const QString &text) const
{
    // Searches a snapshot, so the mutex is not held during the loop; text split over two lines is
    // not found.
    for (const QString &line : lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}
