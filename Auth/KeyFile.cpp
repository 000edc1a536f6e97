#include "Auth/KeyFile.h"

#include "Session/KeyEncoding.h"

#include <SSHSession/Secret.h>

namespace SSHEngine {

namespace {

using namespace std::string_view_literals;

constexpr auto opensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----"sv;
constexpr auto opensshMagic = "openssh-key-v1\0"sv;

std::optional<PublicKey> publicKeyOf(std::string_view blob) {
    std::string_view rest = blob;
    const auto type = takeString(rest);
    if (!type || type->empty())
        return std::nullopt;
    return PublicKey{.type = std::string(*type), .blob = std::string(blob)};
}

std::optional<PrivateKey> opensshKey(std::string_view bytes) {
    if (!bytes.starts_with(opensshMagic))
        return std::nullopt;
    bytes.remove_prefix(opensshMagic.size());
    const auto cipher = takeString(bytes);
    const auto derivation = takeString(bytes);
    const auto derivationOptions = takeString(bytes);
    constexpr std::size_t countSize = 4; // of the keys, which is one
    if (!cipher || !derivation || !derivationOptions || bytes.size() < countSize)
        return std::nullopt;
    bytes.remove_prefix(countSize);
    const auto blob = takeString(bytes);
    return PrivateKey{.isEncrypted = *cipher != "none",
                      .cipher = std::string(*cipher == "none" ? ""sv : *cipher),
                      .publicKey = blob ? publicKeyOf(*blob) : std::nullopt};
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::optional<PublicKey> publicKeyInLine(std::string_view line) {
    line = line.substr(0, line.find_first_of("\r\n"));
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view base64 = line.substr(space + 1);
    std::optional<PublicKey> key = publicKeyOf(decodedBase64(base64.substr(0, base64.find(' '))));
    return key && key->type == line.substr(0, space) ? key : std::nullopt;
}

std::optional<PrivateKey> privateKeyIn(std::string_view content) {
    if (const auto begin = content.find(opensshBegin); begin != std::string_view::npos) {
        std::string bytes = decodedBase64(content.substr(begin + opensshBegin.size()));
        std::optional<PrivateKey> key = opensshKey(bytes);
        SSHPlatform::wipe(bytes);
        return key;
    }
    if (!contains(content, "-----BEGIN ") || !contains(content, "PRIVATE KEY-----"))
        return std::nullopt;
    return PrivateKey{.isEncrypted = contains(content, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
                                     contains(content, "Proc-Type: 4,ENCRYPTED") ||
                                     contains(content, "DEK-Info:"),
                      .cipher = "",
                      .publicKey = std::nullopt};
}

bool isOnToken(const PublicKey &key) {
    return key.type.starts_with("sk-");
}

} // namespace SSHEngine
