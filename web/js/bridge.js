// The bridge to Stillmoor Blocker: the page posts named messages, and the application answers a
// request by calling resolvePromise with its id.
import { changedDocument } from "./changes.js";

// How long the page waits for an answer before it looks into why none came, in milliseconds. The
// panels (pickers, imports, exports) wait for the user instead.
export const patience = {
  answer: 15000,
  save: 30000,
  statistics: 60000,
  deletion: 300000,
};

// Each promise id is this page's own, so that no answer meant for another page is taken for one.
const PAGE = Math.random().toString(36).slice(2, 8);
let nextPromiseId = 1;
// The requests waiting for their answers, by promise id: {give, edited, watched, sent}, `edited`
// the edited document of a save, which its answer may say what became of, `sent` once the host
// took the message.
const waiting = new Map();
const listeners = { noAnswer: [], slow: [], documentLost: [] };

// Why a request has no answer. `kind` is "refused" (it never reached Stillmoor Blocker: `reason`
// says why), "unanswered" (it did, and nothing came back), or "replaced" and "closed" (this page
// no longer stands for the window, so whatever it asked for may have been done all the same).
export class Unanswered {
  constructor(kind, reason = "") {
    this.kind = kind;
    this.reason = reason;
  }
}

// ---------------------------------------------------------------- the document

// The document as Stillmoor Blocker last sent it, and its number; every answer and push that
// carries a document after that says what changed since, so the page keeps it as it arrives.
// Null while the page holds none that is numbered.
const received = { version: null, document: null };
const numbers = new WeakMap();

export function receivedDocument() {
  return received;
}

// The number of a document as received, or undefined.
export function versionOf(document) {
  return document && typeof document === "object" ? numbers.get(document) : undefined;
}

function keep(version, document) {
  received.version = version;
  received.document = document;
  if (version !== null) numbers.set(document, version);
}

// Calls `listener` whenever a change arrived that the page could not make to what it holds: it
// then needs the whole document again.
export function onDocumentLost(listener) {
  listeners.documentLost.push(listener);
}

// The document `sent` carries ({settings}, or {from, change} with `from` a number or "edited",
// with its `version`), made whole and kept as received; `edited` is the page's edited copy that a
// save's answer may be told from. Null where it carries none, or none the page can make.
export function takeDocument(sent, edited) {
  if (!sent || typeof sent !== "object") return null;
  const version = typeof sent.version === "number" ? sent.version : null;
  if (sent.settings && typeof sent.settings === "object" && sent.settings.blocks) {
    keep(version, sent.settings);
    return sent.settings;
  }
  if (version === null || sent.change === undefined) return null;
  const from = sent.from === "edited" ? edited : received.version !== null && sent.from === received.version ? received.document : null;
  const document = from ? changedDocument(from, sent.change) : null;
  if (!document || !document.blocks) {
    keep(null, received.document);
    for (const listener of listeners.documentLost) listener();
    return null;
  }
  keep(version, document);
  return document;
}

// ---------------------------------------------------------------- requests

// Posts a message; resolves with how the host took it (the page host's `post`).
export function post(name, body) {
  return Promise.resolve(window.pageHost.post(name, body));
}

// Calls `listener` whenever a request went unanswered.
export function onNoAnswer(listener) {
  listeners.noAnswer.push(listener);
}

// Calls `listener` with the message's name whenever a request is slow to be answered while
// Stillmoor Blocker still has it in hand.
export function onSlow(listener) {
  listeners.slow.push(listener);
}

function sizeText(bytes) {
  return Math.floor(bytes / (1024 * 1024)) + " MiB";
}

// Why the host did not take a post, by what it answered; "" when it took it.
function refusalOf(sent) {
  if (!sent || sent.taken) return "";
  if (sent.why === "replaced") return "Nothing was sent: Stillmoor Blocker is now open in another tab or window. Use that one.";
  if (sent.why === "closed") return "Nothing was sent: Stillmoor Blocker closed this window. Open it again from Stillmoor Blocker.";
  if (!sent.status) return "";
  switch (sent.status) {
    case 413:
      return "This change is larger than " + sizeText(sent.limit) + ", the most Stillmoor Blocker takes at once, and was not saved.";
    case 403:
      return "Stillmoor Blocker refused this page\u2019s address, so nothing was sent: it has restarted. Open the settings window again from Stillmoor Blocker\u2019s menu or with \u201c-open-blocker\u201d.";
    case 503:
      return "Stillmoor Blocker was busy with other requests, so nothing was sent. Try again.";
    default:
      return "Stillmoor Blocker refused the request (HTTP status " + sent.status + "), so nothing was sent.";
  }
}

function noAnswer(name) {
  for (const listener of listeners.noAnswer) listener(name);
}

// What `request` does once its wait is over and no answer came. While the host has the page's
// event stream, Stillmoor Blocker takes the page's messages one after another and answers them in
// the same order: a question asked after this one and answered first shows that this one gets no
// answer; one not answered either shows that Stillmoor Blocker is still at work, and the page waits
// on, as it does while the message is still on its way to the host.
async function expired(name, promiseId, wait) {
  const entry = waiting.get(promiseId);
  if (!entry) return;
  if (!entry.watched || !window.pageHost.streamAlive()) return answer(promiseId, new Unanswered("unanswered"), name);
  if (entry.sent) {
    const probe = await request("GetValue", { value: "theme", data: "" }, patience.answer, undefined, false);
    if (!waiting.has(promiseId)) return;
    const busy = probe instanceof Unanswered && probe.kind === "unanswered" && window.pageHost.streamAlive();
    if (!busy) return answer(promiseId, new Unanswered("unanswered"), name);
  }
  for (const listener of listeners.slow) listener(name);
  setTimeout(() => expired(name, promiseId, wait), wait);
}

