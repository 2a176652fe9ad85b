// Collections on the starter's team page: the overlay's add, reorder and remove controls, the
// photo chooser and its upload limits, and what a save writes.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, beforeEach, test } from "node:test";
import AxeBuilder from "@axe-core/playwright";
import {
  closeDialog, closeSession, openEditor, openSession, saveAndSettle, sharedDir, toolbar,
} from "./support/site.mjs";

const mib = 1048576;
const photo = path.join(sharedDir, "testdata/photos/exif-orientation-examples/Portrait_1.jpg");
const starterNames = ["Maya Okafor", "Daniel Brooks", "Priya Raman", "Tomás García", "Hannah Lee",
  "Samuel Adeyemi"];

let site;
let browser;
let page;
before(async () => ({ site, browser, page } = await openSession()));
after(() => closeSession({ site, browser }));
beforeEach(async () => {
  await openEditor(page, site, "/team");
  await overlay().locator(".plim-add").waitFor();
});

const overlay = () => page.locator("#plim-owner-root #collection-overlay");
const grips = () => overlay().getByRole("button", { name: "Reorder item" });
const removes = () => overlay().getByRole("button", { name: "Remove item" });
const addTile = () => overlay().getByRole("button", { name: "Add team item" });
const names = () => page.$$eval(".team-grid .person:not(.plim-drag-copy) .person__name",
  (els) => els.map((e) => e.textContent.trim()));
const said = () => toolbar(page, "collection-status").textContent();
const waitSaid = (text) => page.waitForFunction((t) =>
  document.getElementById("plim-owner-root").shadowRoot.getElementById("collection-status")
    .textContent === t, text);
const dirty = () => page.evaluate(() => document.getElementById("plim-owner-root").ownerEditing.dirty());
// Errors other than the web fonts and page transitions a sandbox without internet refuses.
const editorErrors = () =>
  page.errors.filter((e) => !/ERR_NAME_NOT_RESOLVED|ViewTransition/.test(e));
const photoDialog = () => toolbar(page, "photo-dialog");
const teamOnDisk = () => JSON.parse(site.file("plim/snips.json")).pages["/team"].multisnips.team;
const uploadPosts = (requests) =>
  requests.filter((r) => r.method() === "POST" && new URL(r.url()).pathname === "/admin/page");

const save = () => saveAndSettle(page, site);
async function cancelEdits() {
  page.once("dialog", (d) => d.accept());
  await toolbar(page, "cancel").click();
}

test("the overlay outlines regions, photos and items and offers one add tile", async () => {
  await page.waitForFunction(() => document.getElementById("plim-owner-root").shadowRoot
    .querySelectorAll(".plim-box--item:not([hidden])").length === 6);
  assert.equal(await grips().count(), 6);
  assert.equal(await removes().count(), 6);
  assert.equal(await addTile().count(), 1);
  assert.equal(await overlay().locator(".plim-box--photo").count(), 6);
  assert.ok(await overlay().locator(".plim-box--region").count() >= 20);
  assert.deepEqual(editorErrors(), []);
});

test("the keyboard moves an item and the move is announced", async () => {
  const cases = [
    { key: "ArrowDown", from: 0, order: [1, 0, 2, 3, 4, 5], said: "Item moved to position 2 of 6." },
    { key: "ArrowRight", from: 1, order: [1, 2, 0, 3, 4, 5], said: "Item moved to position 3 of 6." },
    { key: "End", from: 2, order: [1, 2, 3, 4, 5, 0], said: "Item moved to position 6 of 6." },
    { key: "ArrowUp", from: 5, order: [1, 2, 3, 4, 0, 5], said: "Item moved to position 5 of 6." },
    { key: "Home", from: 4, order: [0, 1, 2, 3, 4, 5], said: "Item moved to position 1 of 6." },
  ];
  for (const c of cases) {
    await grips().nth(c.from).focus();
    await page.keyboard.press(c.key);
    await waitSaid(c.said);
    assert.deepEqual(await names(), c.order.map((i) => starterNames[i]), c.key);
    // Focus stays on the moved item's grip, so that the owner can keep moving it.
    const focused = await page.evaluate(() => {
      const root = document.getElementById("plim-owner-root").shadowRoot;
      return root.activeElement && root.activeElement.getAttribute("aria-label");
    });
    assert.equal(focused, "Reorder item", c.key);
  }
  // Moves past either end do nothing.
  await grips().nth(0).focus();
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await names(), starterNames);
});

