// The theme panel as an owner uses it: open, edit colours, fonts and fluid scales with a live
// preview, save into site/css/theme.css, the failure answers, discarding and closing.
import assert from "node:assert/strict";
import os from "node:os";
import path from "node:path";
import { after, before, beforeEach, test } from "node:test";
import AxeBuilder from "@axe-core/playwright";
import { closeSession, openSession, toolbar } from "./support/site.mjs";

let site;
let browser;
let page;
let starterTheme;
// Families the stand-in font service knows; any other answers 400 as the real one does.
const knownFamilies = new Set(["Lora", "Source Sans 3", "Fraunces", "Inter"]);

before(async () => {
  ({ site, browser, page } = await openSession());
  starterTheme = site.file("site/css/theme.css");
  await page.context().route("https://fonts.googleapis.com/**", (route) => {
    const families = new URL(route.request().url()).searchParams.getAll("family");
    const known = families.every((f) => knownFamilies.has(f.split(":")[0]));
    return route.fulfill({ status: known ? 200 : 400, contentType: "text/css", body: known ? "/* fonts */" : "" });
  });
});
after(() => closeSession({ site, browser }));
beforeEach(async () => {
  await page.unrouteAll({ behavior: "wait" });
  page.errors.length = 0;
});

const panel = () => toolbar(page, "theme-panel");
const status = () => toolbar(page, "theme-status");
const field = (name) => toolbar(page, "theme-field" + name.slice(1));
const groupToggle = (name) => panel().locator(".plim-theme__group-toggle", { hasText: name });
const rootProperty = (name) => page.evaluate((n) => {
  const s = document.documentElement.style;
  return { value: s.getPropertyValue(n), priority: s.getPropertyPriority(n) };
}, name);
const computed = (name) => page.evaluate((n) =>
  getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

// The dev server's revision, to wait until a theme file written by a test is live and the
// server has settled, so that no late reload replaces the page of the next test.
const revision = async () => (await fetch(site.url + "/_plim/reload")).text();
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function writeTheme(text) {
  const old = await revision();
  site.write("site/css/theme.css", text);
  for (let i = 0; i < 400 && (await revision()) === old; i++) await pause(25);
  for (let quiet = 0, last = await revision(); quiet < 4; quiet++) {
    await pause(250);
    const now = await revision();
    if (now !== last) [quiet, last] = [-1, now];
  }
}

// Goes to /team and opens the panel the way the owner does: the Theme button when page editing
// runs, otherwise the event the inline module sends.
async function openTheme(viewport, { loaded = true } = {}) {
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(site.url + "/team");
  await page.waitForFunction(() => {
    const h = document.getElementById("plim-owner-root");
    return h && h.dataset.page && h.shadowRoot.getElementById("theme-panel");
  });
  const inline = await page.evaluate(() => Boolean(document.getElementById("plim-owner-root").ownerEditing));
  if (inline) {
    await toolbar(page, "theme").click();
  } else {
    await page.evaluate(() => {
      const h = document.getElementById("plim-owner-root");
      h.shadowRoot.querySelector("section").inert = false;
      h.shadowRoot.getElementById("theme").focus();
      h.dispatchEvent(new CustomEvent("theme-open"));
    });
  }
  if (loaded) await panel().locator(".plim-theme__group-toggle").first().waitFor();
  else await panel().waitFor();
}

async function openGroup(name) {
  const toggle = groupToggle(name);
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
}

// The next confirm dialog: its message, answered with `accept`.
function nextDialog(accept) {
  return new Promise((resolve) => page.once("dialog", async (d) => {
    const message = d.message();
    if (accept) await d.accept();
    else await d.dismiss();
    resolve(message);
  }));
}

const serious = (violations) => violations.filter((v) => v.impact === "serious" || v.impact === "critical");

test("the panel shows the theme in its groups, one open at a time, accessibly", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    await openTheme(viewport);
    const names = await panel().locator(".plim-theme__group-toggle").allTextContents();
    assert.deepEqual(names, ["Brand colors", "Neutral colors", "Semantic colors", "Page colors",
      "Typography", "Text sizes", "Spacing", "Layout", "Shape & shadows", "Forms"]);
    const expanded = () => panel().locator('.plim-theme__group-toggle[aria-expanded="true"]').allTextContents();
    assert.deepEqual(await expanded(), ["Brand colors"]);
    await groupToggle("Typography").click();
    assert.deepEqual(await expanded(), ["Typography"]);
    assert.equal(await field("--font-body").inputValue(), '"Inter", system-ui, sans-serif');
    assert.equal(await panel().locator("label", { hasText: "Body Font" }).count(), 1);
    assert.equal(await panel().locator(".plim-theme__swatch").count(), 6);

    const { violations } = await new AxeBuilder({ page })
      .include([["#plim-owner-root", "#theme-panel"]]).analyze();
    assert.deepEqual(serious(violations).map((v) =>
      v.id + ": " + v.help + " " + JSON.stringify(v.nodes.map((n) => n.target))), []);
    if (process.env.PLIM_SCREENSHOTS) {
      await page.screenshot({ path: path.join(os.tmpdir(), `theme-panel-${viewport.width}.png`) });
    }
    await page.keyboard.press("Escape");
    await panel().waitFor({ state: "hidden" });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  // axe reads the site's own font stylesheet with a fetch, which the page's policy refuses.
  assert.deepEqual(page.errors.filter((e) => !e.startsWith("Connecting to 'https://fonts.googleapis.com/")), []);
});

