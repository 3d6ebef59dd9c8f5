// The Content-Security-Policy of the served documents.
#include "shell/page_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using qm::shell::content_security_policy;

// "a x y; b z" -> {a: "x y", b: "z"}; a directive named twice fails the test.
std::map<std::string, std::string> directives(const std::string& header) {
    std::map<std::string, std::string> out;
    std::stringstream in(header);
    std::string part;
    while (std::getline(in, part, ';')) {
        size_t start = part.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        part = part.substr(start);
        size_t space = part.find(' ');
        std::string name = part.substr(0, space);
        EXPECT_TRUE(out.emplace(name, space == std::string::npos ? "" : part.substr(space + 1)).second) << name;
    }
    return out;
}

TEST(PagePolicy, ThePageRunsOnlyItsOwnScriptsAndOpensToNoHostAtLarge) {
    const std::string page = content_security_policy("/index.html");
    auto d = directives(page);
    // Scripts and frames come from the app's origin; no inline script, no other host.
    for (const char* name : {"script-src", "frame-src"}) {
        std::stringstream sources(d[name]);
        std::string source;
        while (sources >> source) {
            bool keyword = source.front() == '\'' && source != "'unsafe-inline'";
            EXPECT_TRUE(keyword) << name << " allows " << source;
        }
    }
    EXPECT_EQ(d["default-src"], "'self'");
    EXPECT_EQ(d["object-src"], "'none'");
    for (const auto& [name, sources] : d) {
        for (const char* open : {"*", "http:", "https:", "ws:", "wss:", "filesystem:"}) {
            EXPECT_EQ((" " + sources + " ").find(std::string(" ") + open + " "), std::string::npos)
                << name << " allows " << open;
        }
    }
    // Every other file, and every route served as the page, carries the same policy.
    for (const char* path : {"/assets/index-abc.js", "/basic.css", ""}) EXPECT_EQ(content_security_policy(path), page);
}

TEST(PagePolicy, TheTaskFrameRunsInlineCodeAndLoadsNothing) {
    auto d = directives(content_security_policy("/task-frame.html"));
    EXPECT_EQ(d, (std::map<std::string, std::string>{{"default-src", "'none'"},
                                                     {"script-src", "'unsafe-inline'"},
                                                     {"base-uri", "'none'"},
                                                     {"form-action", "'none'"}}));
}

}  // namespace
