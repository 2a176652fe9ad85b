// The toolbar as a whole: accessibility of the bar and its dialogs, keyboard use, sign-out,
// activity pings and the development reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import AxeBuilder from "@axe-core/playwright";
import { closeDialog, closeSession, openEditor, openSession, signIn, toolbar } from "./support/site.mjs";

let site;
let browser;
let page;
before(async () => ({ site, browser, page } = await openSession()));
after(() => closeSession({ site, browser }));

async function seriousViolations(selector) {
  const result = await new AxeBuilder({ page }).include(selector).analyze();
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

// The toolbar closed and with each dialog open, at phone and desktop widths.
const views = [
  { name: "the toolbar", open: async () => {} },
  { name: "the link dialog", open: async () => { await page.click("h1"); await toolbar(page, "link").click(); } },
  { name: "the page details dialog", open: async () => { await toolbar(page, "details").click(); } },
];
for (const width of [390, 1280]) {
  for (const view of views) {
    test(`${view.name} has no serious accessibility violations at ${width} px`, async () => {
      await page.setViewportSize({ width, height: 800 });
      await openEditor(page, site, "/team");
      await view.open();
      assert.deepEqual(await seriousViolations("#plim-owner-root"), []);
      await page.keyboard.press("Escape");
    });
  }
}

test("the toolbar works from the keyboard: a mark, a dialog closed with Escape returning focus", async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openEditor(page, site, "/team");
  await page.click(".person__bio >> nth=0");
  await page.keyboard.press("Control+Home");
  // The selection grows a character at a time until it holds the first word.
  for (let i = 0; i < 8 && (await page.evaluate(() => getSelection().toString())) !== "Maya"; i++) {
    await page.keyboard.press("Shift+ArrowRight");
  }
  await toolbar(page, "bold").focus();
  await page.keyboard.press("Enter");
  assert.match(await page.locator(".person__bio >> nth=0").innerHTML(), /^<b>Maya<\/b>/);
  await toolbar(page, "details").focus();
  await page.keyboard.press("Enter");
  assert.equal(await toolbar(page, "details-dialog").evaluate((d) => d.open), true);
  await closeDialog(page, "details-dialog", () => page.keyboard.press("Escape"));
  assert.equal(await toolbar(page, "details-dialog").evaluate((d) => d.open), false);
  assert.equal(await page.evaluate(() => document.getElementById("plim-owner-root").shadowRoot.activeElement?.id), "details");
  page.once("dialog", (d) => d.accept());
  await toolbar(page, "cancel").click();
});

test("a changed template reloads an unchanged page and keeps its scroll position", async () => {
  await page.setViewportSize({ width: 1280, height: 600 });
  await openEditor(page, site, "/team");
  await page.evaluate(() => scrollTo(0, 700));
  const template = site.file("site/team.html");
  site.write("site/team.html", template.replace('<section class="page-header">', '<section class="page-header" data-changed="yes">'));
  await page.waitForSelector("[data-changed=yes]", { timeout: 15000 });
  await page.waitForFunction(() => scrollY > 600);
  site.write("site/team.html", template);
});

test("an activity ping at most once a minute; a refused ping marks the session expired", async () => {
  // A page of its own: the fake clock stays installed in it.
  const page = await signIn(browser, site);
  await page.clock.install();
  await openEditor(page, site, "/team");
  const pings = [];
  await page.route("**/admin/activity", (route) => {
    pings.push(route.request().postData());
    return route.fulfill({ status: pings.length === 1 ? 204 : 403 });
  });
  await page.click("h1");
  await page.keyboard.type("a");
  assert.equal(pings.length, 0);
  await page.clock.fastForward(61000);
  // The first ping's answer must reach the page before the clock moves on, or its own deadline
  // would pass first.
  await Promise.all([page.waitForResponse("**/admin/activity"), page.keyboard.type("b")]);
  await page.keyboard.type("c");
  await page.waitForFunction(() => true);
  await page.clock.fastForward(61000);
  await page.keyboard.type("d");
  await page.locator("#plim-owner-root #status [role=alert]").waitFor();
  assert.equal(pings.length, 2);
  assert.match(pings[0], /^csrf=[0-9a-f]+$/);
  assert.equal(await page.locator("#plim-owner-root #status [role=alert]").textContent(),
    "Session expired. Copy your draft before signing in again.");
  assert.equal(await toolbar(page, "save").isDisabled(), true);
  await page.context().close();
});

test("sign out asks when there is a draft, then ends the session", async () => {
  await openEditor(page, site, "/team");
  await page.click("h1");
  await page.keyboard.type("x");
  let asked = "";
  page.once("dialog", (d) => { asked = d.message(); d.accept(); });
  await Promise.all([page.waitForNavigation(), toolbar(page, "logout").click()]);
  assert.equal(asked, "Discard your unsaved changes and sign out?");
  await page.goto(site.url + "/team");
  assert.equal(await page.locator("#plim-owner-root").count(), 0);
});