test("a colour typed or picked is previewed on the page at once", async () => {
  await openTheme();
  await field("--brand-1").fill("#ff0000");
  assert.deepEqual(await rootProperty("--brand-1"), { value: "#ff0000", priority: "important" });
  assert.equal(await panel().locator('input[aria-label="Brand 1 picker"]').inputValue(), "#ff0000");

  await panel().locator('input[aria-label="Brand 2 picker"]').fill("#00aa11");
  assert.equal(await field("--brand-2").inputValue(), "#00aa11");
  assert.equal(await computed("--brand-2"), "#00aa11");
  assert.equal(await toolbar(page, "theme-save").isEnabled(), true);

  // A page colour is one of the neutral and brand colours.
  await openGroup("Page colors");
  const options = await field("--bg-color").locator("option").evaluateAll((os) => os.map((o) => o.value));
  assert.ok(options.includes("var(--brand-3)") && options.includes("var(--white)"), options.join());
  assert.ok(!options.includes("var(--link-color)"));
  await field("--bg-color").selectOption("var(--brand-3)");
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(245, 239, 228)");
  await Promise.all([nextDialog(true), toolbar(page, "theme-cancel").click()]);
});

// Values the panel refuses, with the reason it shows; nothing is previewed and Save stays off.
const refused = [
  { group: "Brand colors", name: "--brand-1", value: "not-a-colour", reason: "Enter a color" },
  { group: "Brand colors", name: "--brand-1", value: "url(x.png)", reason: "Enter a color" },
  { group: "Typography", name: "--font-body", value: "12 Fonts, serif", reason: 'Enter a font family, such as "Lora", serif.' },
  { group: "Typography", name: "--font-body", value: "a,b,c,d,e,f,g,h,i,j,k", reason: "at most 10 fonts" },
  { group: "Typography", name: "--font-weight-body", value: "heavy", reason: "Enter a weight" },
  { group: "Layout", name: "--container-max", value: "red", reason: "Enter a length" },
  { group: "Shape & shadows", name: "--shadow", value: "0 0 4px expression(x)", reason: "Enter a shadow" },
  { group: "Shape & shadows", name: "--border", value: "1px solid /* x */ red", reason: "Enter a border" },
];

