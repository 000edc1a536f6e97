#include "Auth/KeyFile.h"

#include <SSHSession/Secret.h>

#include <cstdint>

namespace SSHEngine {

namespace {

using namespace std::string_view_literals;

constexpr auto opensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----"sv;
constexpr auto opensshMagic = "openssh-key-v1\0"sv;

std::optional<unsigned> base64Digit(char character) {
    constexpr auto alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"sv;
    const auto digit = alphabet.find(character);
    return digit == std::string_view::npos ? std::nullopt
                                           : std::optional(static_cast<unsigned>(digit));
}

// Up to the first character that is neither a digit nor white space. Leaves no copy of its own.
std::string decoded(std::string_view base64) {
    std::string bytes;
    bytes.reserve(base64.size()); // never grows, which would leave a part of a secret behind
    std::uint32_t bits = 0;
    unsigned count = 0;
    for (const char character : base64) {
        if (" \t\r\n"sv.find(character) != std::string_view::npos)
            continue;
        const std::optional<unsigned> digit = base64Digit(character);
        if (!digit)
            break;
        bits = bits << 6U | *digit;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xFFU);
        }
    }
    return bytes;
}

// Takes a string with its length before it (RFC 4251, section 5) from the front.
std::optional<std::string_view> takeString(std::string_view &bytes) {
    constexpr std::size_t lengthSize = 4;
    if (bytes.size() < lengthSize)
        return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthSize; ++i)
        length = length << 8U | static_cast<unsigned char>(bytes[i]);
    bytes.remove_prefix(lengthSize);
    if (length > bytes.size())
        return std::nullopt;
    const std::string_view taken = bytes.substr(0, length);
    bytes.remove_prefix(length);
    return taken;
}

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
    std::optional<PublicKey> key = publicKeyOf(decoded(base64.substr(0, base64.find(' '))));
    return key && key->type == line.substr(0, space) ? key : std::nullopt;
}

std::optional<PrivateKey> privateKeyIn(std::string_view content) {
    if (const auto begin = content.find(opensshBegin); begin != std::string_view::npos) {
        std::string bytes = decoded(content.substr(begin + opensshBegin.size()));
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
