/*
 * Checks that Desktop::isWebAddress accepts http and https addresses with a host, in any letter
 * case. It rejects other schemes, missing hosts, whitespace, a newline, a leading space or dash,
 * and the empty string.
 */
#include "platform/Desktop.h"

#include "platform/XdgDesktop.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(Desktop, OnlyWebAddressesAreHandedOn) {
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://example.invalid/", true},
        {"https://example.invalid/a?b=c#d", true},
        {"HTTPS://example.invalid", true},
        {"http://127.0.0.1:8080/x", true},
        {"file:///etc/passwd", false},
        {"ftp://example.invalid/", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.invalid", false},
        {"http:/example.invalid", false},
        {"http://", false},
        {"http:///path", false},
        {"https://example.invalid/a b", false},
        {"https://example.invalid/\n--help", false},
        {" https://example.invalid/", false},
        {"-https://example.invalid/", false},
        {"", false},
    };
    XdgDesktop xdg;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Desktop::isWebAddress(c.url), c.web);
        // xdg-open is never started for anything else.
        if (!c.web) {
            // For each rejected address the XdgDesktop refuses both the probe and the open.
            EXPECT_FALSE(xdg.canOpenURL(c.url));
            EXPECT_FALSE(xdg.openURL(c.url));
        }
    }
}
