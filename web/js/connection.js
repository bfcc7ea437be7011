// Whether Stillmoor Blocker still serves this page. The page's address holds a token that changes
// whenever the agent starts, and a restarted agent serves the page at another port: a page whose
// agent restarted either meets a refusal of its token or finds nothing answering at all, however
// long it waits.
import { $, status } from "./dom.js";
import { state as page } from "./model.js";

const EVERY = 5000;
// An agent that is gone refuses at once; a slow answer is a busy machine, not a lost agent.
const WAIT = 30000;
// Checks without an answer after which the page no longer expects its agent back at its address.
const LOST_AFTER = 3;

const OPEN_AGAIN = "Open the settings window again from Stillmoor Blocker\u2019s menu or with \u201c-open-blocker\u201d.";

const NOTICES = {
  connected: "",
  gone: "Stillmoor Blocker is not answering, so nothing can be saved or started now. This page will say so when it is back.",
  lost:
    "Stillmoor Blocker has not answered for a while. It may have restarted, and a restarted Stillmoor Blocker cannot be reached from this page. " +
    OPEN_AGAIN,
  invalid: "This page\u2019s address is no longer valid: Stillmoor Blocker has restarted. " + OPEN_AGAIN,
};

let checking = false;
let unanswered = 0;

function show(state) {
  // What the page said while connected (a save that went through, say) no longer holds.
  if (page.connection === "connected" && state !== "connected") status("");
  page.connection = state;
  const notice = $("connection-notice");
  notice.textContent = NOTICES[state];
  notice.hidden = state === "connected";
}

// Asks the host about the page itself, without its body; what it answers tells the state of the
// connection.
export async function checkConnection() {
  if (checking) return page.connection;
  checking = true;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), WAIT);
  let state;
  try {
    const response = await fetch(location.href, { method: "HEAD", cache: "no-store", signal: abort.signal });
    state = response.status === 403 ? "invalid" : "connected";
  } catch (error) {
    state = "gone";
  } finally {
    clearTimeout(timer);
    checking = false;
  }
  unanswered = state === "gone" ? unanswered + 1 : 0;
  if (state === "gone" && unanswered >= LOST_AFTER) state = "lost";
  // Once refused, the address stays refused: only a new window helps.
  show(page.connection === "invalid" ? "invalid" : state);
  return page.connection;
}

export function watchConnection() {
  setInterval(checkConnection, EVERY);
}
