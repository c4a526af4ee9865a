/*
 * Evaluates script text in one JavaScriptCore context and hands back each result, or the
 * exception, as UTF-8 text. Source goes in through make_string and values come out through
 * describe and to_utf8. The constructor's script plants globals that later runs share: the
 * runCallback stub writes __delivered, which delivered reads back, and __plain reshapes values
 * ahead of JSON.stringify. The context is never reset, so whatever one input leaves in the global
 * object is still there for the next.
 */
#include "tests/fuzz/js_oracle.hpp"

#include <JavaScriptCore/JavaScript.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace orvik::fuzz {
namespace {

// JSC strings from UTF-8 that may hold NUL bytes: JSStringCreateWithUTF8CString stops
// at the first one, so the text goes in as UTF-16 instead.
JSStringRef make_string(std::string_view utf8) {
    std::vector<JSChar> units;
    // One unit per byte is enough: a four-byte sequence yields two units, and shorter ones or a
    // bad byte yield one.
    units.reserve(utf8.size());
    // The bounds test makes a sequence cut off by the end of the text count as incomplete instead
    // of reading past it.
    auto continuation = [&](std::size_t at) {
        return at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0u) == 0x80u;
    };
    auto bits = [&](std::size_t at) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[at]) & 0x3Fu); };
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // A byte that starts no complete sequence becomes U+FFFD on its own, as a browser
        // decodes it; the bytes after it are read afresh.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && continuation(i + 1)) {
            cp = ((c & 0x1Fu) << 6) | bits(i + 1);
            len = 2;
        } else if ((c >> 4) == 0xE && continuation(i + 1) && continuation(i + 2)) {
            cp = ((c & 0x0Fu) << 12) | (bits(i + 1) << 6) | bits(i + 2);
            len = 3;
        } else if ((c >> 3) == 0x1E && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            cp = ((c & 0x07u) << 18) | (bits(i + 1) << 12) | (bits(i + 2) << 6) | bits(i + 3);
            len = 4;
        }
        // Four-byte patterns reach 0x1FFFFF; above 0x10FFFF the high half computed below would
        // leave the surrogate range.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // For example F0 9F 98 80 is 0x1F600; less 0x10000 it is 0xF600, giving the pair D83D
            // DE00.
            cp -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(cp));
        }
        i += len;
    }
    return JSStringCreateWithCharacters(units.data(), units.size());
}

std::string to_utf8(JSStringRef s) {
    std::string out(JSStringGetMaximumUTF8CStringSize(s), '\0');
    auto n = JSStringGetUTF8CString(s, out.data(), out.size());
    // The count includes the terminating NUL, so "abc" reports 4 and keeps 3; 0 means the
    // conversion failed and gives an empty string.
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

std::string describe(JSContextRef ctx, JSValueRef v) {
    // Conversion may itself throw, as for a Symbol, and then returns null; the copy is ours to
    // release.
    JSStringRef s = JSValueToStringCopy(ctx, v, nullptr);
    if (s == nullptr) return "<unprintable>";
    auto out = to_utf8(s);
    JSStringRelease(s);
    return out;
}

class Engine {
public:
    Engine() : ctx_(JSGlobalContextCreate(nullptr)) {
        // invoke answers with a then/catch chain so that scripts chaining on it run through.
        // __plain is needed because JSON.stringify shows an ArrayBuffer as {}.
        run(R"JS(
            globalThis.window = globalThis;
            globalThis.__VELKA_INTERNALS__ = {
              runCallback(id, value) { globalThis.__delivered = { id, value }; },
              invoke(cmd, payload, options) {
                globalThis.__invoked = { cmd, payload, options };
                return { then() { return { catch() {} }; } };
              },
            };
            globalThis.__plain = function plain(v) {
              if (v instanceof ArrayBuffer) return { buffer: Array.from(new Uint8Array(v)) };
              if (v !== null && typeof v === 'object' && !Array.isArray(v) &&
                  Object.getPrototypeOf(v) === Object.prototype && 'message' in v) {
                return { message: plain(v.message), index: v.index };
              }
              return v;
            };
        )JS");
    }
    ~Engine() { JSGlobalContextRelease(ctx_); }

    // The value of `script`, or the exception's text.
    std::pair<bool, std::string> run(std::string_view script) {
        JSStringRef source = make_string(script);
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(ctx_, source, nullptr, nullptr, 1, &exception);
        JSStringRelease(source);
        if (exception != nullptr) return {false, describe(ctx_, exception)};
        return {true, value == nullptr ? std::string() : describe(ctx_, value)};
    }

    // Only parses: the script does not run, so the shared globals stay untouched.
    std::optional<std::string> check(std::string_view script) {
        JSStringRef source = make_string(script);
        JSValueRef exception = nullptr;
        bool ok = JSCheckScriptSyntax(ctx_, source, nullptr, 1, &exception);
        JSStringRelease(source);
        if (ok) return std::nullopt;
        return exception != nullptr ? describe(ctx_, exception) : std::string("syntax error");
    }

    // Passing the text as a property value spares it any escaping as a script literal.
    void set_text(std::string_view text) {
        JSStringRef name = JSStringCreateWithUTF8CString("__text");
        JSStringRef value = make_string(text);
        JSObjectSetProperty(ctx_, JSContextGetGlobalObject(ctx_), name, JSValueMakeString(ctx_, value),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(value);
        JSStringRelease(name);
    }

    void collect() { JSGarbageCollect(ctx_); }

private:
    JSGlobalContextRef ctx_;
};

Engine& engine() {
    static Engine* e = new Engine();  // lives for the process; the fuzzer never returns
    return *e;
}

std::string ran(std::pair<bool, std::string> r) {
    return r.first ? r.second : "<exception: " + r.second + ">";
}

int runs = 0;
// Runs ahead of the caller's own script, on calls 256, 512 and so on, to free what earlier inputs
// left.
void maybe_collect() {
    if (++runs % 256 == 0) engine().collect();
}

}  // namespace

std::optional<std::string> syntax_error(std::string_view script) {
    maybe_collect();
    return engine().check(script);
}

std::string delivered(std::string_view script) {
    maybe_collect();
    auto& e = engine();
    // Without this reset, a script that makes no call would report the previous input's value.
    e.run("globalThis.__delivered = undefined;");
    auto r = e.run(script);
    if (!r.first) return "<exception: " + r.second + ">";
    return ran(
        e.run("__delivered === undefined ? '<no call>' : "
              "__delivered.id + ':' + JSON.stringify(__plain(__delivered.value))"));
}

std::string engine_view_of_json(std::string_view text) {
    maybe_collect();
    auto& e = engine();
    e.set_text(text);
    // A number such as 1e999 parses to Infinity and is written as null.
    return ran(e.run("JSON.stringify(JSON.parse(__text))"));
}

std::string evaluate_to_json(std::string_view expression) {
    maybe_collect();
    auto& e = engine();
    std::string script = "JSON.stringify(__plain(";
    script.append(expression);
    // The newline keeps a trailing // comment in the expression from swallowing the closing
    // parentheses.
    script.append("\n))");
    return ran(e.run(script));
}

}  // namespace orvik::fuzz
