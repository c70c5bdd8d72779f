#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// What the editing pane asks of the window that owns it: drops, refreshes and the questions
// about image files go through here.
class EditorHost
{
public:
    virtual void insert_image_from_path_with_dialog(const QString &image_path) = 0;
    virtual void open_file_from_path(const QString &path) = 0;
    virtual void schedule_preview_update(int delay_ms) = 0;
    // True while the program itself replaces the text (a load), which is not the user's edit.
    virtual bool replacing_text_itself() const = 0;
    // The existing image files that the image references in the text name.
    virtual QStringList _check_image_tags_in_line(const QString &line_text) const = 0;
    virtual bool _confirm_image_deletion(const QStringList &image_paths) = 0;

protected:
    ~EditorHost() = default;
};

// The host as long as the object that carries it lives; false once it is gone (or never was).
class EditorHostLink
{
public:
    EditorHostLink(QObject *owner, EditorHost *host) : owner_(host ? owner : nullptr), host_(host) {}
    explicit operator bool() const { return !owner_.isNull(); }
    EditorHost *operator->() const { return owner_.isNull() ? nullptr : host_; }

private:
    QPointer<QObject> owner_;
    EditorHost *host_;
};
