// Inline editing on a starter site: regions, formatting, links, page details, save, cancel and
// the failure paths of a save.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { closeDialog, closeSession, openEditor, openSession, toolbar } from "./support/site.mjs";

let site;
let browser;
let page;

const story = `<section class="section story"><div class="container">
<h2 snip="story heading" style="font-style: italic; text-decoration: underline">Our story</h2>
<div class="story-body" snip="story body"><p>We started small.</p><p>We still are.</p></div>
</div></section>
`;

before(async () => {
  ({ site, browser, page } = await openSession({
    prepare: (root) => fs.writeFileSync(path.join(root, "site/story.html"), story),
  }));
  // plim dev extracts the new page's snips on its own.
  for (let i = 0; i < 100; i++) {
    const r = await page.goto(site.url + "/story");
    if (r.status() === 200 && (await r.text()).includes("snip-start:")) break;
    await new Promise((res) => setTimeout(res, 100));
  }
});
after(() => closeSession({ site, browser }));

const host = (fn, arg) => page.evaluate(fn, arg);
const region = (text) => page.locator(`text=${text}`).first();
const statusText = () => toolbar(page, "status").textContent();
const snips = () => JSON.parse(site.file("plim/snips.json"));
const pageSnips = (route) => snips().pages[route].snips;

// Selects the whole text of the element matching `selector`.
async function selectAll(selector) {
  await page.click(selector);
  await page.evaluate((s) => {
    const el = document.querySelector(s);
    const range = document.createRange();
    range.selectNodeContents(el.querySelector("p") || el);
    const sel = document.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }, selector);
}

// Throws the draft away (Cancel, confirmed) when there is one.
async function discard() {
  if (await toolbar(page, "cancel").isDisabled()) return;
  page.once("dialog", (d) => d.accept());
  await toolbar(page, "cancel").click();
}

async function saveAndWait() {
  const reloaded = page.waitForEvent("load");
  await toolbar(page, "save").click();
  await reloaded;
  await page.waitForFunction(() => document.getElementById("plim-owner-root")?.ownerEditing?.isEditing());
}

test("regions are found: rich for block containers, inline otherwise", async () => {
  await openEditor(page, site, "/story");
  const kinds = await host(() => Array.from(document.querySelectorAll(".story [contenteditable=true]"))
    .map((el) => el.nodeName));
  assert.deepEqual(kinds, ["H2", "DIV"]);
  assert.equal(await statusText(), "");
  assert.equal(await toolbar(page, "save").isDisabled(), true);
});

test("typing in a heading marks the page unsaved; save writes the content and reloads", async () => {
  await openEditor(page, site, "/story");
  await page.click(".story h2");
  await page.keyboard.press("End");
  await page.keyboard.type(" so far");
  assert.equal(await statusText(), "Unsaved changes");
  await saveAndWait();
  const saved = Object.values(pageSnips("/story")).find((s) => s.label === "story heading");
  assert.equal(saved.content, "Our story so far");
  assert.equal(await page.locator(".story h2").textContent(), "Our story so far");
});

test("bold and a link in a rich region are saved as clean HTML", async () => {
  await openEditor(page, site, "/story");
  await selectAll(".story-body");
  await toolbar(page, "bold").click();
  assert.equal(await toolbar(page, "bold").getAttribute("aria-pressed"), "true");
  await toolbar(page, "link").click();
  await toolbar(page, "link-href").fill("example.com/about");
  await toolbar(page, "link-new-tab").check();
  await closeDialog(page, "link-dialog",
    () => page.locator("#plim-owner-root #link-dialog button[value=apply]").click());
  await saveAndWait();
  const saved = Object.values(pageSnips("/story")).find((s) => s.label === "story body");
  assert.match(saved.content, /<a href="https:\/\/example\.com\/about" target="_blank" rel="noopener noreferrer">/);
  assert.match(saved.content, /<b>|<strong>/);
  assert.match(saved.content, /<p>We still are\.<\/p>/);
});

// The heading is bold, italic and underlined by its own style; a mark button still adds and
// removes the mark element, and the heading's style attribute is left as it was.
for (const [button, tag] of [["bold", "b"], ["italic", "i"], ["underline", "u"]]) {
  test(`${button} in a heading styled that way adds and removes a ${tag} element`, async () => {
    await openEditor(page, site, "/story");
    const heading = page.locator(".story h2");
    const [text, style] = [await heading.innerHTML(), await heading.getAttribute("style")];
    await selectAll(".story h2");
    await toolbar(page, button).click();
    assert.equal(await heading.innerHTML(), `<${tag}>${text}</${tag}>`);
    assert.equal(await toolbar(page, button).getAttribute("aria-pressed"), "true");
    await toolbar(page, button).click();
    assert.equal(await heading.innerHTML(), text);
    assert.equal(await heading.getAttribute("style"), style);
    await discard();
  });
}

