// A starter site under the real `plim dev`, an owner signed in through the email preview, and
// the editor started in headless chromium.
//
//   const site = await startSite();          // plim new + plim admin + plim dev -port 0
//   const browser = await launch();
//   const page = await signIn(browser, site); // a page signed in as owner@example.com
//   await openEditor(page, site, "/team");    // the page with editing started
//   ...
//   await browser.close(); await site.stop();
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const plimBinary = process.env.PLIM_BINARY || "plim";
export const sharedDir = process.env.PLIM_SHARED_DIR ||
  path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../../../shared");
export const ownerEmail = "owner@example.com";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function run(args, cwd, env) {
  const r = spawnSync(plimBinary, args, { cwd, env, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`plim ${args.join(" ")}: ${r.stdout}${r.stderr}`);
  return r;
}

// Creates the starter site "studio" in a new temporary folder and starts plim dev on it. The
// xdg-open stand-in records the email previews dev opens. `prepare(root)`, when given, changes
// the site's files before dev starts (as a developer would).
export async function startSite({ prepare } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "plim-browser-"));
  const bin = path.join(tmp, "bin");
  fs.mkdirSync(bin);
  const opened = path.join(tmp, "opened.txt");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  const env = Object.assign({}, process.env, { PATH: bin + ":" + process.env.PATH });
  run(["new", "--starter", "studio", "--skip-git"], tmp, env);
  const root = path.join(tmp, "studio");
  run(["admin", ownerEmail], root, env);
  if (prepare) prepare(root);

  const dev = spawn(plimBinary, ["dev", "-port", "0"], { cwd: root, env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  dev.stdout.on("data", (d) => (out += d));
  dev.stderr.on("data", (d) => (err += d));
  let port = 0;
  for (let i = 0; i < 600 && !port; i++) {
    const m = out.match(/Website {2}http:\/\/127\.0\.0\.1:(\d+)/);
    if (m) port = Number(m[1]);
    else if (dev.exitCode !== null) break;
    else await sleep(50);
  }
  if (!port) {
    dev.kill("SIGKILL");
    throw new Error("plim dev did not start: " + out + err);
  }
  return {
    root,
    tmp,
    port,
    url: `http://127.0.0.1:${port}`,
    opened,
    log: () => out + err,
    file: (rel) => fs.readFileSync(path.join(root, rel), "utf8"),
    write: (rel, text) => fs.writeFileSync(path.join(root, rel), text),
    // A (sparse) file of `bytes` zero bytes named `name`, for checks of names and sizes only.
    sized(name, bytes) {
      const dir = path.join(tmp, "files", String(bytes));
      fs.mkdirSync(dir, { recursive: true });
      const file = path.join(dir, name);
      fs.writeFileSync(file, "");
      fs.truncateSync(file, bytes);
      return file;
    },
    async stop() {
      dev.kill("SIGINT");
      for (let i = 0; i < 200 && dev.exitCode === null; i++) await sleep(25);
      if (dev.exitCode === null) dev.kill("SIGKILL");
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-dev-shm-usage"],
  });
}

function previews(site) {
  return fs.existsSync(site.opened) ? fs.readFileSync(site.opened, "utf8").split("\n").filter(Boolean) : [];
}

// A new browser context signed in as the owner, and its page (at the home page). Page errors
// and console errors are collected in page.errors.
export async function signIn(browser, site, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  // Errors of the page's scripts and the editor. Resources the sandbox cannot reach (web fonts)
  // and view transitions cut short by a reload are the site's, not the editor's.
  page.errors = [];
  const ours = (text) => !/Failed to load resource|ViewTransition|Transition was aborted/.test(text);
  page.on("pageerror", (e) => { if (ours(String(e))) page.errors.push(String(e)); });
  page.on("console", (m) => { if (m.type() === "error" && ours(m.text())) page.errors.push(m.text()); });
  // A loaded machine can leave the first request for a code unanswered for long; one more try.
  let before = 0;
  for (let attempt = 1; ; attempt++) {
    await page.goto(site.url + "/admin");
    await page.fill("input[name=email]", ownerEmail);
    before = previews(site).length;
    await page.click("button[type=submit]");
    try {
      await page.waitForSelector(".code-input input", { timeout: 20000 });
      break;
    } catch (e) {
      if (attempt === 2) throw e;
    }
  }
  let url;
  for (let i = 0; i < 400 && !url; i++) {
    const lines = previews(site);
    if (lines.length > before) url = lines[lines.length - 1];
    else await sleep(50);
  }
  if (!url) throw new Error("no email preview opened");
  const mail = await context.newPage();
  await mail.goto(url);
  const code = (await mail.content()).match(/Your sign-in code is (\d{6})/)[1];
  await mail.close();
  await page.keyboard.type(code);
  await Promise.all([page.waitForURL((u) => !u.pathname.startsWith("/admin")), page.click("button[type=submit]")]);
  return page;
}

// The set-up most test files share: a starter site under plim dev (`options` as for
// startSite), chromium, and a page signed in as the owner. closeSession ends them.
export async function openSession(options) {
  const site = await startSite(options);
  const browser = await launch();
  const page = await signIn(browser, site);
  return { site, browser, page };
}
export async function closeSession({ site, browser }) {
  await browser?.close();
  await site?.stop();
}

// Goes to `route` and waits until the editor has started editing.
export async function openEditor(page, site, route) {
  try {
    await page.goto(site.url + route);
  } catch (e) {
    // A development reload the page started itself can cut the navigation short; go again.
    if (!String(e).includes("ERR_ABORTED")) throw e;
    await page.goto(site.url + route);
  }
  await page.waitForFunction(() => {
    const h = document.getElementById("plim-owner-root");
    return h && h.ownerEditing && h.ownerEditing.isEditing();
  });
}

// Saves through the toolbar and waits until the page is editable again on the server's latest
// revision, once that revision has stayed put for a moment (so that no late reload lands in the
// test's next step).
export async function saveAndSettle(page, site) {
  const revision = async () => Number(await (await fetch(site.url + "/_plim/reload")).text());
  const before = await revision();
  await Promise.all([page.waitForEvent("load"), toolbar(page, "save").click()]);
  // The save publishes once; the revision then stays put (300 ms without a change).
  let now = await revision();
  for (let i = 0; i < 100 && now < before + 1; i++) {
    await sleep(50);
    now = await revision();
  }
  for (let quiet = 0; quiet < 6; quiet++) {
    await sleep(50);
    const later = await revision();
    if (later !== now) {
      now = later;
      quiet = -1;
    }
  }
  for (let attempt = 0; ; attempt++) {
    try {
      await page.waitForFunction((rev) => {
        const h = document.getElementById("plim-owner-root");
        return h && h.dataset.revision === String(rev) && h.ownerEditing && h.ownerEditing.isEditing();
      }, now);
      return;
    } catch (e) {
      if (attempt >= 3) throw e; // a reload in between destroys the context; look again
    }
  }
}

// The toolbar's shadow root element with `id`, as a locator.
export const toolbar = (page, id) => page.locator("#plim-owner-root").locator("#" + id);

// Runs `action`, which closes the editor's dialog `id`, and waits until the dialog's close
// event has been handled. Browsers hide a dialog at once but fire its close event in a task of
// its own, and the editor acts on that event (a draft applied, focus given back), so a test
// that checks right after the dialog is hidden can see the page before it.
export async function closeDialog(page, id, action) {
  await page.evaluate((id) => {
    const dialog = document.getElementById("plim-owner-root").shadowRoot.getElementById(id);
    window.plimDialogClosed = false;
    // Listeners run in the order they were added: the editor's has run when this one does.
    dialog.addEventListener("close", () => (window.plimDialogClosed = true), { once: true });
  }, id);
  await action();
  await page.waitForFunction(() => window.plimDialogClosed);
}
