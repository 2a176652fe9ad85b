// The media module: while editing, every image or video the developer marked as a media snip
// can be clicked (or reached with the keyboard) to change its name, alternative text, file and,
// for a video, its poster. Changes are drafts, previewed on the page from local object URLs and
// sent with the page save: body() gives the MediaEdit entries and the file parts, reset() puts
// every node back as the page had it.
modules.push(() => {
  const dialog = byId("media-dialog");
  if (!dialog) {
    fail("Update the editor's toolbar markup: the media dialog is missing.");
    return;
  }
  const title = byId("media-title");
  const nameInput = byId("media-name");
  const altField = byId("media-alt-field");
  const altInput = byId("media-alt");
  const fileInput = byId("media-file");
  const fileHint = byId("media-file-hint");
  const posterFields = byId("media-poster-fields");
  const posterInput = byId("media-poster");
  const clearPoster = byId("media-clear-poster");
  const error = byId("media-error");

  const videoLimit = 25 * mib;
  const selector = "img[data-snip-media], video[data-snip-media]";
  const photoMessage = "Choose a JPEG or PNG up to 8 MiB.";
  const videoMessage = "Choose an optimized MP4 up to 25 MiB.";
  const budgetMessage = "Save these changes before selecting more files (38 MiB per save).";
  const lengthMessage = "Use a name up to 200 bytes and alternative text up to 1,000 bytes.";

  let entries = {};
  try {
    entries = JSON.parse(host.dataset.media || "{}") || {};
  } catch (e) {
    entries = {};
  }
  const isVideo = (node) => node.localName === "video";
  const record = (id) => {
    const e = entries[id] || {};
    return e.type === "video" ? e.video || {} : e.image || {};
  };

  // Drafts by media id: {name, alt, file, poster, clearPoster, url, posterUrl}.
  const drafts = new Map();
  // Each node's attributes as the page had them, so that reset() can restore them.
  const originals = new Map();
  let active = false;
  let current = null;

  const nodes = () => Array.from(document.querySelectorAll(selector))
    .filter((n) => Object.prototype.hasOwnProperty.call(entries, n.dataset.snipMedia));
  const editingNow = () => active && host.ownerEditing && host.ownerEditing.isEditing();

  const remember = (node) => {
    if (originals.has(node)) return;
    const saved = {};
    for (const a of ["src", "alt", "poster", "tabindex", "role", "aria-label", "style"]) {
      saved[a] = node.getAttribute(a);
    }
    originals.set(node, saved);
  };
  const restore = (node, names) => {
    const saved = originals.get(node);
    if (!saved) return;
    for (const a of names) {
      if (saved[a] === null) node.removeAttribute(a);
      else node.setAttribute(a, saved[a]);
    }
  };

  const label = (node) => {
    const name = (drafts.get(node.dataset.snipMedia) || record(node.dataset.snipMedia)).name;
    return (isVideo(node) ? "Edit video" : "Edit image") + (name ? ": " + name : "");
  };

  // Makes every media node reachable while editing; stop() undoes it.
  const start = () => {
    active = true;
    for (const node of nodes()) {
      remember(node);
      node.tabIndex = 0;
      // A video with controls keeps its own role; an image acts as a button.
      if (!isVideo(node)) node.setAttribute("role", "button");
      node.setAttribute("aria-label", label(node));
      node.style.cursor = "pointer";
    }
  };
  const stop = () => {
    active = false;
    if (dialog.open) dialog.close("cancel");
    for (const node of originals.keys()) {
      if (node.isConnected) restore(node, ["tabindex", "role", "aria-label", "style"]);
    }
  };

  const target = (e) => {
    const node = e.target instanceof Element ? e.target.closest(selector) : null;
    return node && editingNow() && originals.has(node) ? node : null;
  };
  // Capturing, so that a click on a video with controls opens the dialog instead of playing.
  document.addEventListener("click", (e) => {
    const node = target(e);
    if (!node) return;
    e.preventDefault();
    e.stopPropagation();
    open(node);
  }, true);
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    const node = target(e);
    if (!node || e.target !== node) return;
    e.preventDefault();
    e.stopPropagation();
    open(node);
  }, true);

  const selectedBytes = (except) => {
    let sum = 0;
    for (const [id, d] of drafts) {
      if (id === except) continue;
      if (d.file) sum += d.file.size;
      if (d.poster) sum += d.poster.size;
    }
    return sum;
  };
  // New collection photos travel in the same request.
  const photoUploadBytes = () => {
    const ui = host.collectionUI;
    if (!ui || !ui.hasUploads || !ui.hasUploads()) return 0;
    const form = new FormData();
    ui.appendUploads(form, []);
    let sum = 0;
    for (const [, value] of form) if (value instanceof File) sum += value.size;
    return sum;
  };
  const isPhoto = (file) => /\.(jpe?g|png)$/i.test(file.name) && file.size > 0 &&
    file.size <= photoLimit;
  const isMp4 = (file) => /\.mp4$/i.test(file.name) && file.size > 0 && file.size <= videoLimit;

  // The dialog's selections, checked as they are made.
  const checkFiles = (changedInput) => {
    error.textContent = "";
    const video = current && isVideo(current.node);
    const file = fileInput.files[0];
    const poster = video ? posterInput.files[0] : null;
    if (file && !(video ? isMp4(file) : isPhoto(file))) {
      error.textContent = video ? videoMessage : photoMessage;
      fileInput.value = "";
      return;
    }
    if (poster && !isPhoto(poster)) {
      error.textContent = photoMessage;
      posterInput.value = "";
      return;
    }
    // A draft's earlier selections stay unless this dialog replaces them.
    const draft = drafts.get(current.id);
    const kept = (f) => (f ? f.size : 0);
    const own = (file ? file.size : kept(draft && draft.file)) +
      (poster ? poster.size : clearPoster.checked ? 0 : kept(draft && draft.poster));
    if (selectedBytes(current.id) + photoUploadBytes() + own > saveLimit) {
      error.textContent = budgetMessage;
      changedInput.value = "";
    }
  };
  fileInput.addEventListener("change", () => {
    checkFiles(fileInput);
    // A new file brings its own name unless the owner already gave one.
    const file = fileInput.files[0];
    const saved = current ? record(current.id).name || "" : "";
    if (file && current && nameInput.value === saved) nameInput.value = clipBytes(file.name, 200);
  });
  posterInput.addEventListener("change", () => {
    if (posterInput.files[0]) clearPoster.checked = false;
    checkFiles(posterInput);
  });
  clearPoster.addEventListener("change", () => {
    if (clearPoster.checked) posterInput.value = "";
  });

  const open = (node) => {
    if (dialog.open || !host.ownerEditing.canEdit()) return;
    const id = node.dataset.snipMedia;
    const video = isVideo(node);
    const saved = record(id);
    const draft = drafts.get(id);
    current = { node, id };
    title.textContent = video ? "Edit video" : "Edit image";
    nameInput.value = draft ? draft.name : saved.name || "";
    altField.hidden = video;
    altInput.value = draft ? draft.alt : saved.alt || "";
    fileInput.value = "";
    fileInput.accept = video ? "video/mp4,.mp4" : "image/jpeg,image/png,.jpg,.jpeg,.png";
    if (fileHint) {
      fileHint.textContent =
        video ? "An optimized MP4 up to 25 MiB." : "A JPEG or PNG up to 8 MiB.";
    }
    posterFields.hidden = !video;
    posterInput.value = "";
    clearPoster.checked = !!(draft && draft.clearPoster);
    const entry = entries[id] || {};
    clearPoster.disabled = !entry.poster && !(draft && draft.poster);
    error.textContent = "";
    if (host.ownerCollections) host.ownerCollections.clearActive();
    dialog.showModal();
    nameInput.focus();
  };

  dialog.addEventListener("submit", (e) => {
    if (!current || !e.submitter || e.submitter.value !== "apply") return;
    const video = isVideo(current.node);
    if (utf8Length(nameInput.value) > 200 || (!video && utf8Length(altInput.value) > 1000)) {
      e.preventDefault();
      error.textContent = lengthMessage;
    }
  });

  dialog.addEventListener("close", () => {
    const c = current;
    current = null;
    if (!c) return;
    if (dialog.returnValue === "apply") apply(c);
    dialog.returnValue = "";
    fileInput.value = "";
    posterInput.value = "";
    if (c.node.isConnected) c.node.focus({ preventScroll: true });
  });

  // Turns the dialog's values into the draft for the node's id and previews it on every node
  // that shows that media.
  const apply = ({ node, id }) => {
    const video = isVideo(node);
    const saved = record(id);
    const old = drafts.get(id);
    const draft = {
      name: nameInput.value,
      alt: video ? "" : altInput.value,
      file: fileInput.files[0] || (old ? old.file : null),
      poster: video ? posterInput.files[0] || (old && !clearPoster.checked ? old.poster : null) :
        null,
      clearPoster: video && clearPoster.checked,
      url: old ? old.url : "",
      posterUrl: old ? old.posterUrl : "",
    };
    if (draft.clearPoster) draft.poster = null;
    if (fileInput.files[0]) {
      if (draft.url) URL.revokeObjectURL(draft.url);
      draft.url = URL.createObjectURL(draft.file);
    }
    if (!draft.poster && draft.posterUrl) {
      URL.revokeObjectURL(draft.posterUrl);
      draft.posterUrl = "";
    }
    if (video && posterInput.files[0]) {
      if (draft.posterUrl) URL.revokeObjectURL(draft.posterUrl);
      draft.posterUrl = URL.createObjectURL(draft.poster);
    }
    const unchanged = draft.name === (saved.name || "") &&
      draft.alt === (video ? "" : saved.alt || "") && !draft.file && !draft.poster &&
      !draft.clearPoster;
    if (unchanged) forget(id);
    else drafts.set(id, draft);
    for (const n of nodes()) if (n.dataset.snipMedia === id) show(n);
    host.ownerEditing.changed();
  };

  // Shows a node as its draft says, or as the page had it.
  const show = (node) => {
    remember(node);
    restore(node, ["src", "alt", "poster"]);
    const d = drafts.get(node.dataset.snipMedia);
    if (d) {
      if (d.url) node.setAttribute("src", d.url);
      if (isVideo(node)) {
        if (d.posterUrl) node.setAttribute("poster", d.posterUrl);
        else if (d.clearPoster) node.removeAttribute("poster");
      } else {
        node.setAttribute("alt", d.alt);
      }
    }
    if (active) node.setAttribute("aria-label", label(node));
  };

  const forget = (id) => {
    const d = drafts.get(id);
    if (!d) return;
    if (d.url) URL.revokeObjectURL(d.url);
    if (d.posterUrl) URL.revokeObjectURL(d.posterUrl);
    drafts.delete(id);
  };

  const dirty = () => drafts.size > 0;

  const reset = () => {
    if (dialog.open) dialog.close("cancel");
    for (const id of Array.from(drafts.keys())) forget(id);
    for (const node of originals.keys()) {
      if (!node.isConnected) continue;
      restore(node, ["src", "alt", "poster"]);
      if (active) node.setAttribute("aria-label", label(node));
    }
  };

  const body = () => {
    const media = [];
    const files = [];
    for (const [id, d] of drafts) {
      const edit = { id, name: d.name, alt: d.alt };
      if (d.clearPoster) edit.clear_poster = true;
      media.push(edit);
      if (d.file) files.push(["media-" + id, d.file]);
      if (d.poster) files.push(["poster-" + id, d.poster]);
    }
    return { media, files };
  };

  host.mediaSnips = { dirty, start, stop, reset, body };
});
