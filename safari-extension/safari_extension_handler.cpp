/*
 * Answers the page script's messages on the process-wide state. A check first asks the page for
 * its tab. Depending on whether inactive pages are blocked, it may then ask for the page's
 * properties, and then for the tab's window; only in that last completion does it run the matcher
 * and either answer or close the tab. A time report asks for the page's properties before
 * counting. Each completion owns the page, tab and check it needs, so they live until the host
 * answers.
 */
#include "safari-extension/safari_extension_handler.h"

#include <utility>

#include "safari-extension/page_messages.h"
#include "shared/text_switches.h"

namespace stillmoor::appex {
namespace {

Verdict runCheck(ExtensionState& state, const PageCheck& check) {
    switch (check.kind) {
        case PageCheck::Kind::url:
            return state.matchUrl(check.payload, check.recordFlag);
        case PageCheck::Kind::adultContent:
            return state.matchAdultContent(check.payload, check.recordFlag);
        case PageCheck::Kind::youTube:
            return state.matchYouTube(check.payload, check.second, check.recordFlag);
    }
    // Reached only for a Kind outside the three enumerators, and gives a default Verdict.
    return {};
}

void sendResponse(ExtensionState& state, SafariPage& page, const Verdict& verdict, std::string_view frame) {
    page.dispatchMessageToScript(
        kResponseMessage, responseUserInfo(verdict, state.cachedSettings(), state.restrictYouTubeControls(), frame));
}

// The matcher runs, and records, whether or not the tab has a window; a blocked page without one
// is closed instead of answered.
void finishPageCheck(ExtensionState& state, const std::shared_ptr<SafariPage>& page,
                     const std::shared_ptr<SafariTab>& tab, const PageCheck& check,
                     const std::shared_ptr<SafariWindow>& window) {
    const Verdict verdict = runCheck(state, check);
    if (window) {
        sendResponse(state, *page, verdict, check.payload);
    } else if (verdict.blocks()) {
        tab->close();
    }
}

void askForWindow(ExtensionState& state, std::shared_ptr<SafariPage> page, std::shared_ptr<SafariTab> tab,
                  PageCheck check) {
    // Bound before the capture moves `tab` out, so the query still reaches the tab that the
    // completion then keeps alive.
    auto& tabRef = *tab;
    tabRef.getContainingWindow([&state, page = std::move(page), tab = std::move(tab),
                                check = std::move(check)](std::shared_ptr<SafariWindow> window) {
        finishPageCheck(state, page, tab, check, window);
    });
}

void checkPage(ExtensionState& state, std::shared_ptr<SafariPage> page, PageCheck check) {
    auto& pageRef = *page;
    pageRef.getContainingTab([&state, page = std::move(page),
                              check = std::move(check)](std::shared_ptr<SafariTab> tab) mutable {
        // Without a tab the page gets no response at all.
        if (!tab) return;
        // With inactive pages blocked, every page is checked. Otherwise only an active page whose
        // check set activeFlag is checked, and any other page gets a default Verdict with its
        // payload as frame.
        if (shared::isNotFalse(state.cachedSettings().blockInactive)) {
            askForWindow(state, std::move(page), std::move(tab), std::move(check));
            return;
        }
        auto& pageRef = *page;
        pageRef.getPageProperties([&state, page = std::move(page), tab = std::move(tab),
                                   check = std::move(check)](std::optional<SafariPageProperties> properties) mutable {
            if (properties && properties->isActive && check.activeFlag) {
                askForWindow(state, std::move(page), std::move(tab), std::move(check));
                return;
            }
            sendResponse(state, *page, Verdict{}, check.payload);
        });
    });
}

void countStats(ExtensionState& state, SafariPage& page, StatsReport report) {
    page.getPageProperties([&state, report = std::move(report)](std::optional<SafariPageProperties> properties) {
        // Without properties the seconds are not counted; in a private window they count only when
        // statsEnabledIncognito is exactly "true".
        if (!properties) return;
        if (properties->usesPrivateBrowsing && !shared::isExactlyTrue(state.cachedSettings().statsEnabledIncognito))
            return;
        state.countStats(report.pageKey, report.kind);
    });
}

}  // namespace

SafariExtensionHandler::SafariExtensionHandler(ExtensionState& state)
    : state_(state), record_(std::make_shared<HandlerRecord>()) {
    state_.refreshFromSharedDefaults(*record_);
    // startRefreshTimer starts a timer only on its first call, so only the first instance's
    // lambda, holding that instance's record, runs every five seconds.
    state_.startRefreshTimer([&state, record = record_] { state.refreshFromSharedDefaults(*record); });
}

void SafariExtensionHandler::messageReceived(std::string_view name, std::shared_ptr<SafariPage> page) {
    auto message = parsePageMessage(name);
    if (!message) return;
    // Handled before the null-page test, so a tab closing hands the counts over even when the host
    // passes no page.
    if (std::holds_alternative<TabClosed>(*message)) {
        state_.flushPendingStatistics();
        return;
    }
    if (!page) return;
    if (auto* check = std::get_if<PageCheck>(&*message)) {
        checkPage(state_, std::move(page), std::move(*check));
    } else if (auto* report = std::get_if<StatsReport>(&*message)) {
        countStats(state_, *page, std::move(*report));
    }
}

void SafariExtensionHandler::toolbarItemClicked(std::shared_ptr<SafariWindow>) {}

}  // namespace stillmoor::appex
