// Statistics: the charts Stillmoor Blocker draws from what it recorded, their export as a table,
// and the deletion of everything recorded.
import { $, h, quoted, say, status } from "./dom.js";
import { Unanswered, changeAnswer, changeProblem, exportToFile, isDone, parsedJson, patience, request } from "./bridge.js";
import { blockNames, isAreaProtected, isDeviceBlock, state } from "./model.js";
import { openDialog, settingsPasswordField } from "./dialogs.js";

const SVG = "http://www.w3.org/2000/svg";

// The chart shown last, for its export.
let shown = null;

export function renderStatsControls() {
  const chart = $("stats-chart").value;
  const search = chart.endsWith("-search-domain") || chart.endsWith("-search-name");
  const top = chart.includes("-top");
  $("stats-search-field").hidden = !search;
  $("stats-block-field").hidden = !top;
  $("stats-password-field").hidden = !isAreaProtected("stats");
  const blockChoice = $("stats-block").value;
  $("stats-block").replaceChildren(
    h("option", { value: "all" }, "All"),
    ...blockNames().filter((name) => !isDeviceBlock(name)).map((name) => h("option", { value: name }, name))
  );
  if (blockNames().includes(blockChoice)) $("stats-block").value = blockChoice;
  const userChoice = $("stats-users").value;
  const users = state.settings ? state.settings.additional.users : [];
  $("stats-users").replaceChildren(h("option", { value: "all" }, "All users"), ...users.map((user) => h("option", { value: user }, user)));
  if (users.includes(userChoice)) $("stats-users").value = userChoice;
  $("stats-export").disabled = shown === null;
}

function statsRange(days) {
  const end = new Date();
  end.setHours(24, 0, 0, 0); // the coming midnight
  const start = new Date(end);
  start.setDate(start.getDate() - days);
  return { start: String(Math.round(start.getTime() / 1000)), end: String(Math.round(end.getTime() / 1000)) };
}

function statisticsPassword() {
  const given = isAreaProtected("stats") ? $("stats-password").value : "";
  return given ? { settingsPassword: given } : {};
}

// The chart's name as the list of charts gives it; a top chart of one block's list names the block.
function chartTitle(chart, options) {
  const name = $("stats-chart").selectedOptions[0].textContent;
  return chart.includes("-top") && options !== "all" ? name + " in " + quoted(options) : name;
}

export async function showChart(event) {
  if (event) event.preventDefault();
  const chart = $("stats-chart").value;
  const search = chart.endsWith("-search-domain") || chart.endsWith("-search-name");
  const options = search ? $("stats-search").value.trim() : chart.includes("-top") ? $("stats-block").value : "all";
  const title = chartTitle(chart, options);
  const range = statsRange(Number($("stats-range").value));
  const guarded = isAreaProtected("stats");
  status("Loading the chart\u2026");
  const body = Object.assign(
    { chart: chart, chartOptions: options, users: $("stats-users").value, startDate: range.start, endDate: range.end },
    statisticsPassword()
  );
  // The chart comes as the text of its series; a refusal as {result, reason}.
  const answer = await request("GetStats", body, patience.statistics);
  const series = parsedJson(answer);
  if (!Array.isArray(series)) {
    const refused = changeAnswer(answer);
    // The statistics refuse only for the settings password: that is said beside its field.
    if (refused && refused.result === "refused" && guarded && !(answer instanceof Unanswered)) {
      status("");
      say("stats-password-message", changeProblem(refused, "the chart"), $("stats-password"));
    } else {
      status(
        refused && refused.why === "unanswered" ? "Stillmoor Blocker did not answer." : refused ? changeProblem(refused, "the chart") : "This chart cannot be shown."
      );
    }
    $("stats-figure").hidden = true;
    shown = null;
    $("stats-export").disabled = true;
    return;
  }
  status("");
  say("stats-password-message", "", $("stats-password"));
  renderChart(title, chart === "web-app-blocked" ? "visits" : "minutes", series);
}

// The statistics time line counts local time as if it were UTC.
function dayLabel(milliseconds) {
  const date = new Date(milliseconds);
  return date.getUTCDate() + " " + ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][date.getUTCMonth()];
}

function dayKey(milliseconds) {
  return new Date(milliseconds).toISOString().slice(0, 10);
}

