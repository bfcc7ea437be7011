// The browsers Stillmoor Blocker found, with their extension's state.
import { $, h } from "./dom.js";
import { askValue, patience, post } from "./bridge.js";

const BROWSER_NAMES = {
  safari: "Safari",
  msedge: "Microsoft Edge",
  msedgebeta: "Microsoft Edge Beta",
  msedgedev: "Microsoft Edge Dev",
  chrome: "Google Chrome",
  chromebeta: "Chrome Beta",
  chromedev: "Chrome Dev",
  brave: "Brave",
  bravebeta: "Brave Beta",
  bravenightly: "Brave Nightly",
  firefox: "Firefox",
  firefoxdev: "Firefox Developer Edition",
  firefoxnightly: "Firefox Nightly",
  opera: "Opera",
  operabeta: "Opera Beta",
  operadev: "Opera Developer",
  operagx: "Opera GX",
  vivaldi: "Vivaldi",
  sidekick: "Sidekick",
  librewolf: "LibreWolf",
  arc: "Arc",
  zen: "Zen",
  ecosia: "Ecosia",
  orion: "Orion",
  atlas: "Atlas",
  dia: "Dia",
  comet: "Comet",
  floorp: "Floorp",
  mullvad: "Mullvad Browser",
  chromium: "Chromium",
  chromecanary: "Chrome Canary",
  edgecanary: "Microsoft Edge Canary",
  ddg: "DuckDuckGo",
  tor: "Tor Browser",
  waterfox: "Waterfox",
  yandex: "Yandex Browser",
};

export async function refreshBrowsers() {
  const answer = await askValue("browserList", patience.statistics);
  if (typeof answer !== "string") {
    $("browsers-lists").replaceChildren(h("p", {}, "Stillmoor Blocker did not tell which browsers it found."));
    return;
  }
  const [problem, repair, working, unsupported] = answer.split("@").map((field) => (field ? field.split(",") : []));
  const name = (key) => BROWSER_NAMES[key] || key;
  const section = (heading, keys, action) =>
    keys && keys.length > 0
      ? h(
          "section",
          {},
          h("h3", {}, heading),
          h("ul", { className: "entries" }, ...keys.map((key) => h("li", {}, h("span", {}, name(key)), action ? action(key) : null)))
        )
      : null;
  const lists = [
    section("The extension needs your attention", problem, (key) =>
      h("button", { type: "button", onclick: () => post("InstallBrowserExt", { browser: key }) }, "Install extension")
    ),
    section("Files are missing", repair, (key) => h("button", { type: "button", onclick: () => post("RefreshBrowser", { browser: key }) }, "Repair")),
    section("Working", working),
    section("Not supported", unsupported),
  ].filter(Boolean);
  if (lists.length === 0) lists.push(h("p", {}, "No supported browser was found."));
  $("browsers-lists").replaceChildren(...lists);
}
