// The inline-editing module: finds the editable regions and collections the page carries, turns
// them into in-place editors, runs the toolbar, and saves the page in one request.
//
// Regions are the elements whose first and last non-blank children are the comments
// "snip-start:ID" and "snip-end:ID". The markers are taken out when the region is found, so the
// editors see only content. Rich regions (every element of the ID a block container) are Squire
// editors; the others are light inline editors that keep inline HTML only.
modules.push(() => {
  const page = JSON.parse(host.dataset.page);
  const shared = new Set(JSON.parse(host.dataset.shared || "[]"));
  const library = JSON.parse(host.dataset.photos || "{}");
  const maxItems = 200;
  const format = byId("format");
  const statusArea = byId("status");
  const notice = byId("notice");
  const editSwitch = byId("edit");
  const saveButton = byId("save");
  const cancelButton = byId("cancel");
  const headingSelect = byId("heading");
  const markButtons = { bold: "B", italic: "I", underline: "U", strikethrough: "S" };

  // ---- Cleaning ------------------------------------------------------------------------------

  const allowedTags = ["span", "p", "div", "br", "hr", "b", "strong", "i", "em", "u", "s", "del",
    "mark", "small", "sub", "sup", "a", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li",
    "blockquote", "pre", "code"];
  const blockTags = new Set(["P", "DIV", "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL", "LI",
    "BLOCKQUOTE", "PRE", "HR"]);
  const alignable = new Set(["P", "DIV", "H1", "H2", "H3", "H4", "H5", "H6", "LI", "BLOCKQUOTE",
    "PRE", "UL", "OL"]);

  // An address a link may carry: http, https, mailto, tel or relative; no control characters,
  // spaces or backslashes, and not protocol-relative.
  const safeHref = (href) => {
    if (!href || /[\u0000-\u0020\u007f-\u009f\\]/.test(href) || href.startsWith("//")) return false;
    const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(href);
    return !scheme || ["http", "https", "mailto", "tel"].includes(scheme[1].toLowerCase());
  };

  const purifier = DOMPurify(window);
  purifier.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeType !== 1) return;
    const link = node.nodeName === "A";
    if (node.hasAttribute("href") && !(link && safeHref(node.getAttribute("href")))) {
      node.removeAttribute("href");
    }
    if (!link) node.removeAttribute("title");
    const target = node.getAttribute("target");
    node.removeAttribute("target");
    if (link && target === "_blank") {
      node.setAttribute("target", "_blank");
      node.setAttribute("rel", "noopener noreferrer");
    }
    if (node.hasAttribute("style")) {
      const align = node.style.textAlign;
      node.removeAttribute("style");
      if (alignable.has(node.nodeName) && ["left", "center", "right"].includes(align)) {
        node.setAttribute("style", "text-align: " + align);
      }
    }
  });
  const purifyConfig = {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: ["class", "href", "title", "style", "target"],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  };

  const unwrap = (el) => el.replaceWith(...el.childNodes);
  const hasBlockChild = (el) => Array.from(el.children).some((c) => blockTags.has(c.nodeName));

  // Cleans HTML into a fragment: the allowed elements and attributes only; a div holding blocks
  // is unwrapped and any other div becomes a paragraph; inline-only content loses every block
  // (a line break keeps blocks that followed each other apart).
  const cleanFragment = (html, inlineOnly) => {
    const raw = document.createElement("template");
    raw.innerHTML = html;
    for (const strike of raw.content.querySelectorAll("strike")) {
      const s = document.createElement("s");
      s.append(...strike.childNodes);
      strike.replaceWith(s);
    }
    const frag = purifier.sanitize(raw.innerHTML, purifyConfig);
    for (const div of Array.from(frag.querySelectorAll("div")).reverse()) {
      if (hasBlockChild(div)) unwrap(div);
      else {
        const p = document.createElement("p");
        for (const a of Array.from(div.attributes)) p.setAttribute(a.name, a.value);
        p.append(...div.childNodes);
        div.replaceWith(p);
      }
    }
    if (inlineOnly) {
      for (const hr of frag.querySelectorAll("hr")) hr.remove();
      for (const block of Array.from(frag.querySelectorAll("*")).reverse()) {
        if (!blockTags.has(block.nodeName)) continue;
        const next = block.nextSibling;
        if (next && !(next.nodeType === 3 && !next.data.trim())) block.after(document.createElement("br"));
        unwrap(block);
      }
      frag.normalize();
    }
    return frag;
  };
  const clean = (html, inlineOnly) => {
    const box = document.createElement("div");
    box.append(cleanFragment(html, inlineOnly));
    return box.innerHTML;
  };

  // ---- Finding regions and collections --------------------------------------------------------

  const ignoredInside = "nav, button, a, form, script, style, head";
  const blocking = "img, video, form, input, button, iframe, table";
  const richTags = new Set(["DIV", "SECTION", "ARTICLE", "MAIN", "ASIDE", "HEADER", "FOOTER"]);
  // {id, el, rich, initial, editor, touched, baseline}: `initial` is the rendered HTML, restored
  // by Cancel; `baseline` is what editing started from, kept raw and cleaned when first needed
  // (cleaning every region at start would delay the page becoming editable).
  const regions = [];
  const byRegion = new Map(); // element -> region

  const meaningful = (n) => !(n.nodeType === 3 && !n.data.trim());
  const markerOf = (n, kind) =>
    n && n.nodeType === 8 && n.data.startsWith(kind) ? n.data.slice(kind.length) : null;

  // Finds the regions under `root` (an element or fragment), takes their markers out and
  // returns them. Rich or not is settled once all of them are known.
  const findRegions = (root) => {
    const found = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
    const starts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (markerOf(n, "snip-start:") !== null) starts.push(n);
    }
    for (const start of starts) {
      const id = markerOf(start, "snip-start:");
      const el = start.parentElement;
      if (!el) continue;
      const kids = Array.from(el.childNodes).filter(meaningful);
      const end = kids[kids.length - 1];
      if (kids[0] !== start || markerOf(end, "snip-end:") !== id) continue;
      if (el.closest(ignoredInside) || el === document.body || el === document.documentElement ||
          byRegion.has(el) || el.querySelector(blocking)) continue;
      start.remove();
      end.remove();
      const region = { id, el, rich: false, baseline: null, initial: el.innerHTML, editor: null };
      byRegion.set(el, region);
      found.push(region);
    }
    return found;
  };
  const settleRich = () => {
    const all = new Map();
    for (const r of regions) {
      if (!all.has(r.id)) all.set(r.id, []);
      all.get(r.id).push(r);
    }
    for (const list of all.values()) {
      const rich = list.every((r) => richTags.has(r.el.nodeName));
      for (const r of list) r.rich = rich;
    }
  };

  const labelOf = (name) => name.replace(/_/g, " ").replace(/\b\p{L}/gu, (c) => c.toUpperCase());
  const groups = [];
  const itemIds = new Set();

  // The item ID of an item element: its first region's "name/id/field" marker, else the
  // context's list by position.
  const itemIdOf = (group, el, index) => {
    const prefix = group.name + "/";
    for (const r of regions) {
      if (el.contains(r.el) && r.id.startsWith(prefix)) return r.id.split("/")[1];
    }
    const saved = page.multisnips && page.multisnips[group.name];
    return saved && saved[index] ? saved[index].id : "";
  };

  const findGroups = () => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_COMMENT);
    const starts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (markerOf(n, "multisnip-start:") !== null) starts.push(n);
    }
    for (const start of starts) {
      const name = markerOf(start, "multisnip-start:");
      let end = start.nextSibling;
      const elements = [];
      let template = null;
      for (; end && markerOf(end, "multisnip-end:") !== name; end = end.nextSibling) {
        if (end.nodeType !== 1) continue;
        if (end.nodeName === "TEMPLATE" && end.dataset.multisnip === name) template = end;
        else elements.push(end);
      }
      if (!end || !template) continue;
      const group = { name, label: labelOf(name), parent: start.parentNode, start, end, template, items: [] };
      elements.forEach((el, i) => {
        const id = itemIdOf(group, el, i);
        itemIds.add(id);
        group.items.push({ id, nodes: [el] });
      });
      group.initial = group.items.slice();
      groups.push(group);
    }
  };

  regions.push(...findRegions(document.body));
  findGroups();
  settleRich();

  const photoImages = () => Array.from(document.querySelectorAll("img[data-snip-photo]"));
  const initialPhotos = new Map(photoImages().map((img) => [img, {
    id: img.dataset.photoId || "", src: img.getAttribute("src"), alt: img.getAttribute("alt"),
  }]));

  // ---- Editors -------------------------------------------------------------------------------

  let editing = false;
  let saving = false;
  let expired = false;
  let active = null; // the focused region
  let title = page.title;
  let description = page.description;

  const contentOf = (r) => clean(r.editor ? r.editor.getHTML() : r.el.innerHTML, !r.rich);
  const baselineOf = (r) => {
    if (r.baseline.clean === null) r.baseline.clean = clean(r.baseline.raw, !r.rich);
    return r.baseline.clean;
  };

  const richEditor = (r) => new Squire(r.el, {
    blockTag: "P",
    addLinks: false,
    undo: { documentSizeThreshold: -1, undoLimit: 80 },
    sanitizeToDOMFragment: (html) => cleanFragment(html, false),
    didError: (e) => console.error(e),
  });

  // The light editor of inline regions: Enter is a line break; pastes are plain text or inline
  // HTML; formatting goes through the browser's editing commands on the region itself.
  const inlineKeys = (event) => {
    if (event.key === "Enter" && !event.isComposing) {
      event.preventDefault();
      document.execCommand("insertLineBreak");
    }
  };
  const inlinePaste = (event) => {
    event.preventDefault();
    const data = event.clipboardData;
    const html = data.getData("text/html");
    if (html) document.execCommand("insertHTML", false, clean(html, true));
    else document.execCommand("insertText", false, data.getData("text/plain"));
  };

  // The browser reports a selection change a task later, so a toolbar command that arrives first
  // (a button reached with the keyboard right after Shift+Arrow) would act on the selection before
  // it. The region records its selection as it loses focus: an inline region in `range`, a rich one
  // in Squire, asked while it still counts itself focused (this capture listener precedes its own).
  const keepRange = (r) => {
    const sel = document.getSelection();
    if (sel.rangeCount && r.el.contains(sel.getRangeAt(0).commonAncestorContainer)) {
      r.range = sel.getRangeAt(0).cloneRange();
    }
  };
  const keepSelection = (r) => {
    if (r.editor) r.editor.getSelection();
    else keepRange(r);
  };

  const startRegion = (r) => {
    r.el.addEventListener("blur", r.onBlur = () => keepSelection(r), true);
    if (r.rich) {
      // Squire empties its root when it starts; the content goes back in through its cleaner.
      const html = r.el.innerHTML;
      r.editor = richEditor(r);
      r.editor.setHTML(html);
      r.editor.addEventListener("input", () => regionInput(r));
      r.editor.addEventListener("pathChange", updateToolbar);
    } else {
      r.el.contentEditable = "true";
      r.el.addEventListener("keydown", inlineKeys);
      r.el.addEventListener("paste", inlinePaste);
      r.el.addEventListener("input", r.onInput = () => regionInput(r));
    }
    r.el.addEventListener("focusin", r.onFocus = () => focusRegion(r));
    r.el.classList.add("plim-editable");
    if (r.baseline === null) r.baseline = { raw: r.editor ? r.editor.getHTML() : r.el.innerHTML, clean: null };
  };
  const stopRegion = (r) => {
    if (r.editor) {
      r.editor.destroy();
      r.editor = null;
      r.el.removeAttribute("contenteditable");
    } else {
      r.el.removeAttribute("contenteditable");
      r.el.removeEventListener("keydown", inlineKeys);
      r.el.removeEventListener("paste", inlinePaste);
      r.el.removeEventListener("input", r.onInput);
    }
    r.el.removeEventListener("focusin", r.onFocus);
    r.el.removeEventListener("blur", r.onBlur, true);
    r.el.classList.remove("plim-editable");
  };

  // Regions that show the same ID follow the one being typed in.
  let syncing = false;
  const regionInput = (r) => {
    r.touched = true;
    if (syncing) return;
    const twins = regions.filter((o) => o !== r && o.id === r.id && o.el.isConnected);
    if (twins.length) {
      const html = contentOf(r);
      syncing = true;
      for (const other of twins) {
        other.touched = true;
        if (other.editor) other.editor.setHTML(html);
        else other.el.innerHTML = html;
      }
      syncing = false;
    }
    changed();
  };

  const focusRegion = (r) => {
    active = r;
    notice.textContent = shared.has(r.id) ? "Shared content: changes apply everywhere." : "";
    updateToolbar();
  };

  // ---- Toolbar -------------------------------------------------------------------------------

  const formatControls = () => format.querySelectorAll("button:not(#details):not(#cancel):not(#save), select");
  // Whether the selection in an inline region sits inside one of `tags` (the browser's own
  // command state would call every heading bold).
  const inlineMarks = { bold: "b, strong", italic: "i, em", underline: "u", strikethrough: "s, del, strike" };
  const inlineHas = (r, tags) => {
    const sel = document.getSelection();
    const node = sel && sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    const mark = el && r.el.contains(el) ? el.closest(tags) : null;
    return !!mark && r.el.contains(mark);
  };
  const updateToolbar = () => {
    const usable = editing && !saving && active && active.el.isConnected;
    for (const c of formatControls()) c.disabled = !usable;
    if (!usable) return;
    if (!active.rich) {
      for (const id of ["heading", "bullet-list", "numbered-list", "align-left", "align-center", "align-right"]) {
        byId(id).disabled = true;
      }
    }
    for (const [id, tag] of Object.entries(markButtons)) {
      const on = active.editor ? active.editor.hasFormat(tag) : inlineHas(active, inlineMarks[id]);
      byId(id).setAttribute("aria-pressed", on ? "true" : "false");
    }
    if (active.editor) {
      const path = active.editor.getPath();
      const m = /(?:^|>)(H[1-4])(?:[.>]|$)/.exec(path);
      headingSelect.value = m ? m[1] : "P";
    }
  };

  const inlineCommands = { bold: "bold", italic: "italic", underline: "underline", strikethrough: "strikeThrough" };
  // An inline region keeps its last selection, so that a command from a toolbar button reached
  // with the keyboard acts on it.
  const focusInline = (r) => {
    r.el.focus();
    if (r.range) {
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(r.range);
    }
  };
  // The browser chooses between adding and removing a mark from the computed style, so in a
  // heading, bold by its own style, Bold would write a normal-weight span that the cleaner then
  // drops, and Underline in underlined text would do nothing. While the command runs, the
  // region's weight, slant and decoration are plain: the choice follows the mark elements, as
  // the toolbar's pressed state does.
  const inlineCommand = (r, id) => {
    const style = r.el.getAttribute("style");
    r.el.style.fontWeight = "normal";
    r.el.style.fontStyle = "normal";
    r.el.style.textDecoration = "none";
    document.execCommand(inlineCommands[id]);
    // The command edits the inline style too, and the browser writes such edits back to the
    // attribute lazily; reading it first keeps that write from bringing back an empty style="".
    if (r.el.getAttribute("style") !== style) {
      if (style === null) r.el.removeAttribute("style");
      else r.el.setAttribute("style", style);
    }
  };
  const toggleMark = (id) => {
    if (!active) return;
    const ed = active.editor;
    if (ed) {
      const tag = markButtons[id];
      const name = id[0].toUpperCase() + id.slice(1);
      if (ed.hasFormat(tag)) ed["remove" + name]();
      else ed[id]();
    } else {
      focusInline(active);
      inlineCommand(active, id);
    }
    regionInput(active);
    updateToolbar();
  };

  const toggleList = (ordered) => {
    const ed = active && active.editor;
    if (!ed) return;
    const path = ed.getPath();
    const inList = ordered ? /(^|>)OL(>|$)/.test(path) : /(^|>)UL(>|$)/.test(path);
    if (inList) ed.removeList();
    else if (ordered) ed.makeOrderedList();
    else ed.makeUnorderedList();
    regionInput(active);
  };

  const align = (to) => {
    const ed = active && active.editor;
    if (!ed) return;
    ed.setTextAlignment(to);
    regionInput(active);
  };

  // Changes the selected blocks to `tag` (P or H1 to H4). A list item keeps its place: the
  // block inside it changes, or its content is wrapped.
  const setBlock = (tag) => {
    const ed = active && active.editor;
    if (!ed) return;
    const changedBlocks = [];
    ed.forEachBlock((block) => {
      if (block.nodeName === "LI") {
        if (tag === "P") return;
        const inner = document.createElement(tag);
        inner.append(...block.childNodes);
        block.append(inner);
        changedBlocks.push(inner);
        return;
      }
      if (block.nodeName === tag) return;
      if (tag === "P" && block.parentNode.nodeName === "LI") {
        const li = block.parentNode;
        unwrap(block);
        changedBlocks.push(li);
        return;
      }
      const next = document.createElement(tag);
      for (const a of Array.from(block.attributes)) next.setAttribute(a.name, a.value);
      next.append(...block.childNodes);
      block.replaceWith(next);
      changedBlocks.push(next);
    }, true);
    // The selection was inside the blocks just replaced: it moves to their successors.
    if (changedBlocks.length) {
      const range = document.createRange();
      range.setStart(changedBlocks[0], 0);
      range.setEnd(changedBlocks.at(-1), changedBlocks.at(-1).childNodes.length);
      ed.setSelection(range);
    }
    ed.focus();
    regionInput(active);
    updateToolbar();
  };

  // ---- Links ---------------------------------------------------------------------------------

  // What the owner typed, as the address to link: email addresses get "mailto:", phone numbers
  // "tel:" without separators, bare domains "https://"; null when it is not safe.
  const normaliseLink = (text) => {
    let href = text.trim();
    if (/^[^\s@/:]+@[^\s@/:]+\.[^\s@/:]+$/.test(href)) href = "mailto:" + href;
    else if (/^\+?[0-9 ()-]{7,}$/.test(href) && /[0-9]/.test(href)) href = "tel:" + href.replace(/[ ()-]/g, "");
    else if (/^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d+)?(?:[/?#]\S*)?$/i.test(href)) href = "https://" + href;
    return safeHref(href) ? href : null;
  };

  const linkDialog = byId("link-dialog");
  let linkRange = null;
  let linkRegion = null;
  const currentLink = () => {
    const sel = document.getSelection();
    const node = sel && sel.anchorNode;
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    const a = el && el.closest("a");
    return a && linkRegion && linkRegion.el.contains(a) ? a : null;
  };
  const openLink = () => {
    if (!active) return;
    linkRegion = active;
    const sel = document.getSelection();
    linkRange = sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
    const a = currentLink();
    byId("link-href").value = a ? a.getAttribute("href") || "" : "";
    byId("link-new-tab").checked = !!a && a.getAttribute("target") === "_blank";
    byId("link-error").textContent = "";
    byId("link-remove").hidden = !a;
    linkDialog.returnValue = "";
    linkDialog.showModal();
  };
  const restoreSelection = () => {
    linkRegion.el.focus();
    if (linkRange) {
      const sel = document.getSelection();
      sel.removeAllRanges();
      sel.addRange(linkRange);
      if (linkRegion.editor) linkRegion.editor.setSelection(linkRange);
    }
  };
  // The dialog is modal, so the page is inert until it closes: the submit only checks the
  // address, and the link changes once the dialog has closed.
  let linkHref = null;
  linkDialog.querySelector("form").addEventListener("submit", (event) => {
    if (!event.submitter || event.submitter.value !== "apply") return;
    linkHref = normaliseLink(byId("link-href").value);
    if (!linkHref) {
      event.preventDefault();
      byId("link-error").textContent = "Use a safe web, email, phone, or relative address.";
    }
  });
  linkDialog.addEventListener("close", () => {
    const action = linkDialog.returnValue;
    if (action !== "apply" && action !== "remove") return;
    const ed = linkRegion.editor;
    restoreSelection();
    if (action === "remove") {
      if (ed) ed.removeLink();
      else {
        const a = currentLink();
        if (a) unwrap(a);
      }
      regionInput(linkRegion);
      return;
    }
    const href = linkHref;
    const newTab = byId("link-new-tab").checked;
    if (ed) {
      ed.makeLink(href, newTab ? { target: "_blank", rel: "noopener noreferrer" } : {});
      if (!newTab) {
        for (const a of linkRegion.el.querySelectorAll("a[href]")) {
          if (a.getAttribute("href") === href) a.removeAttribute("target");
        }
      }
    } else {
      const existing = currentLink();
      if (existing) existing.setAttribute("href", href);
      else document.execCommand("createLink", false, href);
      const a = currentLink() || Array.from(linkRegion.el.querySelectorAll("a")).find((x) => x.getAttribute("href") === href);
      if (a) {
        if (newTab) {
          a.setAttribute("target", "_blank");
          a.setAttribute("rel", "noopener noreferrer");
        } else {
          a.removeAttribute("target");
          a.removeAttribute("rel");
        }
      }
    }
    regionInput(linkRegion);
  });

  // ---- Page details --------------------------------------------------------------------------

  const detailsDialog = byId("details-dialog");
  byId("details").addEventListener("click", () => {
    byId("details-page-title").value = title;
    byId("details-page-description").value = description;
    detailsDialog.showModal();
  });
  detailsDialog.querySelector("form").addEventListener("submit", (event) => {
    if (!event.submitter || event.submitter.value !== "apply") return;
    title = byId("details-page-title").value.slice(0, 200);
    description = byId("details-page-description").value.slice(0, 500);
    changed();
  });

  // ---- Collections ---------------------------------------------------------------------------

  const fieldsOf = (group, item) => {
    const saved = (page.multisnips && page.multisnips[group.name] || []).find((x) => x.id === item.id);
    const fields = Object.assign({}, saved ? saved.fields : {});
    const prefix = group.name + "/" + item.id + "/";
    for (const node of item.nodes) {
      if (node.nodeType !== 1) continue;
      for (const r of regions) {
        if (r.id.startsWith(prefix) && node.contains(r.el)) fields[r.id.slice(prefix.length)] = contentOf(r);
      }
      const imgs = node.matches("img[data-snip-photo]") ? [node] : node.querySelectorAll("img[data-snip-photo]");
      for (const img of imgs) fields[img.dataset.snipPhoto] = img.dataset.photoId || "";
    }
    return fields;
  };
  const itemsOf = (group) => group.items.map((item) => ({ id: item.id, fields: fieldsOf(group, item) }));
  // The order of every collection and its photos; the text of the items' regions is compared
  // region by region.
  const collectionState = () => JSON.stringify(groups.map((g) => g.items.map((item) => [item.id,
    item.nodes.flatMap((n) => n.nodeType !== 1 ? [] :
      (n.matches("img[data-snip-photo]") ? [n] : Array.from(n.querySelectorAll("img[data-snip-photo]")))
        .map((img) => img.dataset.photoId || ""))])));
  let collectionBaseline = null;

  // A new item ID: 10 of the 62 letters and digits, drawn by rejection sampling.
  const newId = () => {
    for (;;) {
      const id = randomId();
      if (!itemIds.has(id)) {
        itemIds.add(id);
        return id;
      }
    }
  };

  const addItem = (group) => {
    if (group.items.length >= maxItems) return null;
    const id = newId();
    const frag = group.template.content.cloneNode(true);
    const walker = document.createTreeWalker(frag, NodeFilter.SHOW_COMMENT);
    const from = group.name + "/prototype/";
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      n.data = n.data.replace(from, group.name + "/" + id + "/");
    }
    const nodes = Array.from(frag.childNodes).filter((n) => n.nodeType === 1);
    const found = findRegions(frag);
    for (const r of found) {
      const field = r.id.slice(r.id.lastIndexOf("/") + 1);
      r.el.textContent = labelOf(field);
    }
    const last = group.items.length ? group.items[group.items.length - 1].nodes.at(-1) : group.start;
    last.after(...frag.childNodes);
    regions.push(...found);
    settleRich();
    for (const r of found) {
      r.baseline = { raw: "", clean: "" };
      if (editing) startRegion(r);
    }
    const item = { id, nodes };
    group.items.push(item);
    changed();
    return item;
  };
  const moveItem = (group, from, to) => {
    const [item] = group.items.splice(from, 1);
    group.items.splice(to, 0, item);
    const anchor = to === 0 ? group.start : group.items[to - 1].nodes.at(-1);
    anchor.after(...item.nodes);
    changed();
  };
  const removeItem = (group, index) => {
    const [item] = group.items.splice(index, 1);
    for (const n of item.nodes) n.remove();
    if (active && !active.el.isConnected) active = null;
    changed();
    return item;
  };
  const setPhoto = (img, id, src, alt) => {
    img.dataset.photoId = id;
    img.setAttribute("src", src || host.dataset.photoPlaceholder);
    img.setAttribute("alt", alt || "");
    changed();
  };
  host.ownerCollections = {
    groups,
    addItem,
    moveItem,
    removeItem,
    photos: () => library,
    setPhoto,
    addPhoto: (id, entry) => { library[id] = entry; },
    clearActive: () => {
      if (active) active.el.blur();
      active = null;
      notice.textContent = "";
      updateToolbar();
    },
  };

  // ---- Dirty state ---------------------------------------------------------------------------

  const module = (name) => host[name] || null;
  const regionsDirty = () => regions.some((r) =>
    r.touched && r.el.isConnected && r.baseline !== null && contentOf(r) !== baselineOf(r));
  const dirty = () => editing && (title !== page.title || description !== page.description ||
    regionsDirty() || (collectionBaseline !== null && collectionState() !== collectionBaseline) ||
    !!(module("mediaSnips") && module("mediaSnips").dirty()));

  let message = null; // a save or session message; it stays until the next save or cancel
  const showStatus = () => {
    const unsaved = dirty();
    saveButton.disabled = !editing || saving || expired || !unsaved;
    cancelButton.disabled = !editing || saving || !unsaved;
    if (message) {
      const alert = document.createElement("span");
      alert.setAttribute("role", "alert");
      alert.textContent = message;
      statusArea.replaceChildren(alert);
    } else {
      statusArea.textContent = saving ? "Saving…" : unsaved ? "Unsaved changes" : "";
    }
  };
  let pending = false;
  const changed = () => {
    if (pending) return;
    pending = true;
    queueMicrotask(() => {
      pending = false;
      showStatus();
      const ui = module("collectionUI");
      if (ui && editing) ui.updateState();
    });
  };
  let leaving = false;
  window.addEventListener("beforeunload", (event) => {
    if (!leaving && dirty()) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  // ---- Starting, stopping, restoring -----------------------------------------------------------

  const open = () => {
    if (editing || !canEdit()) return;
    editing = true;
    for (const r of regions) if (r.el.isConnected) startRegion(r);
    if (collectionBaseline === null) collectionBaseline = collectionState();
    byId("details").disabled = false;
    const media = module("mediaSnips");
    if (media) media.start();
    const ui = module("collectionUI");
    if (ui) ui.start();
    updateToolbar();
    showStatus();
  };
  const close = () => {
    if (!editing) return;
    const ui = module("collectionUI");
    if (ui) ui.stop();
    for (const r of regions) if (r.editor || r.el.isContentEditable) stopRegion(r);
    editing = false;
    active = null;
    notice.textContent = "";
    byId("details").disabled = true;
    updateToolbar();
    showStatus();
  };
  // Puts the page back as it was rendered: regions, collections, photos, media, details.
  const restore = () => {
    const wasEditing = editing;
    close();
    for (const group of groups) {
      for (const item of group.items) for (const n of item.nodes) n.remove();
      group.start.after(...group.initial.flatMap((item) => item.nodes));
      group.items = group.initial.slice();
      group.items.forEach((item) => itemIds.add(item.id));
    }
    // With the rendered items back in place, a region still out of the page belonged to an
    // added item.
    for (let i = regions.length - 1; i >= 0; i--) {
      const r = regions[i];
      if (!r.el.isConnected) {
        regions.splice(i, 1);
        byRegion.delete(r.el);
        continue;
      }
      r.el.innerHTML = r.initial;
      r.baseline = null;
      r.touched = false;
      r.range = null;
    }
    for (const [img, saved] of initialPhotos) {
      img.dataset.photoId = saved.id;
      if (saved.src === null) img.removeAttribute("src");
      else img.setAttribute("src", saved.src);
      if (saved.alt === null) img.removeAttribute("alt");
      else img.setAttribute("alt", saved.alt);
    }
    const media = module("mediaSnips");
    if (media) media.reset();
    title = page.title;
    description = page.description;
    collectionBaseline = null;
    message = null;
    if (wasEditing) open();
    showStatus();
  };
  const canEdit = () => !saving && !expired;

  host.ownerEditing = {
    isEditing: () => editing,
    canEdit,
    changed,
    open,
    close,
    editableNodes: () => regions.filter((r) => r.el.isConnected).map((r) => r.el),
    dirty,
  };

  // ---- Saving --------------------------------------------------------------------------------

  const freeze = (on) => {
    for (const r of regions) {
      if (!r.el.isConnected) continue;
      if (on) r.el.setAttribute("contenteditable", "false");
      else if (editing) r.el.setAttribute("contenteditable", "true");
    }
  };

  const pageEdit = () => {
    const changes = [];
    const seen = new Set();
    for (const r of regions) {
      if (!r.touched || !r.el.isConnected || r.id.includes("/") || seen.has(r.id)) continue;
      const html = contentOf(r);
      if (html !== baselineOf(r)) {
        seen.add(r.id);
        changes.push({ id: r.id, content: html });
      }
    }
    const multisnips = {};
    for (const g of groups) multisnips[g.name] = itemsOf(g);
    return { version: page.version, route: page.route, title, description, changes, multisnips, media: [] };
  };

  const expire = (text) => {
    expired = true;
    message = text;
    showStatus();
  };

  const save = async () => {
    if (!editing || saving || expired || !dirty()) return;
    const edit = pageEdit();
    const files = [];
    const media = module("mediaSnips");
    if (media) {
      const b = media.body();
      edit.media.push(...b.media);
      files.push(...b.files);
    }
    const ui = module("collectionUI");
    const uploads = ui && ui.hasUploads();
    let body;
    if (files.length || uploads) {
      body = new FormData();
      body.append("csrf", csrf);
      if (uploads) ui.appendUploads(body, edit.media);
      for (const [name, file] of files) body.append(name, file, file.name);
      body.append("edit", JSON.stringify(edit));
    } else {
      body = new URLSearchParams({ csrf, edit: JSON.stringify(edit) });
    }
    saving = true;
    message = null;
    freeze(true);
    updateToolbar();
    showStatus();
    let answer = null;
    try {
      answer = await post("/admin/page", body, body instanceof FormData ? 180000 : 15000);
    } catch (e) {
      answer = null;
    }
    saving = false;
    freeze(false);
    if (answer && answer.status === 204) {
      leaving = true;
      rememberScroll();
      location.reload();
      return;
    }
    if (!answer) {
      message = "Save could not be confirmed. Your draft is still here. Check the connection and copy it before reloading.";
    } else if (answer.status === 403) {
      expire("Your session expired. Copy your draft before signing in again.");
    } else if (answer.status === 400) {
      message = (await answer.text().catch(() => "")).trim().slice(0, 500) ||
        "Could not save. Your draft is still here. Copy it before reloading; the page may have changed.";
    } else {
      message = "Could not save. Your draft is still here. Copy it before reloading; the page may have changed.";
    }
    updateToolbar();
    showStatus();
  };

  // ---- Buttons -------------------------------------------------------------------------------

  saveButton.addEventListener("click", save);
  cancelButton.addEventListener("click", () => {
    if (dirty() && !confirm("Discard your unsaved changes?")) return;
    restore();
  });
  editSwitch.addEventListener("click", () => {
    if (editing) {
      if (dirty() && !confirm("Discard your unsaved changes and turn editing off?")) return;
      restore();
      close();
      setEditingPreferred(false);
      editSwitch.setAttribute("aria-checked", "false");
    } else {
      setEditingPreferred(true);
      editSwitch.setAttribute("aria-checked", "true");
      open();
    }
  });
  byId("theme").addEventListener("click", () => {
    if (dirty() && !confirm("Discard page changes and open Theme? Choose Cancel to save them first.")) return;
    restore();
    close();
    host.dispatchEvent(new CustomEvent("theme-open"));
  });
  host.addEventListener("theme-closed", () => {
    if (editingPreferred()) open();
  });
  byId("logout").addEventListener("click", () => {
    if (dirty() && !confirm("Discard your unsaved changes and sign out?")) return;
    setEditingPreferred(true);
    leaving = true;
    const form = document.createElement("form");
    form.method = "post";
    form.action = "/admin/logout";
    const field = document.createElement("input");
    field.type = "hidden";
    field.name = "csrf";
    field.value = csrf;
    form.append(field);
    document.body.append(form);
    form.submit();
  });
  for (const id of Object.keys(markButtons)) byId(id).addEventListener("click", () => toggleMark(id));
  byId("bullet-list").addEventListener("click", () => toggleList(false));
  byId("numbered-list").addEventListener("click", () => toggleList(true));
  byId("align-left").addEventListener("click", () => align("left"));
  byId("align-center").addEventListener("click", () => align("center"));
  byId("align-right").addEventListener("click", () => align("right"));
  byId("link").addEventListener("click", openLink);
  headingSelect.addEventListener("change", () => setBlock(headingSelect.value));
  // Toolbar buttons must not take the focus from the region whose selection they act on.
  format.addEventListener("mousedown", (event) => {
    if (event.target.closest("button")) event.preventDefault();
  });
  document.addEventListener("selectionchange", () => {
    if (!editing || !active) return;
    if (!active.editor) keepRange(active);
    updateToolbar();
  });

  // ---- Activity ------------------------------------------------------------------------------

  let lastPing = Date.now();
  const activity = (event) => {
    if (!event.isTrusted || expired || document.visibilityState !== "visible") return;
    const now = Date.now();
    if (now - lastPing < 60000) return;
    lastPing = now;
    post("/admin/activity", new URLSearchParams({ csrf }), 15000).then((r) => {
      if (!r.ok) throw new Error("status " + r.status);
    }).catch(() => expire("Session expired. Copy your draft before signing in again."));
  };
  for (const type of ["input", "keydown", "pointerdown", "scroll"]) {
    document.addEventListener(type, activity, { capture: true, passive: true });
  }

  // ---- Development reload --------------------------------------------------------------------

  const scrollKey = "plim-dev-edit:" + location.pathname;
  const rememberScroll = () => {
    try {
      sessionStorage.setItem(scrollKey, JSON.stringify({ x: scrollX, y: scrollY, at: Date.now() }));
    } catch (e) {}
  };
  try {
    const saved = JSON.parse(sessionStorage.getItem(scrollKey) || "null");
    sessionStorage.removeItem(scrollKey);
    if (saved && Date.now() - saved.at < 15000) scrollTo(saved.x, saved.y);
  } catch (e) {}

  const revision = host.dataset.revision;
  if (revision) {
    let checking = false;
    const dialogOpen = () => !!shadow.querySelector("dialog[open]");
    setInterval(async () => {
      if (checking || saving || leaving || document.visibilityState !== "visible") return;
      checking = true;
      try {
        const r = await timed("/_plim/reload", { credentials: "omit", cache: "no-store" }, 5000);
        const now = (await r.text()).trim();
        if (!/^\d+$/.test(now) || now === revision) return;
        if (dirty()) {
          notice.textContent = "Source changed. Your draft is preserved; cancel edits to reload.";
          return;
        }
        const check = new CustomEvent("dev-reload-check", { cancelable: true });
        if (dialogOpen() || !host.dispatchEvent(check)) return;
        leaving = true;
        rememberScroll();
        location.reload();
      } catch (e) {
        // The dev server is restarting or gone; the next tick asks again.
      } finally {
        checking = false;
      }
    }, 700);
  }

  // ---- Start ---------------------------------------------------------------------------------

  byId("identity").textContent = host.dataset.email || "";
  shadow.querySelector("section").inert = false;
  // Editing starts once every module has run, so that each module's start is part of it.
  host.addEventListener("editor-ready", () => {
    if (editingPreferred()) open();
    else showStatus();
  }, { once: true });
});
