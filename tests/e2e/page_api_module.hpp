#pragma once
// The built page API module (page-api/, built into <build>/page-api/dist), served under
// /page-api/ of a test origin as a web application serves it to its pages.
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

inline std::filesystem::path page_api_dist() {
    return ORVIK_PAGE_API_DIST;
}

// Serves every module file; answers how many (none when the module was not built).
inline std::size_t serve_page_api(Server& server) {
    std::size_t served = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(page_api_dist(), error)) {
        if (entry.path().extension() != ".js") continue;
        server.serve("/page-api/" + entry.path().filename().string(),
                     {.content_type = "text/javascript", .body = read_text(entry.path())});
        ++served;
    }
    return served;
}

}  // namespace orvik::e2e
