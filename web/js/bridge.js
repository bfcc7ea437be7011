// The bridge to Stillmoor Blocker: the page posts named messages, and the application answers a
// request by calling resolvePromise with its id.

// How long the page waits for an answer before it says that none came, in milliseconds. The panels
// (pickers, imports, exports) wait for the user instead.
export const patience = {
  answer: 15000,
  save: 30000,
  statistics: 60000,
  deletion: 300000,
};

const waiting = new Map();
let nextPromiseId = 1;
const listeners = { noAnswer: [] };

export function post(name, body) {
  window.pageHost.post(name, body);
}

// Calls `listener` whenever a request went unanswered.
export function onNoAnswer(listener) {
  listeners.noAnswer.push(listener);
}

// A promise for the answer to one request; it resolves with undefined when no answer came within
// `wait` milliseconds (without `wait` it waits as long as it takes).
export function request(name, body, wait) {
  const promiseId = String(nextPromiseId++);
  return new Promise((resolve) => {
    waiting.set(promiseId, resolve);
    if (wait) {
      setTimeout(() => {
        if (!waiting.delete(promiseId)) return;
        resolve(undefined);
        for (const listener of listeners.noAnswer) listener(name);
      }, wait);
    }
    post(name, Object.assign({ promiseId: promiseId }, body));
  });
}

export function askValue(value, wait) {
  return request("GetValue", { value: value, data: "" }, wait);
}

export function resolvePromise(promiseId, payload) {
  const resolve = waiting.get(String(promiseId));
  if (!resolve) return;
  waiting.delete(String(promiseId));
  resolve(payload);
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
// (settings, locks) where the request changes it; undefined when none came or it is malformed.
// `result` is "done", "refused", "failed" or, for an export whose panel was dismissed, "cancelled".
export function changeAnswer(answer) {
  if (!answer || typeof answer !== "object" || typeof answer.result !== "string") return undefined;
  return answer;
}

// Whether an answer says the request was carried out (and stored, where it stores anything).
export function isDone(answer) {
  return Boolean(answer) && answer.result === "done";
}

// The settings document an answer carries, if any.
export function answeredSettings(answer) {
  return answer && answer.settings && typeof answer.settings === "object" && answer.settings.blocks ? answer.settings : null;
}

// What the page says about a change that was not made.
export function changeProblem(answer, what) {
  if (!answer) return "Stillmoor Blocker did not answer, so " + what + " may not have happened.";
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
  return (answer && EXPORT_OUTCOMES[answer.result]) || "";
}
