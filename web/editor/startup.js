// Start-up of the owner editor. Checks that the page carries the toolbar and the session's
// request token, loads the editor context and the dialogs, and then runs the editing modules,
// which follow this part in the assembled script. The closing part (startup-end.js) ends it.
(() => {
"use strict";
const host = document.getElementById("plim-owner-root");
if (!host) return;
const shadow = host.shadowRoot;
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
// The toolbar is fixed at the top of the window; the page moves down by its height so that
// nothing of the site hides under it.
const reserve = () => {
  document.body.style.marginTop = Math.ceil(host.getBoundingClientRect().height) + "px";
};
reserve();
if (window.ResizeObserver) new ResizeObserver(reserve).observe(host);
const editingKey = "plim-editing:" + (host.dataset.email || "");
let editingOn = true;
try {
  editingOn = sessionStorage.getItem(editingKey) !== "off";
} catch (e) {}
const editSwitch = shadow.getElementById("edit");
const detailsButton = shadow.getElementById("details");
if (editSwitch) editSwitch.setAttribute("aria-checked", editingOn ? "true" : "false");
if (detailsButton) detailsButton.disabled = !editingOn;

const timed = (url, options, ms) => {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), ms);
  return fetch(url, Object.assign({}, options, { signal: abort.signal })).finally(() =>
    clearTimeout(timer));
};
const settle = (promise) => promise.then((value) => ({ ok: true, value }), () => ({ ok: false }));
const context = settle(
  timed("/admin/editor-context?route=" + encodeURIComponent(location.pathname), {
    cache: "no-store",
    credentials: "same-origin",
    headers: { "X-CSRF-Token": meta.content },
  }, 15000).then((r) => {
    if (!r.ok) throw new Error("status " + r.status);
    return r.json();
  }));
const toolbar = settle(
  timed("/admin/assets/toolbar.html", { credentials: "same-origin" }, 15000).then((r) => {
    if (!r.ok) throw new Error("status " + r.status);
    return r.text();
  }));

Promise.all([context, toolbar]).then(([ctx, bar]) => {
  if (!ctx.ok || !ctx.value || !ctx.value.page) {
    fail("Could not load editor. Refresh the page and sign in again.");
    return;
  }
  if (!host.dataset.version || host.dataset.version !== ctx.value.page.version) {
    fail("The page changed or the toolbar version is missing. Refresh before editing.");
    return;
  }
  if (!bar.ok) {
    fail("Could not load the toolbar.");
    return;
  }
  const markup = document.createElement("template");
  markup.innerHTML = bar.value;
  shadow.appendChild(markup.content);
  const c = ctx.value;
  host.dataset.csrf = meta.content;
  host.dataset.email = c.email;
  host.dataset.shared = JSON.stringify(c.shared || []);
  host.dataset.page = JSON.stringify(c.page);
  host.dataset.photos = JSON.stringify(c.photos || {});
  host.dataset.media = JSON.stringify(c.media || {});
  host.dataset.photoPlaceholder = c.photoPlaceholder || "";
  host.dispatchEvent(new CustomEvent("editor-ready"));
