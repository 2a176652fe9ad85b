// Start-up of the owner editor.
//
// editor.js is one function: this part opens it and checks the page, the four modules follow
// (inline.js, collections.js, theme.js, media.js; each adds one function to `modules`), and
// startup-end.js loads the editor context and the dialogs, then runs the modules in that order
// and closes the function. The modules share this scope (host, shadow, byId, csrf, timed,
// post, fail, editingPreferred, setEditingPreferred, randomId, utf8Length, clipBytes and the
// upload limits) and talk to each other through properties of the toolbar host and events
// dispatched on it:
//
//   host.ownerEditing      (inline.js)
//     isEditing()          regions are editable now
//     canEdit()            editing may start: started, not saving, session alive
//     changed()            a module's draft changed: recompute the dirty state and the status
//     open() / close()     start / stop editing (close keeps the drafts; callers confirm first)
//     editableNodes()      the elements of the editable regions, in page order
//     dirty()              anything unsaved, page or module
//   host.ownerCollections  (inline.js)
//     groups               [{name, label, parent, start, end, template, items: [{id, nodes}]}]
//                          items in page order; nodes are the item's sibling nodes
//     addItem(group)       a new item from the prototype after the last one, or null at the cap
//     moveItem(group, from, to), removeItem(group, index)
//     photos()             the photo library: id -> {src, alt, ...}, new uploads included
//     setPhoto(img, id, src, alt), addPhoto(id, entry)
//     clearActive()        blur the focused region
//   host.collectionUI      (collections.js)
//     hasUploads(), appendUploads(form, media), updateState(), start(), stop()
//   host.mediaSnips        (media.js)
//     dirty(), start(), stop(), reset(),
//     body() -> {media: [MediaEdit], files: [[part name, File]]}
//   events on host: "theme-open" (inline asks the theme panel to open), "theme-closed" (the
//   panel closed), "dev-reload-check" (cancelable; cancelled while the panel holds changes).
(() => {
"use strict";
const host = document.getElementById("plim-owner-root");
if (!host) return;
const shadow = host.shadowRoot;
const modules = [];
const byId = (id) => shadow.getElementById(id);

// Shows a start-up or module error where the owner looks (the toolbar's status area, else the
// host) and in the console.
const fail = (message) => {
  const area = (shadow && shadow.getElementById("status")) || host;
  const alert = document.createElement("span");
  alert.setAttribute("role", "alert");
  alert.textContent = message;
  area.replaceChildren(alert);
  console.error("plim: " + message);
};

const meta = document.querySelector('meta[name="csrf-token"]');
if (!meta || !meta.content) {
  fail("Missing csrf-token meta tag in the layout.");
  return;
}
if (!shadow) {
  fail("Update site/admin/_toolbar.html to include the declarative toolbar shell.");
  return;
}
const csrf = meta.content;

// The toolbar is fixed at the top of the window; the page moves down by its height so that
// nothing of the site hides under it.
const reserve = () => {
  document.body.style.marginTop = Math.ceil(host.getBoundingClientRect().height) + "px";
};
reserve();
if (window.ResizeObserver) new ResizeObserver(reserve).observe(host);

// The editing preference lives in session storage per owner address; "off" turns editing off.
const editingKey = "plim-editing:" + (host.dataset.email || "");
const editingPreferred = () => {
  try {
    return sessionStorage.getItem(editingKey) !== "off";
  } catch (e) {
    return true;
  }
};
const setEditingPreferred = (on) => {
  try {
    if (on) sessionStorage.removeItem(editingKey);
    else sessionStorage.setItem(editingKey, "off");
  } catch (e) {}
};
{
  const on = editingPreferred();
  const editSwitch = byId("edit");
  const detailsButton = byId("details");
  if (editSwitch) editSwitch.setAttribute("aria-checked", on ? "true" : "false");
  if (detailsButton) detailsButton.disabled = !on;
}

// fetch with a deadline: the promise rejects when `ms` pass first.
const timed = (url, options, ms) => {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), ms);
  return fetch(url, Object.assign({}, options, { signal: abort.signal })).finally(() =>
    clearTimeout(timer));
};

// 10 letters and digits drawn by rejection sampling: bytes of 248 and above are dropped, so
// that every character is equally likely. Callers check uniqueness themselves.
const idAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const randomId = () => {
  let id = "";
  while (id.length < 10) {
    for (const b of crypto.getRandomValues(new Uint8Array(16))) {
      if (b < 248 && id.length < 10) id += idAlphabet[b % 62];
    }
  }
  return id;
};

// Text lengths as the server counts them, and a cut that keeps whole characters.
const utf8Length = (text) => new TextEncoder().encode(text).length;
const clipBytes = (text, max) => {
  let out = "";
  let used = 0;
  for (const ch of text) {
    used += utf8Length(ch);
    if (used > max) break;
    out += ch;
  }
  return out;
};

// Upload limits the server enforces: a photo, and all files of one save.
const mib = 1048576;
const photoLimit = 8 * mib;
const saveLimit = 38 * mib;

// POSTs a form (URLSearchParams or FormData) with the session's token, refusing redirects.
const post = (url, body, ms) =>
  timed(url, {
    method: "POST",
    body,
    credentials: "same-origin",
    redirect: "error",
    headers: { "X-CSRF-Token": csrf },
  }, ms);