async function dragGrip(from, to, { cancel = false } = {}) {
  const grip = await grips().nth(from).boundingBox();
  const target = await page.locator(".team-grid .person").nth(to).boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  const x = target.x + target.width / 2;
  const y = target.y + target.height / 2;
  await page.mouse.move(x, y, { steps: 8 });
  await page.locator(".plim-drag-copy").waitFor();
  if (cancel) await page.keyboard.press("Escape");
  await page.mouse.up();
  await page.locator(".plim-drag-copy").waitFor({ state: "detached" });
}

test("dragging a grip moves the item to the place it is dropped on", async () => {
  await dragGrip(0, 2);
  await waitSaid("Item moved to position 3 of 6.");
  assert.deepEqual(await names(), [1, 2, 0, 3, 4, 5].map((i) => starterNames[i]));
  assert.equal(await dirty(), true);
});

test("Escape cancels a drag and leaves the order alone", async () => {
  await dragGrip(1, 4, { cancel: true });
  assert.deepEqual(await names(), starterNames);
  assert.equal(await dirty(), false);
});

test("dragging near the bottom edge scrolls the page", async () => {
  await page.evaluate(() => scrollTo(0, 0));
  const grip = await grips().nth(0).boundingBox();
  const height = page.viewportSize().height;
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x, height - 4, { steps: 6 });
  await page.waitForFunction(() => scrollY > 200);
  await page.keyboard.press("Escape");
  await page.mouse.up();
  assert.deepEqual(await names(), starterNames);
});

test("a small press on the grip is no drag", async () => {
  const grip = await grips().nth(0).boundingBox();
  await page.mouse.move(grip.x + 8, grip.y + 8);
  await page.mouse.down();
  await page.mouse.move(grip.x + 11, grip.y + 10);
  await page.mouse.up();
  assert.equal(await page.locator(".plim-drag-copy").count(), 0);
  assert.deepEqual(await names(), starterNames);
});

test("a removed item comes back in place with Cancel", async () => {
  await removes().nth(1).click();
  await waitSaid("Item removed. Save changes to keep it, or Cancel to restore it.");
  assert.deepEqual(await names(), starterNames.filter((n) => n !== "Daniel Brooks"));
  assert.equal(await grips().count(), 5);
  await cancelEdits();
  await page.waitForFunction(() => document.querySelectorAll(".team-grid .person").length === 6);
  assert.deepEqual(await names(), starterNames);
  assert.equal(await dirty(), false);
  await page.waitForFunction(() => document.getElementById("plim-owner-root").shadowRoot
    .querySelectorAll(".plim-box--item").length === 6);
});

test("an added item is announced, and the Add tile turns off at 200 items", async () => {
  await addTile().click();
  await waitSaid("Item added. Edit its text and photo on the page.");
  assert.equal(await page.locator(".team-grid .person").count(), 7);
  await page.evaluate(() => {
    const h = document.getElementById("plim-owner-root");
    const group = h.ownerCollections.groups.find((g) => g.name === "team");
    while (group.items.length < 200) h.ownerCollections.addItem(group);
    h.collectionUI.updateState();
  });
  await page.waitForFunction(() => document.getElementById("plim-owner-root").shadowRoot
    .querySelector(".plim-add").disabled);
  await removes().nth(0).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("plim-owner-root").shadowRoot
    .querySelector(".plim-add").disabled);
  await cancelEdits();
  await page.waitForFunction(() => document.querySelectorAll(".team-grid .person").length === 6);
});

test("the photo chooser refuses files it cannot send", async () => {
  const cases = [
    { name: "diagram.gif", size: 1000, message: "Choose a JPEG or PNG up to 8 MiB." },
    { name: "photo.jpg.txt", size: 1000, message: "Choose a JPEG or PNG up to 8 MiB." },
    { name: "huge.jpg", size: 8 * mib + 1, message: "Choose a JPEG or PNG up to 8 MiB." },
    { name: "empty.png", size: 0, message: "Choose a JPEG or PNG up to 8 MiB." },
  ];
  await page.locator("img[data-snip-photo]").first().click();
  await photoDialog().waitFor();
  for (const c of cases) {
    await toolbar(page, "photo-upload").setInputFiles(site.sized(c.name, c.size));
    assert.equal(await toolbar(page, "photo-error").textContent(), c.message, c.name);
    assert.equal(await toolbar(page, "photo-alt-field").isHidden(), true, c.name);
  }
  await closeDialog(page, "photo-dialog", () => page.keyboard.press("Escape"));
  assert.equal(await dirty(), false);
});

