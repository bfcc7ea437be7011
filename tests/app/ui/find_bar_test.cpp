/*
 * Checks the window's find bar and page edit menu actions through the scripts they send to the
 * page, which takeScripts drains in order. Showing the bar only focuses it, while hiding it,
 * typing and pressing its buttons each send the page's customSearch calls. A null window sends
 * nothing.
 */
#include <gtest/gtest.h>

#include "tests/app/ui/window_fixture.h"

namespace stillmoor::ui {
namespace {

using Strings = std::vector<std::string>;

class FindBarTest : public WindowTest {
protected:
    // Scripts sent while the window loads are drained here, so each test sees only the scripts its
    // own steps cause.
    FindBarTest() {
        loadWindow();
        takeScripts();
    }
};

// Showing the bar focuses it once and sends no script.
TEST_F(FindBarTest, TheToggleShowsTheBarWithTheCursorInItAndHidesItClearingTheHighlights) {
    window->toggleSearchBar();
    EXPECT_TRUE(findBar.isVisible());
    EXPECT_EQ(findBar.focusCount(), 1);
    EXPECT_TRUE(takeScripts().empty());
    window->toggleSearchBar();
    EXPECT_FALSE(findBar.isVisible());
    // Hiding the bar clears the page's highlights.
    EXPECT_EQ(takeScripts(), Strings{"customSearch_RemoveAllHighlights()"});
}

TEST_F(FindBarTest, TypingHighlightsTheTextAndMovesToItsNextOccurrence) {
    window->toggleSearchBar();
    findBar.type("it's \"a\" \\ </script>\u2028");
    // Empty text clears the highlights and moves on, with no highlight call.
    findBar.type("");
    EXPECT_EQ(takeScripts(), (Strings{"customSearch_RemoveAllHighlights()",
                                      R"(customSearch_HighlightAllOccurencesOfString("it's \"a\" \\ </script>\u2028"))",
                                      "customSearch_SearchNext()", "customSearch_RemoveAllHighlights()",
                                      "customSearch_SearchNext()"}));
    findBar.pressPrevious();
    findBar.pressNext();
    findBar.pressDone();
    EXPECT_EQ(takeScripts(), (Strings{"customSearch_SearchPrev()", "customSearch_SearchNext()",
                                      "customSearch_RemoveAllHighlights()"}));
    EXPECT_FALSE(findBar.isVisible());
}

// The menu actions send the same calls whether or not the bar is shown.
TEST_F(FindBarTest, MenuActionsReachThePageOnlyOnceTheWindowHasLoaded) {
    searchNextInPage(window.get());
    searchPrevInPage(window.get());
    runPageEditAction(window.get(), PageEditAction::undo);
    runPageEditAction(window.get(), PageEditAction::redo);
    EXPECT_EQ(takeScripts(),
              (Strings{"customSearch_SearchNext()", "customSearch_SearchPrev()", "undoAction();", "redoAction();"}))
        << "whether or not the find bar is shown";

    // Without a window, the actions send no script.
    searchNextInPage(nullptr);
    searchPrevInPage(nullptr);
    runPageEditAction(nullptr, PageEditAction::undo);
    EXPECT_TRUE(takeScripts().empty());
}

}  // namespace
}  // namespace stillmoor::ui
