#include "shell/page_policy.hpp"

#include <span>

namespace qm::shell {

namespace {

// The page: scripts, frames and every other load from the app's own origin
// only; styles also inline (the component kit and the editors add style
// elements); images also from data: and blob: addresses. The page's routes are
// one document, so a page that needs more adds exactly those sources here,
// each named with its page:
// - Creator: its JSX is evaluated with `Function` and its layout engine is
//   WebAssembly ('unsafe-eval', 'wasm-unsafe-eval'); the emoji image sets are
//   fetched from their fixed folders, and from nowhere else on that host (the
//   same folders as EMOJI_SETS in frontend/src/pages/creator/creator_logic.ts;
//   a front-end test keeps the two in step).
// - Settings: the contact pictures come from the release server.
constexpr PolicyDirective kPagePolicy[] = {
    {"default-src", "'self'"},
    {"script-src", "'self' 'unsafe-eval' 'wasm-unsafe-eval'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"img-src", "'self' data: blob: https://releases.quillmarsh.app"},
    {"font-src", "'self' data:"},
    {"connect-src",
     "'self' https://cdn.jsdelivr.net/gh/jdecked/twemoji@15.1.0/assets/svg/"
     " https://cdn.jsdelivr.net/gh/shuding/fluentui-emoji-unicode/assets/"
     " https://cdn.jsdelivr.net/gh/svgmoji/svgmoji/packages/svgmoji__noto/svg/"
     " https://cdn.jsdelivr.net/npm/@svgmoji/blob@2.0.0/svg/"
     " https://cdn.jsdelivr.net/npm/@svgmoji/openmoji@2.0.0/svg/"},
    {"frame-src", "'self'"},
    {"object-src", "'none'"},
    {"base-uri", "'self'"},
    {"form-action", "'self'"},
};

// A task's frame runs its host script and the plug-in code it is handed, both
// inline; it loads nothing and connects nowhere. It is sandboxed without the
// app's origin, so it reaches the page only through the messages it is given.
constexpr PolicyDirective kTaskFramePolicy[] = {
    {"default-src", "'none'"},
    {"script-src", "'unsafe-inline'"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
};

struct DocumentPolicy {
    std::string_view path;
    std::span<const PolicyDirective> directives;
};

// Documents whose policy is not the page's.
constexpr DocumentPolicy kDocuments[] = {
    {"/task-frame.html", kTaskFramePolicy},
};

std::string render(std::span<const PolicyDirective> directives) {
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out.append(d.name).append(" ").append(d.sources);
    }
    return out;
}

}  // namespace

std::string content_security_policy(std::string_view path) {
    for (const auto& document : kDocuments) {
        if (document.path == path) return render(document.directives);
    }
    return render(kPagePolicy);
}

}  // namespace qm::shell