test("values the browser does not accept are refused", async () => {
  await openTheme();
  for (const c of refused) {
    await openGroup(c.group);
    const original = await field(c.name).inputValue();
    const before = await rootProperty(c.name);
    await field(c.name).fill(c.value);
    assert.equal(await field(c.name).getAttribute("aria-invalid"), "true", c.value);
    assert.match(await toolbar(page, "theme-field" + c.name.slice(1) + "-error").textContent(),
      new RegExp(c.reason.replace(/[.*+?()[\]"]/g, "\\$&")), c.value);
    assert.deepEqual(await rootProperty(c.name), before, c.value);
    assert.equal(await toolbar(page, "theme-save").isEnabled(), false, c.value);
    await field(c.name).fill(original);
    assert.equal(await field(c.name).getAttribute("aria-invalid"), "false");
  }
  // Unitless line heights are lengths of their own kind, and fine.
  await openGroup("Typography");
  await field("--font-line-height").fill("1.5");
  assert.equal(await field("--font-line-height").getAttribute("aria-invalid"), "false");
  await Promise.all([nextDialog(true), toolbar(page, "theme-close").click()]);
});

test("text scale settings update the samples and the page's sizes", async () => {
  await openTheme();
  await openGroup("Text sizes");
  const sample = (v) => panel().locator(`li[data-variable="${v}"]`);
  assert.equal(await sample("--text-base").getAttribute("data-clamp"), "clamp(0.875rem, 0.8125rem + 0.3125vw, 1.125rem)");
  assert.equal(await toolbar(page, "theme-text-minRatio").locator("option:checked").textContent(), "1.25 Major Third");

  await toolbar(page, "theme-text-minBase").fill("16");
  const base = "clamp(1rem, 0.9688rem + 0.1563vw, 1.125rem)";
  assert.equal(await sample("--text-base").getAttribute("data-clamp"), base);
  assert.match(await sample("--text-base").textContent(), /16 – 18 px/);
  assert.deepEqual(await rootProperty("--text-base"), { value: base, priority: "important" });

  await toolbar(page, "theme-text-minRatio").selectOption("1.2");
  assert.equal(await sample("--text-lg").getAttribute("data-clamp"), "clamp(1.2rem, 1.102rem + 0.4884vw, 1.591rem)");
  assert.equal(await rootProperty("--text-lg").then((p) => p.value), "clamp(1.2rem, 1.102rem + 0.4884vw, 1.591rem)");

  // Settings that make no scale: said, not previewed, not saved.
  const cases = [
    ["theme-text-maxViewport", "300", "The large screen width must be above the small one."],
    ["theme-text-maxViewport", "10001", "Screen widths go from 100 to 10000 px."],
    ["theme-text-minBase", "0", "Base sizes go from 1 to 200 px."],
    ["theme-text-maxBase", "", "Enter a number in every box."],
  ];
  for (const [id, value, message] of cases) {
    const input = toolbar(page, id);
    const old = await input.inputValue();
    await input.fill(value);
    assert.equal(await panel().locator(".plim-theme__scale .plim-theme__error").first().textContent(), message, id + "=" + value);
    assert.equal(await toolbar(page, "theme-save").isEnabled(), false);
    assert.equal(await rootProperty("--text-base").then((p) => p.value), "", id + "=" + value);
    await input.fill(old);
  }
  assert.equal(await rootProperty("--text-base").then((p) => p.value), base);
  await Promise.all([nextDialog(true), page.keyboard.press("Escape")]);
  assert.equal(await rootProperty("--text-base").then((p) => p.value), "");
});

test("saving writes theme.css and the reloaded page shows it", async (t) => {
  t.after(() => writeTheme(starterTheme));
  await openTheme();
  await field("--brand-2").fill("#123456");
  await openGroup("Text sizes");
  await toolbar(page, "theme-text-minBase").fill("16");
  const posted = page.waitForRequest((r) => r.url().endsWith("/admin/theme") && r.method() === "POST");
  await Promise.all([page.waitForEvent("load"), toolbar(page, "theme-save").click()]);
  const form = new URLSearchParams((await posted).postData());
  assert.ok(form.get("csrf"));
  const edit = JSON.parse(form.get("edit"));
  assert.deepEqual(edit.changes, { "--brand-2": "#123456" });
  assert.deepEqual(edit.scales, { text: { settings: { minViewport: 320, maxViewport: 1600, minBase: 16, maxBase: 18, minRatio: 1.25, maxRatio: 1.414 }, replace: false } });

  const css = site.file("site/css/theme.css");
  assert.match(css, /--brand-2: #123456; \/\* Marigold/);
  // The server's formula gives what the panel previewed.
  assert.match(css, /--text-base: clamp\(1rem, 0\.9688rem \+ 0\.1563vw, 1\.125rem\);/);
  assert.match(css, /Min base size: 16px/);
  await page.waitForFunction(() =>
    getComputedStyle(document.documentElement).getPropertyValue("--brand-2").trim() === "#123456");
  assert.equal(await rootProperty("--brand-2").then((p) => p.value), "");
});

test("a custom scale is replaced only after the owner confirms", async (t) => {
  t.after(() => writeTheme(starterTheme));
  await writeTheme(starterTheme
    .replace("Min ratio: 1.25", "Min ratio: 1.3")
    .replace(/--text-lg: [^;]+;/, "--text-lg: 1.4rem;"));
  await openTheme();
  await openGroup("Text sizes");
  const box = panel().locator(".plim-theme__scale").first();
  assert.match(await box.textContent(), /Custom scale/);
  assert.equal(await toolbar(page, "theme-text-minBase").isDisabled(), true);
  assert.equal(await toolbar(page, "theme-text-minRatio").locator("option:checked").textContent(), "1.3 Custom");

  const replace = box.getByRole("button", { name: "Replace with generated scale" });
  await Promise.all([nextDialog(false), replace.click()]);
  assert.equal(await toolbar(page, "theme-text-minBase").isDisabled(), true);
  assert.equal(await toolbar(page, "theme-save").isEnabled(), false);

  const lg = panel().locator('li[data-variable="--text-lg"]');
  assert.equal(await lg.getAttribute("data-clamp"), "1.4rem");
  assert.match(await lg.textContent(), /set by hand/);

  await Promise.all([nextDialog(true), replace.click()]);
  assert.equal(await toolbar(page, "theme-text-minBase").isDisabled(), false);
  const generated = await lg.getAttribute("data-clamp");
  assert.match(generated, /^clamp\(/);
  assert.equal(await rootProperty("--text-lg").then((p) => p.value), generated);
  assert.equal(await toolbar(page, "theme-save").isEnabled(), true);
  const posted = page.waitForRequest((r) => r.url().endsWith("/admin/theme") && r.method() === "POST");
  await Promise.all([page.waitForEvent("load"), toolbar(page, "theme-save").click()]);
  const edit = JSON.parse(new URLSearchParams((await posted).postData()).get("edit"));
  assert.equal(edit.scales.text.replace, true);
  assert.equal(edit.scales.text.settings.minRatio, 1.3);
  const css = site.file("site/css/theme.css");
  assert.ok(css.includes("--text-lg: " + generated + ";"), css);
  assert.match(css, /Min ratio: 1\.3\n/);
});

// Answers of the server the panel cannot use, and what the owner reads then.
const failures = [
  { name: "the theme cannot be read", method: "GET", status: 409, message: "Theme unavailable. Ask your developer to check css/theme.css." },
  { name: "the theme answer is no theme", method: "GET", status: 200, body: "{}", message: "Theme unavailable. Ask your developer to check css/theme.css." },
  { name: "the theme request fails", method: "GET", abort: true, message: "Theme unavailable. Ask your developer to check css/theme.css." },
  { name: "the session expired", method: "POST", status: 403, message: "Your session expired. Copy your changes before signing in again." },
  { name: "the save is refused", method: "POST", status: 409, message: "Could not save. The theme may have changed. Your preview is still here; copy your changes before reloading." },
  { name: "the server fails", method: "POST", status: 500, message: "Could not save. The theme may have changed. Your preview is still here; copy your changes before reloading." },
  { name: "the connection drops", method: "POST", abort: true, message: "Could not save. The theme may have changed. Your preview is still here; copy your changes before reloading." },
];

for (const c of failures) {
  test("the panel says so when " + c.name, async () => {
    await page.route("**/admin/theme", (route) => {
      if (route.request().method() !== c.method) return route.fallback();
      if (c.abort) return route.abort();
      return route.fulfill({ status: c.status, contentType: "application/json", body: c.body || "" });
    });
    await openTheme(undefined, { loaded: c.method !== "GET" });
    if (c.method === "POST") {
      await field("--brand-1").fill("#abcdef");
      await toolbar(page, "theme-save").click();
    }
    await status().locator("[role=alert]").waitFor();
    assert.equal(await status().textContent(), c.message);
    if (c.method === "POST") {
      assert.equal(await rootProperty("--brand-1").then((p) => p.value), "#abcdef");
      assert.equal(await panel().isVisible(), true);
      assert.equal(await toolbar(page, "theme-save").isEnabled(), true);
      assert.equal(site.file("site/css/theme.css"), starterTheme);
      await Promise.all([nextDialog(true), toolbar(page, "theme-close").click()]);
    }
  });
}

const countClosed = () => page.evaluate(() => {
  window.themeClosed = 0;
  document.getElementById("plim-owner-root").addEventListener("theme-closed", () => window.themeClosed++);
});

test("closing asks before discarding and puts the page's values back", async () => {
  await openTheme();
  await countClosed();
  const reloadVetoed = () => page.evaluate(() => {
    const e = new CustomEvent("dev-reload-check", { cancelable: true });
    document.getElementById("plim-owner-root").dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(await reloadVetoed(), false);
  await field("--brand-1").fill("#ff00ff");
  assert.equal(await reloadVetoed(), true);

  for (const close of [() => toolbar(page, "theme-close").click(), () => page.keyboard.press("Escape")]) {
    const [message] = await Promise.all([nextDialog(false), close()]);
    assert.equal(message, "Discard theme changes? Choose Cancel to save them first.");
    assert.equal(await panel().isVisible(), true);
    assert.equal(await computed("--brand-1"), "#ff00ff");
  }
  await Promise.all([nextDialog(true), toolbar(page, "theme-cancel").click()]);
  await panel().waitFor({ state: "hidden" });
  assert.equal(await computed("--brand-1"), "#1f5c4a");
  assert.deepEqual(await rootProperty("--brand-1"), { value: "", priority: "" });
  assert.equal(await page.evaluate(() => window.themeClosed), 1);
  assert.equal(await reloadVetoed(), false);
  const inline = await page.evaluate(() => document.getElementById("plim-owner-root").ownerEditing);
  if (inline) await page.waitForFunction(() => document.getElementById("plim-owner-root").ownerEditing.isEditing());

  // Without changes Escape closes at once and focus goes back to the Theme button.
  await openTheme();
  await countClosed();
  await page.keyboard.press("Escape");
  await panel().waitFor({ state: "hidden" });
  assert.equal(await page.evaluate(() => document.getElementById("plim-owner-root").shadowRoot.activeElement?.id), "theme");
  assert.equal(await page.evaluate(() => window.themeClosed), 1);
});

test("a development reload waits while the panel holds changes", async (t) => {
  t.after(() => writeTheme(starterTheme));
  await openTheme();
  if (!(await page.evaluate(() => Boolean(document.getElementById("plim-owner-root").ownerEditing)))) {
    t.skip("page editing is not part of this build");
    return;
  }
  await field("--brand-1").fill("#ff00ff");
  await page.evaluate(() => (window.samePage = true));
  await writeTheme(starterTheme.replace("/* Forest:", "/* Forest green:"));
  // Two polls after the change: a reload would have replaced the page by the second.
  const poll = () => page.waitForResponse((r) => r.url().endsWith("/_plim/reload"));
  await poll();
  await poll();
  assert.equal(await page.evaluate(() => window.samePage), true);
  assert.equal(await panel().isVisible(), true);
  assert.equal(await computed("--brand-1"), "#ff00ff");

  // Discarding lifts the hold: page editing resumes and the reload happens.
  await Promise.all([page.waitForEvent("load"), nextDialog(true), toolbar(page, "theme-close").click()]);
  assert.equal(await page.evaluate(() => window.samePage), undefined);
});

test("a changed web font is previewed from Google Fonts, and a failing one is said", async () => {
  await openTheme();
  await openGroup("Typography");
  const fontLinks = () => page.evaluate(() =>
    [...document.head.querySelectorAll('link[href^="https://fonts.googleapis.com/css2?display=swap&family="]')].map((l) => l.href));
  await field("--font-heading").fill('"Source Sans 3", sans-serif');
  await page.waitForFunction(() => document.head.querySelector('link[href*="family=Source+Sans+3"]'));
  assert.deepEqual(await fontLinks(), ["https://fonts.googleapis.com/css2?display=swap&family=Source+Sans+3"]);
  assert.equal(await computed("--font-heading"), '"Source Sans 3", sans-serif');
  assert.equal(await status().locator("[role=alert]").count(), 0);

  // A system font needs no stylesheet.
  await field("--font-body").fill("Georgia, serif");
  await field("--font-body").fill("Nosuchfont, serif");
  await status().locator("[role=alert]").waitFor();
  assert.equal(await status().textContent(), "Google Fonts could not load. Check the family name and your connection.");
  assert.equal((await fontLinks()).length, 2);
  await field("--font-body").fill("Lora, serif");
  assert.equal(await status().textContent(), "Unsaved theme changes");

  await Promise.all([nextDialog(true), toolbar(page, "theme-close").click()]);
  assert.deepEqual(await fontLinks(), []);
});
