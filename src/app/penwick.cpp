#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "core/console.h"
#include "core/describe.h"
#include "app/sample_document.h"
#include "app/user_prompts.h"
#include "documents/document_files.h"
#include "documents/document_recovery.h"
#include "editor/writing_instruments.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/find_bar.h"
#include "preview/page_builder.h"
#include "preview/preview_browser.h"
#include "preview/preview_page.h"
#include "preview/preview_refresh.h"
#include "settings/secret_bookkeeping.h"
#include "ai/prompt_template_menus.h"
#include "settings/settings_files.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDockWidget>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

// The body and the methods it calls read env_, the resolved form, and not the parameter, which may
// still hold bare defaults.
Penwick::Penwick(bool should_load_sample, PenwickEnv env, QWidget *parent)
    : QMainWindow(parent), secret_bookkeeping_(std::make_unique<SecretBookkeeping>()), env_(env.resolved())
{
    setGeometry(100, 100, 1200, 800);
    // Needs env_ for the executable's path, and must be set before the first window title, which
    // contains it.
    build_date = _get_build_date();
    set_application_icon();

    app_dir = QDir(env_.app_dir).absolutePath();
    settings_file = QDir(app_dir).filePath(QStringLiteral("settings.json"));
    secret_file = QDir(app_dir).filePath(QStringLiteral("secret.json"));

    settings_data = nlohmann::ordered_json::object();
    secret_data = nlohmann::ordered_json::object();
    load_settings_data();
    load_secret_data();

    // Read from settings_data, so load_settings_data() must have run. The two switches decide
    // which provider settings are loaded below and whether a connection check is queued.
    ai_enabled = setting_enabled(settings_data, "ai_enabled");
    ai_gemini_enabled = setting_enabled(settings_data, "ai_gemini_enabled");
    lm_studio_base_url = ai::default_lm_studio_base_url;
    history_file = QDir(app_dir).filePath(QStringLiteral("history.json"));
    ai_history = {{ai::provider_lmstudio, {}}, {ai::provider_gemini, {}}};
    _ai_check_needed = ai_enabled || ai_gemini_enabled;
    if (ai_enabled)
        load_lm_studio_settings();
    if (ai_gemini_enabled)
        load_gemini_settings();
    // After both settings reads: loading trims each list to its provider's configured count.
    if (ai_enabled)
        load_ai_history();

    // The order matters: create_instruments() passes on editor and status_bar, and the recovery
    // callbacks use both, so setup_ui() has to come first.
    setup_ui();
    create_instruments();
    create_recovery();
    if (should_load_sample)
        load_sample_content();
    // Queued so that the constructor returns before any dialog appears; the check then runs from
    // the event loop. With this as the context, a window destroyed earlier drops the call.
    if (_ai_check_needed && env_.startup_connection_check)
        QTimer::singleShot(100, this, [this] { check_ai_connections_with_dialog(); });
}

// Defined here, where the headers of the types held by unique_ptr are included; the class header
// only declares those types, and deleting them needs their full definitions.
Penwick::~Penwick() = default;

// False leaves everything in place for ordinary destruction. After true the caller ends the
// process with _Exit, which runs no destructors, so the recovery object has to be deleted by hand
// here. Deleting a null pointer is harmless when recovery was not active.
bool Penwick::release_for_exit()
{
    if (!preview->refresh().builder().busy())
        return false;
    delete recovery; // its writes were flushed on close; this removes the lock
    recovery = nullptr;
    return true;
}

void Penwick::create_instruments()
{
    instruments = new WritingInstruments(this, editor, status_bar, [this](const QString &details) {
        prompts().information(this, QStringLiteral("文字数"), details);
    });
    // The dock can be hidden by other means than the menu, so the menu's check mark follows the
    // dock's own toggle action. The menu action is looked up by object name: it must exist by now,
    // and renaming it would drop this link without an error.
    if (auto *action = findChild<QAction *>(QStringLiteral("outline_action")))
        connect(instruments->outline_dock()->toggleViewAction(), &QAction::toggled, action, &QAction::setChecked);
}