// The browser reports a selection change in a later task, so a toolbar command that comes first
// must still act on the selection the region had when it lost focus.
for (const region of [".story h2", ".story-body"]) {
  test(`a mark in ${region} applies to a selection made just before focus moved to the toolbar`, async () => {
    await openEditor(page, site, "/story");
    await page.click(region);
    const word = await page.evaluate((selector) => {
      const text = document.createTreeWalker(document.querySelector(selector), NodeFilter.SHOW_TEXT).nextNode();
      const word = text.data.slice(0, text.data.indexOf(" "));
      getSelection().setBaseAndExtent(text, 0, text, word.length);
      const italic = document.getElementById("plim-owner-root").shadowRoot.getElementById("italic");
      italic.focus();
      italic.click();
      return word;
    }, region);
    assert.equal(await host((s) => document.querySelector(`${s} i`)?.textContent, region), word);
    await discard();
  });
}

const links = [
  ["someone@example.com", "mailto:someone@example.com"],
  ["+44 (20) 7946-0958", "tel:+442079460958"],
  ["/contact", "/contact"],
  ["https://example.com/a?b=c", "https://example.com/a?b=c"],
  ["javascript:alert(1)", null],
  ["//evil.example", null],
  ["http://exa mple.com", null],
];
for (const [typed, href] of links) {
  test(`the link dialog turns ${JSON.stringify(typed)} into ${href === null ? "an error" : href}`, async () => {
    await openEditor(page, site, "/story");
    await selectAll(".story h2");
    await toolbar(page, "link").click();
    await toolbar(page, "link-href").fill(typed);
    await page.locator("#plim-owner-root #link-dialog button[value=apply]").click();
    if (href === null) {
      assert.equal(await toolbar(page, "link-error").textContent(), "Use a safe web, email, phone, or relative address.");
      assert.equal(await toolbar(page, "link-dialog").evaluate((d) => d.open), true);
      await page.keyboard.press("Escape");
    } else {
      assert.equal(await page.locator(".story h2 a").getAttribute("href"), href);
    }
    await discard();
  });
}