test("uploads of one save stop at 38 MiB before any request", async () => {
  const requests = [];
  page.on("request", (r) => requests.push(r));
  const photos = page.locator("img[data-snip-photo]");
  const sizes = [8, 8, 8, 8, 7];
  for (const [i, size] of sizes.entries()) {
    await photos.nth(i).click();
    await photoDialog().waitFor();
    await toolbar(page, "photo-upload").setInputFiles(site.sized(`p${i}.jpg`, size * mib));
    if (i < 4) {
      assert.equal(await toolbar(page, "photo-error").textContent(), "");
      await closeDialog(page, "photo-dialog",
        () => photoDialog().getByRole("button", { name: "Use photo" }).click());
    }
  }
  assert.equal(await toolbar(page, "photo-error").textContent(),
    "Save these changes before adding more photos.");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() =>
    document.getElementById("plim-owner-root").collectionUI.hasUploads()), true);
  // Photos that are no longer on the page do not count: with one taken off again, there is room.
  await photos.nth(0).click();
  await photoDialog().getByText("No photo").click();
  await photoDialog().getByRole("button", { name: "Use photo" }).click();
  await photos.nth(4).click();
  await toolbar(page, "photo-upload").setInputFiles(site.sized("p4.jpg", 7 * mib));
  assert.equal(await toolbar(page, "photo-error").textContent(), "");
  await page.keyboard.press("Escape");
  page.removeAllListeners("request");
  assert.deepEqual(uploadPosts(requests), []);
  await cancelEdits();
});

test("a new photo is uploaded with the save and stays after the reload", async () => {
  const first = page.locator("img[data-snip-photo]").first();
  await first.click();
  await photoDialog().waitFor();
  await toolbar(page, "photo-upload").setInputFiles(photo);
  await toolbar(page, "photo-alt").fill("Maya at the workbench");
  await closeDialog(page, "photo-dialog",
    () => photoDialog().getByRole("button", { name: "Use photo" }).click());
  const id = await first.getAttribute("data-photo-id");
  assert.match(id, /^[A-Za-z][A-Za-z0-9]{9}$/);
  assert.match(await first.getAttribute("src"), /^blob:/);
  assert.equal(await first.getAttribute("alt"), "Maya at the workbench");
  assert.equal(await dirty(), true);

  await save();
  const store = JSON.parse(site.file("plim/snips.json"));
  assert.equal(store.pages["/team"].multisnips.team[0].fields.photo, id);
  assert.equal(store.media[id].alt, "Maya at the workbench");
  assert.equal(store.media[id].name, "Portrait_1.jpg");
  const shown = page.locator("img[data-snip-photo]").first();
  assert.equal(await shown.getAttribute("data-photo-id"), id);
  assert.equal(await shown.getAttribute("src"), "/media/" + store.media[id].file);

  // The saved photo is now in the library: another item picks it without an upload, and its
  // alternative text is shown, not edited.
  const second = page.locator("img[data-snip-photo]").nth(1);
  await second.click();
  await photoDialog().waitFor();
  await photoDialog().getByText("Portrait_1.jpg").click();
  assert.equal(await toolbar(page, "photo-preview-alt").textContent(),
    "Alternative text: Maya at the workbench");
  assert.equal(await toolbar(page, "photo-alt-field").isHidden(), true);
  await photoDialog().getByRole("button", { name: "Use photo" }).click();
  assert.equal(await page.evaluate(() =>
    document.getElementById("plim-owner-root").collectionUI.hasUploads()), false);
  await save();
  assert.equal(teamOnDisk()[1].fields.photo, id);
});

test("an added, moved item is saved in its place", async () => {
  await addTile().click();
  await waitSaid("Item added. Edit its text and photo on the page.");
  await grips().nth(6).focus();
  await page.keyboard.press("Home");
  await waitSaid("Item moved to position 1 of 7.");
  await save();
  const team = teamOnDisk();
  assert.equal(team.length, 7);
  assert.equal(team[0].fields.name, "Name");
  assert.equal(team[1].fields.name, "Maya Okafor");
  assert.equal((await names())[0], "Name");
});

test("the overlay and the photo chooser pass axe", async () => {
  const overlayResults = await new AxeBuilder({ page })
    .include({ fromShadowDom: ["#plim-owner-root", "#collection-overlay"] }).analyze();
  const serious = (r) => r.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(serious(overlayResults).map((v) => v.id), []);
  await page.locator("img[data-snip-photo]").first().press("Enter");
  await photoDialog().waitFor();
  await toolbar(page, "photo-upload").setInputFiles(photo);
  const dialogResults = await new AxeBuilder({ page })
    .include({ fromShadowDom: ["#plim-owner-root", "#photo-dialog"] }).analyze();
  assert.deepEqual(serious(dialogResults).map((v) => v.id), []);
  // Escape closes the chooser and gives focus back to the photo.
  await closeDialog(page, "photo-dialog", () => page.keyboard.press("Escape"));
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute("data-snip-photo")), true);
});
