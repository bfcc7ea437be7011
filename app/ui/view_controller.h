#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/break_operations.h"
#include "app/stats/allowance_calculator.h"
#include "app/ui/exports.h"
#include "app/ui/window_context.h"
#include "platform/dispatch.h"
#include "shared/settings.h"

namespace stillmoor::agent {
class AgentState;
}

namespace stillmoor::ui {

// The standard user-defaults key of the page zoom.
inline constexpr std::string_view kZoomKey = "zoom";

// The areas of the settings password (`passwordStrict`) that the page's requests fall in: changing
// blocks (and stopping them), starting blocks, and the statistics.
inline constexpr std::string_view kEditingArea = "newwebs";
inline constexpr std::string_view kStartingArea = "newblocks";
inline constexpr std::string_view kStatisticsArea = "stats";
// The options and the page's own display settings.
inline constexpr std::string_view kPreferencesArea = "settings";

// The settings window's content: the web view that shows the settings page, and the page's
// bridge to the agent. The page posts named script messages (handleScriptMessage answers them);
// the controller calls page functions by evaluating scripts. One per agent process, living as long
// as the window's controller; used on the main queue only.
class ViewController {
public:
    ViewController(agent::AgentState& agent, WindowServices services, ShellLinks links);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // What the window reports and its controller handles.
    struct WindowEvents {
        std::function<void()> didResignMain;
        std::function<void()> willClose;
    };
    // The web view's set-up: the stored page zoom, the message names, the handlers.
    void loadView(WindowEvents events);
    // The allowances, the page, the allowance timer, the host name and the theme observer.
    void viewDidLoad();

    void loadPage();
    void reloadPage();
    // The page receives the stored settings document.
    void pushSettingsUpdate();
    void pushUpdateAvailable(const std::string& text);
    // Shows the page's browser list, then brings the window forward.
    void showBrowserListUpdate(int code);
    // Regular activation policy, the application activated, the window key and in front.
    void bringWindowForward();
    void highlightSearchText(const std::string& text);
    // Evaluates `script` in the page; its result is not waited for.
    void evaluate(std::string script);

    // Recomputes the remaining allowances the page asks for.
    void calculateAllowances();
    // The status item's tool tip: while a page is connected, the text it sends; otherwise the same
    // text made here from the document and the allowances held. Called when either may have changed.
    void updateToolTip();
    // The page has gone: its text no longer speaks for the blocks.
    void pageClosed();
    // The 5-second timer's work: recomputes once per minute, from second 3 on.
    void checkAllowancesMinute();

    void handleScriptMessage(const platform::ScriptMessage& message);
    // Every name the page may post under, in the order they are registered and tested.
    static std::vector<std::string> scriptMessageNames();

    // Pickers: the chosen items go to the page as block-list entries.
    void pickApplications(const std::string& promiseId);
    void pickFolders(const std::string& promiseId);
    void pickFiles(const std::string& promiseId);

    // Imports: the chosen file's content goes to the page.
    void importUrlList(const std::string& promiseId);
    void importAppList(const std::string& promiseId);
    void importBlocks(const std::string& promiseId);

    // Exports: the page's text goes to a file the user chooses. With a promise id the page is
    // told what became of it.
    void exportBlocks(const std::string& data, const std::optional<std::string>& promiseId = {});
    void exportList(const std::string& listTab, const std::string& blockTitle, const std::string& data,
                    const std::optional<std::string>& promiseId = {});
    void exportStats(const std::string& data, const std::optional<std::string>& promiseId = {});

    const stats::Allowances& allowances() const { return allowances_; }
    double zoom() const { return zoom_; }
    const std::string& hostname() const { return hostname_; }
    platform::WebView& web() { return services_.web; }

private:
    struct ScriptRoute;
    static const std::vector<ScriptRoute>& scriptRoutes();

