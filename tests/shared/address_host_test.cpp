/*
 * Pins down how an address without a scheme splits into host and rest, and how encoded host labels
 * become Unicode. addressParts strips user info and a numeric port from the host and starts the
 * rest at the first path, query or fragment mark. unicodeHost decodes each xn-- label on its own.
 */
#include "shared/address_host.h"

#include <gtest/gtest.h>

#include <string>

namespace stillmoor::shared {
namespace {

TEST(AddressParts, TheHostIsWithoutUserNamePasswordAndPort) {
    struct Case {
        std::string address;
        std::string host;
        std::string rest;
    };
    const Case cases[] = {
        {"example.com/path?q#f", "example.com", "/path?q#f"},
        {"a@example.com/", "example.com", "/"},
        {"allowed.org@example.com", "example.com", ""},
        {"user:secret@example.com:8080/x", "example.com", "/x"},
        {"a@b@example.com/x@y", "example.com", "/x@y"},
        {"example.com:8080", "example.com", ""},
        {"example.com?next=a@evil.org", "example.com", "?next=a@evil.org"},
        {"example.com#a@evil.org", "example.com", "#a@evil.org"},
        {"[::1]:8080/x", "[::1]", "/x"},
        {"[2001:db8::1]/x", "[2001:db8::1]", "/x"},
        // Not a port: the text stays the host.
        {"about:blank", "about:blank", ""},
        {"example.com:http/x", "example.com:http", "/x"},
        {"file:/x", "file:", "/x"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const AddressParts parts = addressParts(c.address);
        EXPECT_EQ(parts.host, c.host) << c.address;
        EXPECT_EQ(parts.rest, c.rest) << c.address;
    }
}

TEST(UnicodeHost, EncodedLabelsAreDecodedAndTheOthersStay) {
    EXPECT_EQ(unicodeHost("xn--bcher-kva.de"),
              "b\xC3\xBC"
              "cher.de");
    EXPECT_EQ(unicodeHost("www.xn--bcher-kva.xn--p1ai"),
              "www.b\xC3\xBC"
              "cher.\xD1\x80\xD1\x84");
    EXPECT_EQ(unicodeHost("example.com"), "example.com");
    // Labels that do not decode, or are too long to be host names, stay as they are.
    EXPECT_EQ(unicodeHost("xn--.xn--zz-.de"), "xn--.xn--zz-.de");
    // At 104 bytes this label is longer than a host name label may be, so it is not decoded even
    // though it has the xn-- prefix.
    const std::string longLabel = "xn--" + std::string(100, 'a');
    EXPECT_EQ(unicodeHost(longLabel + ".de"), longLabel + ".de");
    EXPECT_EQ(unicodeHost(""), "");
}

}  // namespace
}  // namespace stillmoor::shared
