#pragma once
#include "settings/settings_files.h"

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;
class UserPrompts;

// The blog account as posting reads it: missing values count as empty, each trimmed.
struct WordPressAccount
{
    QString username;
    QString password;
    QString url;

    bool complete() const { return !username.isEmpty() && !password.isEmpty() && !url.isEmpty(); }
};

WordPressAccount wordpress_account(const Json &secret_data);

// Everything the post command needs from the window, as values.
struct PostCommandInput
{
    QWidget *parent = nullptr;
    UserPrompts *prompts = nullptr;
    QString text;      // the editor's whole text
    QString base_dir;  // where relative image targets resolve
    WordPressAccount account;
    QString document_path;  // the open document; empty when untitled (nothing is remembered then)
    QString settings_dir;   // where blog_posts.json lives; empty: nothing is remembered
    std::function<bool(const QUrl &)> open_url;
};

// Checks the account, uploads the document's images (those already on the blog are not sent
// again), asks for the post's fields, and creates the post or updates the one made before.
// Every outcome is reported to the user or the console; nothing is thrown.
void run_post_command(const PostCommandInput &input);
