#include "bridge/heap_release.hpp"

#include <atomic>

#include <glib.h>
#include <malloc.h>

namespace orvik::bridge {
namespace {

std::atomic<bool> g_pending{false};

// Long enough for the answer to have been handed to the web view and the call's
// payload freed on whichever thread ran it.
constexpr guint kDelayMs = 500;

gboolean release(gpointer) {
    g_pending = false;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

}  // namespace

void release_heap_after_call(std::size_t call_bytes) {
    if (call_bytes < kReleaseHeapAfterBytes || g_pending.exchange(true)) {
        return;
    }
    g_timeout_add_full(G_PRIORITY_LOW, kDelayMs, release, nullptr, nullptr);
}

}  // namespace orvik::bridge
