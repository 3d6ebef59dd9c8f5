// The program's self-update. The feed (JSON: `version`, `notes`, `pub_date`,
// `platforms` mapping a platform key to the `url` and `signature` of its
// release) names the newest release; a release is a tar.gz of the
// installation folder (one top folder "Quillmarsh" holding bin/quillmarsh and
// Resources/resources), signed with minisign. Installing downloads it,
// checks the signature before anything is unpacked, unpacks it into a
// staging folder beside the installation and swaps the two folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "thelib/base/json.hpp"
#include "thelib/base/result.hpp"
#include "thelib/net/http_client.hpp"
#include "thelib/net/minisign.hpp"

namespace qm::self_update {

// The feed's key for this build.
inline constexpr const char* kPlatformKey = "linux-x86_64";
// The top folder of a release archive.
inline constexpr const char* kTopFolder = "Quillmarsh";
// The program inside the installation folder.
inline constexpr const char* kProgram = "bin/quillmarsh";

struct Release {
    std::string version;
    Json notes;  // a text, or an object from language code to text
    std::string date;
    std::string url;
    std::string signature;  // the signature file's text
};

// Reads the feed and answers the release it names when that is newer than
// `current`, else nothing.
Result<std::optional<Release>> check(const std::string& feed_url, const std::string& current,
                                     const http::ClientOptions& client);

// The answer of a check to the page: {available, version, body, date, currentVersion}.
Json update_info(const Release& release, const std::string& current);

// The installation folder of the program at `exe`: the folder above
// bin/ that holds Resources/resources.
Result<std::filesystem::path> installation_of(const std::filesystem::path& exe);

struct InstallOptions {
    http::ClientOptions client;
    minisign::PublicKey key;
    std::filesystem::path installation;
    std::filesystem::path download_dir;  // where the archive is downloaded
};

// Downloads, checks and swaps in `release`. An installation folder that is
// not writable, a bad signature or a broken archive fail with the
// installation unchanged.
Status install(const Release& release, const InstallOptions& options);

}  // namespace qm::self_update
