#pragma once
#include <QSet>
#include <QString>

// Creates a fresh directory "markdown_preview_<unique>" in the system's temporary location and
// returns its absolute path. It is left in place on purpose: the browser reads it later.
// Throws std::runtime_error when it cannot be created.
QString create_browser_preview_dir();

// Brings the local images of a browser preview page next to it: every <img> with a relative
// source is copied to the same relative place under the temporary directory, the document's
// "resources" folder in one go, so the page can keep its relative sources.
class BrowserPreviewImages
{
public:
    BrowserPreviewImages(const QString &base_dir, const QString &temp_dir);

    // Every image tag of the page replaced by process_image_path's result.
    QString process_page(const QString &html);
    // One "<img ...>" tag in, the tag to put in its place out.
    QString process_image_path(const QString &tag);

    const QSet<QString> &copied_folders() const { return copied_folders_; }

private:
    bool copy_single_image(const QString &source, const QString &relative_dir);

    QString base_dir_;
    QString temp_dir_;
    QSet<QString> copied_folders_;
};

// Copies a file over any existing target, keeping its modification time and permission bits.
bool copy_file_with_metadata(const QString &source, const QString &target, QString *error);
// Copies a folder with everything below it, merging into an existing target folder.
bool copy_tree_with_metadata(const QString &source, const QString &target, QString *error);
