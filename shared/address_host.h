#pragma once

#include <string>
#include <string_view>

// Where an address leads, as website rules are compared with it.
namespace stillmoor::shared {

// An address without its scheme, split where its authority ends: the host without the user name,
// the password and the port that may stand around it, and what follows the authority.
struct AddressParts {
    std::string_view host;
    // Empty, or from the first "/", "?" or "#".
    std::string_view rest;
};

// The authority is the text before the first "/", "?" or "#". Its host follows the last "@" and
// ends before a ":" followed by digits and nothing else; a host in brackets keeps the colons inside.
AddressParts addressParts(std::string_view address);

// `host` with each "xn--" label in its Unicode form (IDNA, UTS #46), so that a rule written in
// Unicode meets the form browsers report. A label that does not decode stays as it is.
std::string unicodeHost(std::string_view host);

}  // namespace stillmoor::shared
