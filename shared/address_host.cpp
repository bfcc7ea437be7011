/*
 * Splits an address into its host and what follows, and turns "xn--" host labels into Unicode with
 * ICU's UTS #46 converter. The converter is opened once, on first use, and shared. unicodeHost
 * walks the host label by label and passes only "xn--" labels to decodedLabel. decodedLabel
 * returns the label unchanged when there is no converter, when the label is too long, or when
 * decoding reports any error.
 */
#include "shared/address_host.h"

#include <algorithm>
#include <memory>

#include <unicode/uidna.h>

namespace stillmoor::shared {
namespace {

constexpr std::string_view kEncodedLabelPrefix = "xn--";
// Longer labels are not host names; decoding one costs more than its length.
constexpr std::size_t kLongestLabel = 63;

// Lets unique_ptr close the converter with uidna_close.
struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Shared by every thread: the converter keeps no state between calls.
const UIDNA* idna() {
    // C++ runs this initializer once, even when several threads call first.
    static const std::unique_ptr<UIDNA, IdnaClose> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, IdnaClose> opened(uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_UNICODE, &status));
        // On failure the pointer is null, and every label then stays as it is.
        if (U_FAILURE(status)) opened.reset();
        return opened;
    }();
    return converter.get();
}

std::string decodedLabel(std::string_view label) {
    const UIDNA* converter = idna();
    if (!converter || label.size() > kLongestLabel) return std::string(label);
    // Four output bytes per input byte plus 16: a 63-byte label gets 268 bytes.
    std::string decoded(label.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_labelToUnicodeUTF8(converter, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
                                 static_cast<int32_t>(decoded.size()), &info, &status);
    // Any reported label error, or a length beyond the buffer, keeps the encoded label.
    if (U_FAILURE(status) || info.errors != 0 || length < 0 || static_cast<std::size_t>(length) > decoded.size())
        return std::string(label);
    decoded.resize(static_cast<std::size_t>(length));
    return decoded;
}

}  // namespace

AddressParts addressParts(std::string_view address) {
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#"), address.size());
    std::string_view host = address.substr(0, authorityEnd);
    // The last "@" counts, so "a@b@host" gives "host".
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    const auto bracket = host.starts_with('[') ? host.find(']') : std::string_view::npos;
    // For a host in brackets the search starts at "]", so "[::1]:8080" gives "[::1]".
    const auto colon = host.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // A port that is empty or not all digits stays: "host:abc" is kept whole.
        if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            host = host.substr(0, colon);
    }
    return {host, address.substr(authorityEnd)};
}

std::string unicodeHost(std::string_view host) {
    std::string result;
    result.reserve(host.size());
    for (std::size_t start = 0;;) {
        // An empty host gives an empty result, and an end dot gives an empty last label, so dots
        // are kept.
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, end - start);
        if (label.starts_with(kEncodedLabelPrefix)) {
            result += decodedLabel(label);
        } else {
            result += label;
        }
        if (end == host.size()) break;
        result += '.';
        start = end + 1;
    }
    return result;
}

}  // namespace stillmoor::shared
