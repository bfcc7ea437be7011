/*
 * Drives a loaded window through its file panels, using the fake panels, file system and alerts
 * from WindowTest. A request posted by the page opens an open panel with options for its kind.
 * Confirming that panel turns the chosen paths into block-list entries, or into a file's content,
 * and answers the page's promise with them. Exports open save panels and write the page's text
 * where the user confirms. The fixture loads the window and drains its scripts first, so
 * takeScripts and takeAnswer see only what each test causes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/app/ui/window_fixture.h"

namespace stillmoor::ui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::OpenPanelResult;
using platform::PanelResponse;
using platform::SavePanelResult;

// Writes a plist holding only CFBundleIdentifier, creating the bundle's folders first so the
// ofstream can open the file; a bundle given no plist has no identifier at all.
void writeInfoPlist(const fs::path& file, const std::string& identifier) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string></dict></plist>\n";
}

// Reads the whole file in binary so every byte comes back as written, which lets a check tell a
// replaced file from one left with an older, longer tail.
std::string contentOf(const fs::path& file) {
    std::stringstream content;
    content << std::ifstream(file, std::ios::binary).rdbuf();
    return content.str();
}

class PanelsTest : public WindowTest {
protected:
    // Loading the window runs page scripts; draining them here means an empty takeScripts() later
    // proves that the test's own step answered nothing.
    PanelsTest() {
        loadWindow();
        takeScripts();
    }

    // The page's GetValue request: `value` names the kind of panel, and `promiseId` is what the
    // answer is sent back under. `data` is sent empty because the message requires the key.
    void ask(const std::string& value, const std::string& promiseId) {
        post("GetValue", {{"promiseId", promiseId}, {"value", value}, {"data", ""}});
    }
    // Opens the panel for `value` and confirms it with `paths`; what the page is answered.
    std::optional<testing::Resolution> choose(const std::string& value, std::vector<fs::path> paths,
                                              const std::string& promiseId = "4") {
        ask(value, promiseId);
        // Answers the most recently opened panel, so it relies on ask having opened exactly one
        // more; with no panel open the index wraps and the EXPECT fails.
        EXPECT_TRUE(panels.answerOpenPanel(panels.openPanels().size() - 1, {PanelResponse::ok, std::move(paths)}));
        return takeAnswer();
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        const auto path = home / name;
        // Written in binary so CRLF line ends reach the import unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(PanelsTest, EachRequestOpensItsPanelInItsFolder) {
    struct Case {
        std::string value;
        platform::OpenPanelOptions options;
    };
    // Pickers start in the applications folder and imports in the home folder. Only the app picker
    // and the three imports filter by extension, each extension given in lower and upper case.
    const Case cases[] = {
        {"app", {true, false, true, {"app", "APP"}, applications, {applications / "Stillmoor Blocker.app"}}},
        {"folder", {false, true, true, {}, applications, {}}},
        {"file", {true, false, true, {}, applications, {}}},
        {"addList", {true, false, false, {"txt", "TXT"}, home, {}}},
        {"appList", {true, false, false, {"smbal", "SMBAL"}, home, {}}},
        {"blocksToImportString", {true, false, false, {"smbbl", "SMBBL"}, home, {}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each request opens one more panel and uses its index as promise id, so a later answer
        // can be traced back to its panel.
        ask(cases[i].value, std::to_string(i));
        ASSERT_EQ(panels.openPanels().size(), i + 1);
        EXPECT_EQ(panels.openPanels()[i], cases[i].options) << cases[i].value;
    }
    // Cancelling any of them answers nothing, and each answers only its own promise.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Panel 2 is left open. Every other panel is cancelled, even with a path in hand, and
        // afterwards panel 2's own confirmation must still answer promise 2 alone.
        if (i != 2) {
            EXPECT_TRUE(panels.answerOpenPanel(i, {PanelResponse::cancel, {home / "x"}}));
        }
    }
    EXPECT_TRUE(takeScripts().empty());
    EXPECT_TRUE(panels.answerOpenPanel(2, {PanelResponse::ok, {home / "a.txt"}}));
    EXPECT_EQ(takeAnswer()->promiseId, "2");
}

TEST_F(PanelsTest, PickersAnswerBlockListEntriesJoinedInThePanelsOrder) {
    // The identifiers are written mixed-case so the answers show they are lowercased.
    writeInfoPlist(applications / "Mail.app/Contents/Info.plist", "Com.Example.MAIL");
    writeInfoPlist(applications / "Notes Pro.app/Contents/Info.plist", "com.example.Notes");
    // A bundle without an Info.plist yields no entry and is left out of the joined answer, not
    // answered as an empty slot.
    fs::create_directories(applications / "Broken.app");
    EXPECT_EQ(choose("app", {applications / "Mail.app", applications / "Broken.app", applications / "Notes Pro.app"})
                  ->payload,
              "app:Mail.app:com.example.mail::app:Notes Pro.app:com.example.notes");
    // A pick where no bundle reads is answered with the empty string, not left unanswered.
    EXPECT_EQ(choose("app", {applications / "Broken.app"})->payload, "");
    // Stillmoor Blocker is never one of the applications to block.
    writeInfoPlist(applications / "Stillmoor Blocker.app/Contents/Info.plist", "com.stillmoorhq.blocker");
    EXPECT_EQ(choose("app", {applications / "Stillmoor Blocker.app", applications / "Mail.app"})->payload,
              "app:Mail.app:com.example.mail");

    // Folder entries carry the full path with its percent sign and quotes as they are. File
    // entries carry only the file name, so two files of one name give two equal entries.
    EXPECT_EQ(choose("folder", {home / "100%41 done", home / "it's \"here\""})->payload,
              "folder:/Users/tester/100%41 done::folder:/Users/tester/it's \"here\"");
    EXPECT_EQ(choose("file", {home / "a/notes.txt", home / "b/notes.txt"})->payload, "file:notes.txt::file:notes.txt");
}

TEST_F(PanelsTest, ImportsAnswerTheFilesContent) {
    std::string fiveThousand, fiveThousandOne;
    // Builds 5000 lines, each with a leading space and a CRLF end. The import takes all of them,
    // while the 5001-line file below is answered with the too-large error.
    for (int i = 1; i <= 5000; ++i) fiveThousand += " site" + std::to_string(i) + ".com\r\n";
    fiveThousandOne = fiveThousand + "one-more.com";
    const auto accepted = choose("addList", {write("accepted.txt", fiveThousand)});
    ASSERT_TRUE(accepted);
    // A list as the array it is; a file of blocks as its text.
    EXPECT_EQ(accepted->payload.size(), 5000u);
    EXPECT_EQ(choose("appList", {write("too-many.smbal", fiveThousandOne)})->payload,
              json::array({"error:list-too-large"}));
    // Blank lines are dropped: the two trailing newlines leave one entry.
    EXPECT_EQ(choose("appList", {write("apps.smbal", "app:Mail.app:com.example.mail\n\n")})->payload,
              json::array({"app:Mail.app:com.example.mail"}));

    // The block file's text is answered verbatim, escapes included, once the surrounding
    // whitespace is trimmed. A JSON array in place of an object is answered with an error text
    // instead.
    const std::string blocks = "{\"Work\":{\"web\":[\"it's\\\\\\\"x\\\"\"]}}";
    EXPECT_EQ(choose("blocksToImportString", {write("b.smbbl", "\n  \t" + blocks + "\n")})->payload, blocks);
    EXPECT_EQ(choose("blocksToImportString", {write("c.smbbl", "[]")})->payload, "error:blocks-invalid");

    // A file gone by the time it is read gets no answer.
    ask("addList", "9");
    // The path names a file never written, so the read fails and nothing at all is answered, not
    // even an error.
    EXPECT_TRUE(panels.answerOpenPanel(panels.openPanels().size() - 1, {PanelResponse::ok, {home / "gone.txt"}}));
    ask("blocksToImportString", "9");
    EXPECT_TRUE(panels.answerOpenPanel(panels.openPanels().size() - 1, {PanelResponse::ok, {home / "gone.smbbl"}}));
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(PanelsTest, ExportsWriteThePagesTextWhereTheUserChooses) {
    // The computer name is read when the window loads, so the window is rebuilt to pick it up for
    // the default export name.
    environment.setComputerName("Studio");
    window.reset();
    loadWindow();
    post("ExportBlocks", {{"data", "{\"Work\":{}}"}});
    // Block titles come out title-cased ("DEEP work" becomes "Deep Work"). The list tab is matched
    // exactly: "apps" is the applications list with its own extension, while "Apps" falls to the
    // URL list saved as text.
    post("ExportList", {{"listTab", "apps"}, {"blockTitle", "DEEP work"}, {"data", "app:Mail.app:com.example.mail"}});
    post("ExportList", {{"listTab", "Apps"}, {"blockTitle", "social"}, {"data", ""}});
    post("ExportStats", {{"data", "date,seconds\n"}});
    const auto offered = panels.savePanels();
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0], (platform::SavePanelOptions{
                              "Export all blocks to file...", "Block Lists from Studio", {"smbbl"}, desktop}));
    EXPECT_EQ(offered[1], (platform::SavePanelOptions{
                              "Export applications to file...", "Deep Work Applications List", {"smbal"}, desktop}));
    EXPECT_EQ(offered[2], (platform::SavePanelOptions{"Export URLs to file...", "Social Apps", {"txt"}, desktop}));
    EXPECT_EQ(offered[3].nameFieldValue, "Stillmoor Blocker Statistics");

    // The existing file is longer than the new content. Reading it back equal to the export proves
    // it was replaced, not written over in place.
    std::ofstream(desktop / "old.smbbl") << "an older, longer content";
    EXPECT_TRUE(panels.answerSavePanel(0, {PanelResponse::ok, desktop / "old.smbbl"}));
    EXPECT_TRUE(panels.answerSavePanel(2, {PanelResponse::ok, desktop / "empty.txt"}));
    // Cancelling writes nothing, even with a path in the response.
    EXPECT_TRUE(panels.answerSavePanel(1, {PanelResponse::cancel, desktop / "cancelled.smbal"}));
    EXPECT_EQ(contentOf(desktop / "old.smbbl"), "{\"Work\":{}}");
    EXPECT_TRUE(fs::exists(desktop / "empty.txt"));
    EXPECT_EQ(contentOf(desktop / "empty.txt"), "");
    EXPECT_FALSE(fs::exists(desktop / "cancelled.smbal"));

    // A folder that cannot be written (here: one that is gone): the export's own alert, and nothing
    // for the page.
    EXPECT_TRUE(panels.answerSavePanel(3, {PanelResponse::ok, desktop / "gone/stats.csv"}));
    ASSERT_EQ(agent.alerts.shown().size(), 1u);
    EXPECT_EQ(agent.alerts.shown()[0],
              (platform::Alert{"There was a problem",
                               "Something went wrong while writing your stats to this location. Try saving again "
                               "somewhere else.",
                               {"OK"}}));
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(PanelsTest, AnExportAskedWithAPromiseIsAnsweredWithWhatBecameOfIt) {
    // With a promise, each export is answered once its panel is: done with an empty reason,
    // cancelled, or failed. A failure also shows the alert and logs the system's reason on the
    // console.
    post("ExportStats", {{"data", "Day,blocked\n"}, {"promiseId", "1"}});
    post("ExportList", {{"listTab", "Websites"}, {"blockTitle", "Work"}, {"data", "a.com"}, {"promiseId", "2"}});
    post("ExportBlocks", {{"data", "{}"}, {"promiseId", "3"}});
    EXPECT_TRUE(takeScripts().empty());  // nothing until the user has answered
    EXPECT_TRUE(panels.answerSavePanel(0, {PanelResponse::ok, desktop / "stats.csv"}));
    auto answer = takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->promiseId, "1");
    EXPECT_EQ(answer->payload, (json{{"result", "done"}, {"reason", ""}}));
    EXPECT_EQ(contentOf(desktop / "stats.csv"), "Day,blocked\n");
    EXPECT_TRUE(panels.answerSavePanel(1, {PanelResponse::cancel, {}}));
    EXPECT_EQ(takeAnswer()->payload["result"], "cancelled");
    EXPECT_TRUE(panels.answerSavePanel(2, {PanelResponse::ok, desktop / "gone/blocks.smbbl"}));
    EXPECT_EQ(takeAnswer()->payload["result"], "failed");
    EXPECT_EQ(agent.alerts.shown().size(), 1u);
    EXPECT_NE(agent.console.str().find("Error writing the export to " + (desktop / "gone/blocks.smbbl").string() +
                                       ": No such file or directory.\n"),
              std::string::npos)
        << agent.console.str();
}

// The console says why an export could not be written: in the system's words, or as the file
// system gave it.
TEST_F(PanelsTest, AnExportThatCannotBeWrittenSaysWhyOnTheConsole) {
    // The fake file system is told to fail the atomic replace of this one path, so that case
    // reports the injected reason; the other case fails on its missing folder.
    agent.fileSystem.fail(platform::FileOperation::replaceAtomically, desktop / "full.csv", "No space left on device");
    struct Case {
        fs::path path;
        std::string reason;
    };
    const Case cases[] = {
        {desktop / "gone/stats.csv", "No such file or directory"},
        {desktop / "full.csv", "No space left on device"},
    };
    // Each post opens one more save panel, so panel i belongs to case i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The console is cleared each time so the check sees only this export's line.
        agent.console.str("");
        post("ExportStats", {{"data", "Day,blocked\n"}});
        EXPECT_TRUE(panels.answerSavePanel(i, {PanelResponse::ok, cases[i].path}));
        EXPECT_EQ(agent.console.str(),
                  "Error writing the export to " + cases[i].path.string() + ": " + cases[i].reason + ".\n");
        // A failed write leaves no file behind, not even a partial one.
        EXPECT_FALSE(fs::exists(cases[i].path));
    }
}

TEST_F(PanelsTest, NothingReachesAWindowThatIsGone) {
    // Leaves an open panel and a save panel pending, then destroys the window controller before
    // the load completes.
    ask("file", "1");
    post("ExportStats", {{"data", "x"}});
    web.finishLoad();
    window.reset();
    // Everything after the reset targets a window that is gone. The load completion is taken but
    // shows nothing, a posted message finds no handler, and the late panel answers neither run
    // scripts nor write the file.
    EXPECT_TRUE(web.completeNext("complete"));
    EXPECT_FALSE(web.post("GetValue", R"({"promiseId":"2","value":"theme","data":""})"));
    web.finishLoad();
    findBar.pressNext();
    EXPECT_TRUE(panels.answerOpenPanel(0, {PanelResponse::ok, {home / "a.txt"}}));
    EXPECT_TRUE(panels.answerSavePanel(0, {PanelResponse::ok, desktop / "late.csv"}));
    EXPECT_EQ(web.scripts(), std::vector<std::string>{"document.readyState"}) << "only what came before";
    EXPECT_EQ(presence.calls(), std::vector<std::string>{}) << "the late load shows no window";
    EXPECT_FALSE(fs::exists(desktop / "late.csv"));
}

}  // namespace
}  // namespace stillmoor::ui