test("pasted formatted text keeps only inline formatting in a heading, blocks in a rich region", async () => {
  await openEditor(page, site, "/story");
  const paste = (selector, html) => page.evaluate(([s, h]) => {
    const el = document.querySelector(s);
    el.focus();
    const data = new DataTransfer();
    data.setData("text/html", h);
    data.setData("text/plain", "x");
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, [selector, html]);
  await page.click(".story h2");
  await page.keyboard.press("End");
  await paste(".story h2", '<h1 style="color:red">Big <em>news</em></h1><p onclick="x()">more <a href="javascript:x">bad</a></p>');
  const heading = await page.locator(".story h2").innerHTML();
  assert.doesNotMatch(heading, /<h1|<p|style|onclick|javascript/);
  assert.match(heading, /<em>news<\/em>/);
  await page.click(".story-body p:last-child");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await paste(".story-body", "<p>Then</p><h2>Sub</h2><ul><li>one</li></ul><script>alert(1)</script>");
  // Squire reads the pasted HTML through a callback, after the event.
  await page.waitForFunction(() => document.querySelector(".story-body ul"));
  const body = await page.locator(".story-body").innerHTML();
  assert.match(body, /<h2>Sub<\/h2>/);
  assert.match(body, /<ul><li>one<\/li><\/ul>/);
  assert.doesNotMatch(body, /script/);
  await discard();
});

test("the text format select turns a paragraph of a rich region into a heading", async () => {
  await openEditor(page, site, "/story");
  await page.click(".story-body p:last-child");
  await toolbar(page, "heading").selectOption("H3");
  assert.equal(await page.locator(".story-body h3").count(), 1);
  await toolbar(page, "bullet-list").click();
  assert.equal(await page.locator(".story-body ul").count(), 1);
  await discard();
  assert.equal(await page.locator(".story-body h3").count(), 0);
});

test("a shared region says that its changes apply everywhere", async () => {
  await openEditor(page, site, "/story");
  const sharedId = await host(() => JSON.parse(document.getElementById("plim-owner-root").dataset.shared)[0]);
  assert.ok(sharedId);
  await page.click("footer [contenteditable=true]");
  assert.equal(await toolbar(page, "notice").textContent(), "Shared content: changes apply everywhere.");
  await page.click(".story h2");
  assert.equal(await toolbar(page, "notice").textContent(), "");
});

test("lists, alignment and the format select are off in inline regions", async () => {
  await openEditor(page, site, "/story");
  await page.click(".story h2");
  for (const id of ["heading", "bullet-list", "numbered-list", "align-left", "align-center", "align-right"]) {
    assert.equal(await toolbar(page, id).isDisabled(), true, id);
  }
  assert.equal(await toolbar(page, "bold").isDisabled(), false);
});

test("page details are sent with the next save", async () => {
  await openEditor(page, site, "/story");
  await toolbar(page, "details").click();
  await toolbar(page, "details-page-title").fill("Our story");
  await toolbar(page, "details-page-description").fill("How it began.");
  await page.locator("#plim-owner-root #details-dialog button[value=apply]").click();
  assert.equal(await statusText(), "Unsaved changes");
  await saveAndWait();
  const saved = snips().pages["/story"];
  assert.equal(saved.title, "Our story");
  assert.equal(saved.description, "How it began.");
});

test("cancel asks, then restores the page and keeps editing", async () => {
  await openEditor(page, site, "/story");
  const before = await page.locator(".story h2").innerHTML();
  await page.click(".story h2");
  await page.keyboard.type("xyz");
  let asked = "";
  page.once("dialog", (d) => { asked = d.message(); d.accept(); });
  await toolbar(page, "cancel").click();
  assert.equal(asked, "Discard your unsaved changes?");
  assert.equal(await page.locator(".story h2").innerHTML(), before);
  assert.equal(await host(() => document.getElementById("plim-owner-root").ownerEditing.isEditing()), true);
  assert.equal(await statusText(), "");
});

test("the edit switch turns editing off and remembers it for the session", async () => {
  await openEditor(page, site, "/story");
  await toolbar(page, "edit").click();
  assert.equal(await toolbar(page, "edit").getAttribute("aria-checked"), "false");
  assert.equal(await page.locator("[contenteditable=true]").count(), 0);
  await page.reload();
  await page.waitForFunction(() => document.getElementById("plim-owner-root")?.ownerEditing);
  assert.equal(await page.locator("[contenteditable=true]").count(), 0);
  assert.equal(await toolbar(page, "details").isDisabled(), true);
  await toolbar(page, "edit").click();
  assert.equal(await page.locator(".story [contenteditable=true]").count(), 2);
});

// Each case answers the save itself and expects the draft kept and the message shown.
const failures = [
  { name: "a template edit since the page loaded (409)", status: 409, body: "conflict",
    message: "Could not save. Your draft is still here. Copy it before reloading; the page may have changed." },
  { name: "an expired session (403)", status: 403, body: "",
    message: "Your session expired. Copy your draft before signing in again." },
  { name: "a refused edit (400)", status: 400, body: "  Title is too long.\n",
    message: "Title is too long." },
  { name: "a lost connection", abort: true,
    message: "Save could not be confirmed. Your draft is still here. Check the connection and copy it before reloading." },
];
for (const c of failures) {
  test("a save answered by " + c.name + " keeps the draft", async () => {
    await openEditor(page, site, "/story");
    await page.click(".story h2");
    await page.keyboard.type(" draft");
    await page.route("**/admin/page", (route) =>
      c.abort ? route.abort("connectionreset") : route.fulfill({ status: c.status, body: c.body }));
    await toolbar(page, "save").click();
    await page.locator("#plim-owner-root #status [role=alert]").waitFor();
    assert.equal(await page.locator("#plim-owner-root #status [role=alert]").textContent(), c.message);
    assert.match(await page.locator(".story h2").textContent(), / draft$/);
    await page.unroute("**/admin/page");
    await discard();
  });
}

test("a real template edit between load and save is refused by the server and keeps the draft", async () => {
  await openEditor(page, site, "/story");
  await page.click(".story h2");
  await page.keyboard.type(" again");
  site.write("site/story.html", story.replace("Our story", "Our history"));
  await new Promise((r) => setTimeout(r, 1500));
  await toolbar(page, "save").click();
  await page.locator("#plim-owner-root #status [role=alert]").waitFor();
  assert.match(await page.locator(".story h2").textContent(), / again$/);
  assert.equal(await toolbar(page, "notice").textContent(), "Source changed. Your draft is preserved; cancel edits to reload.");
  await discard();
  // Without a draft, the changed source reloads the page.
  await page.waitForFunction(() => document.querySelector(".story h2")?.textContent === "Our history");
});
