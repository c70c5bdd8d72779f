/*
 * Builds the help menu and shows what its entries ask for: a box about the program and the licence
 * text. Each menu action keeps its own copy of the HelpSources and hands it on when triggered. The
 * about box prefers the process-wide version record, so that has to be installed before the box
 * opens; otherwise only the date from the sources is available. The licence is read from disk at
 * each request, and failures are reported through the prompts object.
 */
#include "app/help_menu.h"

#include "app/user_prompts.h"
#include "documents/utf8_text.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Empty until set_version_info() runs. It has no lock, so set and read it on one thread.
std::optional<VersionRecord> g_version_record;

const QString kUnknown = QStringLiteral("Unknown");

// Without prompts of its own the menu asks through the real message boxes.
UserPrompts &prompts_of(const HelpSources &sources)
{
    // Lives until the process ends, so a reference to it stays valid. The other branch refers to
    // an object the sources share in owning, so they must outlast its use.
    static QtUserPrompts real;
    return sources.prompts ? *sources.prompts : real;
}

// The values are escaped because the text is HTML: a version containing "<dev>" would otherwise be
// taken for a tag.
QString about_text(const QString &version, const QString &build_date, const QString &build_datetime)
{
    return QStringLiteral("<h2>Penwick</h2>"
                          "<p>バージョン: %1</p>"
                          "<p>ビルド日付: %2</p>"
                          "<p>ビルド日時: %3</p>"
                          "<p>高機能なMarkdownエディタ</p>"
                          "<p>ライブプレビュー機能とPDFエクスポート機能を備えた<br>"
                          "デスクトップアプリケーションです。</p>")
        .arg(version.toHtmlEscaped(), build_date.toHtmlEscaped(), build_datetime.toHtmlEscaped());
}

QString missing_license_message(const QString &license_path, const QString &executable_path, const QString &app_dir)
{
    QStringList lines = {
        QStringLiteral("LICENSEファイルが見つかりません。"),
        QString(),
        QStringLiteral("検索した場所:"),
        license_path,
        QString(),
        QStringLiteral("実行ファイルの場所:"),
        executable_path,
        QString(),
        QStringLiteral("ディレクトリ内容:"),
    };
    // The caller passes the folder it searched for LICENSE, so the listing shows what lies where
    // the file was expected.
    const QDir dir(app_dir);
    if (dir.exists()) {
        // In the file system's own order, hidden entries included: the user is looking for a
        // file that may be there under a slightly different name.
        lines += dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                               QDir::Unsorted);
    } else {
        lines += QStringLiteral("ディレクトリが見つかりません");
    }
    return lines.join(QLatin1Char('\n'));
}

void show_license_text(QWidget *parent_window, const QString &text)
{
    // The dialog can live on the stack because exec() returns only after it is closed. The widgets
    // made with new are its children and are deleted with it.
    QDialog dialog(parent_window);
    dialog.setWindowTitle(QStringLiteral("ライセンス情報"));
    dialog.setMinimumSize(700, 600);
    auto *layout = new QVBoxLayout(&dialog);
    auto *viewer = new QTextEdit(&dialog);
    viewer->setReadOnly(true);
    viewer->setAcceptRichText(false);
    // Markup characters in the licence stay visible as typed, since plain text is not interpreted
    // as HTML.
    viewer->setPlainText(text);
    layout->addWidget(viewer);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace

void set_version_info(std::optional<VersionRecord> record)
{
    g_version_record = std::move(record);
}

std::optional<VersionRecord> version_info()
{
    return g_version_record;
}

QMenu *create_help_menu(QMenuBar *menubar, QWidget *parent_window, HelpSources sources)
{
    QMenu *menu = menubar->addMenu(QStringLiteral("ヘルプ"));
    QAction *about = menu->addAction(QStringLiteral("このアプリについて"));
    // Giving parent_window as the context ends the connection when that window is destroyed, so
    // the captured raw pointer is not used afterwards. The copied sources keep their prompts alive
    // for as long as the connection exists.
    QObject::connect(about, &QAction::triggered, parent_window,
                     [parent_window, sources] { show_about(parent_window, sources); });
    QAction *license = menu->addAction(QStringLiteral("ライセンス"));
    QObject::connect(license, &QAction::triggered, parent_window,
                     [parent_window, sources] { show_license(parent_window, sources); });
    return menu;
}

void show_about(QWidget *parent_window, const HelpSources &sources)
{
    QString version = kUnknown;
    QString build_date = kUnknown;
    QString build_datetime = kUnknown;
    // A record that lacks a field shows Unknown for that field alone; the sources' date is not
    // consulted then. Without a record, an empty build_date function tests false and all three
    // values stay Unknown.
    if (const std::optional<VersionRecord> record = version_info()) {
        version = record->VERSION.value_or(kUnknown);
        build_date = record->BUILD_DATE.value_or(kUnknown);
        build_datetime = record->BUILD_DATETIME.value_or(kUnknown);
    } else if (sources.build_date) {
        build_date = sources.build_date();
    }
    prompts_of(sources).about(parent_window, QStringLiteral("このアプリについて"),
                              about_text(version, build_date, build_datetime));
}

void show_license(QWidget *parent_window, const HelpSources &sources)
{
    UserPrompts &prompts = prompts_of(sources);
    const QString license_path = QDir(sources.app_dir).filePath(QStringLiteral("LICENSE"));
    // Tested apart from the read so that a missing file gets the message with the folder listing,
    // while a file that exists but cannot be read gets the reader's own error.
    if (!QFileInfo::exists(license_path)) {
        prompts.warning(parent_window, QStringLiteral("エラー"),
                        missing_license_message(license_path, sources.executable_path, sources.app_dir));
        return;
    }
    QString error;
    const std::optional<QString> text = read_utf8_file(license_path, &error);
    if (!text) {
        prompts.warning(parent_window, QStringLiteral("エラー"),
                        QStringLiteral("ライセンス情報の読み込み中にエラーが発生しました: %1").arg(error));
        return;
    }
    show_license_text(parent_window, *text);
}
