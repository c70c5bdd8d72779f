#pragma once
#include "ai/ai_state.h"
#include "ai/chat_completions_client.h"
#include "app/help_menu.h"
#include "app/penwick_env.h"
#include "app/window_widgets.h"
#include "documents/document_state.h"
#include "editor/editor_host.h"
#include "preview/preview_state.h"
#include "settings/settings_state.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <optional>

struct RecoverySnapshot;
struct ScrollSpan;
class QComboBox;
class QLineEdit;
class QPushButton;
class PromptTemplateMenus;
class SecretBookkeeping;
class UserPrompts;

// The main window: the façade every command reaches. Logic lives in the subsystem folders;
// the members here are thin glue between widgets, that logic and the user. Its fields are
// declared by area in the state structs it inherits.
class Penwick : public QMainWindow,
                public WindowWidgets,
                public WindowState,
                public DocumentState,
                public PreviewState,
                public SettingsState,
                public AiState,
                public EditorHost
{
    Q_OBJECT
public:
    explicit Penwick(bool should_load_sample = true, PenwickEnv env = {}, QWidget *parent = nullptr);
    ~Penwick() override;

    const PenwickEnv &env() const { return env_; }
    UserPrompts &prompts() const;
    // What the help menu needs from the window.
    HelpSources help_sources() const;

    // --- start-up and main window ---
    // Where the shipped files (icon, style sheet, licence) are.
    QString resource_dir() const;
    void setup_ui();
    void load_sample_content();
    QString get_sample_markdown();
    void set_application_icon();
    QString _get_build_date() const;
    void update_window_title(const QString &file_path = QString());
    void update_status_position();

    // --- menu bar ---
    void create_menu_bar();

    // --- live preview ---
    void on_text_change();
    void schedule_preview_update(int delay_ms = 220) override;
    void _do_preview_update();
    void update_preview();
    void _proceed_with_preview_update();
    QString _preprocess_image_paths_in_markdown(const QString &markdown_content) const;
    QString _process_image_paths_in_html(const QString &html_content) const;
    // The folder relative image paths resolve against: the document's, else the application's.
    QString image_base_dir() const;
    // Waits until the preview shows the editor's current text (for anything that reads the page).
    void bring_preview_up_to_date();

    // --- scroll synchronisation ---
    void on_editor_scroll();
    void on_preview_scroll(int value);
    void scroll_preview_to_percentage(double percentage);
    void scroll_editor_to_percentage(double percentage);

    // --- view modes, zoom, floating ---
    void set_half_view();
    void set_max_edit_view();
    void set_max_preview_view();
    void zoom_in();
    void zoom_out();
    void toggle_floating(bool checked);

    // --- documents ---
    void new_file();
    void open_file();
    void save_file();
    void save_as_file();
    void open_file_from_path(const QString &path) override;
    bool _is_valid_file(const QString &path);
    bool _load_file(const QString &path);
    QString get_save_as_default_path();
    // Local time as "%Y%m%d_%H%M%S", plus "." and the extension when one is given.
    QString get_timestamp_filename(const QString &extension = QString()) const;
    void remember_file_info(const QString &path);
    bool check_save_before_action();
    bool replacing_text_itself() const override { return _suppress_modify_flag; }
    // The document named on the command line, loaded after construction and before showing.
    void open_startup_file(const QString &path);

    // --- recovery of unsaved text, and the session ---
    // Offers the texts that programs which ended without saving left behind.
    void offer_recovery();
    // Called once the window has closed. True when the preview's builder is still inside a page
    // that cannot be interrupted half-way (a very long document): the recovery lock is then given
    // up at once, and the caller ends the process rather than wait for the page.
    bool release_for_exit();
    void restore_recovery_snapshot(const QString &file, const RecoverySnapshot &snapshot);
    // session.json: the window, split, zoom, document and place, written on a clean close.
    QString session_file() const;
    void save_session();
    // Brings back the window as it was; with reopen_document also the last document and its place.
    void restore_session(bool reopen_document);

    // --- frequently used documents ---
    void update_frequently_used_menu();
    void add_current_file_to_frequently_used();
    void remove_current_file_from_frequently_used();

    // --- settings and credentials ---
    // Reads settings.json into settings_data (defaults, merges, migrations); writes it back at
    // once when it had to fill in or migrate anything.
    void load_settings_data();
    bool save_settings_data();
    // Reads secret.json and the credential store into secret_data.
    void load_secret_data();
    std::optional<nlohmann::ordered_json> _migrate_secrets_from_settings();
    // The two secrets go to the credential store, everything else to secret.json; the record
    // itself keeps its secrets. Without an argument, secret_data is written.
    bool save_secret_data();
    bool save_secret_data(const nlohmann::ordered_json &data);
    CredentialStore &credentials() const;
    void show_settings_dialog();

    // --- editor commands ---
    void insert_title();
    void insert_bold();
    void insert_italic();
    void insert_table();
    void insert_code_block();
    void insert_horizontal_rule();
    void insert_line_break();
    void insert_color(const QString &color);
    void insert_link();
    void insert_quote();
    void insert_file();
    // The selection as QTextCursor gives it (line breaks as U+2029); empty without one.
    QString get_selected_text();
    // The caret's line number (from 1, as text) and the text of its line.
    std::pair<QString, QString> get_current_line_info();
    // Empty when the dialog was cancelled or failed.
    std::optional<QString> get_file_path_dialog(const QString &title);
    // Writes text over the selection (or at the caret) as one undo step, leaves the caret after
    // it and asks for the quick refresh.
    void replace_selection_with(const QString &text);
    void insert_image();

    // --- image insertion ---
    std::optional<QString> get_image_path_dialog(const QString &caption);
    // Asks how to insert a dropped image (link, or copy into resources/ scaled) and inserts the
    // reference at the caret.
    void insert_image_from_path_with_dialog(const QString &image_path) override;
    QString format_image_markdown(const QString &alt_text, const QString &image_path) const;
    // The path relative to image_base_dir() with "/" separators; empty when none exists.
    std::optional<QString> get_relative_path(const QString &image_path) const;
    // The existing image files that the image references in the text name.
    QStringList _check_image_tags_in_line(const QString &line_text) const override;
    // Asks whether to delete the files; No is the default.
    bool _confirm_image_deletion(const QStringList &image_paths) override;

    // --- custom snippets ---
    void load_custom_settings();
    void show_custom_settings_dialog();
    void insert_custom_text(const QString &key);
    void save_custom_settings();

    // --- export ---
    void export_preview_html();
    QString get_custom_css() const;
    void preview_in_browser();
    void export_pdf();
    void show_pdf_settings();
    // The preview's whole document painted at twice its size; null when it cannot be made.
    QImage _capture_preview_as_image();
    void _save_image_as_pdf(const QImage &image, const QString &filename, const PdfPageProgress &progress = {});

    // --- AI: facilities, providers, history, dialog (logic in ai/) ---

    // conversation history
    static int _sanitize_history_count(const nlohmann::ordered_json &value, int default_value = 5);
    static MessageList _sanitize_history_list(const nlohmann::ordered_json &value);
    int get_provider_history_limit(const QString &provider) const;
    MessageList _enforce_history_limit(const QString &provider, int max_pairs);
    void add_to_history(const QString &provider, const QString &user_prompt, const QString &assistant_answer);
    MessageList get_history_messages(const QString &provider, int max_history);
    void clear_history(const QString &provider);
    void load_ai_history();
    void save_ai_history();

    // LM Studio provider
    void load_lm_studio_settings();
    void save_lm_studio_settings();
    bool check_lm_studio_available();
    std::optional<ChatCompletionsClient> get_lm_studio_client();
    QStringList fetch_available_models();
    // A list fetched off the UI thread (by the start-up check) is adopted as it is; without one
    // the server is asked here.
    void update_ai_models_menu(const std::optional<QStringList> &fetched = std::nullopt);
    void select_ai_model(const QString &model_id);
    void update_lm_studio_menu_state();
    void show_lm_studio_settings_dialog();

    // Gemini provider
    void load_gemini_settings();
    void save_gemini_settings();
    bool ensure_gemini_ready() const;
    bool check_gemini_connection();
    QStringList fetch_gemini_models(const QString &api_key);
    void _refresh_gemini_models(QLineEdit *api_key_input, QComboBox *model_combo, QPushButton *refresh_button,
                                bool show_message = true);
    void show_gemini_settings_dialog();
    void update_gemini_menu_state();

    // start-up connection check
    void check_ai_connections_with_dialog();

    // AI processing dialog
    void ai_process_editor();
    void ai_process_dialog();
    void ai_gemini_process_editor();
    void ai_gemini_process_dialog();
    void show_ai_processing_dialog(const QString &prompt_text, const QString &source_name,
                                   const QString &provider = QStringLiteral("lmstudio"));

    // translation
    void update_translation_menu_state();
    void translate_text_je();
    void translate_text_ej();
    void _translate_text(const QString &direction);
    // The answer, or nothing (the user has been told why).
    std::optional<QString> _translate_with_ai(const QString &prompt, const QString &provider);

    // --- blog ---
    void post_to_wordpress();

signals:
    // Emitted after the preview's content has been replaced (tests and the benchmark wait on it).
    void preview_content_replaced();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build_below_menu_bar();
    void create_recovery();
    void create_instruments();
    void connect_preview_refresh();
    void resume_coupling_after_page();
    // A very long text's preview holds the part around the editor's view and follows it.
    qsizetype editor_top_offset() const;
    qsizetype preview_part_from() const;
    ScrollSpan preview_scroll_span() const;
    void follow_with_preview_part();

    std::unique_ptr<SecretBookkeeping> secret_bookkeeping_;
    // The "選択範囲に…" submenus and their templates.
    std::unique_ptr<PromptTemplateMenus> prompt_templates_;
    void open_ai_dialog(const QString &prompt_text, const QString &source_name, const QString &provider,
                        bool send_at_once);
    void add_prompt_template_menu(QMenu *menu, QAction *before, const QString &provider);

    PenwickEnv env_;
};
