/*
 * Builds the modal settings form from two JSON records and turns its fields back into values. The
 * constructor fills the widgets, the getters read them as they stand, and accept hands the open
 * dialog to the on_accept callback before closing. Neither record is kept or changed by the
 * dialog; apply_ai_switches and the free wordpress_section turn such values back into JSON.
 */
#include "settings/settings_dialog.h"

#include "core/json_text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

bool apply_ai_switches(Json &settings_data, bool ai_enabled, bool ai_gemini_enabled)
{
    bool changed = false;
    for (const auto &[key, wanted] : {std::pair{"ai_enabled", ai_enabled}, std::pair{"ai_gemini_enabled", ai_gemini_enabled}}) {
        // The comparison goes by truthiness: a stored 1 equals a wanted true and stays a number,
        // while a missing key with a wanted false gets written.
        if (setting_enabled(settings_data, key) == wanted)
            continue;
        settings_data[key] = wanted;
        changed = true;
    }
    return changed;
}

Json wordpress_section(const QString &username, const QString &password, const QString &url)
{
    Json section = Json::object();
    section["username"] = to_std(username.trimmed());
    // A password of blanks only ends up empty here, and save_secret_record takes an empty password
    // as a wish to delete the stored one.
    section["password"] = to_std(password.trimmed());
    section["url"] = to_std(url.trimmed());
    return section;
}

SettingsDialog::SettingsDialog(const Json &settings_data, const Json &secret_data, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("設定"));
    setModal(true);
    setMinimumSize(600, 500);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto *app_tab = new QWidget(tabs);
    auto *app_form = new QFormLayout(app_tab);
    ai_check_ = new QCheckBox(app_tab);
    ai_check_->setObjectName(QStringLiteral("ai_enabled"));
    ai_check_->setChecked(setting_enabled(settings_data, "ai_enabled"));
    app_form->addRow(QStringLiteral("AI有効"), ai_check_);
    ai_gemini_check_ = new QCheckBox(app_tab);
    ai_gemini_check_->setObjectName(QStringLiteral("ai_gemini_enabled"));
    ai_gemini_check_->setChecked(setting_enabled(settings_data, "ai_gemini_enabled"));
    app_form->addRow(QStringLiteral("AI(Gemini)有効"), ai_gemini_check_);
    tabs->addTab(app_tab, QStringLiteral("アプリ"));

    auto *blog_tab = new QWidget(tabs);
    auto *blog_form = new QFormLayout(blog_tab);
    username_edit_ = new QLineEdit(text_member(secret_data, "wordpress_settings", "username"), blog_tab);
    username_edit_->setObjectName(QStringLiteral("username"));
    blog_form->addRow(QStringLiteral("ユーザー名"), username_edit_);
    password_edit_ = new QLineEdit(text_member(secret_data, "wordpress_settings", "password"), blog_tab);
    password_edit_->setObjectName(QStringLiteral("password"));
    password_edit_->setEchoMode(QLineEdit::Password);
    blog_form->addRow(QStringLiteral("パスワード"), password_edit_);
    url_edit_ = new QLineEdit(text_member(secret_data, "wordpress_settings", "url"), blog_tab);
    url_edit_->setObjectName(QStringLiteral("url"));
    blog_form->addRow(QStringLiteral("URL"), url_edit_);
    tabs->addTab(blog_tab, QStringLiteral("WordPress"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);
}

bool SettingsDialog::ai_enabled() const
{
    return ai_check_->isChecked();
}

bool SettingsDialog::ai_gemini_enabled() const
{
    return ai_gemini_check_->isChecked();
}

Json SettingsDialog::wordpress_section() const
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments.
    return ::wordpress_section(username_edit_->text(), password_edit_->text(), url_edit_->text());
}

void SettingsDialog::accept()
{
    // Calling an empty std::function throws, hence the test. The callback returns nothing, so it
    // cannot keep the dialog open.
    if (on_accept)
        on_accept(*this);
    QDialog::accept();
}
