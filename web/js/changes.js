// What changed between two settings documents, in the form the page and Stillmoor Blocker send
// each other instead of whole documents (app/ui/page_change.h says it the same way). A change of an
// object holds up to five members, each left out when empty:
//   rename: {member: was}     members moved from the name `was`, their values as they were; made
//                             before the other four, which name a moved member by its new name;
//   set:    {member: value}   members added, or given a new value whole;
//   remove: [member]          members taken away;
//   change: {member: change}  members that are objects, changed member by member (this form);
//   lists:  {member: {removed: [entry], added: [entry]}}
//                             members that are lists of texts: the entries removed, then the ones
//                             added at the end, as a save merges lists.
// A list whose change can't be said that way (an entry listed twice, an order changed) is set whole,
// and so is one whose removed and added entries are no shorter than the list itself. Documents are
// never changed in place: a changed one shares with the one it came from whatever did not change,
// so that telling what changed looks only where something did. A list the page edits remembers
// the edits that made it (`listWith`, `listWithout`), so that what changed in a list of a million
// is told from those, not by reading the list.

function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isTextList(value) {
  return Array.isArray(value) && value.every((entry) => typeof entry === "string");
}

function has(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// The members moved to another name in an object the page edits, {new name => old name}: what
// changed from the object it was copied from says that, not the member whole under its new name.
const moves = new WeakMap();

// Sets a member as data, whatever its name ("__proto__" included).
function put(object, key, value) {
  Object.defineProperty(object, key, { value: value, writable: true, enumerable: true, configurable: true });
}

// Moves the member `was` of `object`, a copy the page edits, to the name `name`.
export function moveMember(object, was, name) {
  let moved = moves.get(object);
  if (!moved) moves.set(object, (moved = new Map()));
  const from = moved.has(was) ? moved.get(was) : was;
  moved.delete(was);
  put(object, name, object[was]);
  delete object[was];
  if (from !== name) moved.set(name, from);
}

// Whether two JSON values are the same, looking only where they are not the same object.
export function same(a, b) {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i] && !same(a[i], b[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => has(b, key) && same(a[key], b[key]));
}

// About the bytes `entries` take as JSON.
function sizeOf(entries) {
  let size = 0;
  for (const entry of entries) size += entry.length + 3;
  return size;
}

// How each list the page made of another by its edits was made: {from, before, removed, added},
// `from` a WeakRef to the list it was made of, `before` that list's own record, if any, and the
// entries removed from it, then those added at its end. A record holds no list, only the edits,
// so that a list kept does not keep every list it was made of.
const edits = new WeakMap();
// The lists known to list no entry twice.
const distinct = new WeakSet();

function made(list, from, removed, added) {
  edits.set(list, { from: new WeakRef(from), before: edits.get(from), removed: removed, added: added });
  if (distinct.has(from)) distinct.add(list);
  return list;
}

// Notes that `list`, a list of texts, lists no entry twice, as whoever read it whole found.
export function noteDistinct(list) {
  distinct.add(list);
}

// Forgets how `list` was made: edits are told from it on, and those that made it are no longer
// needed (a list the draft starts from).
export function editFrom(list) {
  edits.delete(list);
}

// A new list of `list`, a list of texts, with `entries` added at its end, none of them listed in it
// nor twice.
export function listWith(list, entries) {
  return made(list.concat(entries), list, [], entries);
}

// A new list of `list` without the entries at `places`.
export function listWithout(list, places) {
  const sorted = Array.from(new Set(places)).sort((a, b) => a - b);
  let kept;
  // A few entries are cut out of a copy; of many, the others are taken one by one.
  if (sorted.length <= 64) {
    kept = list.slice();
    for (let at = sorted.length - 1; at >= 0; at -= 1) kept.splice(sorted[at], 1);
  } else {
    const gone = new Set(sorted);
    kept = list.filter((_, place) => !gone.has(place));
  }
  return made(kept, list, sorted.map((place) => list[place]), []);
}

// The removed and added entries that make `to` of `from`, told from the edits that made it of
// `from`: {removed, added}, the removed entries in the order `from` lists them; undefined where
// they do not tell (`to` was not made of `from` that way, `from` may list an entry twice, or an
// entry of `from` was removed and added again, which may change its place).
export function listEdits(from, to) {
  if (!distinct.has(from)) return undefined;
  const steps = [];
  for (let step = edits.get(to); ; step = step.before) {
    if (!step) return undefined;
    steps.push(step);
    if (step.from.deref() === from) break;
  }
  const removed = new Set();
  const added = new Set();
  for (const step of steps.reverse()) {
    for (const entry of step.removed) {
      if (added.has(entry)) added.delete(entry);
      else removed.add(entry);
    }
    for (const entry of step.added) {
      if (removed.has(entry)) return undefined;
      added.add(entry);
    }
  }
  // Several entries removed are put in the order of the list, as telling them by reading it does.
  const inOrder = removed.size > 1 ? from.filter((entry) => removed.has(entry)) : Array.from(removed);
  return { removed: inOrder, added: Array.from(added) };
}

// The same, told by reading both lists; null where it can't be said as entries removed and added.
function comparedChange(from, to) {
  if (!isTextList(from) || !isTextList(to)) return null;
  const before = new Set(from);
  const after = new Set(to);
  if (before.size !== from.length || after.size !== to.length) return null;
  const removed = [];
  let at = 0;
  // What stays keeps its order, and what is added comes after it.
  for (const entry of from) {
    if (!after.has(entry)) removed.push(entry);
    else if (to[at] === entry) at += 1;
    else return null;
  }
  const added = to.slice(at);
  if (added.some((entry) => before.has(entry))) return null;
  return { removed: removed, added: added };
}

// The removed and added entries that make `to` of `from`, both lists; null when they can't, or
// say no less than `to` itself.
function listChange(from, to) {
  const { removed, added } = listEdits(from, to) || comparedChange(from, to) || {};
  if (!removed) return null;
  // An entry takes three bytes or more: `to` is measured only where the change may be no shorter.
  const bytes = sizeOf(removed) + sizeOf(added);
  if (bytes >= 3 * to.length && bytes >= sizeOf(to)) return null;
  const change = {};
  if (removed.length) change.removed = removed;
  if (added.length) change.added = added;
  return change;
}

// The change that makes `to` of `from`, both objects.
export function documentChange(from, to) {
  const rename = {};
  const set = {};
  const remove = [];
  const changes = {};
  const lists = {};
  // Where each member of `to` stood in `from`.
  const formerly = new Map();
  for (const [name, was] of moves.get(to) || []) {
    if (has(to, name) && !has(from, name) && has(from, was) && !has(to, was)) {
      put(rename, name, was);
      formerly.set(name, was);
    }
  }
  const moved = new Set(formerly.values());
  for (const key of Object.keys(from)) if (!has(to, key) && !moved.has(key)) remove.push(key);
  for (const key of Object.keys(to)) {
    const value = to[key];
    const fromKey = formerly.has(key) ? formerly.get(key) : key;
    if (!has(from, fromKey)) {
      put(set, key, value);
      continue;
    }
    const was = from[fromKey];
    if (same(was, value)) continue;
    if (isObject(was) && isObject(value)) {
      put(changes, key, documentChange(was, value));
      continue;
    }
    const list = Array.isArray(was) && Array.isArray(value) ? listChange(was, value) : null;
    if (list) put(lists, key, list);
    else put(set, key, value);
  }
  const change = {};
  if (Object.keys(rename).length) change.rename = rename;
  if (Object.keys(set).length) change.set = set;
  if (remove.length) change.remove = remove;
  if (Object.keys(changes).length) change.change = changes;
  if (Object.keys(lists).length) change.lists = lists;
  return change;
}

// Whether `change` changes nothing.
export function isNoChange(change) {
  return isObject(change) && Object.keys(change).length === 0;
}

// `list` with `change` made to it: one reading of the list, whatever its length.
function changedList(list, change) {
  if (!Array.isArray(list) || !isObject(change)) return null;
  const removed = change.removed === undefined ? [] : change.removed;
  const added = change.added === undefined ? [] : change.added;
  if (!isTextList(removed) || !isTextList(added) || Object.keys(change).some((key) => key !== "removed" && key !== "added")) return null;
  const gone = new Set(removed);
  const fresh = new Set(added);
  if (gone.size !== removed.length || fresh.size !== added.length) return null;
  // Every entry removed was listed, and every one added is not left in it.
  const met = new Set();
  const kept = gone.size ? [] : list;
  for (const entry of list) {
    if (typeof entry !== "string") return null;
    if (gone.has(entry)) met.add(entry);
    else if (fresh.has(entry)) return null;
    else if (kept !== list) kept.push(entry);
  }
  if (met.size !== gone.size) return null;
  return gone.size || fresh.size ? made(kept.concat(added), list, removed, added) : list;
}

// Moves the members of `result` that `renames` names, one after the other; false when they do not
// fit (a member moved is missing, or named twice; one is there already under the new name).
function renamed(result, renames) {
  if (!isObject(renames)) return false;
  const taken = new Set();
  for (const name of Object.keys(renames)) {
    const was = renames[name];
    if (typeof was !== "string" || taken.has(was) || !has(result, was) || has(result, name)) return false;
    taken.add(was);
    put(result, name, result[was]);
    delete result[was];
  }
  return true;
}

// The document `change` makes of `document`, sharing what it does not change; null when it does
// not fit (a member it changes is missing or of another kind, an entry it removes is not listed or
// one it adds is, a member moved is missing or its new name taken).
export function changedDocument(document, change) {
  if (!isObject(document) || !isObject(change)) return null;
  const result = {};
  for (const key of Object.keys(document)) put(result, key, document[key]);
  if (has(change, "rename") && !renamed(result, change.rename)) return null;
  for (const part of Object.keys(change)) {
    const members = change[part];
    if (part === "rename") continue;
    if (part === "remove") {
      if (!isTextList(members) || members.some((key) => !has(result, key))) return null;
      for (const key of members) delete result[key];
    } else if (part === "set") {
      if (!isObject(members)) return null;
      for (const key of Object.keys(members)) put(result, key, members[key]);
    } else if (part === "change" || part === "lists") {
      if (!isObject(members)) return null;
      for (const key of Object.keys(members)) {
        if (!has(result, key)) return null;
        const changed = part === "change" ? changedDocument(result[key], members[key]) : changedList(result[key], members[key]);
        if (changed === null) return null;
        put(result, key, changed);
      }
    } else {
      return null;
    }
  }
  return result;
}
