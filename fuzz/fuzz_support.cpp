#include "fuzz_support.h"

#include "core/console.h"

#include <QFile>
#include <QGuiApplication>

QString fuzz_text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

void silence_console()
{
    console::set_sink([](const QString &) {});
}

void ensure_gui_application()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "penwick_fuzz";
    static char *argv[] = {name, nullptr};
    // Lives for the whole run, held here so the leak check sees it as reachable.
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
}

QString write_fuzz_file(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}
