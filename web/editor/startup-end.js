// The closing part of the start-up script: loads the editor context and the dialogs in
// parallel, checks that the page is the one the context describes, stores the context on the
// host and runs the modules.
const settle = (promise) => promise.then((value) => ({ ok: true, value }), () => ({ ok: false }));
const context = settle(
  timed("/admin/editor-context?route=" + encodeURIComponent(location.pathname), {
    cache: "no-store",
    credentials: "same-origin",
    headers: { "X-CSRF-Token": csrf },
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
  host.dataset.csrf = csrf;
  host.dataset.email = c.email;
  host.dataset.shared = JSON.stringify(c.shared || []);
  host.dataset.page = JSON.stringify(c.page);
  host.dataset.photos = JSON.stringify(c.photos || {});
  host.dataset.media = JSON.stringify(c.media || {});
  host.dataset.photoPlaceholder = c.photoPlaceholder || "";
  for (const run of modules) run();
  host.dispatchEvent(new CustomEvent("editor-ready"));
}).catch((e) => {
  fail("Could not load editor. Refresh the page and sign in again.");
  console.error(e);
});
})();