    void didFinishNavigation();
    void showWindowWhenPageReady(const std::optional<std::string>& readyState);
    void getValue(const std::string& promiseId, const std::string& value);
    // The page's save: the document, the one its edits started from, the promise to answer and
    // the settings password the user gave.
    void storeSettings(const std::string& data, const std::optional<std::string>& base,
                       const std::optional<std::string>& promiseId, const std::optional<std::string>& settingsPassword);
    // The page's start and stop of a block, answered {result: "done" or "refused", reason,
    // settings}: the same rules and operations as the command line's.
    void startFromPage(const std::string& promiseId, const std::string& name, const std::string& lock,
                       const std::optional<std::string>& value, const std::optional<std::string>& settingsPassword);
    void stopFromPage(const std::string& promiseId, const std::string& name, const std::optional<std::string>& password,
                      const std::optional<std::string>& settingsPassword);
    // The page's other block operations, each the command line's own, answered {result: "stored",
    // "refused" or "failed", reason, settings}: the countdown of a delay lock, a new device block
    // ("lock", "logoff" or "shutdown"), the start or end of a break, a pause of every block for a
    // number of minutes and its end.
    void startCountdownFromPage(const std::string& promiseId, const std::string& name,
                                const std::optional<std::string>& settingsPassword);
    void addDeviceBlockFromPage(const std::string& promiseId, const std::string& name, const std::string& action,
                                const std::optional<std::string>& settingsPassword);
    void breakFromPage(const std::string& promiseId, const std::string& name, engine::BreakRequest request);
    void pauseFromPage(const std::string& promiseId, const std::string& minutes,
                       const std::optional<std::string>& settingsPassword);
    void resumeFromPage(const std::string& promiseId);
    // Answers an operation of the page with what became of it and the document in force.
    void answerOperation(const std::string& promiseId, const engine::OperationOutcome& outcome);
    // Deletes every statistic unless the settings password or a locked budget forbids it; answers
    // {result: "deleted", "refused" or "failed", reason} when asked with a promise.
    void deleteStatistics(const std::optional<std::string>& promiseId,
                          const std::optional<std::string>& settingsPassword);
    // The chart the page asks for, unless the statistics are protected and the password is missing.
    void answerStatistics(const std::vector<std::string>& request, const std::optional<std::string>& settingsPassword);
    // Why the page may not act in the password's `area`; absent when it may.
    std::optional<std::string> settingsPasswordRefusal(std::string_view area,
                                                       const std::optional<std::string>& given) const;
    // Why a save that makes `to` of `from` may not change the options; absent when it may.
    std::optional<std::string> preferencesPasswordRefusal(const shared::Settings& from, const shared::Settings& to,
                                                          const std::optional<std::string>& given) const;
    void changeZoom(const std::function<double(double)>& change);
    // The page's "GetTrayText": the tool tip while the page is connected.
    void takePageToolTip(const std::string& text);
    void showOwnToolTip();
    using ItemReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    // Opens a panel that answers the promise with what `entry` makes of each chosen item, joined;
    // an item without an entry is left out.
    enum class Pick { applications, folders, files };
    void showPicker(const std::string& promiseId, Pick pick, ItemReader entry);
    // Opens a panel for one file of `fileTypes` that answers the promise with what `read` makes
    // of it; nothing when it makes nothing.
    void showImportPanel(const std::string& promiseId, std::vector<std::string> fileTypes, ItemReader read);
    // Answers the promise, when there is one, with "saved", "cancelled" or "failed".
    void showExportPanel(ExportKind kind, const std::string& data, const std::optional<std::string>& promiseId);

    // `work` wrapped so that it does nothing once this controller is gone: for completions and
    // queued work that may come later.
    template <class Work>
    auto whileAlive(Work work) {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... arguments) {
            if (alive.lock()) work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    // Constant after construction.
    agent::AgentState& agent_;
    WindowServices services_;
    ShellLinks links_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main queue only.
    int lastMinuteChecked_ = -1;
    std::string hostname_ = "mac";
    double zoom_ = 1.0;
    stats::Allowances allowances_;
    bool firstPageLoad_ = true;
    std::unique_ptr<platform::WindowEnvironment::Observation> themeObservation_;
    std::unique_ptr<platform::TimerSource> timerCalculateAllowances_;
};

}  // namespace stillmoor::ui
