#pragma once

// Signed chart links: a link carries icac=ACCOUNT and ichm=HEX, where HEX is the lowercase hex
// HMAC-SHA256, keyed with the account's secret, of the link's query without its ichm parameter.
// The key file, the signature and its check live here once, for pollvane-server and
// pollvane-cli; nothing here knows what the chart parameters mean.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "signing/hmac.h"

namespace pollvane::signing {

inline constexpr std::string_view kAccountParameter = "icac";
inline constexpr std::string_view kSignatureParameter = "ichm";

// A key file is a few lines; anything larger is not one.
inline constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// A key file that cannot be used. what() is "FILE: reason" or "FILE:LINE: reason" and never
// holds a secret.
class KeyFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The accounts of one key file and their secrets (byte strings, taken as written).
class SigningKeys {
public:
    // The account's secret; nullptr for an account the file does not hold.
    const std::string* SecretOf(std::string_view account) const;
    // The account's secret made ready to sign with; nullptr for an account the file does not hold.
    const HmacSha256Key* KeyOf(std::string_view account) const;
    std::size_t Count() const { return keys_.size(); }
    // False when the account is there already. Throws std::bad_alloc.
    bool Add(std::string account, std::string secret);

private:
    struct Key {
        std::string secret;
        HmacSha256Key prepared;
    };
    std::map<std::string, Key, std::less<>> keys_;
};

// Reads a key file's text: one "ACCOUNT SECRET" a line, the two fields apart by spaces or tabs;
// blank lines and lines starting with "#" are skipped, a line may end in CR LF. An account is made
// of letters, digits and "-._~" (it goes into links unencoded) and appears once. Throws
// KeyFileError naming `fileName` (and the line) for a line that is not two such fields, and for
// a file without any key.
// Example: "# rotated 2026-12\nshop-1 s3cr3t\n" holds the account "shop-1".
SigningKeys ParseSigningKeys(std::string_view text, const std::string& fileName);

// The lowercase hex HMAC-SHA256 of `signedText` keyed with `secret`: 64 characters.
std::string SignatureOf(std::string_view secret, std::string_view signedText);
std::string SignatureOf(const HmacSha256Key& key, std::string_view signedText);

enum class SignatureCheck { Valid, NoAccount, UnknownAccount, NoSignature, Mismatch };

// Whether `query` (a link's query, as received) is signed by one of `keys`' accounts. The signed
// text is the query without its first ichm parameter, wherever it stands, and without that
// parameter's "&"; the query's other bytes stay as they are. When that does not match, the same
// text with every name and value percent-decoded ("+" as a space) is tried, as proxies and mail
// clients re-encode links. icac and ichm are found by their decoded names; the signatures are
// compared in constant time. Throws only std::bad_alloc.
SignatureCheck CheckQuerySignature(std::string_view query, const SigningKeys& keys);

// One line (no line break) that tells a client why its link is refused; empty for Valid.
std::string_view RefusalReason(SignatureCheck check);

// `link` ("http://host/chart?QUERY", or a bare query) as a browser sends it, signed: bytes that
// a browser percent-encodes in a query (controls, space, '"', "'", '<', '>', DEL and every byte
// from 0x80) are encoded first, so that the link reaches the server with the bytes that were
// signed; any icac and ichm go, and "&icac=ACCOUNT&ichm=HEX" ends the query. A "#" fragment
// stays after it, unsigned (browsers do not send it).
// Example: SignLink("http://h/chart?cht=p3", "a", "k") is "http://h/chart?cht=p3&icac=a&ichm=" +
// SignatureOf("k", "cht=p3&icac=a").
std::string SignLink(std::string_view link, std::string_view account, std::string_view secret);

}  // namespace pollvane::signing
