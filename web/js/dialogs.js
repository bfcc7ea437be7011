// Questions the page asks in a dialog of its own: confirmations, passwords, the ways to start.
import { h, sayIn } from "./dom.js";
import { isAreaProtected } from "./model.js";

// Opens a modal dialog holding `content`. Its confirming button runs `act`, which answers "" when
// done (the dialog closes) or the reason it was not (shown in the dialog, which stays). Resolves
// true once done, false when cancelled. `confirmLabel` is the button's text, or a text node whose
// words follow what is chosen in the dialog.
export function openDialog({ title, content = [], confirmLabel = "OK", danger = false, act }) {
  return new Promise((resolve) => {
    const message = h("p", { className: "field-message", role: "alert", hidden: true });
    const cancel = h("button", { type: "button", className: "cancel" }, "Cancel");
    const confirm = h("button", { type: "submit", className: danger ? "default danger" : "default" }, confirmLabel);
    const form = h(
      "form",
      { noValidate: true },
      h("h2", { title: title }, title),
      ...content,
      message,
      h("div", { className: "actions" }, cancel, confirm)
    );
    const dialog = h("dialog", { className: "page-dialog", "aria-label": title }, form);
    let busy = false;
    const finish = (done) => {
      sayIn(message, "");
      dialog.close();
      dialog.remove();
      resolve(done);
    };
    cancel.addEventListener("click", () => {
      if (!busy) finish(false);
    });
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      if (!busy) finish(false);
    });
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (busy) return;
      busy = true;
      confirm.disabled = true;
      sayIn(message, "");
      const problem = act ? await act() : "";
      busy = false;
      confirm.disabled = false;
      if (problem) return sayIn(message, problem);
      finish(true);
    });
    document.body.append(dialog);
    dialog.showModal();
    const first = form.querySelector("input:checked, input:not([type=radio]):not([type=checkbox]), select");
    if (first) first.focus();
  });
}

export function confirmDialog(title, text, confirmLabel, danger) {
  return openDialog({ title: title, content: [h("p", {}, text)], confirmLabel: confirmLabel, danger: danger });
}

// A field for the settings password where it guards `area`, or where `opens` says why it is
// wanted anyway (it opens a lock); `body()` gives the request's key for it (nothing without the
// field). A lock behind the settings password while none is set opens with the field left empty.
export function settingsPasswordField(area, opens = "") {
  const guarded = isAreaProtected(area);
  if (!guarded && !opens) return { node: null, body: () => ({}) };
  const input = h("input", { type: "password", className: "settings-password", autocomplete: "off" });
  const node = h(
    "p",
    { className: "password-field" },
    h("label", {}, "Settings password ", input),
    h("span", { className: "hint" }, guarded ? " This is protected by the settings password." : " " + opens)
  );
  return { node: node, body: () => (input.value || opens ? { settingsPassword: input.value } : {}) };
}

// Runs `act`, which makes a request with the extra body keys it is given and answers "" when
// done or the reason it was not. Where the settings password guards `area`, it is asked for first
// and `act` runs from that dialog, which shows a refusal and stays until done or cancelled.
// Resolves with "" when done, the reason when refused without a dialog, null when cancelled.
export async function withSettingsPassword(area, title, act) {
  if (!isAreaProtected(area)) return act({});
  const field = settingsPasswordField(area);
  const done = await openDialog({
    title: title,
    content: [field.node],
    confirmLabel: "Go on",
    act: () => act(field.body()),
  });
  return done ? "" : null;
}
