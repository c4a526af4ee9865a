/*
 * Feeds choose_renderer combinations of three facts, the user's request, the engine's own variable
 * and the driver, and checks both the action and the diagnostic reason. Several rows set more than
 * one fact, and those rows fix the order of precedence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/renderer_choice.hpp"

namespace orvik::model {
namespace {

struct Case {
    const char* what;
    RendererFacts facts;
    RendererAction want;
    const char* reason_has;  // a part of the diagnostic line that says why
};

TEST(RendererChoice, TheUsersRequestThenTheEnginesVariableThenTheDriver) {
    // With all three facts set, the request "dmabuf" gives enable_dmabuf. Requests match by exact
    // case: "DMABUF" is ignored, so the NVIDIA row falls through to the driver and ends in
    // disable_dmabuf.
    const Case cases[] = {
        {"nothing known: the engine decides", {}, RendererAction::leave, "default"},
        {"NVIDIA's driver: shared memory", {.nvidia_driver = true}, RendererAction::disable_dmabuf, "NVIDIA"},
        {"the user's engine variable wins over the driver",
         {.engine_variable_set = true, .nvidia_driver = true},
         RendererAction::leave,
         "WEBKIT_DISABLE_DMABUF_RENDERER"},
        {"forced on, even with NVIDIA and the engine variable",
         {.requested = "dmabuf", .engine_variable_set = true, .nvidia_driver = true},
         RendererAction::enable_dmabuf,
         "ORVIK_RENDERER=dmabuf"},
        {"forced off without NVIDIA", {.requested = "compatible"}, RendererAction::disable_dmabuf, "compatible"},
        {"an unknown request is ignored and said so",
         {.requested = "DMABUF", .nvidia_driver = true},
         RendererAction::disable_dmabuf,
         "is ignored"},
        {"an empty request counts as none", {.requested = ""}, RendererAction::leave, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RendererDecision decision = choose_renderer(c.facts);
        EXPECT_EQ(decision.action, c.want);
        // A fragment is searched for, so the rest of the sentence may be reworded freely.
        EXPECT_NE(decision.reason.find(c.reason_has), std::string::npos) << decision.reason;
    }
}

}  // namespace
}  // namespace orvik::model
