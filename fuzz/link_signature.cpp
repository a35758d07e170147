// Signed links: any key file text is either refused with a message that names the file, or gives
// at least one account; any query gets one of the check's answers; and any link that
// pollvane-cli signs is taken by the check, however odd its bytes, its parameters or the secret.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "signing/link_signature.h"

namespace pollvane::fuzz {
namespace {

void CheckKeyFile(std::string_view text) {
    try {
        const auto keys = signing::ParseSigningKeys(text, "keys");
        Check(keys.Count() > 0, "a key file that is taken holds a key");
    } catch (const signing::KeyFileError& error) {
        Check(std::string_view(error.what()).substr(0, 5) == "keys:", "a key file's refusal names the file");
    }
}

void CheckSignedLink(ByteSource& source) {
    // Accounts are a key file's; the secret is any bytes, the link any text.
    static const std::string kAccounts[] = {"a", "shop-1", "Z.9_~"};
    const std::string& account = kAccounts[source.Byte() % 3];
    const std::string secret = source.Text();
    const std::string_view link = source.Rest();
    signing::SigningKeys keys;
    keys.Add(account, secret);

    const auto check = signing::CheckQuerySignature(link, keys);
    Check(check != signing::SignatureCheck::Valid || link.find("ichm") != std::string_view::npos ||
              link.find("%") != std::string_view::npos,
          "a query without ichm is never valid");

    const std::string signedLink = signing::SignLink(link, account, secret);
    std::string_view query(signedLink);
    query = query.substr(0, query.find('#'));
    if (const auto mark = query.find('?'); mark != std::string_view::npos) query.remove_prefix(mark + 1);
    for (const char c : query)
        Check(c > 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>',
              "a signed link's query holds no byte a browser would encode");
    Check(signing::CheckQuerySignature(query, keys) == signing::SignatureCheck::Valid, "a signed link is taken");
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    if (source.Byte() % 2 == 0) CheckKeyFile(source.Rest());
    else CheckSignedLink(source);
    return 0;
}
