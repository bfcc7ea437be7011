// The page host's side of the page: it carries the page's messages to the application, runs the
// scripts the application evaluates, and shows the file chooser and the find bar that stand in for
// the window's own. The page itself only calls pageHost.post(name, body).
(function () {
  "use strict";

  // ".../<token>/.host/": every address of the host lies below it.
  const base = new URL(".", document.currentScript.src);
  let source = null;
  let stream = null; // this page's stream, once the host has greeted it
  let broken = false; // the stream broke off, and the host has not greeted the page again
  let finished = ""; // "closed" or "replaced": the page no longer speaks for the window
  let limit = Infinity; // the longest body the host takes, as it said when it greeted the page
  const early = []; // posts made before the greeting
  const goneListeners = [];
  let sending = Promise.resolve();
  let pieces = []; // the start of an event that comes in pieces, as they came
  // Kept over the reload that follows a loss, so that the page loaded again can say why it was.
  const LOST = "pagehost-lost";

  // Posts in the order the page made them, as the application expects.
  function send(path, body) {
    const text = typeof body === "string" ? body : JSON.stringify(body);
    const sent = sending.then(() =>
      fetch(new URL(path, base), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: text,
      })
    );
    sending = sent.catch(() => undefined);
    return sent;
  }

  // The pieces of the JSON of `value`, as JSON.stringify writes it.
  function* jsonPieces(value) {
    if (Array.isArray(value)) {
      yield "[";
      for (let i = 0; i < value.length; i += 1) {
        if (i > 0) yield ",";
        const item = value[i];
        yield* jsonPieces(item === undefined || typeof item === "function" || typeof item === "symbol" ? null : item);
      }
      yield "]";
    } else if (typeof value === "object" && value !== null && typeof value.toJSON !== "function") {
      yield "{";
      let first = true;
      for (const key of Object.keys(value)) {
        const item = value[key];
        if (item === undefined || typeof item === "function" || typeof item === "symbol") continue;
        yield (first ? "" : ",") + JSON.stringify(key) + ":";
        first = false;
        yield* jsonPieces(item);
      }
      yield "}";
    } else {
      yield JSON.stringify(value);
    }
  }

  // The page's turns, as messages to itself: a browser slows timers down in a tab out of sight.
  const turns = new MessageChannel();
  const turnsWaiting = [];
  turns.port1.onmessage = () => turnsWaiting.shift()();

  function nextTurn() {
    return new Promise((resolve) => {
      turnsWaiting.push(resolve);
      turns.port2.postMessage(null);
    });
  }

  // A text JSON writes as it is, each character one byte of UTF-8.
  const PLAIN = /^[\x20\x21\x23-\x5b\x5d-\x7f]*$/;
  // The control characters JSON writes in two characters; the others take six.
  const SHORT_ESCAPES = new Set([0x08, 0x09, 0x0a, 0x0c, 0x0d]);

  // The bytes of `text` written as a JSON string in UTF-8, quotes included.
  function textBytes(text) {
    if (PLAIN.test(text)) return text.length + 2;
    let bytes = 2;
    for (let i = 0; i < text.length; i += 1) {
      const unit = text.charCodeAt(i);
      if (unit < 0x20) bytes += SHORT_ESCAPES.has(unit) ? 2 : 6;
      else if (unit === 0x22 || unit === 0x5c) bytes += 2;
      else if (unit < 0x80) bytes += 1;
      else if (unit < 0x800) bytes += 2;
      else if (unit < 0xd800 || unit > 0xdfff) bytes += 3;
      else if (unit < 0xdc00 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i += 1;
      } else {
        // A lone surrogate is written as its escape.
        bytes += 6;
      }
    }
    return bytes;
  }

  // The bytes of the pieces jsonPieces writes of `value`, piece by piece, without writing them.
  function* jsonSizes(value) {
    if (Array.isArray(value)) {
      yield 2 + Math.max(0, value.length - 1);
      for (const item of value) {
        yield* jsonSizes(item === undefined || typeof item === "function" || typeof item === "symbol" ? null : item);
      }
    } else if (typeof value === "object" && value !== null && typeof value.toJSON !== "function") {
      let members = 0;
      for (const key of Object.keys(value)) {
        const item = value[key];
        if (item === undefined || typeof item === "function" || typeof item === "symbol") continue;
        members += 1;
        yield textBytes(key) + 1;
        yield* jsonSizes(item);
      }
      yield 2 + Math.max(0, members - 1);
    } else if (typeof value === "string") {
      yield textBytes(value);
    } else {
      const text = String(JSON.stringify(value));
      yield PLAIN.test(text) ? text.length : new Blob([text]).size;
    }
  }

  // The bytes of the body carrying `value`, counted a part at a time; past `most`, a count over it.
  async function sizeOf(value, most) {
    let bytes = 0;
    let turn = performance.now();
    for (const size of jsonSizes(value)) {
      bytes += size;
      if (bytes > most) return bytes;
      if (performance.now() - turn < 10) continue;
      await nextTurn();
      turn = performance.now();
    }
    return bytes;
  }

  // The body of a message carrying `value`, written a part at a time, so that the page takes a
  // click between the parts of a large one; null for one larger than the host takes, which is
  // counted first and never written. Begun at once: what is written is what `value` holds when it
  // was posted.
  async function bodyOf(value) {
    if (limit !== Infinity && (await sizeOf(value, limit)) > limit) return null;
    const parts = [];
    let text = "";
    let turn = performance.now();
    for (const piece of jsonPieces(value)) {
      text += piece;
      if (text.length < 65536) continue;
      parts.push(new Blob([text]));
      text = "";
      if (performance.now() - turn < 10) continue;
      await nextTurn();
      turn = performance.now();
    }
    parts.push(new Blob([text]));
    return new Blob(parts, { type: "application/json" });
  }

  // What the host refuses a message with when the page no longer has the window: it went to
  // another page, or to none.
  const NOT_THE_WINDOWS = { 409: "replaced", 410: "closed" };

  // Sends a message, in the order the page posted it, and resolves with how the host took it:
  // {taken: true, status}, or {taken: false} with the `status` it refused it with (413 with the
  // `limit`), or `why` it was never answered ("unsent": it may have arrived all the same) or not
  // taken ("replaced", "closed": the page had lost the window before it heard so).
  function deliver(path, made, resolve) {
    const sent = sending.then(async () => {
      const body = await made;
      // A body the host would refuse unread is refused here: a browser still sending it when the
      // refusal comes may see only the connection close.
      if (body === null || body.size > limit) return { taken: false, status: 413, limit: limit };
      try {
        // Named by the stream the page holds, so that the host takes nothing from a page it has
        // taken the window from.
        const address = new URL(path, base);
        address.searchParams.set("stream", String(stream));
        const response = await fetch(address, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: body,
        });
        if (NOT_THE_WINDOWS[response.status]) return { taken: false, why: NOT_THE_WINDOWS[response.status] };
        return { taken: response.ok, status: response.status, limit: limit };
      } catch (error) {
        return { taken: false, why: "unsent" };
      }
    });
    sending = sent.then(
      () => undefined,
      () => undefined
    );
    // A body that does not write as JSON is never sent.
    sent.then(resolve, () => resolve({ taken: false, why: "unsent" }));
  }

  // A message to the application; resolves with how the host took it, at once with {taken: false,
  // why} once the page no longer speaks for the window. It never rejects.
  function post(name, body) {
    if (finished) return Promise.resolve({ taken: false, why: finished });
    const made = bodyOf(body === undefined ? null : body);
    const path = "message/" + encodeURIComponent(String(name));
    return new Promise((resolve) => {
      if (stream === null) early.push([path, made, resolve]);
      else deliver(path, made, resolve);
    });
  }

  // Whether the page hears from the application: its event stream is open and the window its own.
  function streamAlive() {
    return !finished && !broken && stream !== null && source !== null && source.readyState === EventSource.OPEN;
  }

  // Calls `listener` with "closed", "replaced" or "lost" whenever answers the page waits for can no
  // longer come: the window closed or went to another page, or the stream broke off.
  function whenGone(listener) {
    goneListeners.push(listener);
  }

  function tellGone(kind) {
    for (const listener of goneListeners) {
      try {
        listener(kind);
      } catch (error) {
        console.error("A listener of the page failed:", error);
      }
    }
  }

  window.pageHost = Object.freeze({ post: post, streamAlive: streamAlive, whenGone: whenGone });

  // --- scripts from the application ---

  function resultOf(value) {
    if (typeof value === "string") return value;
    if (value === undefined || typeof value === "function" || typeof value === "symbol") return undefined;
    return JSON.stringify(value);
  }

  // A script that is one call of a global function: its name, and the text of its arguments.
  const CALL = /^([A-Za-z_$][\w$]*)\(/;

  // `parts` (texts that make one text) with its first and its last part each at least `least`
  // characters long, where the text is: a piece may be as short as one character.
  function gathered(parts, least) {
    while (parts.length > 1 && parts[0].length < least) parts.splice(0, 2, parts[0] + parts[1]);
    while (parts.length > 1 && parts[parts.length - 1].length < least) parts.splice(-2, 2, parts[parts.length - 2] + parts[parts.length - 1]);
    return parts;
  }

  // What the script made of `parts` gives, run in the page's global scope as the application's
  // scripts expect. One call of a global function with values written as JSON, as the application
  // answers the page and sends it documents, is made with the values read as JSON: the script
  // engine would take many times as long to read a large document, and a member named "__proto__"
  // stays a member. The parts are joined once, a large text being copied only then.
  function evaluated(parts) {
    const first = parts[0];
    const last = parts[parts.length - 1];
    const call = CALL.exec(first);
    const called = call && last.endsWith(");") ? window[call[1]] : undefined;
    if (typeof called === "function") {
      const inner = parts.length === 1 ? [first.slice(call[0].length, -2)] : [first.slice(call[0].length), ...parts.slice(1, -1), last.slice(0, -2)];
      let values = null;
      try {
        values = JSON.parse(["[", ...inner, "]"].join(""));
      } catch (error) {
        // Not JSON: the script engine reads it.
      }
      if (values) return called(...values);
    }
    // Indirect: in the global scope.
    return (0, eval)(parts.join(""));
  }

  // Runs the script of `event`, given as its parts.
  async function run(event, large) {
    // A large one is read in a task of its own.
    if (large) await nextTurn();
    let result;
    try {
      result = resultOf(evaluated(event.parts));
    } catch (error) {
      console.error("A script of the application failed:", error);
      result = undefined;
    }
    if (!event.reply) return;
    send("result", result === undefined ? { id: event.id } : { id: event.id, result: result });
  }

  function applyZoom(zoom) {
    if (typeof zoom === "number" && zoom > 0) document.documentElement.style.zoom = String(zoom);
  }

  function finish(kind, text) {
    finished = kind;
    if (source) source.close();
    for (const [, , resolve] of early.splice(0)) resolve({ taken: false, why: kind });
    tellGone(kind);
    const notice = document.createElement("div");
    notice.className = "pagehost-finished";
    notice.setAttribute("role", "alert");
    const message = document.createElement("p");
    message.textContent = text;
    notice.append(message);
    document.body.append(notice);
  }

  // Events of more than this many characters are read in steps, each a task of its own.
  const LARGE = 1 << 20;
  // The events are handled one after another, in the order they came; a large one, in steps
  // between which the page takes a click, and what came after it waits for it.
  let handling = Promise.resolve();

  // Takes the event made of `parts` (texts): JSON, or a script sent as it is.
  function take(parts, script = false) {
    handling = handling
      .then(() => (script ? runScript(parts) : handle(parts.length === 1 ? parts[0] : parts.join(""))))
      .catch((error) => console.error("An event of the application failed:", error));
  }

  // A script sent as it is: "<id> <reply: 0 or 1> <script>", its parts as they came.
  function runScript(parts) {
    const large = parts.length > 1 || parts[0].length > LARGE;
    const first = gathered(parts, 256)[0];
    const idEnd = first.indexOf(" ");
    parts[0] = first.slice(idEnd + 3);
    return run({ id: Number(first.slice(0, idEnd)), reply: first[idEnd + 1] === "1", parts: gathered(parts, 256) }, large);
  }

  async function handle(text) {
    const large = text.length > LARGE;
    if (large) await nextTurn();
    let event;
    try {
      event = JSON.parse(text);
    } catch (error) {
      return;
    }
    switch (event.kind) {
      case "hello":
        stream = event.stream;
        broken = false;
        if (typeof event.bodyBytes === "number") limit = event.bodyBytes;
        applyZoom(event.zoom);
        for (const [path, made, resolve] of early.splice(0)) deliver(path, made, resolve);
        break;
      case "evaluate":
        await run({ id: event.id, reply: event.reply, parts: [event.script] }, large);
        break;
      case "reload":
        finished = "closed";
        source.close();
        location.reload();
        break;
      case "lost":
        // The host dropped what it had for this page, answers among them, which nothing here will
        // ever receive now: only a page loaded afresh shows where things stand.
        finished = "closed";
        source.close();
        try {
          sessionStorage.setItem(LOST, "1");
        } catch (error) {
          // Loaded again all the same, without the word why.
        }
        location.reload();
        break;
      case "zoom":
        applyZoom(event.zoom);
        break;
      case "focus":
        window.focus();
        break;
      case "close":
        finish("closed", "Stillmoor Blocker closed this window. Open it again from Stillmoor Blocker.");
        break;
      case "replaced":
        finish("replaced", "Stillmoor Blocker is now open in another tab or window. Use that one.");
        break;
      case "panel":
        openChooser(event);
        break;
      case "findbar":
        findBar(event.action);
        break;
    }
  }

  function connect() {
    const address = new URL("events", base);
    address.searchParams.set("focus", document.hasFocus() ? "1" : "0");
    source = new EventSource(address);
    source.onmessage = (message) => {
      // An event sent whole after pieces: the rest of theirs was dropped.
      pieces = [];
      take([message.data]);
    };
    source.addEventListener("piece", (message) => {
      pieces.push(message.data);
    });
    source.addEventListener("last", (message) => {
      const parts = pieces.concat(message.data);
      pieces = [];
      take(parts);
    });
    source.addEventListener("script", (message) => {
      const parts = pieces.concat(message.data);
      pieces = [];
      take(parts, true);
    });
    // What the host held for the stream that broke off goes with it, answers among them; one that
    // comes back is greeted as a page of its own.
    source.addEventListener("error", () => {
      if (finished || broken || stream === null) return;
      broken = true;
      pieces = [];
      tellGone("lost");
    });
  }

  function windowEvent(name) {
    if (!finished && stream !== null) send("window", { stream: stream, event: name });
  }

  window.addEventListener("focus", () => windowEvent("focus"));
  window.addEventListener("blur", () => windowEvent("blur"));
  window.addEventListener("pagehide", () => {
    if (finished || stream === null) return;
    navigator.sendBeacon(new URL("window", base), JSON.stringify({ stream: stream, event: "closing" }));
  });

  // --- the file chooser: the open and save panels ---

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(text, action) {
    const node = element("button", "", text);
    node.type = "button";
    node.addEventListener("click", action);
    return node;
  }

  function childPath(folder, name) {
    return folder === "/" ? "/" + name : folder + "/" + name;
  }

  // Why the agent refused a choice or a folder, where it says more than the refusal itself.
  async function refusalReason(response) {
    try {
      const body = await response.json();
      return body && typeof body.reason === "string" ? body.reason : "";
    } catch (error) {
      return "";
    }
  }

  function openChooser(panel) {
    const save = panel.mode === "save";
    const dialog = element("dialog", "pagehost-chooser");
    const heading =
      panel.title ||
      (save ? "Save" : panel.folders && !panel.files ? "Choose folders" : panel.multiple ? "Choose files" : "Choose a file");
    dialog.setAttribute("aria-label", heading);
    const title = element("h2", "", heading);
    const where = element("p", "pagehost-folder");
    const up = button("Enclosing folder", () => show(listing.parent));
    const list = element("ul", "pagehost-entries");
    list.setAttribute("aria-label", "Folders and files");
    const status = element("p", "pagehost-status");
    status.setAttribute("role", "status");
    const nameLabel = element("label", "pagehost-name", "Save as ");
    const nameField = element("input");
    nameField.type = "text";
    nameField.value = panel.name || "";
    nameLabel.append(nameField);
    const cancel = button("Cancel", () => answer({ cancel: true }));
    const confirm = button(save ? "Save" : "Choose", () => choose());
    confirm.className = "pagehost-default";
    const actions = element("div", "pagehost-actions");
    actions.append(cancel, confirm);
    dialog.append(title, where, up, list);
    if (save) dialog.append(nameLabel);
    if (panel.types && panel.types.length > 0) {
      dialog.append(element("p", "pagehost-types", "File types: " + panel.types.join(", ")));
    }
    dialog.append(status, actions);

    let listing = { folder: panel.folder, parent: null, entries: [] };
    let replacing = null; // the name the user was warned about

    async function show(folder) {
      if (typeof folder !== "string") return;
      const address = new URL("panel/" + panel.panel + "/list", base);
      address.searchParams.set("folder", folder);
      const response = await fetch(address);
      if (!response.ok) {
        status.textContent = (await refusalReason(response)) || "This folder cannot be shown.";
        return;
      }
      listing = await response.json();
      status.textContent = "";
      where.textContent = listing.folder;
      up.disabled = listing.parent === null;
      list.replaceChildren();
      for (const entry of listing.entries) list.append(row(entry));
      if (listing.entries.length === 0) list.append(element("li", "pagehost-empty", "This folder is empty."));
    }

    function row(entry) {
      const item = element("li");
      const path = childPath(listing.folder, entry.name);
      if (entry.selectable) {
        const pick = element("input");
        pick.type = panel.multiple ? "checkbox" : "radio";
        pick.name = "pagehost-choice-" + panel.panel;
        pick.value = path;
        pick.setAttribute("aria-label", entry.name);
        // The name is the box's label: clicking it ticks the box, as in any chooser.
        const label = element("label", "pagehost-pick");
        label.append(pick, entry.folder ? entry.name + "/" : entry.name);
        item.append(label);
        if (entry.folder) {
          const open = button("Open", () => show(path));
          open.setAttribute("aria-label", "Open " + entry.name);
          item.append(open);
        }
      } else if (entry.folder) {
        item.append(button(entry.name + "/", () => show(path)));
      } else {
        const label = element("span", "pagehost-unavailable", entry.name);
        if (save) label.addEventListener("click", () => (nameField.value = entry.name));
        item.append(label);
      }
      return item;
    }

    async function answer(body) {
      const response = await send("panel/" + panel.panel + "/answer", body);
      if (response.ok || response.status === 404) {
        dialog.close();
        dialog.remove();
        return;
      }
      status.textContent =
        (await refusalReason(response)) || (save ? "A file cannot be saved with this name here." : "This choice cannot be used.");
    }

    function choose() {
      if (save) {
        const name = nameField.value.trim();
        const exists = listing.entries.some((entry) => !entry.folder && entry.name === name);
        if (exists && replacing !== name) {
          replacing = name;
          status.textContent = "\u201c" + name + "\u201d already exists. Press Save again to replace it.";
          return;
        }
        answer({ folder: listing.folder, name: name });
        return;
      }
      const items = Array.from(list.querySelectorAll("input:checked"), (input) => input.value);
      if (items.length === 0) {
        status.textContent = "Choose an item first.";
        return;
      }
      answer({ items: items });
    }

    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      answer({ cancel: true });
    });
    document.body.append(dialog);
    dialog.showModal();
    show(panel.folder);
  }

  // --- the find bar ---

  let bar = null;
  let field = null;

  function findEvent(action, text) {
    if (finished || stream === null) return;
    const body = { stream: stream, action: action };
    if (text !== undefined) body.text = text;
    send("find", body);
  }

  function makeFindBar() {
    bar = element("div", "pagehost-findbar");
    bar.setAttribute("role", "search");
    bar.hidden = true;
    field = element("input");
    field.type = "search";
    field.setAttribute("aria-label", "Find in page");
    field.placeholder = "Find in page";
    field.addEventListener("input", () => findEvent("text", field.value));
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        findEvent(event.shiftKey ? "previous" : "next");
      } else if (event.key === "Escape") {
        event.preventDefault();
        done();
      }
    });
    bar.append(
      field,
      button("Previous", () => findEvent("previous")),
      button("Next", () => findEvent("next")),
      button("Done", () => done())
    );
    document.body.prepend(bar);
  }

  function done() {
    bar.hidden = true;
    findEvent("done");
  }

  // The bar stays at the top of the window: taking the focus never scrolls the page.
  function focusField() {
    field.focus({ preventScroll: true });
    field.select();
  }

  function findBar(action) {
    if (action === "show") bar.hidden = false;
    if (action === "hide") bar.hidden = true;
    if (action === "focus" && !bar.hidden) {
      focusField();
    }
  }

  document.addEventListener("keydown", (event) => {
    if (!bar) return;
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "f") {
      event.preventDefault();
      bar.hidden = false;
      focusField();
      findEvent("shown");
    }
  });

  // Says, once, that the page was loaded again because answers to it were lost.
  function tellLoss() {
    let lost = false;
    try {
      lost = sessionStorage.getItem(LOST) !== null;
      sessionStorage.removeItem(LOST);
    } catch (error) {
      return;
    }
    if (!lost) return;
    const notice = element("div", "pagehost-lost");
    notice.setAttribute("role", "alert");
    notice.append(
      element(
        "p",
        "",
        "This page fell behind with what Stillmoor Blocker sent it, so answers to it were lost and it was loaded again. " +
          "It shows the settings as they are stored now: do again what was waiting for an answer, such as an import or a save."
      ),
      button("OK", () => notice.remove())
    );
    document.body.prepend(notice);
  }

  function start() {
    const style = element("link");
    style.rel = "stylesheet";
    style.href = new URL("shim.css", base).href;
    document.head.append(style);
    makeFindBar();
    tellLoss();
    connect();
  }

  // The application asks whether the page is complete once it is connected.
  if (document.readyState === "complete") start();
  else window.addEventListener("load", start);
})();