function answer(promiseId, value, name) {
  const entry = waiting.get(promiseId);
  if (!entry) return;
  waiting.delete(promiseId);
  if (value instanceof Unanswered && value.kind === "unanswered") noAnswer(name);
  entry.give(value);
}

// A promise for the answer to one request: the answer, or an Unanswered. Without `wait` it waits as
// long as it takes (a panel waits for the user); with it, once that long has passed, it waits on
// only while Stillmoor Blocker still has the request in hand (`slow` listeners hear of it), unless
// `watched` is false. `edited` is a save's edited document.
export function request(name, body, wait, edited, watched = true) {
  const promiseId = PAGE + "-" + nextPromiseId++;
  return new Promise((give) => {
    const entry = { give: give, edited: edited, watched: watched, sent: false };
    waiting.set(promiseId, entry);
    post(name, Object.assign({ promiseId: promiseId }, body)).then((sent) => {
      const refusal = refusalOf(sent);
      if (refusal) return answer(promiseId, new Unanswered("refused", refusal), name);
      if (!sent || !sent.taken) return answer(promiseId, new Unanswered("unanswered"), name);
      entry.sent = true;
    });
    if (wait) setTimeout(() => expired(name, promiseId, wait), wait);
  });
}

// The page stopped standing for the window ("replaced" or "closed"), or lost what its host had for
// it: no request waiting gets an answer now.
export function dropWaiting(kind) {
  for (const promiseId of Array.from(waiting.keys())) answer(promiseId, new Unanswered(kind), "");
}

export async function askValue(value, wait) {
  const answered = await request("GetValue", { value: value, data: "" }, wait);
  return answered instanceof Unanswered ? undefined : answered;
}

window.pageHost.whenGone((kind) => dropWaiting(kind === "lost" ? "unanswered" : kind));

export function resolvePromise(promiseId, payload) {
  const entry = waiting.get(String(promiseId));
  // Whatever document it carries is taken, whether or not the page still waits for it.
  const document = takeDocument(payload, entry && entry.edited);
  if (document && !payload.settings) payload.settings = document;
  if (!entry) return;
  waiting.delete(String(promiseId));
  entry.give(payload);
}

// Payloads the page parses itself arrive as text.
export function parsedJson(payload) {
  if (typeof payload !== "string") return payload;
  try {
    return JSON.parse(payload);
  } catch (error) {
    return undefined;
  }
}

// Why an import took nothing from the chosen file, where its answer names the file: {kind, file,
// detail}, `kind` being "not-text", "file-too-large" (`detail`: the most bytes an import reads) or
// "unreadable" (`detail`: the system's words); else undefined. A file's name never holds "/".
export function fileProblem(answer) {
  const found = typeof answer === "string" ? /^error:(not-text|file-too-large|unreadable):([^/]*)(?:\/([^]*))?$/.exec(answer) : null;
  return found ? { kind: found[1], file: found[2], detail: found[3] || "" } : undefined;
}

// The answer to an operation, a save or an export: {result, reason}, with the document in force
// (settings, locks) where the request changes it; undefined when it is malformed. `result` is
// "done", "refused", "failed", "outdated" (a save that named a document Stillmoor Blocker no
// longer holds), for an export whose panel was dismissed "cancelled", and where no answer came
// "unanswered" (with `why`: "unanswered", "replaced" or "closed").
export function changeAnswer(answer) {
  if (answer instanceof Unanswered) {
    return answer.kind === "refused" ? { result: "refused", reason: answer.reason } : { result: "unanswered", reason: "", why: answer.kind };
  }
  if (!answer || typeof answer !== "object" || typeof answer.result !== "string") return undefined;
  return answer;
}

// Whether an answer says the request was carried out (and stored, where it stores anything).
export function isDone(answer) {
  return Boolean(answer) && answer.result === "done";
}

// Whether an answer says for sure that nothing was done.
export function isRefusal(answer) {
  return Boolean(answer) && answer.result !== "done" && answer.result !== "unanswered";
}

// The settings document an answer carries, if any.
export function answeredSettings(answer) {
  return answer && answer.settings && typeof answer.settings === "object" && answer.settings.blocks ? answer.settings : null;
}

// What the page says about a change that was not made, or may not have been.
export function changeProblem(answer, what) {
  if (!answer || (answer.result === "unanswered" && answer.why === "unanswered")) {
    return "Stillmoor Blocker did not answer, so " + what + " may not have happened.";
  }
  if (answer.result === "unanswered") {
    const where =
      answer.why === "replaced" ? "Stillmoor Blocker is now open in another tab or window" : "Stillmoor Blocker closed this window";
    return where + ", so this page can\u2019t tell whether " + what + " happened. Look there.";
  }
  return typeof answer.reason === "string" && answer.reason ? answer.reason : "Stillmoor Blocker did not do it.";
}

const EXPORT_OUTCOMES = {
  done: "Saved to the file.",
  cancelled: "Nothing was exported.",
  failed: "The file could not be written, so nothing was exported.",
};

// Asks for an export ("ExportList", "ExportBlocks" or "ExportStats") and resolves with what the
// page says about it once the user has answered the save panel.
export async function exportToFile(name, body) {
  const answer = changeAnswer(await request(name, body));
  if (answer && answer.result === "refused") return answer.reason;
  return (answer && EXPORT_OUTCOMES[answer.result]) || "";
}
