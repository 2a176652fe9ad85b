// Media snips on a page a developer added to the starter: an image and a video marked `snip`.
// The owner edits their names, alternative text, files and poster; drafts preview on the page,
// go with the save, and Cancel puts the page back.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, test } from "node:test";
import AxeBuilder from "@axe-core/playwright";
import {
  closeDialog, closeSession, openEditor, openSession, saveAndSettle, sharedDir, toolbar,
} from "./support/site.mjs";

const mib = 1048576;
const photos = path.join(sharedDir, "testdata/photos/exif-orientation-examples");
const clip = path.join(sharedDir, "testdata/mp4/h264_main_aac_faststart.mp4");

const gallery = `<section class="section">
  <div class="container">
    <h1 snip="gallery title">Gallery</h1>
    <img snip class="gallery-photo" src="/images/workshop.jpg" alt="The workshop" width="320">
    <video snip src="/videos/intro.mp4" controls width="320"></video>
  </div>
</section>
`;

let site;
let browser;
let page;
before(async () => {
  ({ site, browser, page } = await openSession({
    prepare: (root) => {
      fs.copyFileSync(path.join(photos, "Landscape_1.jpg"), path.join(root, "site/images/workshop.jpg"));
      fs.mkdirSync(path.join(root, "site/videos"));
      fs.copyFileSync(clip, path.join(root, "site/videos/intro.mp4"));
      fs.writeFileSync(path.join(root, "site/gallery.html"), gallery);
    },
  }));
});
after(() => closeSession({ site, browser }));
beforeEach(async () => {
  await openEditor(page, site, "/gallery");
  await page.waitForFunction(() => document.querySelector("img[data-snip-media]").tabIndex === 0);
});

const image = () => page.locator("img[data-snip-media]");
const video = () => page.locator("video[data-snip-media]");
const dialog = () => toolbar(page, "media-dialog");
const error = () => toolbar(page, "media-error").textContent();
const apply = () => closeDialog(page, "media-dialog",
  () => dialog().getByRole("button", { name: "Apply" }).click());
const dirty = () => page.evaluate(() => document.getElementById("plim-owner-root").ownerEditing.dirty());
const entries = () => JSON.parse(site.file("plim/snips.json")).pages["/gallery"].snips;
const entryOf = async (locator) => entries()[await locator.getAttribute("data-snip-media")];
const fake = (name, size) => site.sized(name, size);

const save = () => saveAndSettle(page, site);

test("the image dialog edits name, text and file, and the save keeps them", async () => {
  const before = await entryOf(image());
  assert.equal(before.type, "image");
  await image().click();
  await dialog().waitFor();
  assert.equal(await toolbar(page, "media-title").textContent(), "Edit image");
  assert.equal(await toolbar(page, "media-name").inputValue(), "workshop.jpg");
  assert.equal(await toolbar(page, "media-alt").inputValue(), "The workshop");
  assert.equal(await toolbar(page, "media-poster-fields").isHidden(), true);
  await toolbar(page, "media-name").fill("Bench");
  await toolbar(page, "media-alt").fill("The workbench by the window");
  await toolbar(page, "media-file").setInputFiles(path.join(photos, "Portrait_1.jpg"));
  await apply();
  assert.match(await image().getAttribute("src"), /^blob:/);
  assert.equal(await image().getAttribute("alt"), "The workbench by the window");
  assert.equal(await dirty(), true);

  await save();
  const after = await entryOf(image());
  assert.equal(after.image.name, "Bench");
  assert.equal(after.image.alt, "The workbench by the window");
  assert.notEqual(after.image.file, before.image.file);
  assert.ok(after.image.height > after.image.width);
  assert.equal(await image().getAttribute("src"), "/media/" + after.image.file);
  assert.equal(await image().getAttribute("alt"), "The workbench by the window");
});

test("a video gets a poster, then loses it again", async () => {
  await video().click();
  await dialog().waitFor();
  assert.equal(await toolbar(page, "media-title").textContent(), "Edit video");
  assert.equal(await toolbar(page, "media-alt-field").isHidden(), true);
  assert.equal(await toolbar(page, "media-clear-poster").isDisabled(), true);
  await toolbar(page, "media-poster").setInputFiles(path.join(photos, "Landscape_1.jpg"));
  await apply();
  assert.match(await video().getAttribute("poster"), /^blob:/);
  await save();
  const withPoster = await entryOf(video());
  assert.ok(withPoster.poster && withPoster.poster.file);
  assert.equal(await video().getAttribute("poster"), "/media/" + withPoster.poster.file);

  await video().click();
  await dialog().waitFor();
  await toolbar(page, "media-clear-poster").check();
  await apply();
  assert.equal(await video().getAttribute("poster"), null);
  await save();
  assert.equal((await entryOf(video())).poster, undefined);
});

