#include "signing/link_signature.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "signing/hmac.h"

namespace pollvane::signing {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAccountCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a space and every "%XX" as its byte; a "%" without two hex digits stays as it is.
std::string Decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Only what needs decoding is decoded: nearly every name and value a check meets has no "%" and
// no "+", and a server checks every request.
bool NeedsDecoding(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '%' || c == '+'; });
}

std::string DecodedIfNeeded(std::string_view text) { return NeedsDecoding(text) ? Decoded(text) : std::string(text); }

// One "name=value" (or bare "name") between the query's "&"s, as sent.
struct Parameter {
    std::string_view raw;
    std::string_view name;
    std::optional<std::string_view> value;  // none for a bare name

    explicit Parameter(std::string_view text) : raw(text) {
        const auto equals = text.find('=');
        name = text.substr(0, equals);
        if (equals != std::string_view::npos) value = text.substr(equals + 1);
    }
    bool Named(std::string_view wanted) const {
        return NeedsDecoding(name) ? Decoded(name) == wanted : name == wanted;
    }
    std::string DecodedValue() const { return value ? DecodedIfNeeded(*value) : std::string(); }
};

std::vector<Parameter> SplitQuery(std::string_view query) {
    std::vector<Parameter> parameters;
    parameters.reserve(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
    while (true) {
        const auto amp = query.find('&');
        parameters.emplace_back(query.substr(0, amp));
        if (amp == std::string_view::npos) return parameters;
        query.remove_prefix(amp + 1);
    }
}

// The signed text: every parameter but `left_out`, joined by "&", raw or decoded.
std::string SignedText(const std::vector<Parameter>& parameters, std::size_t leftOut, bool decoded) {
    std::string text;
    // The parameters are views of one query, in order: the text is never longer than it.
    text.reserve(static_cast<std::size_t>(parameters.back().raw.data() + parameters.back().raw.size() -
                                          parameters.front().raw.data()));
    bool first = true;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i == leftOut) continue;
        if (!first) text += '&';
        first = false;
        const auto& parameter = parameters[i];
        if (!decoded) {
            text += parameter.raw;
            continue;
        }
        text += DecodedIfNeeded(parameter.name);
        if (parameter.value) text += '=' + DecodedIfNeeded(*parameter.value);
    }
    return text;
}

