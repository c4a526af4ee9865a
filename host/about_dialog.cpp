/*
 * Fills a GTK About dialog from the optional fields of an AboutInfo, skipping those that are
 * unset, then blocks in a nested main loop until the user responds and destroys the dialog.
 */
#include "host/about_dialog.hpp"

#include <string>
#include <vector>

#include "host/pixbuf.hpp"

namespace orvik::host {

void show_about_dialog(const model::AboutInfo& info, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    if (info.name) gtk_about_dialog_set_program_name(about, info.name->c_str());
    if (info.version) {
        // With both versions set the text reads like "1.4.2 (1.4)"; a short version on its own is
        // not shown.
        std::string version = *info.version;
        if (info.short_version) version += " (" + *info.short_version + ")";
        gtk_about_dialog_set_version(about, version.c_str());
    }
    if (info.authors) {
        // GTK expects a null-terminated array of C strings. The pointers borrow from info.authors,
        // which must stay unchanged until the call below returns.
        std::vector<const gchar*> authors;
        for (const auto& author : *info.authors) authors.push_back(author.c_str());
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(about, authors.data());
    }
    if (info.comments) gtk_about_dialog_set_comments(about, info.comments->c_str());
    if (info.copyright) gtk_about_dialog_set_copyright(about, info.copyright->c_str());
    if (info.license) gtk_about_dialog_set_license(about, info.license->c_str());
    if (info.website) gtk_about_dialog_set_website(about, info.website->c_str());
    if (info.website_label) gtk_about_dialog_set_website_label(about, info.website_label->c_str());
    if (info.icon) {
        if (auto logo = pixbuf_from(*info.icon)) gtk_about_dialog_set_logo(about, logo.get());
    }
    gtk_dialog_run(GTK_DIALOG(dialog));
    // gtk_dialog_run returns without destroying the dialog, so it is done here.
    gtk_widget_destroy(dialog);
}

}  // namespace orvik::host
