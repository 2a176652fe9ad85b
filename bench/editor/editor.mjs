// The editor's budgets in headless chromium against plim dev on a starter site: the size of
// editor.js (raw and gzip), the time from the team page's load event to an editable page, and
// a save round trip from the click on Save to the reloaded page editable again. Each time is
// the median of ROUNDS runs (default 15); the first, warming run is not counted.
import zlib from "node:zlib";
import { launch, openEditor, signIn, startSite, toolbar } from "../../tests/browser/support/site.mjs";

const rounds = Number(process.env.ROUNDS || 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const site = await startSite();
const browser = await launch();
try {
  const page = await signIn(browser, site);
  // Stamps the load event and the editor's start (the "editor-ready" event, dispatched on the
  // toolbar host after the modules ran; a capturing listener sees it).
  await page.addInitScript(() => {
    addEventListener("load", () => (window.loadAt = performance.now()));
    document.addEventListener("editor-ready", () => (window.readyAt = performance.now()), true);
  });
  const script = await page.evaluate(() => fetch("/admin/assets/editor.js").then((r) => r.text()));
  const raw = Buffer.byteLength(script);
  const gz = zlib.gzipSync(script, { level: 9 }).length;

  const startup = [];
  for (let i = 0; i <= rounds; i++) {
    await openEditor(page, site, "/team");
    await page.waitForFunction(() => window.loadAt !== undefined && window.readyAt !== undefined);
    const t = await page.evaluate(() => Math.max(0, window.readyAt - window.loadAt));
    if (i) startup.push(t);
  }

  const saves = [];
  for (let i = 0; i <= rounds; i++) {
    await openEditor(page, site, "/team");
    await page.click("h1");
    await page.keyboard.press("End");
    await page.keyboard.type(i % 2 ? "!" : "?");
    const started = Date.now();
    const loaded = page.waitForEvent("load");
    await toolbar(page, "save").click();
    await loaded;
    await page.waitForFunction(() => document.getElementById("plim-owner-root")?.ownerEditing?.isEditing());
    if (i) saves.push(Date.now() - started);
    // Let any reload the saved files cause settle before the next round.
    await page.waitForTimeout(1500);
    await page.waitForFunction(() => document.getElementById("plim-owner-root")?.ownerEditing?.isEditing());
  }
  console.log(`editor.js                 ${raw} bytes, ${gz} bytes gzip -9`);
  console.log(`load event to editable    median ${median(startup).toFixed(1)} ms (min ${Math.min(...startup).toFixed(1)}, max ${Math.max(...startup).toFixed(1)}) over ${rounds} loads of /team`);
  console.log(`save round trip           median ${median(saves)} ms (min ${Math.min(...saves)}, max ${Math.max(...saves)}) from the click to the reloaded page editable`);
} finally {
  await browser.close();
  await site.stop();
}