// Compared byte by byte to the end, whatever the first difference: how long a check takes tells
// nothing about how much of a forged signature was right.
bool EqualInConstantTime(const std::array<unsigned char, 32>& a, const std::array<unsigned char, 32>& b) {
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// The bytes a browser percent-encodes in a query.
bool BrowserEncodes(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

// The query as sent without the parameter `leftOut`: where it stands last or first, as links
// signed by appending it nearly always have it, a view of the query itself; elsewhere joined into
// `storage`.
std::string_view RawSignedText(std::string_view query, const std::vector<Parameter>& parameters, std::size_t leftOut,
                               std::string& storage) {
    if (parameters.size() == 1) return {};
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(parameters[i].raw.data() - query.data()); };
    if (leftOut + 1 == parameters.size()) return query.substr(0, at(leftOut) - 1);
    if (leftOut == 0) return query.substr(at(1));
    storage = SignedText(parameters, leftOut, false);
    return storage;
}

// A signature's 64 hex digits (either case) as its 32 bytes; nothing for anything else.
std::optional<std::array<unsigned char, 32>> DigestOfHex(std::string_view hex) {
    std::array<unsigned char, 32> digest{};
    if (hex.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

}  // namespace

const std::string* SigningKeys::SecretOf(std::string_view account) const {
    const auto found = keys_.find(account);
    return found == keys_.end() ? nullptr : &found->second.secret;
}

const HmacSha256Key* SigningKeys::KeyOf(std::string_view account) const {
    const auto found = keys_.find(account);
    return found == keys_.end() ? nullptr : &found->second.prepared;
}

bool SigningKeys::Add(std::string account, std::string secret) {
    if (keys_.count(account)) return false;
    HmacSha256Key prepared(secret);
    keys_.emplace(std::move(account), Key{std::move(secret), std::move(prepared)});
    return true;
}

SigningKeys ParseSigningKeys(std::string_view text, const std::string& fileName) {
    SigningKeys keys;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> fields;
        while (!line.empty()) {
            std::size_t start = 0;
            while (start < line.size() && IsBlank(line[start])) ++start;
            std::size_t stop = start;
            while (stop < line.size() && !IsBlank(line[stop])) ++stop;
            if (stop > start) fields.push_back(line.substr(start, stop - start));
            line.remove_prefix(stop);
        }
        if (fields.empty() || fields.front().front() == '#') continue;

        const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
        // The line itself is never repeated: it holds a secret.
        if (fields.size() != 2) throw KeyFileError(where + "expected ACCOUNT SECRET, two fields apart by blanks");
        const std::string_view account = fields[0];
        for (const char c : account)
            if (!IsAccountCharacter(c))
                throw KeyFileError(where + "an account name is made of letters, digits and - . _ ~");
        if (!keys.Add(std::string(account), std::string(fields[1])))
            throw KeyFileError(where + "the account " + std::string(account) + " appears twice");
    }
    if (keys.Count() == 0) throw KeyFileError(fileName + ": holds no key (lines ACCOUNT SECRET)");
    return keys;
}

std::string SignatureOf(std::string_view secret, std::string_view signedText) {
    return SignatureOf(HmacSha256Key(secret), signedText);
}

std::string SignatureOf(const HmacSha256Key& key, std::string_view signedText) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto digest = key.Sign(signedText);
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

SignatureCheck CheckQuerySignature(std::string_view query, const SigningKeys& keys) {
    const auto parameters = SplitQuery(query);
    std::optional<std::size_t> account, signature;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!account && parameters[i].Named(kAccountParameter)) account = i;
        if (!signature && parameters[i].Named(kSignatureParameter)) signature = i;
    }
    if (!account) return SignatureCheck::NoAccount;
    const HmacSha256Key* key = keys.KeyOf(parameters[*account].DecodedValue());
    if (!key) return SignatureCheck::UnknownAccount;
    if (!signature) return SignatureCheck::NoSignature;

    // Compared as the digest's bytes: a server checks every request, and neither the hex of its
    // own signature nor a lowercase copy of the given one is needed for that.
    const auto given = DigestOfHex(parameters[*signature].DecodedValue());
    if (!given) return SignatureCheck::Mismatch;
    std::string joined;
    if (EqualInConstantTime(key->Sign(RawSignedText(query, parameters, *signature, joined)), *given))
        return SignatureCheck::Valid;
    if (EqualInConstantTime(key->Sign(SignedText(parameters, *signature, true)), *given)) return SignatureCheck::Valid;
    return SignatureCheck::Mismatch;
}

std::string_view RefusalReason(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid:
        return {};
    case SignatureCheck::NoAccount:
        return "this server draws signed links only, and the link has no icac (its account)";
    case SignatureCheck::UnknownAccount:
        return "the link's icac names an account this server has no key for";
    case SignatureCheck::NoSignature:
        return "this server draws signed links only, and the link has no ichm (its signature)";
    case SignatureCheck::Mismatch:
        return "the link's ichm does not match its account's signature of the link";
    }
    return {};
}

std::string SignLink(std::string_view link, std::string_view account, std::string_view secret) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto hash = link.find('#');
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : link.substr(hash);
    link = link.substr(0, hash);
    // A link without "?" is either an address without a query or a bare query.
    const auto mark = link.find('?');
    const bool address = mark != std::string_view::npos || link.find("://") != std::string_view::npos ||
                         (!link.empty() && link.front() == '/');
    const std::string_view base = !address ? std::string_view() : link.substr(0, mark);
    const std::string_view query = !address ? link : mark == std::string_view::npos ? std::string_view() : link.substr(mark + 1);

    std::string signedText;
    signedText.reserve(query.size() + 100);
    for (const auto& parameter : SplitQuery(query)) {
        if (parameter.raw.empty() || parameter.Named(kAccountParameter) || parameter.Named(kSignatureParameter))
            continue;
        if (!signedText.empty()) signedText += '&';
        for (const char c : parameter.raw) {
            const auto byte = static_cast<unsigned char>(c);
            if (!BrowserEncodes(byte)) {
                signedText += c;
                continue;
            }
            signedText += '%';
            signedText += kHex[byte >> 4];
            signedText += kHex[byte & 0xF];
        }
    }
    if (!signedText.empty()) signedText += '&';
    signedText += std::string(kAccountParameter) + "=" + std::string(account);
    const std::string signature = SignatureOf(secret, signedText);
    return std::string(base) + (address ? "?" : "") + signedText + "&" + std::string(kSignatureParameter) + "=" +
           signature + std::string(fragment);
}

}  // namespace pollvane::signing