void Penwick::create_recovery()
{
    DocumentRecovery::Options options;
    options.folder = QDir(env_.state_dir).filePath(QStringLiteral("recovery"));
    options.idle = *env_.recovery_idle;
    options.max_interval = *env_.recovery_interval;
    options.document = [this] {
        // The editor's own copy of its text, shared rather than copied; an edit not yet taken
        // over by the preview counts as unsaved too.
        const QString &text = editor->previous_text;
        return DocumentRecovery::Document{is_modified || text != markdown_content, current_file, text};
    };
    options.report = [this](const QString &error) {
        const QString message = QStringLiteral("Unsaved text could not be kept for recovery: %1").arg(error);
        console::log(QStringLiteral("recovery"), message);
        status_bar->showMessage(message);
    };
    // Whether recovery can work is known only once the object exists. An inactive one is deleted
    // again and not stored, so code that uses recovery has to test the pointer first.
    auto *kept = new DocumentRecovery(std::move(options), this);
    if (kept->active())
        recovery = kept;
    else
        delete kept;
}

UserPrompts &Penwick::prompts() const
{
    return *env_.prompts;
}

HelpSources Penwick::help_sources() const
{
    return HelpSources{env_.prompts, app_dir, env_.executable_path, [this] { return _get_build_date(); },
                       resource_dir()};
}

QString Penwick::resource_dir() const
{
    return QDir(env_.resource_dir).absolutePath();
}

void Penwick::setup_ui()
{
    create_menu_bar();
    build_below_menu_bar();
}

void Penwick::build_below_menu_bar()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *layout = new QHBoxLayout(central);
    splitter = new QSplitter(central);
    layout->addWidget(splitter);

    editor = new DragDropTextEdit(this, this);
    QFont font(QStringLiteral("Courier New"), 12);
    font.setStyleHint(QFont::Monospace);
    editor->setFont(font);
    editor->setAcceptRichText(false);
    editor->setCursorWidth(2);
    editor->setFocus();
    // Qt style sheets have no caret-color; the caret follows the palette's text colour, black here.
    QPalette caret = editor->palette();
    caret.setColor(QPalette::Text, QColor(0x00, 0x00, 0x00));
    editor->setPalette(caret);
    editor->setStyleSheet(QStringLiteral(
        "QTextEdit { selection-background-color: #0078d4; }"));
    connect(editor, &QTextEdit::textChanged, this, &Penwick::on_text_change);
    connect(editor, &QTextEdit::textChanged, this, &Penwick::update_status_position);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { on_editor_scroll(); });
    // Where the editor's view stands in the text is known better once its layout made its
    // estimates good: the preview follows that, too.
    connect(editor, &DragDropTextEdit::layout_refined, this, [this] { on_editor_scroll(); });
    connect(editor, &QTextEdit::cursorPositionChanged, this, &Penwick::update_status_position);
    // A replace changes the text as a command does: one quick refresh, not one per match.
    find_bar = new FindBar(editor, [this] { schedule_preview_update(50); });
    editor->set_bottom_panel(find_bar);

    preview = new PreviewBrowser(this);
    preview->setReadOnly(true);
    preview->setOpenExternalLinks(true);
    preview->document()->setDocumentMargin(0);
    preview->zoomIn(1);
    preview->zoomIn(1);
    connect(preview->verticalScrollBar(), &QScrollBar::valueChanged, this, &Penwick::on_preview_scroll);
    connect_preview_refresh();

    splitter->addWidget(editor);
    splitter->addWidget(preview);
    splitter->setSizes({600, 600});

    preview->setHtml(placeholder_page());

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    status_bar->showMessage(QStringLiteral("Ready"));
}

// Reads README.md from app_dir and falls back to the built-in text when the file is missing or
// unreadable. As a side effect current_file is set, but only after a successful read; with the
// built-in text it keeps its value.
QString Penwick::get_sample_markdown()
{
    const QString readme = QDir(app_dir).filePath(QStringLiteral("README.md"));
    if (!QFileInfo(readme).isFile()) {
        console::log(QStringLiteral("get_sample_markdown"),
                     QStringLiteral("README.md not found at: %1, using default sample").arg(readme));
        return builtin_sample_markdown();
    }
    QString error;
    const std::optional<QString> text = read_document_text(readme, &error);
    if (!text) {
        console::log(QStringLiteral("get_sample_markdown"),
                     QStringLiteral("Error loading README.md: %1, using default sample").arg(error));
        return builtin_sample_markdown();
    }
    current_file = readme;
    return *text;
}

