#pragma once
// Owning handles for what GLib, GObject and the libraries built on them hand over.
//
// Every pointer a call returns is either ours to release ("transfer full") or borrowed
// ("transfer none"); the GIR files under /usr/share/gir-1.0/ say which. Holding the owned
// ones in these handles, chosen at the call site by that annotation, leaves no release to
// pair by hand:
//
//   auto stream = glib::adopt(webkit_uri_scheme_request_get_http_body(request));  // full
//   auto view = glib::ref(webkit_uri_scheme_request_get_web_view(request));        // none, kept
//   auto widget = glib::sink(gtk_menu_new());                                      // floating
//   glib::Error error;
//   g_input_stream_read(stream.get(), buf, n, nullptr, glib::out(error));
//
// GLib-only, so portable code, the host, tests and benchmarks share it.
#include <cstddef>
#include <memory>
#include <utility>

#include <glib-object.h>

namespace orvik::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct Free {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct BytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
struct UriUnref {
    void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
struct StrvFree {
    void operator()(gchar** strv) const noexcept { g_strfreev(strv); }
};
struct SourceUnref {
    void operator()(GSource* source) const noexcept { g_source_unref(source); }
};

// One reference of a GObject (or of a GInterface implemented by one).
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;
// A string or block to g_free.
using Chars = std::unique_ptr<gchar, Free>;
using Bytes = std::unique_ptr<GBytes, BytesUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Strv = std::unique_ptr<gchar*, StrvFree>;
using Uri = std::unique_ptr<GUri, UriUnref>;
// A main-loop source; attaching it to a context adds the context's own reference.
using Source = std::unique_ptr<GSource, SourceUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
Object<T> adopt(T* object) noexcept {
    return Object<T>(object);
}
inline Chars adopt(gchar* chars) noexcept {
    return Chars(chars);
}
inline Bytes adopt(GBytes* bytes) noexcept {
    return Bytes(bytes);
}
inline Variant adopt(GVariant* variant) noexcept {
    return Variant(variant);
}
inline Uri adopt(GUri* uri) noexcept {
    return Uri(uri);
}

// Takes a reference of its own to a borrowed object (a "transfer none" return kept
// beyond the call that gave it).
template <typename T>
Object<T> ref(T* object) noexcept {
    return Object<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Owns a newly made object whose reference may be floating (a new GtkWidget, say):
// sinks it, so the handle holds exactly one reference.
template <typename T>
Object<T> sink(T* object) noexcept {
    return Object<T>(object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

// A shared, copyable reference for callbacks that may outlive the scope (and may be
// released on another thread; GObject reference counts are atomic).
template <typename T>
std::shared_ptr<T> share(Object<T> object) {
    return std::shared_ptr<T>(std::move(object));
}

// An out-parameter slot (GError**, gchar**, …) that puts what the call stored into a
// handle when the full expression ends: `call(…, glib::out(error))`.
template <typename Handle>
class OutSlot {
public:
    explicit OutSlot(Handle& owner) noexcept : owner_(owner) {}
    OutSlot(const OutSlot&) = delete;
    OutSlot& operator=(const OutSlot&) = delete;
    ~OutSlot() { owner_.reset(raw_); }
    operator typename Handle::pointer *() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

private:
    Handle& owner_;
    typename Handle::pointer raw_ = nullptr;
};

template <typename Handle>
OutSlot<Handle> out(Handle& owner) noexcept {
    return OutSlot<Handle>(owner);
}

// A GList whose items are owned GObjects (a "transfer full" list): the list and a
// reference of every item go together.
template <typename T>
class ObjectList {
public:
    ObjectList() = default;
    explicit ObjectList(GList* list) noexcept : list_(list) {}
    ObjectList(ObjectList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    ObjectList& operator=(ObjectList&& other) noexcept {
        if (this != &other) {
            clear();
            list_ = std::exchange(other.list_, nullptr);
        }
        return *this;
    }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList() { clear(); }

    template <typename F>
    void for_each(F&& visit) const {
        for (GList* node = list_; node != nullptr; node = node->next) {
            visit(static_cast<T*>(node->data));
        }
    }
    [[nodiscard]] std::size_t size() const noexcept { return g_list_length(list_); }

private:
    void clear() noexcept {
        if (list_ != nullptr) {
            g_list_free_full(std::exchange(list_, nullptr), g_object_unref);
        }
    }
    GList* list_ = nullptr;
};

// A GList that owns only its nodes (a "transfer container" list of borrowed items).
template <typename T>
class BorrowedList {
public:
    explicit BorrowedList(GList* list) noexcept : list_(list) {}
    BorrowedList(const BorrowedList&) = delete;
    BorrowedList& operator=(const BorrowedList&) = delete;
    ~BorrowedList() { g_list_free(list_); }

    template <typename F>
    void for_each(F&& visit) const {
        for (GList* node = list_; node != nullptr; node = node->next) {
            visit(static_cast<T*>(node->data));
        }
    }

private:
    GList* list_ = nullptr;
};

}  // namespace orvik::glib