test("a new video file replaces the old one", async () => {
  await video().click();
  await dialog().waitFor();
  await toolbar(page, "media-name").fill("Opening");
  await toolbar(page, "media-file").setInputFiles(
    path.join(sharedDir, "testdata/mp4/h264_baseline_aac_faststart.mp4"));
  await apply();
  assert.match(await video().getAttribute("src"), /^blob:/);
  await save();
  const e = await entryOf(video());
  assert.equal(e.video.name, "Opening");
  assert.equal(await video().getAttribute("src"), "/media/" + e.video.file);
});

test("files of the wrong kind or size are refused as they are chosen", async () => {
  const cases = [
    { node: image, input: "media-file", file: fake("clip.mp4", 1000), message: "Choose a JPEG or PNG up to 8 MiB." },
    { node: image, input: "media-file", file: fake("huge.png", 8 * mib + 1), message: "Choose a JPEG or PNG up to 8 MiB." },
    { node: video, input: "media-file", file: fake("clip.mov", 1000), message: "Choose an optimized MP4 up to 25 MiB." },
    { node: video, input: "media-file", file: fake("long.mp4", 25 * mib + 1), message: "Choose an optimized MP4 up to 25 MiB." },
    { node: video, input: "media-poster", file: fake("poster.gif", 1000), message: "Choose a JPEG or PNG up to 8 MiB." },
  ];
  for (const c of cases) {
    await c.node().click();
    await dialog().waitFor();
    await toolbar(page, c.input).setInputFiles(c.file);
    assert.equal(await error(), c.message, c.file);
    assert.equal(await toolbar(page, c.input).evaluate((i) => i.files.length), 0, c.file);
    await closeDialog(page, "media-dialog", () => page.keyboard.press("Escape"));
  }
  assert.equal(await dirty(), false);
});

test("a 39 MiB selection is refused before any request", async () => {
  const requests = [];
  const listen = (r) => requests.push(r);
  page.on("request", listen);
  await video().click();
  await dialog().waitFor();
  await toolbar(page, "media-file").setInputFiles(fake("long.mp4", 25 * mib));
  await toolbar(page, "media-poster").setInputFiles(fake("poster.jpg", 6 * mib));
  assert.equal(await error(), "");
  await apply();
  await image().click();
  await dialog().waitFor();
  await toolbar(page, "media-file").setInputFiles(fake("photo.jpg", 8 * mib));
  assert.equal(await error(), "Save these changes before selecting more files (38 MiB per save).");
  assert.equal(await toolbar(page, "media-file").evaluate((i) => i.files.length), 0);
  // A smaller file still fits.
  await toolbar(page, "media-file").setInputFiles(fake("photo.jpg", 7 * mib));
  assert.equal(await error(), "");
  await page.keyboard.press("Escape");
  page.off("request", listen);
  const posts = requests.filter((r) => r.method() === "POST" && new URL(r.url()).pathname === "/admin/page");
  assert.deepEqual(posts, []);
  page.once("dialog", (d) => d.accept());
  await toolbar(page, "cancel").click();
  await page.waitForFunction(() => !document.querySelector("video[data-snip-media]").src.startsWith("blob:"));
});

test("Cancel puts every media node back and forgets the drafts", async () => {
  const src = await image().getAttribute("src");
  const alt = await image().getAttribute("alt");
  await image().click();
  await dialog().waitFor();
  await toolbar(page, "media-alt").fill("Something else");
  await toolbar(page, "media-file").setInputFiles(path.join(photos, "Landscape_3.jpg"));
  // The name follows a new file while the owner has not changed it.
  assert.equal(await toolbar(page, "media-name").inputValue(), "Landscape_3.jpg");
  await apply();
  assert.equal(await dirty(), true);
  page.once("dialog", (d) => d.accept());
  await toolbar(page, "cancel").click();
  await page.waitForFunction((s) => document.querySelector("img[data-snip-media]").getAttribute("src") === s, src);
  assert.equal(await image().getAttribute("alt"), alt);
  assert.equal(await dirty(), false);
  assert.deepEqual(await page.evaluate(() => document.getElementById("plim-owner-root").mediaSnips.body()),
    { media: [], files: [] });
});

test("the keyboard opens the dialog, Escape closes it, and focus returns; axe finds nothing serious", async () => {
  await image().focus();
  await page.keyboard.press("Enter");
  await dialog().waitFor();
  const results = await new AxeBuilder({ page })
    .include({ fromShadowDom: ["#plim-owner-root", "#media-dialog"] }).analyze();
  const serious = results.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(serious.map((v) => v.id), []);
  await closeDialog(page, "media-dialog", () => page.keyboard.press("Escape"));
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute("data-snip-media")), true);
  assert.equal(await dirty(), false);
  // A name change alone is a draft that the save body carries.
  await page.keyboard.press(" ");
  await dialog().waitFor();
  await toolbar(page, "media-name").fill("Renamed");
  await apply();
  const body = await page.evaluate(() => document.getElementById("plim-owner-root").mediaSnips.body());
  assert.deepEqual(body.media.map((m) => [m.name, m.alt]), [["Renamed", "The workbench by the window"]]);
  assert.deepEqual(body.files, []);
});
