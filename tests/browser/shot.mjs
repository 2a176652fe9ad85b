import { launch, openEditor, signIn, startSite, toolbar } from "./support/site.mjs";
const site = await startSite();
const browser = await launch();
for (const [w, h] of [[390, 844], [1280, 800]]) {
  const page = await signIn(browser, site, { width: w, height: h });
  await openEditor(page, site, "/team");
  await page.click("h1");
  await page.screenshot({ path: `/tmp/shot-team-${w}.png` });
  await toolbar(page, "link").click();
  await page.screenshot({ path: `/tmp/shot-link-${w}.png` });
  await page.keyboard.press("Escape");
  await toolbar(page, "details").click();
  await page.screenshot({ path: `/tmp/shot-details-${w}.png` });
  await page.keyboard.press("Escape");
  console.log(w, page.errors);
}
await browser.close(); await site.stop();
