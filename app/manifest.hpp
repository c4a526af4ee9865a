#pragma once
// The compiled-in settings of the program. Built once at start-up, read-only afterwards.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/page_budget.hpp"
#include "app/semver.hpp"

namespace orvik::app {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// One window's definition. Member order follows the keys of a window-creation request.
struct WindowSpec {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // an in-application path, or an absolute URL
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 1200.0;
    double height = 800.0;
    std::optional<double> minWidth = 360.0, minHeight = 600.0;
    std::optional<double> maxWidth, maxHeight;
    // false/absent: none; true: keep inside the work area; a size: that margin too.
    std::optional<std::variant<bool, LogicalSize>> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Mirevault Orvik";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<std::array<double, 2>> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    bool hasWindowEffects = false;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Rgba> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    std::optional<std::string> activityName, createdByActivityName, requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;
};

struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // For an image a page made: its pixels' charge on the page load's budget. A copy
    // shares it, so whoever copies pixels for a page charges the copy anew.
    PageChargePtr charge;
};

// Documents the application would serve to itself. Empty in this program: every page
// comes from the web origin.
struct AssetTable {
    std::map<std::string, std::string, std::less<>> documents;
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> html_csp_hashes;

    [[nodiscard]] const std::string* find(std::string_view key) const {
        auto it = documents.find(key);
        return it == documents.end() ? nullptr : &it->second;
    }
};

struct AppManifest {
    std::string appName;
    SemVer appVersion;
    std::string appId;
    std::string authorLine;
    std::string summary;
    std::string packageName;
    std::optional<std::string> webOrigin;  // normalised absolute https URL ending in "/"
    std::optional<std::string> devWebOrigin;
    std::vector<WindowSpec> windows;
    std::optional<std::string> pageCsp;
    std::optional<std::string> devPageCsp;
    bool lockPrototypes = false;
    std::variant<bool, std::vector<std::string>> cspRewriteDisabled = false;
    bool fileSchemeEnabled = false;
    std::vector<std::string> fileSchemeScope;
    std::optional<std::string> isolationDir;
    std::vector<std::string> capabilityFilter;
    std::optional<std::map<std::string, std::string>> extraHeaders;
    bool hasTrayIcon = false;
    bool privateApi = false;
    bool exposeGlobalApi = false;
    bool gtkAppIdFromId = false;
    Image defaultWindowIcon;
    AssetTable assets;
    std::vector<std::string> bundleIcons;

    [[nodiscard]] const WindowSpec* window(std::string_view label) const;
};

// The origin of the application's own scheme, used when no web origin is set.
inline constexpr std::string_view kAppSchemeOrigin = "velka://localhost";

// Builds the manifest from its literals. `web_origin` is the variant's compiled-in
// origin; it must parse as an absolute URL.
std::expected<AppManifest, std::string> build_manifest(std::string_view web_origin);

// The address a window's web view loads for `url`: exactly "index.html" is the base
// itself, anything else is resolved against the base as a URL reference.
std::expected<std::string, std::string> page_address(const AppManifest& manifest, std::string_view url);

}  // namespace orvik::app
