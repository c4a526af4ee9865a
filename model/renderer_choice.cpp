/*
 * Gathers the facts, turns them into a decision, and carries that out by changing one environment
 * variable. The decision itself touches neither the environment nor the disk, so it can be
 * exercised with made-up facts.
 */
#include "model/renderer_choice.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "app/log.hpp"

namespace orvik::model {
namespace {

constexpr const char* kRequestVariable = "ORVIK_RENDERER";
constexpr const char* kEngineVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

}  // namespace

// The first matching rule wins: a recognised request, then the engine's own variable, then the
// driver check, then the default. A request therefore overrides even a variable the user has set.
RendererDecision choose_renderer(const RendererFacts& facts) {
    if (facts.requested == "dmabuf") {
        return {RendererAction::enable_dmabuf, "ORVIK_RENDERER=dmabuf asks for the DMA-BUF renderer"};
    }
    if (facts.requested == "compatible") {
        return {RendererAction::disable_dmabuf, "ORVIK_RENDERER=compatible asks for the shared-memory renderer"};
    }
    std::string unknown;
    // An empty value counts as no request. An unrecognised one does not end the decision; its note
    // is put in front of whatever reason follows.
    if (facts.requested.has_value() && !facts.requested->empty()) {
        unknown = "ORVIK_RENDERER=" + *facts.requested + " is neither \"dmabuf\" nor \"compatible\" and is ignored; ";
    }
    if (facts.engine_variable_set) {
        return {RendererAction::leave, unknown + "WEBKIT_DISABLE_DMABUF_RENDERER is set by the environment"};
    }
    if (facts.nvidia_driver) {
        return {RendererAction::disable_dmabuf,
                unknown +
                    "the NVIDIA driver is loaded, whose DMA-BUF path can leave the window blank: using the "
                    "shared-memory renderer"};
    }
    return {RendererAction::leave, unknown + "the engine's default renderer"};
}

RendererFacts read_renderer_facts() {
    RendererFacts facts;
    if (const char* requested = std::getenv(kRequestVariable)) facts.requested = requested;
    // Being present is what counts: an empty value or "0" is also left alone.
    facts.engine_variable_set = std::getenv(kEngineVariable) != nullptr;
    // Both of NVIDIA's kernel drivers (the closed one and the open one) make these; the
    // nouveau driver makes neither.
    std::error_code ec;
    // The error_code overloads do not throw; a path that cannot be examined counts as absent.
    facts.nvidia_driver =
        std::filesystem::exists("/proc/driver/nvidia/version", ec) || std::filesystem::exists("/sys/module/nvidia", ec);
    return facts;
}

void settle_renderer() {
    const RendererDecision decision = choose_renderer(read_renderer_facts());
    switch (decision.action) {
        case RendererAction::leave:
            break;
        case RendererAction::disable_dmabuf:
            // TRUE replaces an existing value, which matters when "compatible" is requested while
            // the variable is already set.
            g_setenv(kEngineVariable, "1", TRUE);
            break;
        case RendererAction::enable_dmabuf:
            g_unsetenv(kEngineVariable);
            break;
    }
    log::debug("renderer: {}", decision.reason);
}

}  // namespace orvik::model
