// Start-up of the editor on a signed-in page: its checks and their messages.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { closeSession, openSession, toolbar } from "./support/site.mjs";

let site;
let browser;
let page;
before(async () => ({ site, browser, page } = await openSession()));
after(() => closeSession({ site, browser }));

const started = () => page.waitForFunction(() => {
  const h = document.getElementById("plim-owner-root");
  return h && h.dataset.page && h.ownerEditing;
});

test("the editor starts and keeps the context on the host", async () => {
  await page.goto(site.url + "/team");
  await started();
  const data = await page.evaluate(() => {
    const h = document.getElementById("plim-owner-root");
    return { page: JSON.parse(h.dataset.page), csrf: h.dataset.csrf, inert: h.shadowRoot.querySelector("section").inert };
  });
  assert.equal(data.page.route, "/team");
  assert.equal(data.page.multisnips.team.length, 6);
  assert.ok(data.csrf.length > 0);
  assert.equal(data.inert, false);
  assert.deepEqual(page.errors, []);
});

// Each case rewrites one answer the browser receives and expects the start-up message.
const failures = [
  {
    name: "a context for another version of the page",
    url: "**/admin/editor-context*",
    rewrite: (body) => body.replace(/"version":"[0-9a-f]+"/, '"version":"' + "0".repeat(64) + '"'),
    message: "The page changed or the toolbar version is missing. Refresh before editing.",
  },
  {
    name: "a failed context",
    url: "**/admin/editor-context*",
    status: 500,
    message: "Could not load editor. Refresh the page and sign in again.",
  },
  {
    name: "a failed toolbar",
    url: "**/admin/assets/toolbar.html",
    status: 404,
    message: "Could not load the toolbar.",
  },
  {
    name: "a layout without the csrf-token meta",
    url: "**/team",
    rewrite: (body) => body.replace(/<meta name="csrf-token"[^>]*>/, ""),
    message: "Missing csrf-token meta tag in the layout.",
  },
  {
    name: "a toolbar partial without the declarative shadow root",
    url: "**/team",
    rewrite: (body) => body.replace('<template shadowrootmode="open">', "<template>"),
    message: "Update site/admin/_toolbar.html to include the declarative toolbar shell.",
  },
];

for (const c of failures) {
  test("start-up refuses " + c.name, async () => {
    await page.route(c.url, async (route) => {
      const response = await route.fetch();
      if (c.status) return route.fulfill({ status: c.status, body: "" });
      return route.fulfill({ response, body: c.rewrite(await response.text()) });
    });
    page.errors.length = 0;
    await page.goto(site.url + "/team");
    const alert = page.locator("#plim-owner-root [role=alert]");
    await alert.waitFor();
    assert.equal(await alert.textContent(), c.message);
    assert.equal(await page.evaluate(() => !!document.getElementById("plim-owner-root").ownerEditing), false);
    await page.unroute(c.url);
  });
}

test("a changed preference script loses only the preference: editing still starts", async () => {
  const partial = site.file("site/admin/_toolbar.html");
  site.write("site/admin/_toolbar.html", partial.replace('on?"true":"false"', 'on ? "true" : "false"'));
  try {
    let reloaded = false;
    for (let i = 0; i < 100 && !reloaded; i++) {
      await page.goto(site.url + "/team");
      reloaded = (await page.content()).includes('on ? "true"');
    }
    assert.ok(reloaded);
    await started();
    assert.equal(await toolbar(page, "edit").getAttribute("aria-checked"), "true");
  } finally {
    site.write("site/admin/_toolbar.html", partial);
  }
});
