// The collections module: while editing, an overlay above the page outlines every editable
// region, collection photo and media node, and gives every collection item a grip (drag, or
// arrow keys, Home and End, to reorder) and a remove button, and every collection an "Add" tile.
// Clicking a collection photo opens the photo chooser, which picks a library photo, no photo,
// or a new upload that the page save sends as a library photo.
//
// Every change of the page goes through host.ownerCollections and is followed by
// host.ownerEditing.changed(). The overlay never takes pointer events except on its controls,
// and it follows the page in one animation frame per burst of scroll, resize and content
// changes.
modules.push(() => {
  const overlay = byId("collection-overlay");
  const announcer = byId("collection-status");
  const dialog = byId("photo-dialog");
  if (!overlay || !announcer || !dialog) {
    fail("Update the editor's toolbar markup: the collection overlay is missing.");
    return;
  }
  const bar = shadow.querySelector(".plim-toolbar");
  const grid = byId("photo-grid");
  const preview = byId("photo-preview");
  const previewAlt = byId("photo-preview-alt");
  const uploadInput = byId("photo-upload");
  const altField = byId("photo-alt-field");
  const altInput = byId("photo-alt");
  const photoError = byId("photo-error");

  const maxItems = 200;
  const dragThreshold = 4;
  const edgeZone = 56;
  const photoSelector = "img[data-snip-photo][data-photo-id]";
  const mediaSelector = "img[data-snip-media], video[data-snip-media]";

  // Media nodes the owner may edit on this page (others are outside editable content).
  const mediaIds = new Set();
  try {
    for (const id of Object.keys(JSON.parse(host.dataset.media || "{}") || {})) mediaIds.add(id);
  } catch (e) {}

  const editing = () => host.ownerEditing;
  const collections = () => host.ownerCollections;
  const changed = () => editing() && editing().changed();

  // Says `text` in the polite live region; the same text twice is announced twice.
  const announce = (text) => {
    announcer.textContent = "";
    requestAnimationFrame(() => (announcer.textContent = text));
  };

  const icon = (name) => {
    const t = byId("collection-" + name);
    return t ? t.content.cloneNode(true) : document.createTextNode("");
  };

  // ---- New photo identifiers ---------------------------------------------------------------

  // 10 letters and digits by rejection sampling (bytes of 248 and above are dropped so that
  // every character is equally likely). Library keys begin with a letter, and the identifier
  // must not clash with anything the page knows.
  const takenIds = () => {
    const taken = new Set(Object.keys(collections().photos() || {}));
    for (const group of collections().groups) for (const item of group.items) taken.add(item.id);
    for (const node of document.querySelectorAll(mediaSelector)) taken.add(node.dataset.snipMedia);
    for (const id of uploads.keys()) taken.add(id);
    return taken;
  };
  const freshPhotoId = () => {
    const taken = takenIds();
    for (;;) {
      const id = randomId();
      if (/^[A-Za-z]/.test(id) && !taken.has(id)) return id;
    }
  };

  // ---- Uploads -----------------------------------------------------------------------------

  // New photos chosen in this editing session: id -> {file, name, alt, url}. Only those still
  // shown by a collection photo on the page are sent.
  const uploads = new Map();
  // A library entry's address: uploads carry their object URL, saved photos are served from
  // /media/ under their file name.
  const photoSrc = (p) => (p ? p.src || (p.file ? "/media/" + p.file : "") : "");
  const pagePhotos = () => Array.from(document.querySelectorAll(photoSelector));
  const usedUploads = () => {
    const used = new Set(pagePhotos().map((img) => img.dataset.photoId));
    return Array.from(uploads.entries()).filter(([id]) => used.has(id));
  };
  const usedUploadBytes = (except) =>
    usedUploads().reduce((sum, [id, u]) => (id === except ? sum : sum + u.file.size), 0);
  // Bytes of the media module's selected files: one request carries both.
  const mediaBytes = () => {
    const media = host.mediaSnips;
    if (!media || !media.body) return 0;
    return media.body().files.reduce((sum, [, file]) => sum + file.size, 0);
  };

  const isPhotoFile = (file) => /\.(jpe?g|png)$/i.test(file.name) && file.size > 0 &&
    file.size <= photoLimit;

  const hasUploads = () => usedUploads().length > 0;
  const appendUploads = (form, media) => {
    for (const [id, u] of usedUploads()) {
      media.push({ library: true, id, name: u.name, alt: u.alt });
      form.append("media-" + id, u.file, u.file.name);
    }
  };

  // ---- The overlay -------------------------------------------------------------------------

  // Boxes by the page node they follow; each remembers how to measure itself.
  const boxes = new Map();
  let running = false;
  let frame = 0;
  let needSync = false;
  let drag = null;
  let resizer = null;
  let watcher = null;

  const schedule = (sync) => {
    if (!running) return;
    if (sync) needSync = true;
    if (!frame) frame = requestAnimationFrame(render);
  };

  const elementsOf = (nodes) => nodes.filter((n) => n.nodeType === Node.ELEMENT_NODE);
  const rectOf = (elements) => {
    let top = Infinity;
    let left = Infinity;
    let bottom = -Infinity;
    let right = -Infinity;
    for (const el of elements) {
      const r = el.getBoundingClientRect();
      if (!r.width && !r.height) continue;
      top = Math.min(top, r.top);
      left = Math.min(left, r.left);
      bottom = Math.max(bottom, r.bottom);
      right = Math.max(right, r.right);
    }
    return top === Infinity ? null : { top, left, width: right - left, height: bottom - top };
  };

  const makeBox = (kind) => {
    const el = document.createElement("div");
    el.className = "plim-box plim-box--" + kind;
    return el;
  };

  const button = (className, label, iconName) => {
    const b = document.createElement("button");
    b.type = "button";
    b.className = className;
    b.setAttribute("aria-label", label);
    b.title = label;
    b.append(icon(iconName));
    return b;
  };

  const indexOf = (group, first) => group.items.findIndex((item) => item.nodes.includes(first));
  // An item is known by its first element (its nodes may begin with white space).
  const keyOf = (item) => elementsOf(item.nodes)[0] || item.nodes[0];

  const itemBox = (group, item) => {
    const el = makeBox("item");
    const grip = button("plim-handle plim-handle--grip", "Reorder item", "grip");
    const remove = button("plim-handle plim-handle--remove", "Remove item", "remove");
    grip.setAttribute("aria-describedby", "collection-grip-hint");
    const first = keyOf(item);
    grip.addEventListener("keydown", (e) => keyMove(e, group.name, first, grip));
    grip.addEventListener("pointerdown", (e) => dragStart(e, group.name, first));
    remove.addEventListener("click", () => removeItem(group.name, first));
    const controls = document.createElement("div");
    controls.className = "plim-box__controls";
    controls.append(grip, remove);
    el.append(controls);
    return { el, grip, remove, kind: "item", group: group.name, nodes: item.nodes };
  };

  const addTile = (group) => {
    const el = document.createElement("button");
    el.type = "button";
    el.className = "plim-add";
    const text = document.createElement("span");
    text.textContent = "Add " + (group.label || group.name).toLowerCase() + " item";
    el.append(icon("add"), text);
    el.addEventListener("click", () => addItem(group.name));
    return { el, kind: "add", group: group.name };
  };

  const groupByName = (name) => collections().groups.find((g) => g.name === name);

  // The boxes the page needs now, keyed by the node each follows.
  const wanted = () => {
    const want = [];
    for (const node of editing().editableNodes()) want.push(["region", node, () => [node]]);
    for (const node of pagePhotos()) want.push(["photo", node, () => [node]]);
    for (const node of document.querySelectorAll(mediaSelector)) {
      if (mediaIds.has(node.dataset.snipMedia)) want.push(["media", node, () => [node]]);
    }
    for (const group of collections().groups) {
      for (const item of group.items) want.push(["item", keyOf(item), null, group, item]);
      want.push(["add", group.end, null, group]);
    }
    return want;
  };

  // Brings the boxes in line with the page: new boxes for new nodes, old ones dropped, the
  // overlay's order (and so the tab order of the controls) the page's order.
  const sync = () => {
    const focused = shadow.activeElement;
    const keep = new Map();
    const order = [];
    for (const [kind, node, measure, group, item] of wanted()) {
      const key = kind === "add" ? group.name + "\u0000add" : node;
      let box = boxes.get(key);
      if (!box || box.kind !== kind) {
        if (kind === "item") box = itemBox(group, item);
        else if (kind === "add") box = addTile(group);
        else {
          box = { el: makeBox(kind), kind, measure };
          // Round photos get round outlines.
          if (kind !== "region") box.el.style.borderRadius = getComputedStyle(node).borderRadius;
        }
      }
      if (kind === "item") box.nodes = item.nodes;
      if (kind === "add") {
        box.group = group.name;
        box.el.disabled = group.items.length >= maxItems;
        box.anchor = group;
      }
      keep.set(key, box);
      order.push(box.el);
      if (resizer && node && node.nodeType === Node.ELEMENT_NODE) resizer.observe(node);
    }
    for (const [key, box] of boxes) if (!keep.has(key)) box.el.remove();
    boxes.clear();
    for (const [key, box] of keep) boxes.set(key, box);
    let at = overlay.firstElementChild;
    for (const el of order) {
      if (el !== at) overlay.insertBefore(el, at);
      else at = at.nextElementSibling;
    }
    for (const img of pagePhotos()) makePhotoReachable(img);
    if (focused && overlay.contains(focused) && shadow.activeElement !== focused) {
      focused.focus({ preventScroll: true });
    }
    updateControls();
  };

  const updateControls = () => {
    const busy = !editing() || !editing().canEdit();
    for (const box of boxes.values()) {
      if (box.kind === "item") box.grip.disabled = box.remove.disabled = busy;
      if (box.kind === "add") {
        const group = groupByName(box.group);
        box.el.disabled = busy || !group || group.items.length >= maxItems;
      }
    }
  };

  // Positions every box: all measuring first, then all writing.
  const place = () => {
    const top = bar ? Math.max(0, bar.getBoundingClientRect().bottom) : 0;
    overlay.style.top = top + "px";
    const spots = [];
    for (const box of boxes.values()) {
      let rect = null;
      if (box.kind === "item") rect = rectOf(elementsOf(box.nodes));
      else if (box.kind === "add") rect = addRect(box.anchor);
      else rect = rectOf(box.measure());
      spots.push([box, rect]);
    }
    for (const [box, rect] of spots) {
      const s = box.el.style;
      if (!rect) {
        box.el.hidden = true;
        continue;
      }
      box.el.hidden = false;
      s.transform = `translate(${Math.round(rect.left)}px, ${Math.round(rect.top - top)}px)`;
      s.width = Math.round(rect.width) + "px";
      s.height = Math.round(rect.height) + "px";
    }
  };

  // The Add tile sits below the collection's items, as wide as they are (or as the element
  // that holds the collection when it has none).
  const addRect = (group) => {
    const items = rectOf(group.items.flatMap((item) => elementsOf(item.nodes)));
    const r = items || rectOf([group.parent]);
    if (!r) return null;
    const height = 48;
    return { top: items ? r.top + r.height + 12 : r.top, left: r.left, width: r.width, height };
  };

  function render() {
    frame = 0;
    if (!running) return;
    if (needSync && !drag) {
      needSync = false;
      sync();
    }
    place();
    if (drag) dragFrame();
  }

  const onScroll = () => schedule(false);
  const onMutation = (records) => {
    for (const r of records) {
      if (drag && r.target === drag.copy) continue;
      if (r.type === "childList" || r.type === "attributes") return schedule(true);
    }
    schedule(false);
  };
  // Photos and media take focus on the page; their outline shows it.
  const onFocus = (e) => {
    const box = boxes.get(e.target);
    if (box && (box.kind === "photo" || box.kind === "media")) {
      box.el.classList.toggle("is-focused", e.type === "focusin");
    }
  };
  const onLoad = (e) => {
    if (e.target instanceof HTMLImageElement || e.target instanceof HTMLVideoElement) {
      schedule(false);
    }
  };

  const start = () => {
    if (running) return;
    running = true;
    overlay.hidden = false;
    if (window.ResizeObserver) resizer = new ResizeObserver(() => schedule(false));
    watcher = new MutationObserver(onMutation);
    watcher.observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
      attributeFilter: ["data-photo-id", "src", "class", "hidden", "style"],
    });
    for (const [target, type, handler, options] of pageListeners()) {
      target.addEventListener(type, handler, options);
    }
    for (const img of pagePhotos()) makePhotoReachable(img);
    schedule(true);
  };

  // The page listeners the overlay holds while it runs: [target, type, handler, options].
  const pageListeners = () => [
    [window, "scroll", onScroll, { passive: true, capture: true }],
    [window, "resize", onScroll, { passive: true }],
    [document, "load", onLoad, true],
    [document, "focusin", onFocus, false],
    [document, "focusout", onFocus, false],
    [document, "click", onPhotoClick, true],
    [document, "keydown", onPhotoKey, true],
  ];

  const stop = () => {
    if (!running) return;
    dragEnd(false);
    running = false;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    if (resizer) resizer.disconnect();
    if (watcher) watcher.disconnect();
    resizer = watcher = null;
    for (const [target, type, handler, options] of pageListeners()) {
      target.removeEventListener(type, handler, options);
    }
    for (const img of pagePhotos()) forgetPhotoReachable(img);
    if (dialog.open) dialog.close("cancel");
    for (const box of boxes.values()) box.el.remove();
    boxes.clear();
    overlay.hidden = true;
    if (host.mediaSnips && host.mediaSnips.stop) host.mediaSnips.stop();
  };

  const updateState = () => {
    if (!running) return;
    for (const img of pagePhotos()) makePhotoReachable(img);
    updateControls();
    schedule(true);
  };

  // ---- Changing the collections --------------------------------------------------------------

  const focusGrip = (name, index) => {
    sync();
    place();
    const group = groupByName(name);
    const item = group && group.items[index];
    const box = item && boxes.get(keyOf(item));
    if (box && box.grip) box.grip.focus({ preventScroll: true });
    else {
      const add = boxes.get(name + "\u0000add");
      if (add && !add.el.disabled) add.el.focus({ preventScroll: true });
    }
  };

  const move = (name, from, to) => {
    const group = groupByName(name);
    if (!group || from === to || to < 0 || to >= group.items.length) return false;
    collections().moveItem(group, from, to);
    changed();
    announce(`Item moved to position ${to + 1} of ${group.items.length}.`);
    return true;
  };

  const keyMove = (e, name, first, grip) => {
    const group = groupByName(name);
    if (!group || grip.disabled) return;
    const from = indexOf(group, first);
    const last = group.items.length - 1;
    const to = {
      ArrowUp: from - 1,
      ArrowLeft: from - 1,
      ArrowDown: from + 1,
      ArrowRight: from + 1,
      Home: 0,
      End: last,
    }[e.key];
    if (to === undefined || from < 0) return;
    e.preventDefault();
    if (!move(name, from, Math.max(0, Math.min(last, to)))) return;
    focusGrip(name, indexOf(group, first));
    scrollIntoViewIfNeeded(first);
  };

  const removeItem = (name, first) => {
    const group = groupByName(name);
    if (!group || !editing().canEdit()) return;
    const index = indexOf(group, first);
    if (index < 0) return;
    collections().removeItem(group, index);
    changed();
    announce("Item removed. Save changes to keep it, or Cancel to restore it.");
    focusGrip(name, Math.min(index, group.items.length - 1));
  };

  const addItem = (name) => {
    const group = groupByName(name);
    if (!group || !editing().canEdit() || group.items.length >= maxItems) return;
    const item = collections().addItem(group);
    if (!item) return;
    changed();
    announce("Item added. Edit its text and photo on the page.");
    for (const img of pagePhotos()) makePhotoReachable(img);
    sync();
    place();
    const add = boxes.get(name + "\u0000add");
    if (add) {
      if (add.el.disabled) focusGrip(name, group.items.length - 1);
      else add.el.focus({ preventScroll: true });
    }
    const first = elementsOf(item.nodes)[0];
    if (first) scrollIntoViewIfNeeded(first);
  };

  const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  // Brings an element into the part of the window below the toolbar.
  const scrollIntoViewIfNeeded = (el) => {
    const r = el.getBoundingClientRect();
    const top = (bar ? bar.getBoundingClientRect().bottom : 0) + 16;
    const bottom = window.innerHeight - 16;
    let by = 0;
    if (r.top < top || r.height > bottom - top) by = r.top - top;
    else if (r.bottom > bottom) by = r.bottom - bottom;
    if (by) window.scrollBy({ top: by, behavior: reducedMotion() ? "auto" : "smooth" });
  };

  // ---- Dragging ----------------------------------------------------------------------------

  // A press on a grip becomes a drag after the pointer moves more than a few pixels. The
  // target is the item whose settled place (measured when the drag began) is nearest to the
  // pointer; the items themselves move only when the grip is released.
  const dragStart = (e, name, first) => {
    if (e.button !== 0 || drag || !editing().canEdit()) return;
    const group = groupByName(name);
    const from = group ? indexOf(group, first) : -1;
    if (from < 0) return;
    e.preventDefault();
    const grip = e.currentTarget;
    grip.setPointerCapture(e.pointerId);
    drag = {
      name,
      first,
      from,
      to: from,
      grip,
      pointer: e.pointerId,
      x0: e.clientX,
      y0: e.clientY,
      x: e.clientX,
      y: e.clientY,
      active: false,
      copy: null,
      slots: null,
    };
    grip.addEventListener("pointermove", dragMove);
    grip.addEventListener("pointerup", dragUp);
    grip.addEventListener("pointercancel", dragCancel);
    window.addEventListener("keydown", dragKey, true);
  };

  const dragActivate = () => {
    const group = groupByName(drag.name);
    drag.slots = group.items.map((item) => {
      const r = rectOf(elementsOf(item.nodes)) || { top: 0, left: 0, width: 0, height: 0 };
      return { top: r.top + scrollY, left: r.left + scrollX, width: r.width, height: r.height };
    });
    const slot = drag.slots[drag.from];
    drag.dx = drag.x0 - (slot.left - scrollX);
    drag.dy = drag.y0 - (slot.top - scrollY);
    // The floating copy lives beside the items so that the site's styles still apply to it.
    const source = elementsOf(group.items[drag.from].nodes)[0];
    const copy = source.cloneNode(true);
    for (const el of [copy, ...copy.querySelectorAll("*")]) {
      el.removeAttribute("id");
      el.removeAttribute("contenteditable");
      el.removeAttribute("tabindex");
    }
    const walker = document.createTreeWalker(copy, NodeFilter.SHOW_COMMENT);
    const comments = [];
    while (walker.nextNode()) comments.push(walker.currentNode);
    for (const c of comments) c.remove();
    copy.setAttribute("aria-hidden", "true");
    copy.inert = true;
    copy.classList.add("plim-drag-copy");
    const paint = getComputedStyle(source).backgroundColor;
    Object.assign(copy.style, {
      position: "fixed",
      left: "0",
      top: "0",
      margin: "0",
      width: slot.width + "px",
      height: slot.height + "px",
      zIndex: "2147482000",
      pointerEvents: "none",
      boxSizing: "border-box",
      background: paint === "rgba(0, 0, 0, 0)" ? "var(--bg-color, #fff)" : paint,
      borderRadius: "0.5rem",
      opacity: "0.95",
      boxShadow: "0 12px 32px rgb(0 0 0 / 0.25)",
      transform: "translate(-10000px, 0)",
    });
    drag.copy = copy;
    source.parentNode.appendChild(copy);
    drag.active = true;
    overlay.classList.add("is-dragging");
    const box = boxes.get(keyOf(group.items[drag.from]));
    if (box) box.el.classList.add("is-dragged");
  };

  const dragMove = (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    drag.x = e.clientX;
    drag.y = e.clientY;
    if (!drag.active) {
      if (Math.hypot(drag.x - drag.x0, drag.y - drag.y0) <= dragThreshold) return;
      dragActivate();
    }
    schedule(false);
  };

  // Per frame while dragging: the copy follows the pointer, the page scrolls near the edges,
  // and the target item is marked.
  const dragFrame = () => {
    if (!drag.active) return;
    drag.copy.style.transform =
      `translate(${Math.round(drag.x - drag.dx)}px, ${Math.round(drag.y - drag.dy)}px)`;
    const top = bar ? bar.getBoundingClientRect().bottom : 0;
    let step = 0;
    if (drag.y < top + edgeZone) step = -Math.ceil((top + edgeZone - drag.y) / 4);
    else if (drag.y > innerHeight - edgeZone) {
      step = Math.ceil((drag.y - innerHeight + edgeZone) / 4);
    }
    if (step) scrollBy(0, step);
    const px = drag.x + scrollX;
    const py = drag.y + scrollY;
    let best = drag.to;
    let bestDistance = Infinity;
    drag.slots.forEach((s, i) => {
      const inside =
        px >= s.left && px <= s.left + s.width && py >= s.top && py <= s.top + s.height;
      const d = inside ? -1 : Math.hypot(px - (s.left + s.width / 2), py - (s.top + s.height / 2));
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    });
    drag.to = best;
    const group = groupByName(drag.name);
    group.items.forEach((item, i) => {
      const box = boxes.get(keyOf(item));
      if (box) box.el.classList.toggle("is-target", i === drag.to && i !== drag.from);
    });
    if (step) schedule(false);
  };

  const dragEnd = (commit) => {
    if (!drag) return;
    const d = drag;
    drag = null;
    d.grip.removeEventListener("pointermove", dragMove);
    d.grip.removeEventListener("pointerup", dragUp);
    d.grip.removeEventListener("pointercancel", dragCancel);
    window.removeEventListener("keydown", dragKey, true);
    if (d.grip.hasPointerCapture && d.grip.hasPointerCapture(d.pointer)) {
      d.grip.releasePointerCapture(d.pointer);
    }
    if (d.copy) d.copy.remove();
    overlay.classList.remove("is-dragging");
    for (const box of boxes.values()) box.el.classList.remove("is-target", "is-dragged");
    if (commit && d.active && move(d.name, d.from, d.to)) {
      const group = groupByName(d.name);
      focusGrip(d.name, indexOf(group, d.first));
    } else if (d.active) {
      d.grip.focus({ preventScroll: true });
    }
    schedule(true);
  };
  const dragUp = (e) => {
    if (drag && e.pointerId === drag.pointer) dragEnd(true);
  };
  const dragCancel = () => dragEnd(false);
  const dragKey = (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    dragEnd(false);
  };

  // ---- The photo chooser -------------------------------------------------------------------

  const insideItem = (img) => collections().groups.some((g) =>
    g.items.some((item) => item.nodes.some((n) => n === img || (n.contains && n.contains(img)))));

  const makePhotoReachable = (img) => {
    if (img.dataset.plimPhoto !== undefined || !insideItem(img)) return;
    img.dataset.plimPhoto = img.getAttribute("tabindex") || "";
    img.tabIndex = 0;
    img.style.cursor = "pointer";
    img.setAttribute("role", "button");
    img.setAttribute("aria-label", "Change photo" + (img.alt ? ": " + img.alt : ""));
  };
  const forgetPhotoReachable = (img) => {
    if (img.dataset.plimPhoto === undefined) return;
    const tab = img.dataset.plimPhoto;
    if (tab) img.setAttribute("tabindex", tab);
    else img.removeAttribute("tabindex");
    img.removeAttribute("role");
    img.removeAttribute("aria-label");
    img.style.removeProperty("cursor");
    if (!img.getAttribute("style")) img.removeAttribute("style");
    delete img.dataset.plimPhoto;
  };

  const photoTarget = (e) => {
    const img = e.target instanceof Element ? e.target.closest(photoSelector) : null;
    if (!img || !running || !editing().isEditing() || !insideItem(img)) return null;
    return img;
  };
  const onPhotoClick = (e) => {
    const img = photoTarget(e);
    if (!img) return;
    e.preventDefault();
    e.stopPropagation();
    openChooser(img);
  };
  const onPhotoKey = (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    const img = photoTarget(e);
    if (!img || e.target !== img) return;
    e.preventDefault();
    e.stopPropagation();
    openChooser(img);
  };

  // The chooser's state while open: the photo being changed and the choice so far (a library
  // id, "" for no photo, or a pending upload).
  let chooser = null;

  const option = (value, label, src, checked) => {
    const wrap = document.createElement("label");
    wrap.className = "plim-photo-option";
    const input = document.createElement("input");
    input.type = "radio";
    input.name = "photo-choice";
    input.value = value;
    input.checked = checked;
    input.className = "visually-hidden";
    input.addEventListener("change", () => choose(value));
    const frame = document.createElement("span");
    frame.className = "plim-photo-option__frame";
    if (src) {
      const img = document.createElement("img");
      img.src = src;
      img.alt = "";
      img.loading = "lazy";
      frame.append(img);
    } else {
      frame.classList.add("plim-photo-option__frame--none");
    }
    const caption = document.createElement("span");
    caption.className = "plim-photo-option__label";
    caption.textContent = label;
    wrap.append(input, frame, caption);
    return wrap;
  };

  const fillGrid = () => {
    const photos = collections().photos() || {};
    const options = [option("", "No photo", "", chooser.choice === "")];
    for (const [id, p] of Object.entries(photos)) {
      const label = p.name || p.alt || "Photo";
      options.push(option(id, label, photoSrc(p), chooser.choice === id));
    }
    if (chooser.pending) {
      options.push(option(chooser.pending.id, chooser.pending.file.name, chooser.pending.url,
        chooser.choice === chooser.pending.id));
    }
    grid.replaceChildren(...options);
  };

  // Shows the current choice in the preview: a saved photo's alternative text is shown as it
  // is; a new upload's is editable until it is saved.
  const showChoice = () => {
    const photos = collections().photos() || {};
    const id = chooser.choice;
    const pending = chooser.pending && chooser.pending.id === id ? chooser.pending : null;
    const upload = pending || uploads.get(id);
    const entry = id ? photos[id] : null;
    const placeholder = host.dataset.photoPlaceholder || "";
    const src = pending ? pending.url : entry ? photoSrc(entry) : placeholder;
    if (src) preview.src = src;
    else preview.removeAttribute("src");
    preview.hidden = !src;
    if (upload) {
      altField.hidden = false;
      altInput.value = chooser.alts.has(id) ? chooser.alts.get(id) : upload.alt;
      previewAlt.textContent = "New photo: it joins the library when you save the page.";
    } else {
      altField.hidden = true;
      previewAlt.textContent = !id ? "No photo: the item shows a placeholder." :
        entry && entry.alt ? "Alternative text: " + entry.alt : "No alternative text.";
    }
  };

  const choose = (id) => {
    if (chooser.choice && !altField.hidden) chooser.alts.set(chooser.choice, altInput.value);
    chooser.choice = id;
    showChoice();
  };

  const openChooser = (img) => {
    if (dialog.open || !editing().canEdit()) return;
    collections().clearActive();
    chooser = { img, choice: img.dataset.photoId || "", pending: null, alts: new Map() };
    photoError.textContent = "";
    uploadInput.value = "";
    fillGrid();
    showChoice();
    dialog.showModal();
    const checked = grid.querySelector("input:checked");
    if (checked) checked.focus();
  };

  uploadInput.addEventListener("change", () => {
    photoError.textContent = "";
    const file = uploadInput.files && uploadInput.files[0];
    if (!file) return;
    uploadInput.value = "";
    if (!isPhotoFile(file)) {
      photoError.textContent = "Choose a JPEG or PNG up to 8 MiB.";
      return;
    }
    // The photo this item shows now stops counting once it is replaced.
    const current = chooser.img.dataset.photoId;
    if (usedUploadBytes(current) + mediaBytes() + file.size > saveLimit) {
      photoError.textContent = "Save these changes before adding more photos.";
      return;
    }
    if (chooser.pending) URL.revokeObjectURL(chooser.pending.url);
    chooser.pending = { id: freshPhotoId(), file, url: URL.createObjectURL(file), alt: "" };
    chooser.choice = chooser.pending.id;
    fillGrid();
    showChoice();
    altInput.focus();
  });

  dialog.addEventListener("submit", (e) => {
    const apply = e.submitter && e.submitter.value === "apply";
    if (!apply || !chooser) return;
    const alt = altField.hidden ? "" : altInput.value;
    if (!altField.hidden && utf8Length(alt) > 1000) {
      e.preventDefault();
      photoError.textContent = "Use alternative text up to 1,000 bytes.";
    }
  });

  dialog.addEventListener("close", () => {
    const c = chooser;
    chooser = null;
    if (!c) return;
    if (dialog.returnValue !== "apply") {
      if (c.pending) URL.revokeObjectURL(c.pending.url);
    } else {
      applyChoice(c);
    }
    dialog.returnValue = "";
    grid.replaceChildren();
    if (c.img.isConnected) c.img.focus({ preventScroll: true });
  });

  const applyChoice = (c) => {
    const id = c.choice;
    if (!altField.hidden && id) c.alts.set(id, altInput.value);
    if (c.pending && c.pending.id === id) {
      const alt = c.alts.get(id) || "";
      const name = clipBytes(c.pending.file.name, 200);
      uploads.set(id, { file: c.pending.file, name, alt, url: c.pending.url });
      collections().addPhoto(id, { src: c.pending.url, alt, name, upload: true });
    } else if (c.pending) {
      URL.revokeObjectURL(c.pending.url);
    }
    // Alternative text edited for an earlier upload that is not saved yet.
    for (const [uid, alt] of c.alts) {
      const u = uploads.get(uid);
      if (!u || u.alt === alt) continue;
      u.alt = alt;
      collections().addPhoto(uid, { src: u.url, alt, name: u.name, upload: true });
      for (const img of pagePhotos()) {
        if (img.dataset.photoId === uid && img !== c.img) {
          collections().setPhoto(img, uid, u.url, alt);
        }
      }
    }
    const photos = collections().photos() || {};
    const before = c.img.dataset.photoId || "";
    if (id && !photos[id]) return;
    if (!id) collections().setPhoto(c.img, "", host.dataset.photoPlaceholder || "", "");
    else collections().setPhoto(c.img, id, photoSrc(photos[id]), photos[id].alt || "");
    c.img.setAttribute("aria-label", "Change photo" + (c.img.alt ? ": " + c.img.alt : ""));
    if (before !== id || c.alts.size) changed();
  };

  host.collectionUI = { hasUploads, appendUploads, updateState, start, stop };
});
