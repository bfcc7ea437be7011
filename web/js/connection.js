// Whether Stillmoor Blocker still serves this page. The page's address holds a token that changes
// whenever the agent starts, so after a restart the old address is refused; when the agent is gone
// nothing answers at all.
import { $ } from "./dom.js";

const EVERY = 5000;
const WAIT = 10000;

const NOTICES = {
  connected: "",
  gone:
    "Stillmoor Blocker is not answering, so nothing can be saved or started now. This page will say so when it is back.",
  invalid:
    "This page\u2019s address is no longer valid: Stillmoor Blocker has restarted. Open the settings window again from Stillmoor Blocker\u2019s menu or with \u201c-open-blocker\u201d.",
};

let current = "connected";
let checking = false;

function show(state) {
  current = state;
  const notice = $("connection-notice");
  notice.textContent = NOTICES[state];
  notice.hidden = state === "connected";
}

// Asks the host for the page itself; what it answers tells the state of the connection.
export async function checkConnection() {
  if (checking) return current;
  checking = true;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), WAIT);
  let state;
  try {
    const response = await fetch(location.href, { cache: "no-store", signal: abort.signal });
    state = response.status === 403 ? "invalid" : "connected";
  } catch (error) {
    state = "gone";
  } finally {
    clearTimeout(timer);
    checking = false;
  }
  // Once refused, the address stays refused: only a new window helps.
  show(current === "invalid" ? "invalid" : state);
  return current;
}

export function watchConnection() {
  setInterval(checkConnection, EVERY);
}
