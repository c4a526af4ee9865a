#pragma once
// Which of the engine's renderers the web views use, decided before the engine starts.
// The engine draws through DMA-BUF buffers by default; with the proprietary NVIDIA
// driver that path leaves the window blank or white on many systems, so there the
// program asks for the engine's older, shared-memory path instead. A user can force
// either way with ORVIK_RENDERER ("dmabuf" or "compatible"); the engine's own
// WEBKIT_DISABLE_DMABUF_RENDERER, when the user set it, is left as it is.
#include <optional>
#include <string>

namespace orvik::model {

// What the decision reads, gathered from the environment and the kernel.
struct RendererFacts {
    std::optional<std::string> requested;  // ORVIK_RENDERER as set, if set
    bool engine_variable_set = false;      // WEBKIT_DISABLE_DMABUF_RENDERER is in the environment
    bool nvidia_driver = false;            // NVIDIA's own kernel driver is loaded
};

enum class RendererAction {
    leave,           // the environment stays as it is
    disable_dmabuf,  // WEBKIT_DISABLE_DMABUF_RENDERER=1
    enable_dmabuf,   // WEBKIT_DISABLE_DMABUF_RENDERER removed
};

struct RendererDecision {
    RendererAction action = RendererAction::leave;
    std::string reason;  // one line for the diagnostics
};

[[nodiscard]] RendererDecision choose_renderer(const RendererFacts& facts);

// The facts of this process and machine.
[[nodiscard]] RendererFacts read_renderer_facts();

// Reads the facts, decides, applies the decision to the process's environment (which
// the engine's processes inherit) and logs why. Call before the engine is first used.
void settle_renderer();

}  // namespace orvik::model
