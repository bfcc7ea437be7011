// Operations Stillmoor Blocker carries out on the page's request, as the command line's are:
// answered with {result, reason, settings}, the document they leave shown.
import { answeredSettings, changeAnswer, changeProblem, isDone, patience, request } from "./bridge.js";
import { withSettingsPassword } from "./dialogs.js";
import { refreshAllowances, showSettings } from "./refresh.js";

// Asks for the operation `name`; "" when made, else what the page says about it. `what` names it
// for a request left unanswered ("the pause").
export async function operate(name, body, what) {
  const answer = changeAnswer(await request(name, body, patience.save));
  const current = answeredSettings(answer);
  if (current) showSettings(current, answer.locks);
  if (isDone(answer)) {
    refreshAllowances();
    return "";
  }
  return changeProblem(answer, what);
}

// The same, asking first for the settings password where it guards `area`; null when cancelled.
export function operateGuarded(area, title, name, body, what) {
  return withSettingsPassword(area, title, (extra) => operate(name, Object.assign({}, body, extra), what));
}