function svg(tag, attributes, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function seriesColor(series) {
  return typeof series.color === "string" && series.color ? series.color : "#888888";
}

function valueOf(series, day) {
  return Number(series.data[day] && series.data[day][1]) || 0;
}

function renderChart(title, unit, series) {
  const days = series.length > 0 && Array.isArray(series[0].data) ? series[0].data.map((point) => point[0]) : [];
  const totals = days.map((_, day) => series.reduce((sum, s) => sum + valueOf(s, day), 0));
  shown = { title: title, unit: unit, series: series, days: days };
  $("stats-export").disabled = false;
  setText("stats-caption", title + " (" + unit + " per day)");
  $("stats-figure").hidden = false;
  const empty = totals.every((total) => total <= 0);
  $("stats-empty").hidden = !empty;
  $("stats-drawing").hidden = empty;
  if (empty) return;

  const highest = Math.max(...totals);
  const width = 640;
  const height = 240;
  const left = 48;
  const bottom = 24;
  const slot = (width - left) / days.length;
  const chart = svg("svg", { viewBox: "0 0 " + width + " " + (height + bottom), role: "img", class: "chart" });
  chart.append(svg("title", {}, title));
  for (const fraction of [0, 0.5, 1]) {
    const y = height - fraction * (height - 10);
    chart.append(svg("line", { x1: left, x2: width, y1: y, y2: y, class: "grid" }));
    const value = highest * fraction;
    chart.append(svg("text", { x: left - 6, y: y + 4, "text-anchor": "end", class: "axis" }, String(Math.round(value * 10) / 10)));
  }
  days.forEach((x, day) => {
    let base = height;
    for (const s of series) {
      const value = valueOf(s, day);
      if (value <= 0) continue;
      const barHeight = (value / highest) * (height - 10);
      base -= barHeight;
      const bar = svg("rect", { x: left + day * slot + slot * 0.15, y: base, width: slot * 0.7, height: barHeight, fill: seriesColor(s) });
      bar.append(svg("title", {}, (s.label || "") + ": " + value + " " + unit + ", " + dayLabel(x)));
      chart.append(bar);
    }
    if (days.length <= 10 || day % Math.ceil(days.length / 10) === 0) {
      chart.append(svg("text", { x: left + day * slot + slot / 2, y: height + 16, "text-anchor": "middle", class: "axis" }, dayLabel(x)));
    }
  });
  $("stats-chart-area").replaceChildren(chart);
  $("stats-legend").replaceChildren(
    ...series.map((s) => h("li", {}, h("span", { className: "swatch", "aria-hidden": "true", dataset: { color: seriesColor(s) } }), s.label || "\u2014"))
  );
  for (const swatch of $("stats-legend").querySelectorAll(".swatch")) swatch.style.background = swatch.dataset.color;
  const table = h(
    "table",
    {},
    h("thead", {}, h("tr", {}, h("th", { scope: "col" }, "Day"), ...series.map((s) => h("th", { scope: "col" }, s.label || "\u2014")))),
    h("tbody", {}, ...days.map((x, day) => h("tr", {}, h("th", { scope: "row" }, dayLabel(x)), ...series.map((s) => h("td", {}, String(valueOf(s, day)))))))
  );
  $("stats-table-area").replaceChildren(table);
}

function setText(id, text) {
  $(id).textContent = text;
}

// A field of the exported table: quoted when it holds a separator or a quote, and kept from
// reading as a formula where a spreadsheet would take it for one.
function csvField(value) {
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[",\n\r]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

export function statisticsCsv(chart) {
  const lines = [["Day"].concat(chart.series.map((s) => s.label || "")).map(csvField).join(",")];
  chart.days.forEach((x, day) => lines.push([dayKey(x)].concat(chart.series.map((s) => valueOf(s, day))).map(csvField).join(",")));
  return lines.join("\n") + "\n";
}

export async function exportStatistics() {
  if (!shown) return status("Show a chart first: its figures are what is exported.");
  status("Choose where to save the statistics in the window that opened.");
  status(await exportToFile("ExportStats", { data: statisticsCsv(shown) }));
}

export async function deleteStatistics() {
  const password = settingsPasswordField("stats");
  const done = await openDialog({
    title: "Delete all statistics?",
    content: [
      h("p", {}, "Everything recorded of your use of websites and applications, and of the time blocked, is deleted. This can\u2019t be undone."),
      password.node,
    ],
    confirmLabel: "Delete all statistics",
    danger: true,
    act: async () => {
      const answer = changeAnswer(await request("DeleteStats", password.body(), patience.deletion));
      return isDone(answer) ? "" : changeProblem(answer, "the deletion");
    },
  });
  if (!done) return;
  if (shown) await showChart();
  status("All statistics were deleted.");
}