void Penwick::load_sample_content()
{
    const QString text = get_sample_markdown();
    // This emits textChanged, so on_text_change() is called while markdown_content still holds the
    // earlier text.
    editor->setPlainText(text);
    // The editor's own form of the text (no-break spaces, separators), so the refresh sees no edit.
    markdown_content = editor->toPlainText();
    update_preview();
    update_status_position();
    update_window_title();
}

void Penwick::set_application_icon()
{
    const QString name = QStringLiteral("penwick.ico");
    const QStringList candidates = {
        QDir(env_.resource_dir).filePath(name),
        QDir::current().filePath(name),
        QDir(env_.resource_dir).filePath(QStringLiteral("static/") + name),
        QDir(env_.resource_dir).filePath(QStringLiteral("resources/") + name),
    };
    // The first candidate that loads wins, so the order of the list is the order of preference. A
    // file that exists but cannot be used is logged and the search goes on.
    for (const QString &candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        const QIcon icon(candidate);
        // An icon made from a file name can be non-null although the file holds no readable
        // picture; an empty size list reveals that case.
        if (icon.isNull() || icon.availableSizes().isEmpty()) {
            console::log(QStringLiteral("set_application_icon"),
                         QStringLiteral("Icon file could not be loaded: %1").arg(candidate));
            continue;
        }
        setWindowIcon(icon);
        // Windows without an icon of their own take the application's.
        QApplication::setWindowIcon(icon);
        return;
    }
    console::log(QStringLiteral("set_application_icon"), QStringLiteral("No valid icon found, using default"));
}

// The date is the day the executable was last modified, in local time, so a file changed after the
// build shows the later day. When no such time can be had, today's date is used and the result is
// still a date.
QString Penwick::_get_build_date() const
{
    const QFileInfo exe(env_.executable_path);
    const QDateTime modified = exe.exists() ? exe.lastModified() : QDateTime();
    const QDate date = modified.isValid() ? modified.toLocalTime().date() : QDate::currentDate();
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

// For "/tmp/a.md" with is_modified set, the part after the build date reads "a.md *". An empty
// path gives "Untitled"; current_file is not consulted, so callers must pass the path they want
// shown.
void Penwick::update_window_title(const QString &file_path)
{
    try {
        QString title = QStringLiteral("Penwick(%1) - ").arg(build_date);
        title += file_path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file_path).fileName();
        if (is_modified)
            title += QStringLiteral(" *");
        setWindowTitle(title);
    } catch (const std::exception &e) {
        console::log(QStringLiteral("update_window_title"), describe(e));
        setWindowTitle(QStringLiteral("Penwick(%1) - Error").arg(build_date));
    }
}

void Penwick::update_status_position()
{
    if (!editor || !status_bar)
        return;
    const QTextCursor cursor = editor->textCursor();
    const QTextDocument *doc = editor->document();
    // characterCount() counts the final paragraph separator, which the plain text does not have.
    const int total = doc->characterCount() - 1;
    // Take two lines "ab" and "cd" with the caret at the end: characterCount() is 6, total is 5,
    // and the text reads "5/5(2/2)". With "cd" selected, "[2]" is added.
    QString text = QStringLiteral("%1/%2(%3/%4)")
                       .arg(cursor.position())
                       .arg(total)
                       .arg(cursor.blockNumber() + 1)
                       .arg(doc->blockCount());
    if (cursor.hasSelection())
        text += QStringLiteral("[%1]").arg(cursor.selectionEnd() - cursor.selectionStart());
    // No timeout is given, so the text stays until the next message, and it replaces whatever
    // another part of the window had shown.
    status_bar->showMessage(text);
}

void Penwick::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (editor)
        editor->setFocus();
}

void Penwick::closeEvent(QCloseEvent *event)
{
    // Asked before settings, session or the recovery copy are touched, so a cancelled close leaves
    // the window in use and the recovery copy intact.
    if (!check_save_before_action()) {
        event->ignore();
        return;
    }
    save_settings_data();
    save_session();
    // The document was saved, discarded or had no changes: nothing is left to recover.
    if (recovery) {
        // Only now may the copy go, since until the question was settled it could be the one
        // remaining trace of unsaved text. The flush completes that work here, which
        // release_for_exit() relies on when it deletes the object.
        recovery->discard();
        recovery->flush();
    }
    // Written exactly when it was read at start-up.
    if (ai_enabled)
        save_ai_history();
    event->accept();
}
